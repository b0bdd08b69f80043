/*
 * Keeps, under one mutex, a map from each cloud class name to the C++ type registered for it and
 * the factory that makes its records. The first registration of a name wins: the same type again
 * is ignored quietly, another type is logged and ignored. makeObject turns a name into a record,
 * falling back to a user for the user class and to a plain record otherwise.
 */
#include "ClassRegistry.h"

#include "Cloud/User.h"
#include "Protocol.h"

#include <NS/Log.h>

namespace Cloud::detail {

namespace {
    class GenericObject final : public Object {
    public:
        explicit GenericObject(std::string className)
            : Object(std::move(className))
        {
        }
    };
}

void ClassRegistry::registerFactory(
    const std::string& className, std::type_index type, std::function<std::shared_ptr<Object>()> factory)
{
    std::lock_guard lock(m_mutex);
    auto it = m_factories.find(className);
    if (it != m_factories.end()) {
        if (it->second.first != type)
            NS::NSLog("cloud: a second class was registered for one cloud class; the first registration stays");
        return;
    }
    m_factories.emplace(className, std::make_pair(type, std::move(factory)));
}

bool ClassRegistry::isRegistered(const std::string& className)
{
    std::lock_guard lock(m_mutex);
    return m_factories.contains(className);
}

std::function<std::shared_ptr<Object>()> ClassRegistry::factoryFor(const std::string& className)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_factories.find(className); it != m_factories.end())
        return it->second.second;
    return {};
}

std::shared_ptr<Object> ClassRegistry::makeObject(const std::string& className)
{
    // The factory is copied out under the lock and called after it is released, so the lock is not
    // held while the factory runs.
    if (auto factory = factoryFor(className)) {
        auto object = factory();
        // A factory that returns nothing or a record of another class is logged, and the fallbacks
        // below then apply.
        if (object && object->recordClassName() == className)
            return object;
        NS::NSLog("cloud: a registered class made a record of another cloud class");
    }
    if (className == UserClass)
        return User::create();
    return std::make_shared<GenericObject>(className);
}

} // namespace Cloud::detail
