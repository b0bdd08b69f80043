#pragma once

#include <CoreData/PersistentStoreCoordinator.h>

#include <memory>

namespace CoreData {

enum class ManagedObjectContextConcurrencyType { Confinement = 0, PrivateQueue = 1, MainQueue = 2 };

// A scratch pad over a coordinator's stores. This stack offers no way to insert or change objects, so a
// context never has changes and a save never writes.
class ManagedObjectContext : public NS::Object {
public:
    // initWithConcurrencyType:
    static std::shared_ptr<ManagedObjectContext> create(ManagedObjectContextConcurrencyType);

    ManagedObjectContextConcurrencyType concurrencyType() const { return m_concurrencyType; }
    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const { return m_coordinator; }
    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator)
    {
        m_coordinator = std::move(coordinator);
    }

    bool hasChanges() const { return false; }
    // save: — writes the pending changes; with none it succeeds without touching any store.
    NS::OptionalError save();

    std::string className() const override { return "ManagedObjectContext"; }

protected:
    explicit ManagedObjectContext(ManagedObjectContextConcurrencyType type)
        : m_concurrencyType(type)
    {
    }

private:
    ManagedObjectContextConcurrencyType m_concurrencyType;
    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
};

} // namespace CoreData
