#include "Cloud/ObjectState.h"

#include "Records.h"

namespace Cloud::detail {

const Value* ObjectState::find(const std::string& key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

void ObjectState::set(const std::string& key, Value value)
{
    m_values.insert_or_assign(key, std::move(value));
    m_changed[key] = ++m_generation;
}

ObjectState::Changes ObjectState::changes() const
{
    Changes changes;
    for (auto& [key, generation] : m_changed) {
        changes.values.emplace(key, m_values.at(key));
        changes.generations.emplace(key, generation);
    }
    return changes;
}

void ObjectState::markSaved(const std::map<std::string, std::uint64_t>& sent)
{
    for (auto& [key, generation] : sent)
        if (auto it = m_changed.find(key); it != m_changed.end() && it->second == generation)
            m_changed.erase(it);
}

void ObjectState::fill(const RecordRow& row)
{
    objectId = row.objectId;
    createdAt = NS::Date::fromMillisecondsSince1970(row.createdAt);
    owner = row.owner;
}

void ObjectState::savedAs(const RecordRow& row)
{
    if (!objectId) {
        objectId = row.objectId;
        createdAt = NS::Date::fromMillisecondsSince1970(row.createdAt);
    }
    owner = row.owner;
}

void ObjectState::keepPending(std::shared_ptr<const char> text, std::size_t size, std::weak_ptr<IdentityMap> readBy)
{
    m_values.clear();
    m_pendingText = std::move(text);
    m_pendingSize = size;
    m_pendingReadBy = std::move(readBy);
}

std::optional<std::pair<std::shared_ptr<const char>, std::size_t>> ObjectState::undecodedText() const
{
    if (!m_pendingText || !m_values.empty())
        return std::nullopt;
    return std::pair { m_pendingText, m_pendingSize };
}

ObjectState::Pending ObjectState::takePending()
{
    return { std::move(m_pendingText), std::exchange(m_pendingSize, 0), m_pendingReadBy };
}

void ObjectState::addDecoded(const std::string& key, Value value)
{
    m_values.emplace(key, std::move(value)); // a value written since is newer
}

void ObjectState::mergeStored(const std::string& key, Value value)
{
    if (!m_changed.contains(key))
        m_values.insert_or_assign(key, std::move(value));
}

} // namespace Cloud::detail
