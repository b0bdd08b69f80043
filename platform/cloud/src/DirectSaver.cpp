/*
 * Saves one record straight to the backend on the calling thread. It first drains the save queue
 * when that record still has queued saves, then snapshots its changes under the state's mutex,
 * checks and uploads the file values, and sends the encoded changes as one "save" request. Inside
 * an open save group the request asks the backend to defer its sync, and the group is told
 * afterwards. A successful reply goes through applySaved, which updates the record, the identity
 * map, the device's pinned copy and the accounts.
 */
#include "DirectSaver.h"

#include "SaveGroup.h"
#include "ValueCoder.h"

#include "Cloud/Error.h"

#include <mutex>
#include <optional>

namespace Cloud::detail {

DirectSaver::DirectSaver(Connection& connection, DeviceStore& device, IdentityMap& identities, Accounts& accounts,
    SaveQueue& queue, Files& files, const std::atomic<bool>& keepsCopies)
    : m_connection(connection)
    , m_device(device)
    , m_identities(identities)
    , m_accounts(accounts)
    , m_queue(queue)
    , m_files(files)
    , m_keepsCopies(keepsCopies)
{
}

Outcome DirectSaver::save(const std::shared_ptr<Object>& object)
{
    auto& state = stateOf(*object);
    {
        // Copied under the lock, which is released before the queue is checked and drained.
        std::string localId, objectId;
        {
            std::lock_guard lock(state.mutex);
            localId = state.localId();
            objectId = state.objectId.value_or("");
        }
        // Queued saves of this record go first, so that this save never overtakes them.
        if (m_device.hasQueued(localId, objectId)) {
            m_queue.drain();
            // If the drain left this record's saves queued, the save fails as a connection failure
            // rather than going ahead of them.
            if (m_device.hasQueued(localId, objectId))
                return Outcome::failure(makeError(ErrorCode::ConnectionFailed));
        }
    }
    ObjectState::Changes changes;
    std::optional<std::string> objectId;
    {
        // Taken after any drain, so the snapshot holds only what is still unsaved.
        std::lock_guard lock(state.mutex);
        changes = state.changes();
        objectId = state.objectId;
    }
    // A user record can be saved only while it is the signed-in user's.
    if (state.className == UserClass && !m_accounts.isCurrent(object))
        return Outcome::failure(makeError(ErrorCode::AccessDenied));
    // An existing record with nothing changed succeeds without a request; a new record is sent
    // even with no changes, so that it gets an id.
    if (objectId && changes.empty())
        return Outcome::success();
    ValueCoder::UnsavedFiles files;
    for (auto& [key, value] : changes.values) {
        ValueCoder::checkText(value, key); // before any upload: a refused save leaves no file behind
        if (value.isFile())
            files.emplace_back(key, value.fileValue());
    }
    // A failed upload returns its own outcome, and nothing is sent.
    if (auto uploaded = m_files.upload(files); !uploaded)
        return uploaded;
    Json encoded = Json::object();
    for (auto& [key, value] : changes.values)
        encoded[key] = ValueCoder::encode(value, nullptr, key);
    auto request = m_accounts.request("save");
    request.body = Json { { "className", state.className }, { "changes", std::move(encoded) } };
    // Without an objectId the request creates a record.
    if (objectId)
        request.body["objectId"] = *objectId;
    bool deferSync = saveGroupOpen(); // the group's close syncs (SaveGroup.cpp)
    if (deferSync)
        request.body["deferSync"] = true;
    auto response = m_connection.send(request);
    if (deferSync)
        saveGroupDeferred(); // also when the reply is lost: the backend may have applied it
    if (response.error)
        return Outcome::failure(*response.error);
    applySaved(object, recordFromResponse(response.body), changes);
    return Outcome::success();
}

void DirectSaver::applySaved(
    const std::shared_ptr<Object>& object, const RecordRow& saved, const ObjectState::Changes& sent)
{
    auto& state = stateOf(*object);
    {
        std::lock_guard lock(state.mutex);
        state.savedAs(saved);
        state.markSaved(sent.generations, sent.appended); // a write made while the save ran stays changed
    }
    m_identities.remember(saved.className, saved.objectId, object);
    // updatePinned itself ignores a record that is not pinned as the owner's.
    if (m_keepsCopies)
        m_device.updatePinned(saved);
    m_accounts.saved(object, saved);
}

} // namespace Cloud::detail
