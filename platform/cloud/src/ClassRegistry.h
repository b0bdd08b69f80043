#pragma once

#include "Cloud/Object.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>

namespace Cloud::detail {

// The application's record classes by cloud class name, and the making of a record of a class.
class ClassRegistry {
public:
    // Registering a class again is accepted; another C++ class for the same cloud class is not (logged).
    void registerFactory(
        const std::string& className, std::type_index type, std::function<std::shared_ptr<Object>()> factory);
    bool isRegistered(const std::string& className);
    std::function<std::shared_ptr<Object>()> factoryFor(const std::string& className);
    // A record of the registered class; a user, or a plain record, when none is registered.
    std::shared_ptr<Object> makeObject(const std::string& className);

private:
    std::mutex m_mutex;
    std::map<std::string, std::pair<std::type_index, std::function<std::shared_ptr<Object>()>>> m_factories;
};

} // namespace Cloud::detail
