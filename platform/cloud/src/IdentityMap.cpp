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

namespace {
    // The open identity maps by number: a record keeps the number of the map that read its text (four bytes
    // where a weak pointer would take sixteen).
    struct Numbers {
        std::mutex mutex;
        std::uint32_t last { 0 };
        std::map<std::uint32_t, std::weak_ptr<IdentityMap>> maps;
    };
    Numbers& numbers()
    {
        static auto* all = new Numbers(); // lives for the whole process, like the runtime
        return *all;
    }
}

IdentityMap::~IdentityMap()
{
    if (m_number) {
        auto& all = numbers();
        std::lock_guard lock(all.mutex);
        all.maps.erase(m_number);
    }
}

std::uint32_t IdentityMap::number()
{
    std::call_once(m_numbered, [this] {
        auto& all = numbers();
        std::lock_guard lock(all.mutex);
        m_number = ++all.last;
        all.maps.emplace(m_number, weak_from_this());
    });
    return m_number;
}

std::shared_ptr<IdentityMap> IdentityMap::withNumber(std::uint32_t number)
{
    if (!number)
        return nullptr;
    auto& all = numbers();
    std::lock_guard lock(all.mutex);
    auto it = all.maps.find(number);
    return it == all.maps.end() ? nullptr : it->second.lock();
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
    auto readBy = withNumber(pending.readBy);
    const auto& resolver = readBy ? readBy->m_resolver : whenClosed;
    auto data = parseChecked(pending.text.view());
    if (!data.is_object())
        return;
    for (auto& [key, encoded] : data.items())
        if (auto value = ValueCoder::decode(resolver, encoded))
            state.addDecoded(key, std::move(*value));
}

std::shared_ptr<Object> IdentityMap::materialize(const RecordRow& row, bool freshInstance)
{
    return materialize(row.className, row.objectId, row.owner, row.createdAt, row.data, {}, freshInstance);
}

std::shared_ptr<Object> IdentityMap::materialize(const KeptRecord& record, bool freshInstance)
{
    return materialize(record.className, record.objectId, record.owner, record.createdAt, record.text.view(),
        record.text, freshInstance);
}

std::shared_ptr<Object> IdentityMap::materialize(const std::string& className, const std::string& objectId,
    std::string_view owner, std::int64_t createdAt, std::string_view data, StoredText kept, bool freshInstance)
{
    std::shared_ptr<Object> object;
    if (freshInstance) {
        object = m_classes.makeObject(className);
        remember(className, objectId, object);
    } else {
        object = objectFor(className, objectId);
    }
    auto& state = stateOf(*object);
    std::lock_guard lock(state.mutex);
    state.fill(objectId, createdAt, owner);
    if (!state.hasChanges()) {
        if (!kept) {
            auto text = std::make_shared<const std::string>(data);
            kept = StoredText { std::shared_ptr<const char>(text, text->data()),
                static_cast<std::uint32_t>(text->size()) };
        }
        state.keepPending(std::move(kept), number());
        return object;
    }
    // Unsaved edits of the live record win over the stored values.
    decodePending(state);
    auto parsed = parseChecked(data);
    if (parsed.is_object())
        for (auto& [key, encoded] : parsed.items())
            if (!state.isChanged(key))
                if (auto value = ValueCoder::decode(m_resolver, encoded))
                    state.mergeStored(key, std::move(*value));
    return object;
}

ObjectList IdentityMap::materializeAll(RecordBatch&& batch)
{
    ObjectList objects(batch.size());
    if (batch.empty())
        return objects;
    // The map's slot of each row. Slots keep their place while the map grows and are never removed, so the
    // missing records can be made and published in them after the lock was let go.
    std::vector<std::weak_ptr<Object>*> slots(batch.size());
    std::vector<bool> missing(batch.size()); // rows whose record is not live
    bool anyMissing = false;
    {
        // One query answers for one class.
        std::lock_guard lock(m_mutex);
        auto& ofClass = m_live[batch.className(0)];
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto it = ofClass.find(batch.objectId(i));
            if (it == ofClass.end())
                it = ofClass.try_emplace(std::string(batch.objectId(i))).first;
            slots[i] = &it->second;
        }
        // Liveness is read in a loop of its own, so that the reads of many records' counts are under way at once.
        for (std::size_t i = 0; i < batch.size(); ++i)
            missing[i] = slots[i]->expired();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!missing[i])
                objects[i] = slots[i]->lock();
            if (!objects[i]) {
                slots[i]->reset(); // lets go of a gone record's bookkeeping now, while it is at hand
                missing[i] = anyMissing = true;
            }
        }
    }
    auto self = number();
    std::vector<bool> filled(batch.size());
    if (anyMissing) {
        auto factory = m_classes.factoryFor(batch.className(0));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!missing[i])
                continue;
            auto object = factory ? factory() : nullptr;
            if (!object || object->recordClassName() != batch.className(i))
                object = m_classes.makeObject(batch.className(i));
            // Nobody else sees the new record before it is published below, under the map's lock.
            auto& state = stateOf(*object);
            if (!state.hasChanges()) {
                state.fill(batch.objectId(i), batch.createdAt(i), batch.owner(i));
                state.keepPending(batch.takeText(i), self);
                filled[i] = true;
            }
            objects[i] = std::move(object);
        }
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!missing[i])
                continue;
            if (auto existing = slots[i]->lock()) {
                // Another thread made the record meanwhile: that one stays the live one, and takes the text.
                if (filled[i])
                    batch.putText(i, stateOf(*objects[i]).takePending().text);
                objects[i] = std::move(existing);
                filled[i] = false;
            } else {
                *slots[i] = objects[i];
            }
        }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (filled[i])
            continue;
        auto& state = stateOf(*objects[i]);
        std::unique_lock lock(state.mutex);
        if (state.hasChanges()) {
            lock.unlock();
            materialize(batch.row(i));
            continue;
        }
        state.fill(batch.objectId(i), batch.createdAt(i), batch.owner(i));
        // A record holding this very text keeps it: reading records again changes nothing of them.
        if (!state.holdsUndecoded(batch.text(i)))
            state.keepPending(batch.takeText(i), self);
    }
    return objects;
}

} // namespace Cloud::detail
