#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_mutex;
struct sqlite3_stmt;

namespace NS {
class Timer;
}

// The platform's one way into SQLite, shared by the cloud client's stores and the managed-object stores.
//
// A failure of the store itself (cannot open, not a database, disk full) is thrown as StoreError from the
// wrapper's calls. It is meant for the store code built on the wrapper: each store catches it at its own
// entry points and hands its callers an NS::Error (the cloud client's request results, the coordinator's
// add-store result), so it never crosses a module's public interface.
namespace NS::Sqlite {

// The message names the store and SQLite's reason, never a value.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& message, int code)
        : std::runtime_error(message)
        , m_code(code)
    {
    }
    // SQLite's primary result code.
    int code() const { return m_code; }
    // The file is not a database, or its content is damaged.
    bool isCorrupt() const;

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

// What a store must hold when it is known to have held data: its tables, and whatever else its owner checks.
struct StoreCheck {
    bool heldData { false }; // something outside the file (a session, say) shows the store held data
    std::vector<std::string> tables;
    std::function<bool(Database&)> content; // true when the content is sound
};

// One SQLite connection: WAL, synchronous=FULL, foreign keys on, a busy writer waited for up to BusyTimeout.
// The file is created owner-only and made owner-only when it exists; a file that is a symbolic link is
// refused. The log is folded into the main file every CheckpointEvery commits, once the store has had no
// commit for IdleCheckpointAfter (by the main loop's clock; the fold itself runs in the background), and when
// the store closes, so the main file never lags far behind.
//
// A store that held data (its log had frames, a marker file says it was set up, or its owner's check says so)
// is checked before anything writes to it: missing tables, a failed quick check or missing content is reported
// as damage, and the connection is closed without touching either file. The quick check, which reads every
// page, runs when the store may have changed since its last clean close: a clean close keeps in the marker how
// the main file stood, and a store found just so (and with an empty log) is known to be as it was then. Only
// checkpoint() folds the log into the main file, with a marker beside the store saying a fold is under way; a log
// found at open outside a fold gets the main file checked alone first, since reads through the log would not see
// damage to the pages it holds newer copies of.
class Database {
public:
    static constexpr int CheckpointEvery = 32;
    static constexpr std::chrono::milliseconds IdleCheckpointAfter { 5000 };
    static constexpr std::chrono::milliseconds BusyTimeout { 5000 };
    // Reads come straight from the file mapped into memory, up to this much of it, instead of each page being
    // copied in by a read call.
    static constexpr std::int64_t MappedBytes = 256 << 20;

    // `label` names the store in messages ("backend store").
    Database(const std::string& path, const std::string& label, const StoreCheck& check = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(std::string_view sql);
    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    [[noreturn]] void fail(int code, std::string_view what) const;
    std::int64_t changes() const;
    // Leaks the connection without closing it (a forked child must not touch its parent's handles).
    void abandon() { m_db = nullptr; }
    // Folds the log into the main file and empties it; false when a reader kept it from finishing.
    bool checkpoint();
    // Makes every commit in the log durable (as a synced commit would); false when the disk refuses.
    bool syncLog();
    // Checkpoints when enough commits have gathered and no statement of this connection is under way; after a
    // commit, makes sure a checkpoint follows once the store has been quiet for IdleCheckpointAfter.
    void checkpointIfDue();
    // Records that the store has been set up, so that a later open finding it empty knows it was damaged.
    void markSetUp();
    // Closes without folding the log into the main file, as a killed process leaves it (tests only).
    void closeAsACrashWould();
    // True when the open read every page of the store to check it (it held data and may have changed since it
    // was last closed cleanly).
    bool wasFullyChecked() const { return m_fullyChecked; }

    // Holds the connection for a run of calls on one thread (reading many rows, say), so that each call does not
    // take it and let go of it again. Nothing that waits for another thread's use of the store may run meanwhile.
    class Hold {
    public:
        explicit Hold(Database&);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sqlite3_mutex* m_mutex;
    };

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
    static int onCommit(void* self, sqlite3*, const char* name, int pages);
    std::optional<std::string> damage(const StoreCheck&);
    // True when no transaction is open and no statement of the connection is under way.
    bool isIdle() const;
    // Folds the log when commits are waiting and the connection is idle.
    void checkpointIfIdle();
    void armIdleCheckpoint();

    // Shared with the idle timer, which may fire after the store has closed.
    struct IdleState {
        std::mutex mutex;
        Database* db { nullptr }; // cleared when the connection closes
        std::weak_ptr<NS::Timer> timer; // the armed timer, while the loop holds it
        std::chrono::milliseconds lastCommit { 0 }; // by the main loop's clock
    };
    static void idleTimerFired(const std::shared_ptr<IdleState>&);
    void detachIdle();

    sqlite3* m_db { nullptr };
    std::string m_path;
    std::string m_label;
    std::atomic<int> m_commits { 0 };
    std::atomic<bool> m_due { false };
    std::atomic<bool> m_committed { false }; // a commit not yet seen by armIdleCheckpoint
    bool m_fullyChecked { false };
    std::shared_ptr<IdleState> m_idle;
};

} // namespace NS::Sqlite
