#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Cloud::detail {

// A failure of the store itself (cannot open, not a database, disk full). The message names the store and
// SQLite's reason, never a value.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& message, int code)
        : std::runtime_error(message)
        , m_code(code)
    {
    }
    int code() const { return m_code; }
    bool isCorrupt() const { return m_code == SQLITE_NOTADB || m_code == SQLITE_CORRUPT; }

private:
    int m_code;
};

class Database;

// A prepared statement. Every outside value reaches SQLite through bind().
class Statement {
public:
    Statement(Database&, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bindNull(int index);
    // Binds 1..n in order.
    template <class... Args> Statement& bindAll(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    bool step(); // true while a row is ready
    void run(); // steps to the end
    void reset();

    std::string text(int column) const;
    std::string_view textView(int column) const;
    std::int64_t integer(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    bool isNull(int column) const;

private:
    Database& m_db;
    sqlite3_stmt* m_stmt { nullptr };
};

// One SQLite connection: WAL, synchronous=FULL, owner-only file, foreign keys on.
class Database {
public:
    Database(const std::string& path, const std::string& label);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(std::string_view sql);
    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    [[noreturn]] void fail(int code, std::string_view what) const;
    std::int64_t changes() const { return sqlite3_changes64(m_db); }
    // Leaks the connection without closing it (a forked child must not touch its parent's handles).
    void abandon() { m_db = nullptr; }

    // BEGIN IMMEDIATE … COMMIT; rolled back when left by an exception.
    class Transaction {
    public:
        explicit Transaction(Database&);
        ~Transaction();
        void commit();

    private:
        Database& m_db;
        bool m_done { false };
    };

private:
    sqlite3* m_db { nullptr };
    std::string m_path;
    std::string m_label;
};

} // namespace Cloud::detail
