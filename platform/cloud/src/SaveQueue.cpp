/*
 * Turns a record's pending changes into a durable queued save and later sends the queued saves to
 * the backend. `enqueue` copies the changes, and the bytes of any unsaved files, into the device
 * store's queue under the signed-in user. It keeps the caller's completion in memory under the
 * save's request id. `drain` repeatedly reads that user's oldest rows, cuts a batch, uploads the
 * first save's files, sends the batch and hands the answers to `apply`; a failed upload or send
 * ends the drain and arms one backed-off retry timer. `m_mutex` guards the completions, file links
 * and retry state; `m_drainMutex` lets one drain run at a time.
 */
#include "SaveQueue.h"

#include "Failure.h"
#include "ValueCoder.h"

#include "Cloud/Error.h"

#include <NS/Log.h>
#include <NS/RunLoop.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace Cloud::detail {

namespace {
    // A refusal because the record is not the caller's (or is gone), as opposed to one of its values.
    bool isAccessRefusal(ErrorCode code)
    {
        // `apply` removes saves refused with these codes from the queue; other refusals are set
        // aside on the device instead.
        return code == ErrorCode::ObjectNotFound || code == ErrorCode::AccessDenied;
    }
}

// Only references are kept, so the connection, stores, accounts and the copies flag must outlive
// the queue; the flag is read anew at each enqueue and apply.
SaveQueue::SaveQueue(Connection& connection, DeviceStore& device, IdentityMap& identities, Accounts& accounts,
    Files& uploads, const std::atomic<bool>& keepsCopies, Hooks hooks)
    : m_connection(connection)
    , m_device(device)
    , m_identities(identities)
    , m_accounts(accounts)
    , m_uploads(uploads)
    , m_keepsCopies(keepsCopies)
    , m_hooks(std::move(hooks))
{
}

void SaveQueue::enqueue(const std::shared_ptr<Object>& object, BooleanResultBlock block)
{
    auto& state = stateOf(*object);
    QueuedSave entry;
    // The request id keys the completion and the batch item, and each file upload derives its own
    // id from it.
    entry.requestId = randomHex(16);
    entry.className = state.className;
    // A queued save belongs to the user who made it; without one it could never be sent.
    entry.owner = m_accounts.owner();
    // Throwing here happens before a completion is registered or anything is written.
    if (entry.owner.empty())
        raise(ErrorCode::SessionMissing);
    ObjectState::Changes changes;
    {
        std::lock_guard lock(state.mutex);
        // The changes and the id are read under one lock, so they describe the same moment of the
        // record.
        changes = state.changes();
        if (state.objectId) {
            entry.objectId = *state.objectId;
        } else {
            // A record not yet on the backend gets a local id once; later saves of it reuse the
            // id, which is how `nextBatch` sees that they wait on the same creation.
            if (state.localId().empty())
                state.setLocalId("local-" + randomHex(12));
            entry.localId = state.localId();
        }
    }
    if (state.className == UserClass && !m_accounts.isCurrent(object))
        raise(ErrorCode::AccessDenied);
    ValueCoder::UnsavedFiles files;
    // Encoding also gathers the files that are not yet uploaded into `files`, by key.
    entry.changesText = ValueCoder::encodeText(changes.values, &files, changes.appended);
    entry.appends = !changes.appended.empty();
    for (auto& [key, value] : changes.values)
        entry.changedKeys.push_back(key);
    for (auto& [key, file] : files) {
        QueuedFile queued;
        {
            std::lock_guard lock(file->m_mutex);
            // The random token links the queued file to the live File through `m_files`, so a
            // later upload can update it if it still exists.
            queued = { key, file->m_name, randomHex(8),
                file->m_data ? file->m_data->vector() : std::vector<std::uint8_t>() };
            // The queue keeps the bytes themselves: the file may be gone by the time the save is sent.
            if (file->m_path) {
                auto bytes = NS::Data::dataWithContentsOfFile(*file->m_path);
                // A file whose path can no longer be read fails the whole enqueue with
                // FileNotFound.
                if (!bytes)
                    raise(ErrorCode::FileNotFound);
                queued.bytes = bytes->vector();
            }
        }
        std::lock_guard lock(m_mutex);
        m_files[queued.token] = file;
        entry.files.push_back(std::move(queued));
    }
    // The completion and the new record's local id are known before the save is queued: a drain under way may
    // send it as soon as it is in the store.
    {
        std::lock_guard lock(m_mutex);
        // Registered before the store write, because a concurrent drain may send the save as soon
        // as it is in the store.
        m_completions[entry.requestId] = { object, std::move(block) };
    }
    if (!entry.localId.empty())
        m_identities.rememberLocal(entry.localId, object);
    try {
        // The flag is true only for a record already on the backend while copies are kept;
        // `rollBackPinned` relies on the pinned copy having taken the changes here.
        m_device.enqueue(entry, !entry.objectId.empty() && m_keepsCopies); // durable from here on
    } catch (...) {
        std::lock_guard lock(m_mutex);
        // On a failed store write the record keeps its changes, since `markSaved` below has not
        // run, so the caller may queue them again.
        m_completions.erase(entry.requestId); // the caller reports the failure
        throw;
    }
    {
        std::lock_guard lock(state.mutex);
        // Marks the queued generations as saved only once they are durable in the store.
        state.markSaved(changes.generations, changes.appended);
    }
    m_hooks.scheduleDrain();
}

