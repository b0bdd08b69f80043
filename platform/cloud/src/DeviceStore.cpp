#include "DeviceStore.h"

#include "SaveGroup.h"
#include "UnsyncedCommits.h"

#include <NS/Data.h>
#include <NS/Log.h>

#include <algorithm>
#include <map>

namespace Cloud::detail {

namespace {
    const char* Schema = R"sql(
        CREATE TABLE IF NOT EXISTS pinned(
            class TEXT NOT NULL, id TEXT PRIMARY KEY, owner TEXT NOT NULL, created_at INTEGER NOT NULL, data TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS pinned_by_class ON pinned(class, owner, created_at);
        CREATE TABLE IF NOT EXISTS queue(
            seq INTEGER PRIMARY KEY AUTOINCREMENT, request_id TEXT NOT NULL UNIQUE, local_id TEXT NOT NULL,
            class TEXT NOT NULL, object_id TEXT NOT NULL, changes TEXT NOT NULL, owner TEXT NOT NULL DEFAULT '',
            refused INTEGER NOT NULL DEFAULT 0, copy_behind INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE IF NOT EXISTS queue_files(
            request_id TEXT NOT NULL REFERENCES queue(request_id) ON DELETE CASCADE, key TEXT NOT NULL,
            visible_name TEXT NOT NULL, token TEXT NOT NULL, bytes BLOB NOT NULL);
        CREATE TABLE IF NOT EXISTS queue_aside(
            seq INTEGER PRIMARY KEY, request_id TEXT NOT NULL, local_id TEXT NOT NULL, class TEXT NOT NULL,
            object_id TEXT NOT NULL, changes TEXT NOT NULL, set_aside_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS queue_aside_files(
            request_id TEXT NOT NULL, key TEXT NOT NULL, visible_name TEXT NOT NULL, token TEXT NOT NULL, bytes BLOB NOT NULL);
        CREATE TABLE IF NOT EXISTS local_ids(local_id TEXT PRIMARY KEY, object_id TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS current_user(
            slot INTEGER PRIMARY KEY CHECK (slot = 1), id TEXT NOT NULL, created_at INTEGER NOT NULL, data TEXT NOT NULL);
    )sql";

    bool hasColumn(Database& db, const char* table, const char* column)
    {
        Statement s(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
        s.bindAll(std::string_view(table), std::string_view(column));
        return s.step();
    }

    // Stores made before queued saves had owners and could be refused: a queued save belongs to the user signed
    // in on the device when it was made, which is the one signed in now (or nobody, and then it waits).
    void upgrade(Database& db)
    {
        if (!hasColumn(db, "queue", "owner")) {
            db.exec("ALTER TABLE queue ADD COLUMN owner TEXT NOT NULL DEFAULT ''");
            db.exec("UPDATE queue SET owner = coalesce((SELECT id FROM current_user WHERE slot = 1), '')");
        }
        if (!hasColumn(db, "queue", "refused"))
            db.exec("ALTER TABLE queue ADD COLUMN refused INTEGER NOT NULL DEFAULT 0");
        // Saves queued before are in their pinned copies already.
        if (!hasColumn(db, "queue", "copy_behind"))
            db.exec("ALTER TABLE queue ADD COLUMN copy_behind INTEGER NOT NULL DEFAULT 0");
    }
}

namespace {
    // A session kept beside the store means the store holds its user: signing in writes the user's record
    // before the session file, signing out removes the file first. A session file that holds no session is a
    // signed-out device.
    StoreCheck deviceCheck(const std::string& folder)
    {
        bool signedIn = readSessionFile(folder + "/session").has_value();
        StoreCheck check;
        check.heldData = signedIn;
        check.tables = { "pinned", "queue", "queue_files", "local_ids", "current_user" };
        check.content = [signedIn](Database& db) {
            if (!signedIn)
                return true;
            Statement user(db, "SELECT 1 FROM current_user WHERE slot = 1");
            return user.step();
        };
        return check;
    }
}

DeviceStore::DeviceStore(const std::string& folder)
    : m_db(std::make_unique<Database>(folder + "/device.sqlite", "device store", deviceCheck(folder)))
{
    m_db->exec(Schema);
    upgrade(*m_db);
    m_db->markSetUp();
}

void DeviceStore::pin(const RecordBatch& batch)
{
    std::vector<std::uint64_t> digests(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        digests[i] = recordDigest(batch.className(i), batch.owner(i), batch.createdAt(i), batch.text(i));
    std::lock_guard lock(m_mutex);
    foldQueuedLocked();
    // The digest of each row's stored copy, where this run knows it (a map's values stay in place as it grows).
    std::vector<const std::uint64_t*> stored(batch.size());
    std::string unknown; // the ids of the others, as a JSON array
    std::size_t unknownCount = 0;
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (auto it = m_digests.find(batch.objectId(i)); it != m_digests.end()) {
            stored[i] = &it->second;
        } else {
            unknown += unknownCount++ ? ',' : '[';
            appendJsonString(unknown, batch.objectId(i));
        }
    if (unknownCount) {
        unknown += ']';
        // Copies this run has not seen yet are read back once, so that an unchanged one is not written again. The
        // ids lead: each is looked up by its key.
        m_digests.reserve(m_digests.size() + unknownCount);
        Statement s(*m_db,
            "SELECT p.id, p.class, p.owner, p.created_at, p.data FROM json_each(?) j CROSS JOIN pinned p ON p.id = "
            "j.value");
        s.bind(1, std::string_view(unknown));
        Database::Hold held(*m_db);
        while (s.step())
            m_digests.insert_or_assign(
                s.text(0), recordDigest(s.textView(1), s.textView(2), s.integer(3), s.textView(4)));
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (!stored[i])
                if (auto it = m_digests.find(batch.objectId(i)); it != m_digests.end())
                    stored[i] = &it->second;
    }
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (!stored[i] || *stored[i] != digests[i])
            changed.push_back(i);
    if (changed.empty())
        return;
    // Pinned copies copy records the backend holds durably, so their commit does not wait for the disk: the next
    // synced commit of this store (the current user's copy that lists a pinned record, say) covers it, and a
    // power loss before then takes with it every later commit of the store too.
    UnsyncedCommits unsynced(*m_db);
    Database::Transaction tx(*m_db);
    // A copy of another user's record is never overwritten.
    Statement write(*m_db,
        "INSERT INTO pinned(class, id, owner, created_at, data) VALUES(?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET class = excluded.class, created_at = excluded.created_at, "
        "data = excluded.data WHERE pinned.owner = excluded.owner");
    std::vector<std::size_t> written;
    for (auto i : changed) {
        write.reset();
        write.bindAll(batch.className(i), batch.objectId(i), batch.owner(i), batch.createdAt(i), batch.text(i)).run();
        if (m_db->changes() > 0)
            written.push_back(i);
    }
    try {
        tx.commit();
    } catch (...) {
        for (auto i : written)
            m_digests.erase(std::string(batch.objectId(i)));
        throw;
    }
    for (auto i : written)
        m_digests[std::string(batch.objectId(i))] = digests[i];
    m_pinWrites += written.size();
}

std::size_t DeviceStore::pinWrites()
{
    std::lock_guard lock(m_mutex);
    return m_pinWrites;
}

void DeviceStore::forgetDigests()
{
    std::lock_guard lock(m_mutex);
    m_digests.clear();
}

bool DeviceStore::isPinned(const std::string& objectId)
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT 1 FROM pinned WHERE id = ?");
    s.bindAll(objectId);
    return s.step();
}

void DeviceStore::updatePinned(const RecordRow& row)
{
    std::lock_guard lock(m_mutex);
    foldQueuedLocked();
    std::optional<UnsyncedCommits> unsynced;
    if (saveGroupOpen())
        unsynced.emplace(*m_db);
    m_digests.erase(row.objectId);
    Statement(*m_db, "UPDATE pinned SET created_at = ?, data = ? WHERE id = ? AND class = ? AND owner = ?")
        .bindAll(row.createdAt, row.data, row.objectId, row.className, row.owner)
        .run();
}

void DeviceStore::removePinned(const std::string& objectId)
{
    std::lock_guard lock(m_mutex);
    m_digests.erase(objectId);
    Statement(*m_db, "DELETE FROM pinned WHERE id = ?").bindAll(objectId).run();
}

void DeviceStore::clearPinned()
{
    std::lock_guard lock(m_mutex);
    m_digests.clear();
    m_db->exec("DELETE FROM pinned");
}

RecordBatch DeviceStore::pinned(
    const std::string& className, const std::string& owner, const std::string* ids, std::size_t idCount)
{
    std::lock_guard lock(m_mutex);
    foldQueuedLocked();
    // By ids, the ids lead: each is looked up by its key, and the rows are put in order of creation after.
    Statement s(*m_db,
        ids ? "SELECT p.id, p.owner, p.created_at, p.data, p.rowid FROM json_each(?3) j CROSS JOIN pinned p ON p.id = "
              "j.value WHERE p.class = ?1 AND p.owner = ?2"
            : "SELECT id, owner, created_at, data FROM pinned WHERE class = ? AND owner = ? ORDER BY created_at");
    s.bindAll(className, owner);
    if (ids)
        s.bind(3, std::string_view(*ids));
    RecordBatch rows;
    bool unreadable = readRecords(*m_db, s, rows, className, ids != nullptr, idCount);
    if (unreadable)
        NS::NSLog("cloud: a pinned record cannot be read; it is left out of the answer");
    return rows;
}

void DeviceStore::enqueue(const QueuedSave& save, bool updatePinnedCopy)
{
    std::lock_guard lock(m_mutex);
    std::string dumped;
    const std::string& changes = save.changesText.empty() ? (dumped = save.changes.dump()) : save.changesText;
    updatePinnedCopy = updatePinnedCopy && !save.objectId.empty();
    // An append is not merged into the copy now: that would rewrite the whole list, which grows with the years.
    // It waits in the queue, and so does every later save of the record, so the copy takes them in order.
    bool later = false;
    if (updatePinnedCopy) {
        later = save.appends;
        if (!later && m_copiesBehind.value_or(true)) {
            Statement behind(
                *m_db, "SELECT 1 FROM queue WHERE copy_behind = 1 AND object_id = ? AND owner = ? LIMIT 1");
            behind.bindAll(save.objectId, save.owner);
            later = behind.step();
        }
    }
    Database::Transaction tx(*m_db);
    Statement(*m_db,
        "INSERT INTO queue(request_id, local_id, class, object_id, changes, owner, copy_behind) "
        "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bindAll(save.requestId, save.localId, save.className, save.objectId, changes, save.owner,
            static_cast<std::int64_t>(later))
        .run();
    for (auto& file : save.files)
        Statement(*m_db, "INSERT INTO queue_files(request_id, key, visible_name, token, bytes) VALUES(?, ?, ?, ?, ?)")
            .bindAll(save.requestId, file.key, file.visibleName, file.token, std::span<const std::uint8_t>(file.bytes))
            .run();
    if (later)
        m_digests.erase(save.objectId);
    if (updatePinnedCopy && !later) {
        m_digests.erase(save.objectId);
        // Only the queuing user's own copy takes the changes, key by key, merged by SQLite without reading the
        // copy out: the first patch removes the changed keys (a null removes a key), the second sets them, so a
        // value replaces the old one whole even when both are objects. Values are never null.
        Json removed = Json::object();
        if (save.changesText.empty())
            for (auto& [key, value] : save.changes.items())
                removed[key] = nullptr;
        for (auto& key : save.changedKeys)
            removed[key] = nullptr;
        Statement(*m_db,
            "UPDATE pinned SET data = json_patch(json_patch(data, ?), ?) WHERE id = ? AND owner = ? AND "
            "json_valid(data)")
            .bindAll(removed.dump(), changes, save.objectId, save.owner)
            .run();
        if (m_db->changes() == 0) {
            Statement unreadable(*m_db, "SELECT data FROM pinned WHERE id = ? AND owner = ?");
            unreadable.bindAll(save.objectId, save.owner);
            if (unreadable.step())
                parseOrThrow(unreadable.textView(0)); // a copy that cannot be read fails the save, as before
        }
    }
    tx.commit();
    if (later)
        m_copiesBehind = true;
}

void DeviceStore::foldQueued()
{
    std::lock_guard lock(m_mutex);
    foldQueuedLocked();
}

void DeviceStore::foldQueuedLocked()
{
    if (!m_copiesBehind.value_or(true))
        return;
    struct Behind {
        std::vector<std::int64_t> seqs;
        std::vector<Json> changes;
    };
    std::map<std::pair<std::string, std::string>, Behind> records; // (id, owner) → its saves, oldest first
    {
        Statement s(*m_db, "SELECT seq, object_id, owner, changes FROM queue WHERE copy_behind = 1 ORDER BY seq");
        while (s.step()) {
            auto& record = records[{ s.text(1), s.text(2) }];
            record.seqs.push_back(s.integer(0));
            record.changes.push_back(parseChecked(s.textView(3)));
        }
    }
    if (!records.empty()) {
        // The queue keeps these saves until they are sent, so this commit need not wait for the disk: when it is
        // lost, the copies are brought up to date again from the queue.
        UnsyncedCommits unsynced(*m_db);
        Database::Transaction tx(*m_db);
        Statement done(*m_db, "UPDATE queue SET copy_behind = 0 WHERE seq = ?");
        for (auto& [record, behind] : records) {
            auto& [id, owner] = record;
            m_digests.erase(id);
            Statement read(*m_db, "SELECT data FROM pinned WHERE id = ? AND owner = ?");
            read.bindAll(id, owner);
            // A copy that cannot be read stays as it is, and is reported when it is read; an unreadable save is set
            // aside by the next drain.
            auto data = read.step() ? parseChecked(read.textView(0)) : Json();
            read.reset();
            if (data.is_object()) {
                for (auto& changes : behind.changes)
                    if (changes.is_object())
                        for (auto& [key, change] : changes.items())
                            if (isValidChange(change))
                                applyChange(data, key, change);
                Statement(*m_db, "UPDATE pinned SET data = ? WHERE id = ? AND owner = ?")
                    .bindAll(data.dump(), id, owner)
                    .run();
            }
            for (auto seq : behind.seqs) {
                done.reset();
                done.bindAll(seq).run();
            }
        }
        tx.commit();
    }
    m_copiesBehind = false;
}

std::vector<QueuedSave> DeviceStore::peek(
    const std::string& owner, std::size_t limit, std::vector<std::string>* setAside)
{
    std::lock_guard lock(m_mutex);
    std::vector<QueuedSave> saves;
    std::vector<std::pair<std::int64_t, std::string>> unreadable;
    {
        Statement s(*m_db,
            "SELECT seq, request_id, local_id, class, object_id, changes FROM queue "
            "WHERE owner = ? AND refused = 0 ORDER BY seq LIMIT ?");
        s.bindAll(owner, static_cast<std::int64_t>(limit));
        while (s.step()) {
            QueuedSave save { s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), parseChecked(s.textView(5)), {},
                owner, {}, {} };
            bool readable = save.changes.is_object() && isValidClassName(save.className)
                && (save.objectId.empty() ? !save.localId.empty() : isValidObjectId(save.objectId));
            // Only what no longer reads is set aside here; what the backend will not take is its to refuse.
            if (readable)
                for (auto& [key, value] : save.changes.items())
                    readable = readable && isValidChange(value);
            if (readable)
                saves.push_back(std::move(save));
            else
                unreadable.emplace_back(save.seq, save.requestId);
        }
    }
    if (!unreadable.empty()) {
        // Kept aside, files and all, for whoever looks into it; the rest of the queue goes on.
        Database::Transaction tx(*m_db);
        for (auto& [seq, requestId] : unreadable) {
            Statement(*m_db,
                "INSERT INTO queue_aside(seq, request_id, local_id, class, object_id, changes, set_aside_at) "
                "SELECT seq, request_id, local_id, class, object_id, changes, ? FROM queue WHERE seq = ?")
                .bindAll(nowMilliseconds(), seq)
                .run();
            Statement(*m_db,
                "INSERT INTO queue_aside_files(request_id, key, visible_name, token, bytes) "
                "SELECT request_id, key, visible_name, token, bytes FROM queue_files WHERE request_id = ?")
                .bindAll(requestId)
                .run();
            Statement(*m_db, "DELETE FROM queue WHERE seq = ?").bindAll(seq).run();
        }
        tx.commit();
        for (auto& [seq, requestId] : unreadable) {
            NS::NSLog(
                "cloud: the queued save " + requestId + " cannot be read; it is kept aside and the queue goes on");
            if (setAside)
                setAside->push_back(requestId);
        }
    }
    Statement files(
        *m_db, "SELECT key, visible_name, token, bytes FROM queue_files WHERE request_id = ? ORDER BY rowid");
    for (auto& save : saves) {
        files.reset();
        files.bindAll(save.requestId);
        while (files.step())
            save.files.push_back(QueuedFile { files.text(0), files.text(1), files.text(2), files.blob(3) });
    }
    return saves;
}

std::size_t DeviceStore::setAsideCount()
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT count(*) FROM queue_aside");
    s.step();
    return static_cast<std::size_t>(s.integer(0));
}

std::size_t DeviceStore::queueCount()
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT count(*) FROM queue WHERE refused = 0");
    s.step();
    return static_cast<std::size_t>(s.integer(0));
}

std::size_t DeviceStore::refusedCount()
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT count(*) FROM queue WHERE refused <> 0");
    s.step();
    return static_cast<std::size_t>(s.integer(0));
}

std::vector<Json> DeviceStore::queuedChanges(const std::string& objectId, const std::string& owner)
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT changes FROM queue WHERE object_id = ? AND owner = ? AND refused = 0 ORDER BY seq");
    s.bindAll(objectId, owner);
    std::vector<Json> changes;
    while (s.step())
        if (auto parsed = parseChecked(s.textView(0)); parsed.is_object())
            changes.push_back(std::move(parsed)); // an unreadable row is set aside by the next drain
    return changes;
}

