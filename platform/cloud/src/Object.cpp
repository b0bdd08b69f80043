/*
 * Gives a record its reads, writes and persistence calls. Each value accessor takes the state's
 * mutex and has the shared runtime decode any values still held as stored text before it touches
 * them. Saving, deleting and pinning go to the shared runtime: the blocking forms return its
 * outcome directly, and the background forms run on the background queue and hand their completion
 * to Runtime::post.
 */
#include "Cloud/Object.h"

#include "Runtime.h"

#include <NS/RunLoop.h>

namespace Cloud {

using detail::Runtime;

Object::Object(std::string className)
    : m_state(std::move(className))
{
}

Object::~Object() = default;

std::shared_ptr<Object> Object::objectWithClassName(const std::string& className)
{
    // Records are made through the shared runtime rather than by calling the constructor here.
    return Runtime::shared().makeObject(className);
}

const std::string& Object::recordClassName() const { return m_state.className; }

std::optional<Value> Object::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_state.mutex);
    // Values read from storage may still be stored text. They are decoded here, under the same
    // lock the lookup holds, because decodePending requires the caller to hold the state's mutex.
    Runtime::shared().decodePending(m_state);
    if (auto* value = m_state.find(key))
        return *value;
    return std::nullopt;
}

void Object::setObject(Value value, const std::string& key)
{
    std::lock_guard lock(m_state.mutex);
    // The pending text is decoded first, so the stored values and the new value end up in one map,
    // and the key is marked changed on top of them.
    Runtime::shared().decodePending(m_state);
    m_state.set(key, std::move(value));
}

void Object::addObject(Value value, const std::string& key)
{
    std::lock_guard lock(m_state.mutex);
    Runtime::shared().decodePending(m_state);
    // Without decoding first, append would find no list under the key and start a new one holding
    // only this element, losing the stored elements.
    m_state.append(key, std::move(value));
}

std::vector<std::string> Object::allKeys() const
{
    std::lock_guard lock(m_state.mutex);
    Runtime::shared().decodePending(m_state);
    std::vector<std::string> keys;
    for (auto& [key, value] : m_state.values())
        keys.push_back(key);
    return keys;
}

bool Object::isDirty() const
{
    std::lock_guard lock(m_state.mutex);
    // A record with no objectId has never been saved, so it counts as dirty even when no key has
    // changed.
    return m_state.hasChanges() || !m_state.objectId;
}

bool Object::isDirtyForKey(const std::string& key) const
{
    std::lock_guard lock(m_state.mutex);
    return m_state.isChanged(key);
}

std::optional<std::string> Object::objectId() const
{
    std::lock_guard lock(m_state.mutex);
    return m_state.objectId;
}

std::optional<NS::Date> Object::createdAt() const
{
    std::lock_guard lock(m_state.mutex);
    return m_state.createdAt;
}

Outcome Object::save() { return Runtime::shared().save(self<Object>()); }

namespace {
    // Runs a blocking operation of the record on the background queue; its completion keeps the record alive.
    void inBackground(std::shared_ptr<Object> object, Outcome (Runtime::*operation)(const std::shared_ptr<Object>&),
        BooleanResultBlock block)
    {
        // The record is captured by value, which keeps it alive while the operation runs on the
        // background queue.
        NS::dispatchBackground([object = std::move(object), operation, block = std::move(block)] {
            // Calls whichever runtime member was passed in, save or remove, with the record.
            auto outcome = (Runtime::shared().*operation)(object);
            // With no block, nothing is posted. Otherwise the record is captured again, so it
            // stays alive until the completion has run.
            if (block)
                Runtime::shared().post([object, block, outcome] { block(outcome.succeeded, outcome.error); });
        });
    }
}

void Object::saveInBackground(BooleanResultBlock block)
{
    inBackground(self<Object>(), &Runtime::save, std::move(block));
}

void Object::saveEventually(BooleanResultBlock block)
{
    Runtime::shared().saveEventually(self<Object>(), std::move(block));
}

Outcome Object::deleteAndWait() { return Runtime::shared().remove(self<Object>()); }

void Object::deleteInBackground(BooleanResultBlock block)
{
    inBackground(self<Object>(), &Runtime::remove, std::move(block));
}

void Object::pinAllInBackground(std::optional<std::vector<std::shared_ptr<Object>>> objects, BooleanResultBlock block)
{
    // The list is handed on, never copied: a child's moments can be a hundred thousand records.
    NS::dispatchBackground([objects = std::move(objects), block = std::move(block)]() mutable {
        // When no list is given, an empty one is pinned.
        static const ObjectList none;
        auto outcome = Runtime::shared().pin(objects ? *objects : none);
        if (block)
            Runtime::shared().post([objects = std::move(objects), block = std::move(block), outcome] {
                block(outcome.succeeded, outcome.error);
            });
    });
}

// Pins this one record as a one-element list.
Outcome Object::pin() { return Runtime::shared().pin({ self<Object>() }); }

// A record without an id reads as "new", as in "<Photo: new>". objectId() takes the lock itself.
std::string Object::description() const { return "<" + m_state.className + ": " + objectId().value_or("new") + ">"; }

} // namespace Cloud