std::size_t SaveQueue::drain()
{
    std::lock_guard draining(m_drainMutex);
    std::size_t applied = 0;
    for (;;) {
        // Only the signed-in user's saves go, under that user's session; the others wait for their user.
        auto [owner, token] = m_accounts.session();
        if (owner.empty() || token.empty())
            break;
        std::vector<std::string> setAside;
        // Reads at most 200 of the owner's rows; rows the store sets aside come back only as
        // request ids.
        auto entries = m_device.peek(owner, 200, &setAside);
        reportSetAside(setAside);
        // All rows read were set aside, so the loop reads again for queued rows that may follow
        // them.
        if (entries.empty() && !setAside.empty())
            continue; // read on past the rows set aside
        if (entries.empty()) {
            std::lock_guard lock(m_mutex);
            // An empty queue resets the back-off, so the next failure waits 1 s again.
            m_failedDrains = 0;
            break;
        }
        // Only the leading entries form the batch; the rest are read again on the next pass,
        // because only the batch is completed in the store.
        auto batch = nextBatch(entries);
        std::optional<Response> response;
        // Only the first save of a batch can carry files, since `nextBatch` lets a save with files
        // go only alone.
        if (uploadFiles(batch.front(), token))
            response = send(batch, token);
        if (!response) {
            // Nothing was completed, so every entry stays queued for the retry.
            retryLater();
            break;
        }
        applied += apply(batch, response->body["results"], owner, token);
    }
    return applied;
}

void SaveQueue::reportSetAside(const std::vector<std::string>& requestIds)
{
    for (auto& requestId : requestIds) {
        // A save queued by an earlier run has no completion in memory; its row is still reported
        // to nobody.
        auto completion = takeCompletion(requestId);
        if (completion.second)
            m_hooks.post([block = completion.second, keep = completion.first] {
                block(false, makeError(ErrorCode::StoreCorrupt));
            });
    }
}

std::vector<QueuedSave> SaveQueue::nextBatch(std::vector<QueuedSave>& entries)
{
    std::vector<QueuedSave> batch;
    std::set<std::string> creating;
    for (auto& entry : entries) {
        if (entry.objectId.empty()) {
            // Example: [create A (local-x), update B, update A (local-x)] gives a batch of the
            // first two; the third waits until the create has stored A's id.
            if (creating.contains(entry.localId))
                break;
            // A create completed by an earlier batch has left its backend id in the store, so the
            // save can name it.
            if (auto id = m_device.objectIdForLocal(entry.localId))
                entry.objectId = *id;
            else
                creating.insert(entry.localId);
        }
        if (!entry.files.empty() && !batch.empty())
            break;
        batch.push_back(std::move(entry));
        if (!batch.back().files.empty())
            break;
    }
    return batch;
}