bool DeviceStore::hasQueued(const std::string& localId, const std::string& objectId)
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db,
        "SELECT 1 FROM queue WHERE refused = 0 AND "
        "((local_id <> '' AND local_id = ?) OR (object_id <> '' AND object_id = ?)) LIMIT 1");
    s.bindAll(localId, objectId);
    return s.step();
}

std::optional<std::string> DeviceStore::objectIdForLocal(const std::string& localId)
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT object_id FROM local_ids WHERE local_id = ?");
    s.bindAll(localId);
    if (s.step())
        return s.text(0);
    return std::nullopt;
}

void DeviceStore::completeQueued(const std::vector<std::int64_t>& seqs,
    const std::vector<std::pair<std::string, std::string>>& localIds, const std::vector<RecordRow>& records,
    const std::vector<std::pair<std::int64_t, long>>& refused)
{
    std::lock_guard lock(m_mutex);
    Database::Transaction tx(*m_db);
    Statement del(*m_db, "DELETE FROM queue WHERE seq = ?");
    for (auto seq : seqs) {
        del.reset();
        del.bindAll(seq).run();
    }
    Statement keep(*m_db, "UPDATE queue SET refused = ? WHERE seq = ?");
    for (auto& [seq, code] : refused) {
        keep.reset();
        keep.bindAll(static_cast<std::int64_t>(code), seq).run();
    }
    Statement map(*m_db, "INSERT OR REPLACE INTO local_ids(local_id, object_id) VALUES(?, ?)");
    for (auto& [local, id] : localIds) {
        map.reset();
        map.bindAll(local, id).run();
    }
    Statement update(*m_db, "UPDATE pinned SET created_at = ?, data = ? WHERE id = ? AND class = ? AND owner = ?");
    for (auto& row : records) {
        m_digests.erase(row.objectId);
        update.reset();
        update.bindAll(row.createdAt, row.data, row.objectId, row.className, row.owner).run();
    }
    tx.commit();
}

