/*
 * Builds one application's context: an owner-only folder named from a hash of the application id,
 * the backend and device stores inside it, and the parts over them in dependency order, each
 * taking references to those made before. Also abandons or closes both stores.
 */
#include "Context.h"

#include <filesystem>
#include <sys/stat.h>

namespace Cloud::detail {

Context::Context(const std::string& home_, const std::string& applicationId_, const std::string& clientKey,
    ClassRegistry& classes, const std::atomic<bool>& keepsCopies, FaultInjection* faults, const Hooks& hooks)
    : home(home_)
    , applicationId(applicationId_)
{
    // The first 16 characters of the id's hash name the folder, so each application gets its own
    // folder under home/cloud.
    folder = home + "/cloud/" + hashHex(applicationId).substr(0, 16);
    std::filesystem::create_directories(folder);
    ::chmod((home + "/cloud").c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    backend = std::make_unique<Backend>(folder, home + "/outbox");
    connection = std::make_unique<Connection>(applicationId, clientKey, *backend);
    // Fault injection is put in place before any part can send.
    if (faults)
        connection->injectFaults(*faults);
    device = std::make_unique<DeviceStore>(folder);
    identities = std::make_shared<IdentityMap>(classes);
    // Saves this user queued before (in an earlier session on this device) can go once the user signs in.
    accounts = std::make_unique<Accounts>(*connection, *device, *identities, folder + "/session", keepsCopies,
        [store = device.get(), scheduleDrain = hooks.scheduleDrain] {
            // A drain is scheduled only when the device queue holds saves.
            if (store->queueCount() > 0)
                scheduleDrain();
        });
    files = std::make_unique<Files>(*connection, *accounts, *backend);
    queue = std::make_shared<SaveQueue>(*connection, *device, *identities, *accounts, *files, keepsCopies, hooks);
    saver = std::make_unique<DirectSaver>(*connection, *device, *identities, *accounts, *queue, *files, keepsCopies);
    remover = std::make_unique<Remover>(*connection, *device, *accounts);
}

void Context::abandon()
{
    backend->abandon();
    device->abandon();
}

void Context::closeStores(bool asACrashWould)
{
    // Drains stay held until this method returns, so none writes while the stores are checkpointed
    // or closed.
    auto draining = queue->holdDrains(); // no drain is writing
    if (asACrashWould) {
        backend->database().closeAsACrashWould();
        device->database().closeAsACrashWould();
    } else {
        backend->database().checkpoint();
        device->database().checkpoint();
    }
}

} // namespace Cloud::detail
