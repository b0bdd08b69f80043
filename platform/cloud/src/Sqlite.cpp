/*
 * Wraps one SQLite connection and its prepared statements, turning failures into StoreError.
 * Database creates the file owner-only, sets WAL, full sync and foreign keys, and builds its later
 * errors through fail(), which reports damage separately. Transaction takes the write lock when
 * built and rolls back when destroyed unless commit() ran. Statement prepares against a Database,
 * binds by index, steps rows and reads columns of the current row.
 */
#include "Sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Cloud::detail {

Database::Database(const std::string& path, const std::string& label)
    : m_path(path)
    , m_label(label)
{
    // Create the file owner-only before SQLite opens it; its WAL and shared-memory files follow this mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    ::chmod(path.c_str(), 0600);
    // SQLite can return a handle even when opening fails, so it is closed before throwing; closing
    // a null handle does nothing.
    int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("the " + m_label + " cannot be opened", rc);
    }
    sqlite3_busy_timeout(m_db, 5000);
    // Only primary result codes come back, so fail()'s comparison with SQLITE_NOTADB and
    // SQLITE_CORRUPT also catches their extended variants.
    sqlite3_extended_result_codes(m_db, 0);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Database::~Database()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Database::fail(int code, std::string_view what) const
{
    std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        throw StoreError("the " + m_label + " is damaged and cannot be read (" + reason + ")", code);
    throw StoreError("the " + m_label + " failed to " + std::string(what) + " (" + reason + ")", code);
}

void Database::exec(std::string_view sql)
{
    std::string text(sql);
    int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, "run a statement");
}

Database::Transaction::Transaction(Database& db)
    : m_db(db)
{
    // IMMEDIATE takes the write lock at once, so a competing writer waits up to the busy timeout
    // here instead of failing at its first write.
    m_db.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    // Errors of the rollback are ignored, as a destructor must not throw.
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
}

Statement::Statement(Database& db, std::string_view sql)
    : m_db(db)
{
    int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc, "prepare a statement");
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob)
{
    sqlite3_bind_blob64(m_stmt, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

bool Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail(rc, "run a statement");
}

void Statement::run()
{
    while (step()) { }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps earlier bindings; clearing them leaves every parameter NULL until bound
    // again.
    sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const
{
    return std::string(textView(column));
}

std::string_view Statement::textView(int column) const
{
    // The view points into SQLite's memory and holds only until the next step, reset or finalize;
    // a NULL column gives an empty view.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::vector<std::uint8_t> Statement::blob(int column) const
{
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, column));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
    // A zero-length blob can come back as a null pointer, giving an empty vector just as NULL
    // does.
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace Cloud::detail