bool SaveQueue::uploadFiles(QueuedSave& save, const std::string& token)
{
    for (auto& file : save.files) {
        auto upload = m_connection.request("upload", token);
        // The upload id depends only on the save and the key, so a retry after a failed send
        // uploads under the same id.
        upload.requestId = save.requestId + "." + hashHex(file.key).substr(0, 16);
        upload.payload = NS::Data(file.bytes);
        auto [storage, error] = m_uploads.send(upload, file.visibleName);
        if (error)
            return false;
        // Only this in-memory copy takes the file reference; the queued row keeps the bytes, so a
        // retry uploads again.
        save.changes[file.key] = Json { { "__type", "File" }, { "name", storage }, { "visible", file.visibleName } };
        std::shared_ptr<File> live;
        {
            std::lock_guard lock(m_mutex);
            // The File may have been released; then only the queued save learns the storage name.
            live = m_files[file.token].lock();
        }
        if (live)
            Files::uploaded(*live, storage);
    }
    return true;
}

std::optional<Response> SaveQueue::send(const std::vector<QueuedSave>& batch, const std::string& token)
{
    auto request = m_connection.request("batch", token);
    auto items = Json::array();
    for (auto& entry : batch) {
        Json item { { "requestId", entry.requestId }, { "className", entry.className }, { "changes", entry.changes } };
        if (!entry.objectId.empty())
            item["objectId"] = entry.objectId;
        items.push_back(std::move(item));
    }
    request.body = Json { { "items", std::move(items) } };
    auto response = m_connection.send(request);
    // `apply` pairs `results[i]` with `batch[i]`, so a count mismatch is treated like a failed
    // send.
    if (response.error || !response.body.contains("results") || response.body["results"].size() != batch.size())
        return std::nullopt;
    return response;
}

void SaveQueue::retryLater()
{
    int failures;
    {
        std::lock_guard lock(m_mutex);
        failures = ++m_failedDrains;
        // The count still grows while a timer is pending, so the next timer waits longer.
        if (m_retryScheduled)
            return;
        m_retryScheduled = true;
    }
    // Try again later with a growing pause (1 s, 2 s, … 64 s), or at once when the network returns.
    auto pause = std::chrono::seconds(1LL << std::min(failures - 1, 6));
    // `weak_from_this` requires the queue to be owned by a `shared_ptr`; the timer must not keep
    // it alive.
    std::weak_ptr<SaveQueue> weak = weak_from_this();
    NS::dispatchMain([weak, pause, schedule = m_hooks.scheduleDrain] {
        NS::RunLoop::main().scheduleTimer(std::chrono::duration_cast<NS::Duration>(pause), false, [weak, schedule] {
            if (auto waiting = weak.lock()) {
                std::lock_guard lock(waiting->m_mutex);
                // The flag is cleared before the drain is scheduled, so a drain that fails again
                // can arm a new timer.
                waiting->m_retryScheduled = false;
            }
            schedule();
        });
    });
}

