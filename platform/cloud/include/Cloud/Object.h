#pragma once

#include "Error.h"
#include "ObjectState.h"
#include "Value.h"

#include <NS/Date.h>
#include <NS/Object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Cloud {

class Object;

namespace detail {
    class ValueCoder;
    // The state behind a record, for the client's own code.
    ObjectState& stateOf(const Object&);
}

// Completion of a background save, delete, sign-up, pin or reset: runs once, on the main thread, after the
// starting call has returned. `succeeded` is true exactly when `error` is absent.
using BooleanResultBlock = std::function<void(bool succeeded, const NS::OptionalError& error)>;

// A record of a cloud class: keyed values, an objectId and a creation date (both absent until the first
// successful save). Records live in shared pointers; there is one live instance per (class, objectId).
//
// Subclasses (the application's record classes) provide
//     static std::string cloudClassName();              // "Student"
//     static std::shared_ptr<T> create();               // a new, empty record of that class
// and are registered with Cloud::Client::registerSubclass<T>(); records of the class then come out of
// queries as T.
class Object : public NS::Object {
public:
    ~Object() override;

    // objectWithClassName: a new record of a class (an instance of the registered subclass when there is one).
    static std::shared_ptr<Object> objectWithClassName(const std::string& className);

    // The cloud class of the record ("Student").
    const std::string& recordClassName() const;

    // objectForKey: the value last written under `key` on this object, or nothing. In memory; any thread.
    std::optional<Value> objectForKey(const std::string& key) const;
    // setObject:forKey: replaces the value and marks the key changed (also when an equal value is set again).
    void setObject(Value value, const std::string& key);
    // Adds `value` at the end of the list under `key` (a new list of it when the key holds no list) and marks the
    // key changed. A saved list that only grew is saved by its new elements: the cost does not grow with the list.
    void addObject(Value value, const std::string& key);
    std::vector<std::string> allKeys() const;
    // True while some key holds a change that has not been saved.
    bool isDirty() const;
    bool isDirtyForKey(const std::string& key) const;

    std::optional<std::string> objectId() const;
    std::optional<NS::Date> createdAt() const;

    // save: uploads unsaved files under changed keys, then writes the changed keys. Blocks the calling thread
    // (any thread; it never waits on the main queue). Saves of one object are serialised. On failure the keys
    // stay changed and a new object stays without id.
    Outcome save();
    // saveInBackgroundWithBlock:
    void saveInBackground(BooleanResultBlock block = {});
    // saveEventually: queued durably on the device at once; sent in order when the backend is reachable (now,
    // later in this run, or at a later launch). The completion runs when the save has finally been applied.
    void saveEventually(BooleanResultBlock block = {});
    // delete: removes the record from the backend and from the device's offline store. Blocks.
    Outcome deleteAndWait();
    // deleteInBackgroundWithBlock:
    void deleteInBackground(BooleanResultBlock block = {});

    // pinAllInBackground:block: copies the full current state of each record into the device's offline store.
    // An absent or empty list pins nothing and succeeds.
    static void pinAllInBackground(
        std::optional<std::vector<std::shared_ptr<Object>>> objects, BooleanResultBlock block = {});
    // pin: the blocking form of pinning one record.
    Outcome pin();

    // "<Student: objectId>" — never the values.
    std::string description() const;

protected:
    explicit Object(std::string className);

private:
    friend detail::ObjectState& detail::stateOf(const Object&);
    friend class detail::ValueCoder;
    mutable detail::ObjectState m_state;
};

inline detail::ObjectState& detail::stateOf(const Object& object) { return object.m_state; }

using ObjectList = std::vector<std::shared_ptr<Object>>;

// A run of saves made one after the other by one thread, whose success is told only once the last is done (a
// moment, then the lists that name it). While the group is open, the saves this thread makes are applied as
// usual but do not wait for the disk each; close() makes all of them durable together, the backend's first and
// then the device's copies, and only its success says they are. Groups nest: the outermost one syncs.
class SaveGroup {
public:
    SaveGroup();
    // Closes the group when close() was not called (its outcome is then lost).
    ~SaveGroup();
    SaveGroup(const SaveGroup&) = delete;
    SaveGroup& operator=(const SaveGroup&) = delete;
    // Makes the group's saves durable; a failure when they may not be. Once.
    Outcome close();

private:
    bool m_open { true };
};

} // namespace Cloud
