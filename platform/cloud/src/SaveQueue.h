#pragma once

#include "Accounts.h"
#include "Cloud/File.h"
#include "Cloud/Object.h"
#include "Connection.h"
#include "DeviceStore.h"
#include "Files.h"
#include "IdentityMap.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Cloud::detail {

// The eventual saves of one device. A save is written to the device store's queue at once (durable when
// `enqueue` returns) and its changes are taken from the record; a drain sends the queued saves of the signed-in
// user, oldest first, in batches, under that user's session, and hands the results to the device store, the live
// records and the completions. A drain that cannot reach the backend tries again later, backing off.
class SaveQueue : public std::enable_shared_from_this<SaveQueue> {
public:
    struct Hooks {
        // Runs a completion on the main loop (or holds it while tests hold completions).
        std::function<void(std::function<void()>)> post;
        // Starts a drain in the background (when the backend is reachable).
        std::function<void()> scheduleDrain;
    };

    SaveQueue(Connection&, DeviceStore&, IdentityMap&, Accounts&, Files& uploads, const std::atomic<bool>& keepsCopies,
        Hooks);

    // Queues the record's changes; throws Failure or StoreError when they cannot be queued. `block` runs once the
    // save was applied or refused.
    void enqueue(const std::shared_ptr<Object>&, BooleanResultBlock block);
    // Sends what is queued for the signed-in user; the number of saves applied.
    std::size_t drain();
    // No drain runs while the lock is held.
    std::unique_lock<std::mutex> holdDrains() { return std::unique_lock(m_drainMutex); }

private:
    using Completion = std::pair<std::shared_ptr<Object>, BooleanResultBlock>;

    // Batching: the leading saves that can go in one request. A save that depends on a record created earlier in
    // the batch starts the next one; a save with files goes alone.
    std::vector<QueuedSave> nextBatch(std::vector<QueuedSave>& entries);
    // Upload: the files of a save, from the bytes the queue keeps, each under a request id of its own, so a retry
    // stores it once. False when one could not be sent.
    bool uploadFiles(QueuedSave& save, const std::string& token);
    std::optional<Response> send(const std::vector<QueuedSave>& batch, const std::string& token);
    // Apply: the backend's answers to the device store, the live records and the completions.
    std::size_t apply(
        const std::vector<QueuedSave>& batch, Json& results, const std::string& owner, const std::string& token);
    // Puts the backend's copy of `records` (id → class), plus the owner's saves still queued, into their pinned
    // copies.
    void rollBackPinned(
        const std::string& owner, const std::map<std::string, std::string>& records, const std::string& token);
    void retryLater();
    void reportSetAside(const std::vector<std::string>& requestIds);
    Completion takeCompletion(const std::string& requestId);

    Connection& m_connection;
    DeviceStore& m_device;
    IdentityMap& m_identities;
    Accounts& m_accounts;
    Files& m_uploads;
    const std::atomic<bool>& m_keepsCopies;
    const Hooks m_hooks;

    std::mutex m_mutex; // guards the members below
    std::map<std::string, Completion> m_completions; // by request id
    std::map<std::string, std::weak_ptr<File>> m_files; // queued file token → file
    int m_failedDrains { 0 };
    bool m_retryScheduled { false };

    std::mutex m_drainMutex; // one drain at a time
};

} // namespace Cloud::detail
