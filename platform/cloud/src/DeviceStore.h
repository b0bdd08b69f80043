#pragma once

#include "Protocol.h"
#include "Sqlite.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Cloud::detail {

struct RecordRow {
    std::string className;
    std::string objectId;
    std::string owner;
    std::int64_t createdAt { 0 };
    std::string data; // JSON text of the keyed values
};

// Stored texts of records read together, copied end to end into shared blocks: one allocation for many records
// instead of one each. A text points into its block and keeps it alive.
class TextArena {
public:
    std::shared_ptr<const char> keep(std::string_view text);

private:
    static constexpr std::size_t BlockSize = 64 * 1024;
    std::shared_ptr<char[]> m_block;
    std::size_t m_used { 0 };
    std::size_t m_capacity { 0 };
};

// Records read together; `data` of each row is left empty, its text is in `texts`.
struct RecordBatch {
    std::vector<RecordRow> rows;
    std::vector<std::pair<std::shared_ptr<const char>, std::size_t>> texts; // text of each row and its length
    TextArena arena;

    void add(RecordRow&& row, std::string_view data)
    {
        texts.emplace_back(arena.keep(data), data.size());
        rows.push_back(std::move(row));
    }
};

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
};

// The device's own store: pinned copies of records, the queue of eventual saves, the map from queued new
// records to their ids, and the signed-in user's record. The session token lives beside it in a 0600 file.
class DeviceStore {
public:
    explicit DeviceStore(const std::string& folder);

    Database& database() { return *m_db; }
    void abandon() { m_db->abandon(); }

    // Pins copies; a pinned copy of another owner's record is left as it is.
    void pin(const std::vector<RecordRow>& rows);
    bool isPinned(const std::string& objectId);
    // Replaces the pinned copy when the record is pinned as the row's owner's; does nothing otherwise.
    void updatePinned(const RecordRow& row);
    void removePinned(const std::string& objectId);
    void clearPinned();
    // Pinned records of a class and owner, with ids in the list (all when absent), oldest first.
    RecordBatch findPinned(const std::string& className, const std::string& owner,
        const std::optional<std::vector<std::string>>& ids);

    // Queues a save; applies `pinnedChanges` to the record's pinned copy, when it is the queuing owner's, in the
    // same transaction.
    void enqueue(const QueuedSave& save, const std::optional<std::pair<std::string, Json>>& pinnedChanges);
    // The oldest queued saves of `owner` still to send (refused ones stay aside). A queued save that can no
    // longer be read is moved to `queue_aside` (with its files), reported once by its request id, and named in
    // `setAside`.
    std::vector<QueuedSave> peek(const std::string& owner, std::size_t limit, std::vector<std::string>* setAside = nullptr);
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
    void completeQueued(const std::vector<std::int64_t>& seqs, const std::vector<std::pair<std::string, std::string>>& localIds,
        const std::vector<RecordRow>& records, const std::vector<std::pair<std::int64_t, long>>& refused = {});

    void saveCurrentUser(const RecordRow& row);
    std::optional<RecordRow> loadCurrentUser();
    void clearCurrentUser();

private:
    std::mutex m_mutex;
    std::unique_ptr<Database> m_db;
};

} // namespace Cloud::detail
