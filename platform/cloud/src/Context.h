#pragma once

#include "Accounts.h"
#include "Backend.h"
#include "ClassRegistry.h"
#include "Connection.h"
#include "DeviceStore.h"
#include "DirectSaver.h"
#include "FaultInjection.h"
#include "Files.h"
#include "IdentityMap.h"
#include "Remover.h"
#include "SaveQueue.h"

#include <atomic>
#include <memory>
#include <string>

namespace Cloud::detail {

// Everything the client keeps for one home folder and one application, each part with its own state. Members
// are destroyed in reverse order: the parts go before what they use.
struct Context {
    // What the parts need from the client: posting a completion, starting a drain.
    using Hooks = SaveQueue::Hooks;

    // Opens the stores of the application in `home` (making the owner-only folder when missing) and makes the parts
    // over them; the user signed in at the end of the last run is restored afterwards (`accounts->restore()`).
    // `keepsCopies`: the device keeps copies of records. `faults`: fault injection, when tests installed it. Throws
    // StoreError when a store cannot be opened.
    Context(const std::string& home, const std::string& applicationId, const std::string& clientKey,
        ClassRegistry& classes, const std::atomic<bool>& keepsCopies, FaultInjection* faults, const Hooks& hooks);

    Response send(const Request& request) { return connection->send(request); }

    // Both stores let go of their files without touching them (a forked child must not touch the parent's locks).
    void abandon();
    // Folds both stores' logs into their files, once no drain is writing; or closes them as a killed process
    // would leave them. The connections close with the last holder of the context.
    void closeStores(bool asACrashWould);

    std::string home;
    std::string folder;
    std::string applicationId;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<DeviceStore> device;
    std::shared_ptr<IdentityMap> identities;
    std::unique_ptr<Accounts> accounts;
    std::unique_ptr<Files> files;
    std::shared_ptr<SaveQueue> queue;
    std::unique_ptr<DirectSaver> saver;
    std::unique_ptr<Remover> remover;
};

} // namespace Cloud::detail
