#include "NS/Sqlite.h"

#include "NS/Data.h"
#include "NS/RunLoop.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace NS::Sqlite {

namespace {
    std::string markerPath(const std::string& path) { return path + "-setup"; }

    // The fold marker beside the store holds one byte: FoldUnderWay from before a checkpoint may write the main
    // file until it is done, FoldDone once the main file alone is a whole store again (the one the last
    // checkpoint left). A missing marker tells nothing: the store was last folded by a program that kept none.
    std::string foldMarkerPath(const std::string& path) { return path + "-checkpoint"; }
    constexpr char FoldUnderWay = '1';
    constexpr char FoldDone = '0';

    std::optional<char> foldState(const std::string& path)
    {
        int fd = ::open(foldMarkerPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        char state = 0;
        bool read = ::pread(fd, &state, 1, 0) == 1;
        ::close(fd);
        return read ? std::optional<char>(state) : std::nullopt;
    }

    // `durable`: synced before it returns, so that no write the caller makes next reaches the disk before it.
    // Its name need not be: a marker lost with a power cut is a missing marker, which tells nothing.
    bool setFoldState(const std::string& path, char state, bool durable)
    {
        int fd = ::open(foldMarkerPath(path).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool done = ::pwrite(fd, &state, 1, 0) == 1 && (!durable || ::fdatasync(fd) == 0);
        ::close(fd);
        return done;
    }

    // A path as the path of a file: URI, every byte but the plainest percent-encoded.
    std::string uriPath(const std::string& path)
    {
        std::string uri;
        for (unsigned char c : path) {
            if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-')
                uri += static_cast<char>(c);
            else
                uri += fmt::format("%{:02X}", c);
        }
        return uri;
    }

    // Runs the quick check on the main file alone, as if it had no log: opened immutable, it is read without its
    // log, without locks, and nothing beside it is written or made. True when sound.
    bool mainFileAloneIsSound(const std::string& path, const std::string& label)
    {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(
            ("file:" + uriPath(path) + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, &sqlite3_close);
        sqlite3_stmt* stmt = nullptr;
        if (rc == SQLITE_OK) {
            sqlite3_exec(
                db, ("PRAGMA mmap_size=" + std::to_string(Database::MappedBytes)).c_str(), nullptr, nullptr, nullptr);
            rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        const auto* result = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
        bool sound = result && std::string_view(reinterpret_cast<const char*>(result)) == "ok";
        std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_finalize(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE || rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB)
            return sound;
        throw StoreError("the " + label + " cannot be checked (" + reason + ")", rc);
    }

    bool exists(const std::string& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0;
    }

    bool hasBytes(const std::string& path)
    {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
    }

    // The main file as it stands: which file it is, its size and the times it was last written and changed.
    std::optional<std::string> standing(const std::string& path)
    {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return fmt::format("closed {} {} {} {}.{} {}.{}\n", info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    }

    // True when the store was closed cleanly and its main file has not been written since: the marker holds how
    // the file stood at that close, and the log holds nothing.
    bool untouchedSinceClosed(const std::string& path)
    {
        if (hasBytes(path + "-wal"))
            return false;
        auto seal = Data::dataWithContentsOfFile(markerPath(path));
        auto now = standing(path);
        return seal && now && seal->stringView() == *now;
    }

    // Called once the store is closed with its log folded in: keeps in the marker how the main file stands. Its
    // time of last write is first put a second back, so any later write, even within the same tick of the
    // system's clock, gives it another.
    void sealClosed(const std::string& path)
    {
        struct stat info { };
        if (hasBytes(path + "-wal") || ::stat(path.c_str(), &info) != 0)
            return;
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { info.st_mtim.tv_sec - 1, info.st_mtim.tv_nsec } };
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            return;
        if (auto now = standing(path))
            writeFileAtomically(markerPath(path), { reinterpret_cast<const std::uint8_t*>(now->data()), now->size() });
    }
}

Database::Database(const std::string& path, const std::string& label, const StoreCheck& check)
    : m_path(path)
    , m_label(label)
{
    // Read before SQLite touches anything: a log with frames or a marker means the store held data. Every page is
    // read by the check only when the store may have changed since a clean close (a kill, a crash, a write from
    // outside); one untouched since is known as it was left.
    bool logHeld = hasBytes(path + "-wal");
    bool heldData = check.heldData || logHeld || exists(markerPath(path));
    m_fullyChecked = heldData && !untouchedSinceClosed(path);
    // A log left by a kill holds newer copies of pages, which SQLite reads instead of the main file's: damage to
    // those pages in the main file would pass every check, and the next checkpoint would write over it. Outside
    // a checkpoint the main file alone is a whole store, so it is checked alone before the log is read; after a
    // checkpoint cut short it is half-written, and the log completes it.
    auto folding = foldState(path);
    bool checkMainFileAlone = logHeld && folding == FoldDone;
    // Create the file owner-only before SQLite opens it; its WAL and shared-memory files follow this mode. A
    // link in the store's place is refused rather than followed, so no other file is opened or has its mode
    // changed.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw StoreError("the " + m_label + " cannot be opened (" + std::strerror(errno) + ")", SQLITE_CANTOPEN);
    ::fchmod(fd, 0600);
    ::close(fd);
    if (checkMainFileAlone && !mainFileAloneIsSound(path, m_label))
        throw StoreError(
            "the " + m_label + " is damaged and cannot be read (its main file fails a check)", SQLITE_CORRUPT);
    int rc = sqlite3_open_v2(
        path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("the " + m_label + " cannot be opened (" + reason + ")", rc);
    }
    sqlite3_busy_timeout(m_db, static_cast<int>(BusyTimeout.count()));
    sqlite3_extended_result_codes(m_db, 0);
    // Only checkpoint() folds the log, under the fold marker: closing folds nothing (until the store is known to
    // be sound, a damaged log must not reach the main file either), and the commit hook set below takes the
    // place of SQLite's own automatic checkpoints.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    try {
        // Mapped before the check, which then reads every page from the map rather than copying each in.
        exec("PRAGMA mmap_size=" + std::to_string(MappedBytes));
        if (heldData)
            if (auto what = damage(check))
                throw StoreError("the " + m_label + " is damaged and cannot be read (" + *what + ")", SQLITE_CORRUPT);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
    // With an empty log the main file alone is the store; a store new to the marker starts keeping it here.
    if (!logHeld && folding != FoldDone)
        setFoldState(path, FoldDone, false);
    m_idle = std::make_shared<IdleState>();
    m_idle->db = this;
    sqlite3_wal_hook(m_db, &Database::onCommit, this);
}

bool StoreError::isCorrupt() const { return m_code == SQLITE_NOTADB || m_code == SQLITE_CORRUPT; }

std::int64_t Database::changes() const { return sqlite3_changes64(m_db); }

Database::~Database()
{
    detachIdle();
    if (!m_db)
        return;
    bool folded = checkpoint();
    if (folded)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr); // the log is empty: closing removes it
    sqlite3_close_v2(m_db);
    if (folded)
        sealClosed(m_path);
}

void Database::detachIdle()
{
    if (!m_idle)
        return;
    // Waits for an idle checkpoint under way; a timer firing later finds no store.
    std::lock_guard lock(m_idle->mutex);
    m_idle->db = nullptr;
    if (auto timer = m_idle->timer.lock())
        timer->invalidate();
}

std::optional<std::string> Database::damage(const StoreCheck& check)
{
    if (m_fullyChecked) {
        Statement quick(*this, "PRAGMA quick_check(1)");
        if (!quick.step() || quick.textView(0) != "ok")
            return "its structure fails a check";
    }
    Statement table(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (auto& name : check.tables) {
        table.reset();
        table.bindAll(name);
        if (!table.step())
            return "its tables are missing";
    }
    if (check.content && !check.content(*this))
        return "records it held are missing";
    return std::nullopt;
}

int Database::onCommit(void* self, sqlite3*, const char*, int)
{
    // A checkpoint cannot run while the committing statement is still under way: it runs when the last
    // statement of the connection is done (see checkpointIfDue).
    auto& db = *static_cast<Database*>(self);
    if (++db.m_commits >= CheckpointEvery)
        db.m_due = true;
    db.m_committed = true;
    return SQLITE_OK;
}

bool Database::isIdle() const
{
    auto* mutex = sqlite3_db_mutex(m_db);
    sqlite3_mutex_enter(mutex);
    bool idle = sqlite3_get_autocommit(m_db) != 0;
    for (auto* stmt = sqlite3_next_stmt(m_db, nullptr); idle && stmt; stmt = sqlite3_next_stmt(m_db, stmt))
        idle = sqlite3_stmt_busy(stmt) == 0;
    sqlite3_mutex_leave(mutex);
    return idle;
}

void Database::checkpointIfDue()
{
    if (!m_db)
        return;
    if (m_committed.exchange(false))
        armIdleCheckpoint();
    if (m_due && isIdle())
        checkpoint();
}

void Database::checkpointIfIdle()
{
    if (m_db && m_commits > 0 && isIdle())
        checkpoint();
}

// The commit time is taken here rather than in the commit hook, which runs under the connection's lock.
void Database::armIdleCheckpoint()
{
    auto& loop = NS::RunLoop::main();
    std::lock_guard lock(m_idle->mutex);
    m_idle->lastCommit = loop.now().time_since_epoch();
    if (auto armed = m_idle->timer.lock(); armed && armed->isValid())
        return; // the armed timer looks at the last commit when it fires
    m_idle->timer = loop.scheduleTimer(IdleCheckpointAfter, false, [idle = m_idle] { idleTimerFired(idle); });
}

// On the main thread: quiet long enough folds the log in the background, else the timer waits for the rest.
void Database::idleTimerFired(const std::shared_ptr<IdleState>& idle)
{
    auto& loop = NS::RunLoop::main();
    std::lock_guard lock(idle->mutex);
    if (!idle->db)
        return;
    auto now = loop.now().time_since_epoch();
    if (now < idle->lastCommit)
        idle->lastCommit = now; // another clock was put in: the quiet is counted from now
    auto quiet = now - idle->lastCommit;
    if (quiet < IdleCheckpointAfter) {
        idle->timer = loop.scheduleTimer(IdleCheckpointAfter - quiet, false, [idle] { idleTimerFired(idle); });
        return;
    }
    NS::dispatchBackground([idle] {
        std::lock_guard folding(idle->mutex);
        if (idle->db)
            idle->db->checkpointIfIdle();
    });
}

bool Database::checkpoint()
{
    if (!m_db)
        return false;
    // The marker says a fold is under way, durably, before the fold writes the main file, and is put back once
    // the main file is whole again: it is synced before the fold ends, also when a reader stopped it part way
    // (SQLITE_BUSY). Held, so that no commit lands between the look at the log and the fold.
    Hold hold(*this);
    bool logHeld = hasBytes(m_path + "-wal");
    if (logHeld && !setFoldState(m_path, FoldUnderWay, true))
        return false;
    int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (logHeld && (rc == SQLITE_OK || rc == SQLITE_BUSY))
        setFoldState(m_path, FoldDone, false);
    if (rc == SQLITE_OK) {
        m_commits = 0;
        m_due = false;
    }
    return rc == SQLITE_OK;
}

bool Database::syncLog()
{
    if (!m_db)
        return false;
    auto* mutex = sqlite3_db_mutex(m_db);
    sqlite3_mutex_enter(mutex);
    sqlite3_file* log = nullptr;
    int rc = sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    // With no log open, every commit is in the main file already, synced by the checkpoint that put it there.
    if (rc == SQLITE_OK && log && log->pMethods)
        rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    sqlite3_mutex_leave(mutex);
    return rc == SQLITE_OK;
}

void Database::markSetUp()
{
    auto marker = markerPath(m_path);
    if (exists(marker))
        return;
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void Database::closeAsACrashWould()
{
    detachIdle();
    if (!m_db)
        return;
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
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
    m_db.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
    if (m_db.m_committed.exchange(false))
        m_db.armIdleCheckpoint();
}

Database::Hold::Hold(Database& db)
    : m_mutex(sqlite3_db_mutex(db.handle()))
{
    sqlite3_mutex_enter(m_mutex);
}

Database::Hold::~Hold() { sqlite3_mutex_leave(m_mutex); }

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
    m_db.checkpointIfDue();
}

Statement& Statement::bind(int index, std::string_view text)
{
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
    sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const { return std::string(textView(column)); }

std::string_view Statement::textView(int column) const
{
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::vector<std::uint8_t> Statement::blob(int column) const
{
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, column));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

bool Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

} // namespace NS::Sqlite
