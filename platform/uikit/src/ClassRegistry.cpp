/*
 * Maps class names to factories, kind tests, outlets and actions, and follows superclass names
 * when looking up outlets and actions. The shared instance is created on first use and registers
 * the platform classes in its constructor. sendAction resolves a selector first along the target's
 * class-name chain and then through the registered kind tests, and logs when nothing matches.
 */
#include <UI/ClassRegistry.h>

#include <NS/Log.h>

namespace UI {

void registerPlatformClasses(ClassRegistry&);

ClassRegistry::ClassRegistry() { registerPlatformClasses(*this); }

ClassRegistry& ClassRegistry::shared()
{
    // The registry is allocated once and never deleted.
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

ClassRegistry::ClassInfo& ClassRegistry::add(std::string name, Factory factory, KindTest isKind)
{
    // Registering a name again replaces only its factory and kind test. Its outlets, actions and
    // superclass stay, and so does the ClassInfo address.
    if (auto it = m_byName.find(name); it != m_byName.end()) {
        auto& info = *it->second;
        info.factory = std::move(factory);
        info.isKind = std::move(isKind);
        return info;
    }
    auto info = std::make_unique<ClassInfo>();
    info->name = name;
    info->factory = std::move(factory);
    info->isKind = std::move(isKind);
    auto* raw = info.get();
    // Each ClassInfo is owned through a unique_ptr, so the raw pointer kept in m_byName stays
    // valid when m_classes grows.
    m_classes.push_back(std::move(info));
    m_byName.emplace(std::move(name), raw);
    return *raw;
}

const ClassRegistry::ClassInfo* ClassRegistry::find(std::string_view name) const
{
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

std::shared_ptr<NS::Object> ClassRegistry::instantiate(std::string_view name) const
{
    auto* info = find(name);
    return info && info->factory ? info->factory() : nullptr;
}

template <class Member>
const Member* ClassRegistry::findInChain(std::string_view className, std::string_view name,
    std::map<std::string, Member, std::less<>> ClassInfo::*table) const
{
    // The depth guard stops a loop of `inherits` declarations.
    int depth = 0;
    // The walk takes at most 64 steps, and it stops at the first class that has the entry.
    for (auto* info = find(className); info && depth < 64; info = find(info->superclassName), ++depth) {
        auto& entries = info->*table;
        if (auto it = entries.find(name); it != entries.end())
            return &it->second;
        if (info->superclassName.empty())
            break;
    }
    return nullptr;
}

const ClassRegistry::OutletSetter* ClassRegistry::findOutlet(std::string_view className, std::string_view outlet) const
{
    return findInChain(className, outlet, &ClassInfo::outlets);
}

const ClassRegistry::ActionInvoker* ClassRegistry::findAction(
    std::string_view className, std::string_view selector) const
{
    return findInChain(className, selector, &ClassInfo::actions);
}

const ClassRegistry::ActionInvoker* ClassRegistry::actionFor(const NS::Object& target, std::string_view selector) const
{
    if (auto* invoker = findAction(target.className(), selector))
        return invoker;
    // The fallback checks classes in registration order and returns the first one whose kind test
    // accepts the target and that declares the selector itself. Superclasses are not searched
    // here.
    for (auto& info : m_classes) {
        if (!info->isKind || !info->isKind(target))
            continue;
        if (auto it = info->actions.find(selector); it != info->actions.end())
            return &it->second;
    }
    return nullptr;
}

bool ClassRegistry::sendAction(NS::Object& target, std::string_view selector, NS::Object* sender) const
{
    auto* invoker = actionFor(target, selector);
    if (!invoker) {
        NS::NSLog(
            "-[" + target.className() + " " + std::string(selector) + "]: unrecognized selector sent to instance");
        return false;
    }
    // This keeps the target alive while its action runs, in case the action releases it.
    auto keep = target.shared_from_this();
    (*invoker)(target, sender);
    return true;
}

std::vector<std::string> ClassRegistry::classNames() const
{
    std::vector<std::string> names;
    for (auto& [name, info] : m_byName)
        names.push_back(name);
    return names;
}

} // namespace UI
