#pragma once

#include "Value.h"

#include <NS/Date.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Cloud::detail {

struct Context;

// The state behind a record, kept inside the record so that making one is a single allocation. Only the
// client's own code touches it. `mutex` guards the key map and the ids; `saveMutex` serialises the record's
// saves (taken first, never while `mutex` is held).
struct ObjectState {
    explicit ObjectState(std::string name)
        : className(std::move(name))
    {
    }

    const std::string className;
    mutable std::mutex mutex;
    std::map<std::string, Value> values;
    std::map<std::string, std::uint64_t> dirty; // changed key → write generation
    std::uint64_t generation { 0 };
    std::optional<std::string> objectId;
    std::optional<NS::Date> createdAt;
    std::string owner;
    std::string localId; // names a new record whose creation is queued
    std::optional<std::string> password; // users only, until sign-up
    // Stored values not decoded yet (JSON text): a record read in bulk decodes on first use of its keys. The text
    // is a part of a buffer shared with the records read together, kept while one of them still needs it.
    std::shared_ptr<const char> pendingText;
    std::size_t pendingSize { 0 };
    std::weak_ptr<Context> pendingContext;
    std::mutex saveMutex;
};

} // namespace Cloud::detail
