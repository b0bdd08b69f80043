#include "Cloud/ObjectState.h"

#include "Records.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace Cloud::detail {

namespace {
    // Class names and owners (the users of this device) are few and live as long as the process: each record
    // refers to one copy of its class name and of its owner's id.
    const std::string& sharedText(std::string_view text)
    {
        // Records are made many at a time, of one class and owner: the last two texts a thread asked for are
        // answered without the lock.
        thread_local const std::string* recent[2] = { nullptr, nullptr };
        for (auto* known : recent)
            if (known && *known == text)
                return *known;
        static auto* texts = new std::set<std::string, std::less<>>();
        static auto* mutex = new std::mutex();
        std::lock_guard lock(*mutex);
        auto it = texts->find(text);
        if (it == texts->end())
            it = texts->emplace(text).first;
        recent[1] = recent[0];
        recent[0] = &*it;
        return *it;
    }

    const std::string& noOwner()
    {
        static const auto& none = sharedText("");
        return none;
    }

    const std::map<std::string, Value>& noValues()
    {
        static const auto* none = new std::map<std::string, Value>();
        return *none;
    }
}

void RecordLock::lockContended()
{
    // Marks the word waited-for, and sleeps until an unlock finds it so.
    while (m_word.exchange(Waited, std::memory_order_acquire) != Free)
        m_word.wait(Waited, std::memory_order_relaxed);
}

ObjectState::ObjectState(std::string name)
    : className(sharedText(name))
    , m_owner(&noOwner())
{
}

ObjectState::More& ObjectState::more()
{
    if (!m_more)
        m_more = std::make_unique<More>();
    return *m_more;
}

const Value* ObjectState::find(const std::string& key) const
{
    if (!m_more)
        return nullptr;
    auto it = m_more->values.find(key);
    return it == m_more->values.end() ? nullptr : &it->second;
}

const std::map<std::string, Value>& ObjectState::values() const { return m_more ? m_more->values : noValues(); }

void ObjectState::set(const std::string& key, Value value)
{
    auto& m = more();
    m.values.insert_or_assign(key, std::move(value));
    m.changed[key] = ++m.generation;
    m.appended.erase(key);
}

void ObjectState::append(const std::string& key, Value element)
{
    auto& m = more();
    auto it = m.values.find(key);
    auto* holder
        = it == m.values.end() ? nullptr : std::get_if<std::shared_ptr<const Value::List>>(&it->second.m_value);
    if (!holder) {
        set(key, Value(Value::List { std::move(element) }));
        return;
    }
    // Every copy of the value is made under this record's lock, which the caller holds: a list held by this value
    // alone can be seen by nobody else while it grows (the fence pairs with the release of the last other copy).
    if (holder->use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        const_cast<Value::List&>(**holder).push_back(std::move(element));
    } else {
        auto grown = std::make_shared<Value::List>();
        grown->reserve((*holder)->size() + (*holder)->size() / 4 + 16); // room to grow in place from now on
        grown->assign((*holder)->begin(), (*holder)->end());
        grown->push_back(std::move(element));
        *holder = std::move(grown);
    }
    // A saved list that only grows changes by its new elements; once written whole it stays written whole.
    bool onlyGrown = !m.changed.contains(key) || m.appended.contains(key);
    m.changed[key] = ++m.generation;
    if (onlyGrown)
        ++m.appended[key];
}

ObjectState::Changes ObjectState::changes() const
{
    Changes changes;
    if (!m_more)
        return changes;
    for (auto& [key, generation] : m_more->changed) {
        changes.values.emplace(key, m_more->values.at(key));
        changes.generations.emplace(key, generation);
        if (auto grown = m_more->appended.find(key); grown != m_more->appended.end())
            changes.appended.emplace(key, grown->second);
    }
    return changes;
}

void ObjectState::markSaved(
    const std::map<std::string, std::uint64_t>& sent, const std::map<std::string, std::size_t>& appendedSent)
{
    if (!m_more)
        return;
    for (auto& [key, generation] : sent) {
        auto it = m_more->changed.find(key);
        if (it == m_more->changed.end())
            continue;
        if (it->second == generation) {
            m_more->changed.erase(it);
            m_more->appended.erase(key);
            continue;
        }
        // Still growing since: what is left to send is what was added after the elements sent.
        auto grown = m_more->appended.find(key);
        auto before = appendedSent.find(key);
        if (grown != m_more->appended.end() && before != appendedSent.end())
            grown->second -= std::min(grown->second, before->second);
    }
}

void ObjectState::fill(const RecordRow& row) { fill(row.objectId, row.createdAt, row.owner); }

void ObjectState::fill(std::string_view id, std::int64_t created, std::string_view ownerId)
{
    if (!objectId || *objectId != id)
        objectId = std::string(id);
    createdAt = NS::Date::fromMillisecondsSince1970(created);
    setOwner(ownerId);
}

void ObjectState::savedAs(const RecordRow& row)
{
    if (!objectId) {
        objectId = row.objectId;
        createdAt = NS::Date::fromMillisecondsSince1970(row.createdAt);
    }
    setOwner(row.owner);
}

void ObjectState::setOwner(std::string_view id)
{
    if (*m_owner != id)
        m_owner = &sharedText(id);
}

void ObjectState::keepPending(StoredText text, std::uint32_t readBy)
{
    if (m_more)
        m_more->values.clear();
    m_pending = std::move(text.bytes);
    m_pendingSize = text.size;
    m_pendingReadBy = readBy;
}

std::optional<StoredText> ObjectState::undecodedText() const
{
    if (!m_pending || (m_more && !m_more->values.empty()))
        return std::nullopt;
    return StoredText { m_pending, m_pendingSize };
}

bool ObjectState::holdsUndecoded(std::string_view text) const
{
    return m_pending && (!m_more || m_more->values.empty()) && std::string_view(m_pending.get(), m_pendingSize) == text;
}

ObjectState::Pending ObjectState::takePending()
{
    return { StoredText { std::move(m_pending), std::exchange(m_pendingSize, 0) }, m_pendingReadBy };
}

void ObjectState::addDecoded(const std::string& key, Value value)
{
    more().values.emplace(key, std::move(value)); // a value written since is newer
}

void ObjectState::mergeStored(const std::string& key, Value value)
{
    if (!isChanged(key))
        more().values.insert_or_assign(key, std::move(value));
}

const std::string& ObjectState::localId() const
{
    static const auto* none = new std::string();
    return m_more ? m_more->localId : *none;
}

void ObjectState::setLocalId(std::string id) { more().localId = std::move(id); }

std::optional<std::string> ObjectState::password() const { return m_more ? m_more->password : std::nullopt; }

void ObjectState::setPassword(std::optional<std::string> password)
{
    if (password || m_more)
        more().password = std::move(password);
}

} // namespace Cloud::detail
