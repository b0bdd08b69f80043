#pragma once

#include "Value.h"

#include <NS/Date.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Cloud::detail {

class IdentityMap;
struct RecordRow;

// A lock of one record: one word instead of a system mutex, since a child's moments can be a hundred thousand
// records at once. A waiter sleeps on the word (C++20 atomic wait), so a lock held through a whole save costs no
// spinning. Usable with std::lock_guard and std::unique_lock.
class RecordLock {
public:
    RecordLock() = default;
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    void lock()
    {
        std::uint32_t expected = Free;
        if (!m_word.compare_exchange_strong(expected, Held, std::memory_order_acquire))
            lockContended();
    }
    bool try_lock()
    {
        std::uint32_t expected = Free;
        return m_word.compare_exchange_strong(expected, Held, std::memory_order_acquire);
    }
    void unlock()
    {
        if (m_word.exchange(Free, std::memory_order_release) == Waited)
            m_word.notify_one();
    }

private:
    static constexpr std::uint32_t Free = 0, Held = 1, Waited = 2; // Waited: held, and someone may be asleep
    void lockContended();
    std::atomic<std::uint32_t> m_word { Free };
};

// The stored JSON text of a record: a part of a block shared with the records read together, kept while one of
// them still needs it.
struct StoredText {
    std::shared_ptr<const char> bytes;
    std::uint32_t size { 0 };

    explicit operator bool() const { return static_cast<bool>(bytes); }
    std::string_view view() const { return { bytes.get(), size }; }
};

// The state behind a record, kept inside the record so that making one is a single allocation. Only the
// client's own code touches it. `mutex` guards everything but `className` and `saveMutex`: the caller of every
// member function holds it. `saveMutex` serialises the record's saves (taken first, never while `mutex` is held).
//
// A record read in bulk holds only its identity and its stored text until a key is first used; values, changes,
// a queued new record's local id and a new user's password live in a part made when first needed.
//
// The state tracks its own changes: each write marks its key changed with a new write generation; a save takes
// the changes, and marks as saved only the keys whose generation is still the one it sent, so a key written while
// the save ran stays changed.
class ObjectState {
public:
    explicit ObjectState(std::string name);

    // Changed keys as they are now: their values and the write generation of each. A list that only grew at its
    // end since it was last saved is named in `appended` with the number of elements added: a save may send only
    // those.
    struct Changes {
        std::map<std::string, Value> values;
        std::map<std::string, std::uint64_t> generations;
        std::map<std::string, std::size_t> appended;
        bool empty() const { return values.empty(); }
    };

    // Values (decoded ones only: see decoding below).
    const Value* find(const std::string& key) const;
    const std::map<std::string, Value>& values() const;
    // Writes `value` under `key` and marks the key changed (also when an equal value is written again).
    void set(const std::string& key, Value value);
    // Adds `element` at the end of the list under `key` (a new list of it when the key holds no list) and marks
    // the key changed; the list grows in place when no other value shares it.
    void append(const std::string& key, Value element);

    // Change tracking.
    bool hasChanges() const { return m_more && !m_more->changed.empty(); }
    bool isChanged(const std::string& key) const { return m_more && m_more->changed.contains(key); }
    Changes changes() const;
    // The keys of `sent` still holding the value that was sent are saved; a key written since stays changed (a
    // list that only grew since keeps as its change the elements added after those sent).
    void markSaved(
        const std::map<std::string, std::uint64_t>& sent, const std::map<std::string, std::size_t>& appendedSent = {});

    // Identity. `fill`: the stored record the state is (id, creation date, owner). `savedAs`: after a save, a new
    // record takes the id and creation date the backend gave it; the owner is the backend's.
    void fill(const RecordRow&);
    void fill(std::string_view objectId, std::int64_t createdAt, std::string_view owner);
    void savedAs(const RecordRow&);

    // Stored values not decoded yet (JSON text): a record read in bulk decodes on first use of its keys. Keeping
    // a text drops the decoded values (the caller keeps none while the record has changes).
    // `readBy` is the number of the identity map that read it (IdentityMap::number()).
    void keepPending(StoredText text, std::uint32_t readBy);
    bool hasPending() const { return static_cast<bool>(m_pending); }
    // The stored text when nothing was decoded or written since it was read: then it is the record's whole state.
    std::optional<StoredText> undecodedText() const;
    // True when the state is that stored text, undecoded.
    bool holdsUndecoded(std::string_view text) const;
    struct Pending {
        StoredText text;
        std::uint32_t readBy { 0 }; // the identity map that resolves the references of the text
    };
    Pending takePending();
    // A decoded stored value: kept unless the key was written since it was read.
    void addDecoded(const std::string& key, Value value);
    // A stored value read while the record has changes: replaces the key's value unless the key is changed.
    void mergeStored(const std::string& key, Value value);

    // A queued new record's local id ("" when none) and a new user's password (until sign-up).
    const std::string& localId() const;
    void setLocalId(std::string id);
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> password);
    // The owner's id ("" until known).
    const std::string& owner() const { return *m_owner; }
    void setOwner(std::string_view owner);

    const std::string& className; // one text per class name, shared by all its records
    mutable RecordLock mutex;
    RecordLock saveMutex;

private:
    // Beside the locks, where they take no room of their own.
    std::uint32_t m_pendingSize { 0 };
    std::uint32_t m_pendingReadBy { 0 };

public:
    std::optional<NS::Date> createdAt;
    std::optional<std::string> objectId;

private:
    // What a record needs once it is used, not merely read.
    struct More {
        std::map<std::string, Value> values;
        std::map<std::string, std::uint64_t> changed; // changed key → write generation
        std::map<std::string, std::size_t> appended; // changed key whose saved list only grew → elements added
        std::uint64_t generation { 0 };
        std::string localId;
        std::optional<std::string> password;
    };
    More& more();

    const std::string* m_owner; // one text per owner, shared by the owner's records
    std::shared_ptr<const char> m_pending; // the stored text, m_pendingSize bytes
    std::unique_ptr<More> m_more;
};

} // namespace Cloud::detail
