#pragma once

#include "Value.h"

#include <NS/Date.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Cloud::detail {

class IdentityMap;
struct RecordRow;

// The state behind a record, kept inside the record so that making one is a single allocation. Only the
// client's own code touches it. `mutex` guards everything but `className` and `saveMutex`: the caller of every
// member function holds it. `saveMutex` serialises the record's saves (taken first, never while `mutex` is held).
//
// The state tracks its own changes: each write marks its key changed with a new write generation; a save takes
// the changes, and marks as saved only the keys whose generation is still the one it sent, so a key written while
// the save ran stays changed.
class ObjectState {
public:
    explicit ObjectState(std::string name)
        : className(std::move(name))
    {
    }

    // Changed keys as they are now: their values and the write generation of each.
    struct Changes {
        std::map<std::string, Value> values;
        std::map<std::string, std::uint64_t> generations;
        bool empty() const { return values.empty(); }
    };

    // Values (decoded ones only: see decoding below).
    const Value* find(const std::string& key) const;
    const std::map<std::string, Value>& values() const { return m_values; }
    // Writes `value` under `key` and marks the key changed (also when an equal value is written again).
    void set(const std::string& key, Value value);

    // Change tracking.
    bool hasChanges() const { return !m_changed.empty(); }
    bool isChanged(const std::string& key) const { return m_changed.contains(key); }
    Changes changes() const;
    // The keys of `sent` still holding the value that was sent are saved; a key written since stays changed.
    void markSaved(const std::map<std::string, std::uint64_t>& sent);

    // Identity. `fill`: the stored record the state is (id, creation date, owner). `savedAs`: after a save, a new
    // record takes the id and creation date the backend gave it; the owner is the backend's.
    void fill(const RecordRow&);
    void savedAs(const RecordRow&);

    // Stored values not decoded yet (JSON text): a record read in bulk decodes on first use of its keys. The text
    // is a part of a buffer shared with the records read together, kept while one of them still needs it. Keeping
    // a text drops the decoded values (the caller keeps none while the record has changes).
    void keepPending(std::shared_ptr<const char> text, std::size_t size, std::weak_ptr<IdentityMap> readBy);
    bool hasPending() const { return static_cast<bool>(m_pendingText); }
    // The stored text when nothing was decoded or written since it was read: then it is the record's whole state.
    std::optional<std::pair<std::shared_ptr<const char>, std::size_t>> undecodedText() const;
    struct Pending {
        std::shared_ptr<const char> text;
        std::size_t size { 0 };
        std::weak_ptr<IdentityMap> readBy; // resolves the references of the text
    };
    Pending takePending();
    // A decoded stored value: kept unless the key was written since it was read.
    void addDecoded(const std::string& key, Value value);
    // A stored value read while the record has changes: replaces the key's value unless the key is changed.
    void mergeStored(const std::string& key, Value value);

    const std::string className;
    mutable std::mutex mutex;
    std::optional<std::string> objectId;
    std::optional<NS::Date> createdAt;
    std::string owner;
    std::string localId; // names a new record whose creation is queued
    std::optional<std::string> password; // users only, until sign-up
    std::mutex saveMutex;

private:
    std::map<std::string, Value> m_values;
    std::map<std::string, std::uint64_t> m_changed; // changed key → write generation
    std::uint64_t m_generation { 0 };
    std::shared_ptr<const char> m_pendingText;
    std::size_t m_pendingSize { 0 };
    std::weak_ptr<IdentityMap> m_pendingReadBy;
};

} // namespace Cloud::detail
