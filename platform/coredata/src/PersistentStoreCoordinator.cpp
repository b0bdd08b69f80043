/*
 * Opens SQLite store files for a coordinator that is bound to one model.
 * addPersistentStoreWithType checks the store type and that the URL names a file. It then opens
 * the database with a check that an already set-up store still has its metadata table. In one
 * transaction it creates that table, keeps an existing identifier or writes a random one, and
 * records the model name, then marks the database set up. The new PersistentStore reads its
 * identifier back from metadata and joins the coordinator's m_stores list.
 */
#include "CoreData/PersistentStoreCoordinator.h"

#include <NS/Sqlite.h>

#include <random>

namespace CoreData {

namespace {

    NS::Error storeError(PersistentStoreErrorCode code, const std::string& description, const std::string& reason = {})
    {
        return NS::Error::make(PersistentStoreErrorDomain, static_cast<long>(code), description, reason);
    }

    // Each of the 32 characters is one hex digit taken from random_device output modulo 16.
    std::string randomIdentifier()
    {
        std::random_device device;
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string identifier;
        for (int i = 0; i < 32; ++i)
            identifier += hex[device() % 16];
        return identifier;
    }

    // Creates the metadata table and the store's identifier on first open, and names the model.
    void prepareStore(NS::Sqlite::Database& db, const std::string& modelName)
    {
        NS::Sqlite::Database::Transaction transaction(db);
        db.exec("CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
        // OR IGNORE leaves an existing identifier untouched, so reopening a store keeps the
        // identifier from its first open.
        NS::Sqlite::Statement(db, "INSERT OR IGNORE INTO metadata(key, value) VALUES (?1, ?2)")
            .bindAll("identifier", randomIdentifier())
            .run();
        // OR REPLACE overwrites the model name on every open, so it always names the model of the
        // coordinator that opened it last.
        NS::Sqlite::Statement(db, "INSERT OR REPLACE INTO metadata(key, value) VALUES (?1, ?2)")
            .bindAll("model", modelName)
            .run();
        transaction.commit();
    }

}

PersistentStore::PersistentStore(std::string type, NS::URL url, std::unique_ptr<NS::Sqlite::Database> db)
    : m_type(std::move(type))
    , m_url(std::move(url))
    , m_db(std::move(db))
{
}

PersistentStore::~PersistentStore() = default;

std::map<std::string, std::string> PersistentStore::metadata() const
{
    std::map<std::string, std::string> rows;
    try {
        // Any read error yields an empty map, so an unreadable store gets an empty identifier
        // through the lookup in addPersistentStoreWithType.
        NS::Sqlite::Statement statement(*m_db, "SELECT key, value FROM metadata");
        while (statement.step())
            rows[statement.text(0)] = statement.text(1);
    } catch (const NS::Sqlite::StoreError&) {
        return {}; // a store that cannot be read has no metadata to show
    }
    return rows;
}

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::create(
    std::shared_ptr<ManagedObjectModel> model)
{
    // Without a model there is no name to record in stores, so no coordinator is made.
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
    // Non-file URLs map to an empty path; a path ending in '/', such as "/tmp/", names a folder,
    // and both are refused.
    if (path.empty() || path.back() == '/')
        return { nullptr, storeError(PersistentStoreErrorCode::InvalidStoreURL, "The store URL is not a file URL") };

    std::unique_ptr<NS::Sqlite::Database> db;
    try {
        // Once set up, a store must still hold its metadata table when it is opened again.
        NS::Sqlite::StoreCheck check;
        check.tables = { "metadata" };
        db = std::make_unique<NS::Sqlite::Database>(path, "store file", check);
        prepareStore(*db, m_model->name());
        db->markSetUp();
    } catch (const NS::Sqlite::StoreError& error) {
        // A database reported as corrupt is not a store, giving NotAStore; every other open or
        // setup failure gives CannotOpenStore, with the database's message as the reason.
        bool notAStore = error.isCorrupt();
        return { nullptr,
            storeError(notAStore ? PersistentStoreErrorCode::NotAStore : PersistentStoreErrorCode::CannotOpenStore,
                notAStore ? "The file is not a store" : "The store file cannot be opened", error.what()) };
    }
    auto store = std::shared_ptr<PersistentStore>(new PersistentStore(storeType, url, std::move(db)));
    store->m_identifier = store->metadata()["identifier"];
    m_stores.push_back(store);
    return { store, std::nullopt };
}

} // namespace CoreData
