#pragma once

#include "Protocol.h"
#include "Records.h"
#include "Sqlite.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Cloud::detail {

struct QueuedFile {
    std::string key;
    std::string visibleName;
    std::string token; // names the live file object of this run
    std::vector<std::uint8_t> bytes;
};

struct QueuedSave {
    std::int64_t seq { 0 };
    std::string requestId;
    std::string localId; // set for a record that had no id when queued
    std::string className;
    std::string objectId;
    Json changes;
    std::vector<QueuedFile> files;
    std::string owner; // the user who queued it: it is sent only under that user's session
    // Set by a new eventual save instead of `changes`: the same changes as JSON text, and their keys.
    std::string changesText;
    std::vector<std::string> changedKeys;
    bool appends { false }; // some change adds elements to a list (and the pinned copy takes it later)
};

// The device's own store: pinned copies of records, the queue of eventual saves, the map from queued new
// records to their ids, and the signed-in user's record. The session token lives beside it in a 0600 file.
class DeviceStore {
public:
    explicit DeviceStore(const std::string& folder);

    Database& database() { return *m_db; }
    void abandon() { m_db->abandon(); }

    // Pins copies (the rows of `batch`); a pinned copy of another owner's record
    // is left as it is. A copy that is stored already as it is writes nothing: the store remembers a digest of
    // each copy it wrote or compared in this run, and reads back only copies it has no digest of.
    void pin(const RecordBatch& batch);
    // Forgets the digests (the pinned table was written behind the store's back).
    void forgetDigests();
    // Copies written by pin() since the store opened.
    std::size_t pinWrites();
    bool isPinned(const std::string& objectId);
    // Replaces the pinned copy when the record is pinned as the row's owner's; does nothing otherwise.
    void updatePinned(const RecordRow& row);
    void removePinned(const std::string& objectId);
    void clearPinned();
    // Pinned records of a class and owner, with ids in the list (a JSON array of texts; all when null), oldest
    // first. A row whose text cannot be read is left out and reported once.
    RecordBatch pinned(
        const std::string& className, const std::string& owner, const std::string* ids, std::size_t idCount = 0);

    // Queues a save; with `updatePinnedCopy`, applies its changes to the record's pinned copy, when it is the
    // queuing owner's: in the same transaction, or, for a save that adds to a list (whose copy can be long) and
    // every later save of that record, the next time a pinned copy is read or written (foldQueued).
    void enqueue(const QueuedSave& save, bool updatePinnedCopy);
    // Applies the queued saves still to go into their pinned copies, oldest first, and marks them done.
    void foldQueued();
    // The oldest queued saves of `owner` still to send (refused ones stay aside). A queued save that can no
    // longer be read is moved to `queue_aside` (with its files), reported once by its request id, and named in
    // `setAside`.
    std::vector<QueuedSave> peek(
        const std::string& owner, std::size_t limit, std::vector<std::string>* setAside = nullptr);
    std::size_t setAsideCount();
    // Saves still to send, of every owner; and saves the backend refused, kept for inspection.
    std::size_t queueCount();
    std::size_t refusedCount();
    // The changes of `owner`'s saves of a record still to send, oldest first.
    std::vector<Json> queuedChanges(const std::string& objectId, const std::string& owner);
    bool hasQueued(const std::string& localId, const std::string& objectId);
    std::optional<std::string> objectIdForLocal(const std::string& localId);
    // Removes answered entries, keeps refused ones aside with their error code, records the ids given to queued
    // new records and refreshes pinned copies, at once.
    void completeQueued(const std::vector<std::int64_t>& seqs,
        const std::vector<std::pair<std::string, std::string>>& localIds, const std::vector<RecordRow>& records,
        const std::vector<std::pair<std::int64_t, long>>& refused = {});

    // The signed-in user's copy. Within a SaveGroup its commit, like that of a pinned copy's update, waits for
    // the group's close, which syncs the backend's commits first.
    void saveCurrentUser(const RecordRow& row);
    // Its text read once, straight into the buffer the record keeps.
    std::optional<KeptRecord> loadCurrentUser();
    // Makes every commit of the store durable; false when the disk refuses.
    bool syncLog();
    void clearCurrentUser();

private:
    void foldQueuedLocked();

    std::mutex m_mutex;
    std::unique_ptr<Database> m_db;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    // id → digest of the pinned copy, as stored now
    std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> m_digests;
    std::size_t m_pinWrites { 0 };
    // Whether queued saves may wait to go into their pinned copies (unknown until first asked after opening).
    std::optional<bool> m_copiesBehind;
};

} // namespace Cloud::detail