std::size_t SaveQueue::apply(
    const std::vector<QueuedSave>& batch, Json& results, const std::string& owner, const std::string& token)
{
    std::vector<std::int64_t> done;
    std::vector<std::pair<std::int64_t, long>> refused;
    std::vector<std::pair<std::string, std::string>> localIds;
    std::vector<RecordRow> records;
    std::vector<std::optional<NS::Error>> errors;
    // Rows in `records` and `errors` stay aligned with `batch` by index, with an empty row for
    // each refusal.
    std::map<std::string, std::string> rollBack; // id → class of records whose refused changes the device holds
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (results[i].contains("record")) {
            done.push_back(batch[i].seq);
            auto row = recordFromResponse(results[i]["record"]);
            if (batch[i].objectId.empty())
                localIds.emplace_back(batch[i].localId, row.objectId);
            records.push_back(row);
            errors.emplace_back();
        } else {
            auto code = results[i].value("error", 1L);
            errors.push_back(
                NS::Error::make(ErrorDomain, code, makeError(static_cast<ErrorCode>(code)).localizedDescription));
            records.push_back(RecordRow {});
            // A record that is not this user's (or no longer exists) can never take the save: it goes. Any other
            // refusal stays on the device, aside, where it can be looked at; it is not sent again.
            if (isAccessRefusal(static_cast<ErrorCode>(code)))
                done.push_back(batch[i].seq);
            else
                refused.emplace_back(batch[i].seq, code);
            // A refused creation has no backend copy, so only saves with an object id are rolled
            // back.
            if (!batch[i].objectId.empty())
                rollBack.emplace(batch[i].objectId, batch[i].className);
        }
    }
    std::vector<RecordRow> refreshed;
    for (auto& row : records)
        if (!row.objectId.empty())
            refreshed.push_back(row);
    // One store call removes the finished rows, maps local ids to new ids, writes the returned
    // records and sets aside the refused rows with their codes.
    m_device.completeQueued(done, localIds, refreshed, refused);
    if (!rollBack.empty() && m_keepsCopies)
        rollBackPinned(owner, rollBack, token);
    // Hand the results to the live records and their completions.
    std::size_t applied = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto completion = takeCompletion(batch[i].requestId);
        std::shared_ptr<Object> object;
        // A created record is found by its local id; otherwise by class and the id the backend
        // returned.
        if (!batch[i].localId.empty())
            object = m_identities.findLocal(batch[i].localId);
        if (!object && !records[i].objectId.empty())
            object = m_identities.find(records[i].className, records[i].objectId);
        // A refusal leaves the live record as it is; only the log and the completion learn of it.
        if (errors[i]) {
            NS::NSLog("cloud: a queued save of a " + batch[i].className
                + " record was refused: " + errors[i]->localizedDescription);
        } else {
            ++applied;
            if (object) {
                auto& state = stateOf(*object);
                {
                    std::lock_guard lock(state.mutex);
                    state.savedAs(records[i]);
                }
                m_identities.remember(records[i].className, records[i].objectId, object);
                m_accounts.saved(object, records[i]);
            }
        }
        if (completion.second)
            m_hooks.post(
                [block = completion.second, keep = completion.first, error = errors[i]] { block(!error, error); });
    }
    return applied;
}

void SaveQueue::rollBackPinned(
    const std::string& owner, const std::map<std::string, std::string>& records, const std::string& token)
{
    // The pinned copies took the refused changes when they were queued: they become the backend's copy again, with
    // the changes still waiting to be sent on top.
    std::map<std::string, std::vector<std::string>> idsByClass;
    // Ids are grouped so that each class costs one find request.
    for (auto& [id, className] : records)
        idsByClass[className].push_back(id);
    for (auto& [className, ids] : idsByClass) {
        auto find = m_connection.request("find", token);
        find.body = Json { { "className", className }, { "ids", ids } };
        auto response = m_connection.send(find);
        if (response.error) {
            NS::NSLog(
                "cloud: a refused save could not be undone on this device: " + response.error->localizedDescription);
            continue;
        }
        auto found = response.records;
        if (!found) {
            NS::NSLog("cloud: a refused save could not be undone on this device: the answer holds no records");
            continue;
        }
        for (std::size_t i = 0; i < found->size(); ++i) {
            // A record now owned by someone else is left as it is.
            if (found->owner(i) != owner)
                continue;
            auto row = found->row(i);
            auto data = parseChecked(row.data);
            if (!data.is_object())
                continue;
            // The owner's saves still queued for the record are laid over the backend's copy in
            // the order the store returns them.
            for (auto& changes : m_device.queuedChanges(row.objectId, owner))
                for (auto& [key, change] : changes.items())
                    applyChange(data, key, change);
            row.data = data.dump();
            m_device.updatePinned(row);
        }
    }
}

SaveQueue::Completion SaveQueue::takeCompletion(const std::string& requestId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_completions.find(requestId);
    // An unknown request id yields an empty pair; callers check the block before posting.
    if (it == m_completions.end())
        return {};
    auto completion = std::move(it->second);
    m_completions.erase(it);
    return completion;
}

} // namespace Cloud::detail
