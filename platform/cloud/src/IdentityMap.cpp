#include "IdentityMap.h"

#include "Protocol.h"

#include <vector>

namespace Cloud::detail {

IdentityMap::IdentityMap(ClassRegistry& classes)
    : m_classes(classes)
    // The map owns the resolver, so it is alive whenever the resolver runs.
    , m_resolver(
          [this](const std::string& className, const std::string& objectId) { return objectFor(className, objectId); })
{
}

std::shared_ptr<Object> IdentityMap::objectFor(const std::string& className, const std::string& objectId)
{
    if (auto object = find(className, objectId))
        return object;
    auto made = m_classes.makeObject(className);
    {
        auto& state = stateOf(*made);
        std::lock_guard lock(state.mutex);
        state.objectId = objectId;
    }
    std::lock_guard lock(m_mutex);
    auto& slot = m_live[className][objectId];
    if (auto existing = slot.lock())
        return existing;
    slot = made;
    return made;
}

std::shared_ptr<Object> IdentityMap::find(const std::string& className, const std::string& objectId)
{
    std::lock_guard lock(m_mutex);
    auto& ofClass = m_live[className];
    if (auto it = ofClass.find(objectId); it != ofClass.end())
        return it->second.lock();
    return nullptr;
}

std::shared_ptr<Object> IdentityMap::findLocal(const std::string& localId)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_byLocalId.find(localId); it != m_byLocalId.end())
        return it->second.lock();
    return nullptr;
}

void IdentityMap::remember(
    const std::string& className, const std::string& objectId, const std::shared_ptr<Object>& object)
{
    std::lock_guard lock(m_mutex);
    m_live[className][objectId] = object;
}

void IdentityMap::rememberLocal(const std::string& localId, const std::shared_ptr<Object>& object)
{
    std::lock_guard lock(m_mutex);
    m_byLocalId[localId] = object;
}

void IdentityMap::decodePending(ObjectState& state, const Resolver& whenClosed)
{
    if (!state.hasPending())
        return;
    auto pending = state.takePending();
    auto readBy = pending.readBy.lock();
    const auto& resolver = readBy ? readBy->m_resolver : whenClosed;
    auto data = parseChecked(std::string_view(pending.text.get(), pending.size));
    if (!data.is_object())
        return;
    for (auto& [key, encoded] : data.items())
        if (auto value = ValueCoder::decode(resolver, encoded))
            state.addDecoded(key, std::move(*value));
}

std::shared_ptr<Object> IdentityMap::materialize(const RecordRow& row, bool freshInstance)
{
    std::shared_ptr<Object> object;
    if (freshInstance) {
        object = m_classes.makeObject(row.className);
        remember(row.className, row.objectId, object);
    } else {
        object = objectFor(row.className, row.objectId);
    }
    auto& state = stateOf(*object);
    std::lock_guard lock(state.mutex);
    state.fill(row);
    if (!state.hasChanges()) {
        auto text = std::make_shared<const std::string>(row.data);
        state.keepPending(std::shared_ptr<const char>(text, text->data()), text->size(), weak_from_this());
        return object;
    }
    // Unsaved edits of the live record win over the stored values.
    decodePending(state);
    auto data = parseChecked(row.data);
    if (data.is_object())
        for (auto& [key, encoded] : data.items())
            if (!state.isChanged(key))
                if (auto value = ValueCoder::decode(m_resolver, encoded))
                    state.mergeStored(key, std::move(*value));
    return object;
}

ObjectList IdentityMap::materializeAll(RecordBatch&& batch)
{
    auto& rows = batch.rows;
    ObjectList objects(rows.size());
    if (rows.empty())
        return objects;
    // Rows whose record is not live: index and slot in the map. Slots keep their place while the map grows and
    // are never removed, so they can be filled after the lock was let go.
    std::vector<std::pair<std::size_t, std::weak_ptr<Object>*>> missing;
    {
        // One query answers for one class.
        std::lock_guard lock(m_mutex);
        auto& ofClass = m_live[rows.front().className];
        std::vector<std::weak_ptr<Object>*> slots(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            slots[i] = &ofClass.try_emplace(rows[i].objectId).first->second;
        // Liveness is read in a loop of its own, so that the reads of many records' counts are under way at once.
        std::vector<bool> gone(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            gone[i] = slots[i]->expired();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!gone[i])
                objects[i] = slots[i]->lock();
            if (!objects[i]) {
                slots[i]->reset(); // lets go of a gone record's bookkeeping now, while it is at hand
                missing.emplace_back(i, slots[i]);
            }
        }
    }
    auto self = weak_from_this();
    std::vector<bool> filled(rows.size());
    if (!missing.empty()) {
        auto factory = m_classes.factoryFor(rows.front().className);
        for (auto [i, slot] : missing) {
            auto object = factory ? factory() : nullptr;
            if (!object || object->recordClassName() != rows[i].className)
                object = m_classes.makeObject(rows[i].className);
            // Nobody else sees the new record before it is published below, under the map's lock.
            auto& state = stateOf(*object);
            if (!state.hasChanges()) {
                state.fill(rows[i]);
                state.keepPending(std::move(batch.texts[i].first), batch.texts[i].second, self);
                filled[i] = true;
            }
            objects[i] = std::move(object);
        }
        std::lock_guard lock(m_mutex);
        for (auto [i, slot] : missing) {
            if (auto existing = slot->lock()) {
                // Another thread made the record meanwhile: that one stays the live one, and takes the text.
                if (filled[i])
                    batch.texts[i].first = stateOf(*objects[i]).takePending().text;
                objects[i] = std::move(existing);
                filled[i] = false;
            } else {
                *slot = objects[i];
            }
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (filled[i])
            continue;
        auto& state = stateOf(*objects[i]);
        std::unique_lock lock(state.mutex);
        if (state.hasChanges()) {
            lock.unlock();
            rows[i].data.assign(batch.texts[i].first.get(), batch.texts[i].second);
            materialize(rows[i]);
            continue;
        }
        state.fill(rows[i]);
        state.keepPending(std::move(batch.texts[i].first), batch.texts[i].second, self);
    }
    return objects;
}

} // namespace Cloud::detail