void DeviceStore::saveCurrentUser(const RecordRow& row)
{
    std::lock_guard lock(m_mutex);
    std::optional<UnsyncedCommits> unsynced;
    if (saveGroupOpen())
        unsynced.emplace(*m_db);
    Statement(*m_db, "INSERT OR REPLACE INTO current_user(slot, id, created_at, data) VALUES(1, ?, ?, ?)")
        .bindAll(row.objectId, row.createdAt, row.data)
        .run();
}

bool DeviceStore::syncLog()
{
    std::lock_guard lock(m_mutex);
    return m_db->syncLog();
}

std::optional<KeptRecord> DeviceStore::loadCurrentUser()
{
    std::lock_guard lock(m_mutex);
    Statement s(*m_db, "SELECT id, created_at FROM current_user WHERE slot = 1");
    if (!s.step())
        return std::nullopt;
    KeptRecord user { std::string(UserClass), s.text(0), s.text(0), s.integer(1), {} };
    // The text (the teacher's lists make it large) goes from the store's pages into the record's buffer once,
    // rather than through the statement's copy and a string's.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db->handle(), "main", "current_user", "data", 1, 0, &blob) == SQLITE_OK) {
        const int size = sqlite3_blob_bytes(blob);
        auto bytes = std::make_shared_for_overwrite<char[]>(std::size_t(size));
        if (sqlite3_blob_read(blob, bytes.get(), size, 0) == SQLITE_OK)
            user.text = StoredText { std::shared_ptr<const char>(bytes, bytes.get()), std::uint32_t(size) };
    }
    sqlite3_blob_close(blob);
    if (!user.text) {
        Statement data(*m_db, "SELECT data FROM current_user WHERE slot = 1");
        if (!data.step())
            return std::nullopt;
        auto text = std::make_shared<const std::string>(data.text(0));
        user.text = StoredText { std::shared_ptr<const char>(text, text->data()), std::uint32_t(text->size()) };
    }
    return user;
}

void DeviceStore::clearCurrentUser()
{
    std::lock_guard lock(m_mutex);
    m_db->exec("DELETE FROM current_user");
}

} // namespace Cloud::detail
