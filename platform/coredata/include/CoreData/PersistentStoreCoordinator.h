#pragma once

#include <CoreData/ManagedObjectModel.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NS::Sqlite {
class Database;
}

namespace CoreData {

inline constexpr const char* SQLiteStoreType = "SQLite";

// One open store file, through the platform's SQLite wrapper (NS/Sqlite.h: WAL, owner-only 0600 files, a link
// in the store's place refused, a store that was set up checked for damage when it opens). The store keeps an
// identifier and the model's name in its metadata table.
class PersistentStore : public NS::Object {
public:
    ~PersistentStore() override;

    const std::string& type() const { return m_type; }
    const NS::URL& url() const { return m_url; }
    // The identifier written when the file was created; the same on every later open.
    const std::string& identifier() const { return m_identifier; }
    // The store's metadata rows (key → value).
    std::map<std::string, std::string> metadata() const;

    std::string className() const override { return "PersistentStore"; }

private:
    friend class PersistentStoreCoordinator;
    PersistentStore(std::string type, NS::URL url, std::unique_ptr<NS::Sqlite::Database> db);
    std::string m_type;
    NS::URL m_url;
    std::unique_ptr<NS::Sqlite::Database> m_db;
    std::string m_identifier;
};

// Joins a model to its stores.
class PersistentStoreCoordinator : public NS::Object {
public:
    // initWithManagedObjectModel: — a coordinator needs a model: nothing without one.
    static std::shared_ptr<PersistentStoreCoordinator> create(std::shared_ptr<ManagedObjectModel> model);

    const std::shared_ptr<ManagedObjectModel>& managedObjectModel() const { return m_model; }
    const std::vector<std::shared_ptr<PersistentStore>>& persistentStores() const { return m_stores; }

    struct AddStoreResult {
        std::shared_ptr<PersistentStore> store; // null on failure
        NS::OptionalError error; // set on failure
    };
    // addPersistentStoreWithType:configuration:URL:options:error: — opens the SQLite file at the file URL,
    // creating it (mode 0600) when it does not exist. A file that is not a store, or a store found damaged, is
    // reported (NotAStore), never changed.
    AddStoreResult addPersistentStoreWithType(const std::string& storeType,
        const std::optional<std::string>& configuration, const NS::URL& url,
        const std::optional<std::map<std::string, std::string>>& options);

    std::string className() const override { return "PersistentStoreCoordinator"; }

protected:
    explicit PersistentStoreCoordinator(std::shared_ptr<ManagedObjectModel> model)
        : m_model(std::move(model))
    {
    }

private:
    std::shared_ptr<ManagedObjectModel> m_model;
    std::vector<std::shared_ptr<PersistentStore>> m_stores;
};

} // namespace CoreData
