#include "CoreData/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace CoreData {

namespace {

    NS::Error storeError(PersistentStoreErrorCode code, const std::string& description, const std::string& reason = {})
    {
        return NS::Error::make(PersistentStoreErrorDomain, static_cast<long>(code), description, reason);
    }

    std::string randomIdentifier()
    {
        std::random_device device;
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string identifier;
        for (int i = 0; i < 32; ++i)
            identifier += hex[device() % 16];
        return identifier;
    }

    // A prepared statement that finalizes itself.
    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) { m_result = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
        ~Statement() { sqlite3_finalize(m_statement); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        bool ok() const { return m_result == SQLITE_OK; }
        int result() const { return m_result; }
        void bind(int index, const std::string& text)
        {
            sqlite3_bind_text(m_statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        int step() { return sqlite3_step(m_statement); }
        std::string column(int index) const
        {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
            return text ? text : "";
        }

    private:
        sqlite3_stmt* m_statement { nullptr };
        int m_result;
    };

    // Creates the metadata table and the store's identifier on first open; returns an SQLite result code.
    int prepareStore(sqlite3* db, const std::string& modelName)
    {
        int result = sqlite3_exec(db,
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);",
            nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            return result;
        auto insert = [db](const char* sql, const std::string& key, const std::string& value) {
            Statement statement(db, sql);
            if (!statement.ok())
                return statement.result();
            statement.bind(1, key);
            statement.bind(2, value);
            int stepped = statement.step();
            return stepped == SQLITE_DONE ? SQLITE_OK : stepped;
        };
        result = insert("INSERT OR IGNORE INTO metadata(key, value) VALUES (?1, ?2)", "identifier", randomIdentifier());
        if (result == SQLITE_OK)
            result = insert("INSERT OR REPLACE INTO metadata(key, value) VALUES (?1, ?2)", "model", modelName);
        if (result == SQLITE_OK)
            result = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }

}

PersistentStore::~PersistentStore() { sqlite3_close_v2(m_db); }

std::map<std::string, std::string> PersistentStore::metadata() const
{
    std::map<std::string, std::string> rows;
    Statement statement(m_db, "SELECT key, value FROM metadata");
    while (statement.ok() && statement.step() == SQLITE_ROW)
        rows[statement.column(0)] = statement.column(1);
    return rows;
}

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::create(
    std::shared_ptr<ManagedObjectModel> model)
{
    if (!model)
        return nullptr;
    return std::shared_ptr<PersistentStoreCoordinator>(new PersistentStoreCoordinator(std::move(model)));
}

PersistentStoreCoordinator::AddStoreResult PersistentStoreCoordinator::addPersistentStoreWithType(
    const std::string& storeType, const std::optional<std::string>& configuration, const NS::URL& url,
    const std::optional<std::map<std::string, std::string>>& options)
{
    (void)configuration; // models here have a single configuration
    (void)options; // no store option changes how the file is opened
    if (storeType != SQLiteStoreType)
        return { nullptr, storeError(PersistentStoreErrorCode::UnsupportedStoreType, "Unsupported store type") };
    auto path = url.isFileURL() ? url.path() : std::string();
    if (path.empty() || path.back() == '/')
        return { nullptr, storeError(PersistentStoreErrorCode::InvalidStoreURL, "The store URL is not a file URL") };

    // Create the file owner-only before SQLite sees it (its journals take the file's mode); never follow a link.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return { nullptr,
            storeError(
                PersistentStoreErrorCode::CannotOpenStore, "The store file cannot be opened", std::strerror(errno)) };
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        result = prepareStore(db, m_model->name());
    }
    if (result != SQLITE_OK) {
        std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        sqlite3_close_v2(db);
        bool notAStore = result == SQLITE_NOTADB || result == SQLITE_CORRUPT;
        return { nullptr,
            storeError(notAStore ? PersistentStoreErrorCode::NotAStore : PersistentStoreErrorCode::CannotOpenStore,
                notAStore ? "The file is not a store" : "The store file cannot be opened", reason) };
    }
    auto store = std::shared_ptr<PersistentStore>(new PersistentStore(storeType, url, db));
    store->m_identifier = store->metadata()["identifier"];
    m_stores.push_back(store);
    return { store, std::nullopt };
}

} // namespace CoreData
