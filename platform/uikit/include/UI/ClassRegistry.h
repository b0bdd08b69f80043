#pragma once

#include <NS/Object.h>
#include <UI/Outlet.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace UI {

// Maps the class names used by storyboards and nibs to factories, and for each class its outlet names to
// setters and its action selectors ("saveTapped:", "logoutButtonPressed") to member functions. Screens and
// cells join with one registration; the toolkit's own classes are registered under their C++ names
// ("View", "Label", "Button", ...). Lookups of outlets and actions also search the classes a class was
// declared to inherit from (`inherits`), and actions fall back to any registered class the target is a kind of.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<NS::Object>()>;
    // Connects `value` to the outlet of `owner`. False when `value` is not of the outlet's kind.
    using OutletSetter = std::function<bool(NS::Object& owner, const std::shared_ptr<NS::Object>& value)>;
    using ActionInvoker = std::function<void(NS::Object& target, NS::Object* sender)>;
    using KindTest = std::function<bool(const NS::Object&)>;

    struct ClassInfo {
        std::string name;
        Factory factory;
        KindTest isKind;
        std::string superclassName;
        std::map<std::string, OutletSetter, std::less<>> outlets;
        std::map<std::string, ActionInvoker, std::less<>> actions;
    };

    static ClassRegistry& shared();

    // Adds (or replaces) a class.
    ClassInfo& add(std::string name, Factory, KindTest);
    const ClassInfo* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // A new instance of the named class; null when the name is unknown.
    std::shared_ptr<NS::Object> instantiate(std::string_view name) const;

    // The outlet or action of a class or of the classes it inherits from; null when there is none.
    const OutletSetter* findOutlet(std::string_view className, std::string_view outlet) const;
    const ActionInvoker* findAction(std::string_view className, std::string_view selector) const;

    // The action `selector` of `target`: by its registered class name first, then any registered class it is
    // a kind of. Null when `target` answers no such selector.
    const ActionInvoker* actionFor(const NS::Object& target, std::string_view selector) const;
    bool respondsToSelector(const NS::Object& target, std::string_view selector) const
    {
        return actionFor(target, selector) != nullptr;
    }
    // Sends `selector` to `target` with `sender`. False (and a console line) when the target does not answer it.
    bool sendAction(NS::Object& target, std::string_view selector, NS::Object* sender) const;

    std::vector<std::string> classNames() const;

    // A registry holding only the toolkit's own classes (tests).
    ClassRegistry();

private:
    template <class Member>
    const Member* findInChain(std::string_view className, std::string_view name,
        std::map<std::string, Member, std::less<>> ClassInfo::*table) const;
    std::vector<std::unique_ptr<ClassInfo>> m_classes;
    std::map<std::string, ClassInfo*, std::less<>> m_byName;
};

// Fills a class's entry: `outlet` for Outlet<U>, std::shared_ptr<U> or std::weak_ptr<U> members, `action` for
// `void f(NS::Object*)` and `void f()` members.
template <class T> class ClassBuilder {
public:
    explicit ClassBuilder(ClassRegistry::ClassInfo& info)
        : m_info(info)
    {
    }

    template <class M, class C> ClassBuilder& outlet(const std::string& name, M C::*member)
    {
        static_assert(std::is_base_of_v<C, T>, "outlet member of another class");
        using Target = typename MemberTarget<M>::type;
        m_info.outlets[name] = [member](NS::Object& owner, const std::shared_ptr<NS::Object>& value) {
            auto* object = dynamic_cast<T*>(&owner);
            if (!object)
                return false;
            if (!value) {
                static_cast<C&>(*object).*member = std::shared_ptr<Target>();
                return true;
            }
            auto typed = std::dynamic_pointer_cast<Target>(value);
            if (!typed)
                return false;
            static_cast<C&>(*object).*member = typed;
            return true;
        };
        return *this;
    }

    template <class C> ClassBuilder& action(const std::string& selector, void (C::*method)(NS::Object*))
    {
        static_assert(std::is_base_of_v<C, T>, "action member of another class");
        m_info.actions[selector] = [method](NS::Object& target, NS::Object* sender) {
            if (auto* object = dynamic_cast<T*>(&target))
                (static_cast<C&>(*object).*method)(sender);
        };
        return *this;
    }
    template <class C> ClassBuilder& action(const std::string& selector, void (C::*method)())
    {
        static_assert(std::is_base_of_v<C, T>, "action member of another class");
        m_info.actions[selector] = [method](NS::Object& target, NS::Object*) {
            if (auto* object = dynamic_cast<T*>(&target))
                (static_cast<C&>(*object).*method)();
        };
        return *this;
    }

    // Outlets and actions not found on this class are looked up on `superclassName`.
    ClassBuilder& inherits(const std::string& superclassName)
    {
        m_info.superclassName = superclassName;
        return *this;
    }

    ClassRegistry::ClassInfo& info() { return m_info; }

private:
    template <class M> struct MemberTarget;
    template <class U> struct MemberTarget<Outlet<U>> {
        using type = U;
    };
    template <class U> struct MemberTarget<std::shared_ptr<U>> {
        using type = U;
    };
    template <class U> struct MemberTarget<std::weak_ptr<U>> {
        using type = U;
    };

    ClassRegistry::ClassInfo& m_info;
};

namespace detail {
    template <class T>
    concept HasCreate = requires
    {
        {
            T::create()
            } -> std::convertible_to<std::shared_ptr<T>>;
    };
}

// Registers `T` under `name` in `registry` with a factory (T::create() unless given) and returns a builder
// for its outlets and actions.
template <class T>
ClassBuilder<T> registerClassIn(ClassRegistry& registry, const std::string& name, ClassRegistry::Factory factory = {})
{
    if (!factory) {
        if constexpr (detail::HasCreate<T>)
            factory = [] { return std::static_pointer_cast<NS::Object>(T::create()); };
        else
            throw std::logic_error("class " + name + " has no create() and no factory was given");
    }
    auto& info = registry.add(
        name, std::move(factory), [](const NS::Object& object) { return dynamic_cast<const T*>(&object) != nullptr; });
    return ClassBuilder<T>(info);
}

template <class T> ClassBuilder<T> registerClass(const std::string& name, ClassRegistry::Factory factory = {})
{
    return registerClassIn<T>(ClassRegistry::shared(), name, std::move(factory));
}

// One line per screen or cell, at namespace scope in its .cpp:
//   static UI::ClassRegistration<TKLoginViewController> registration("TKLoginViewController",
//       [](auto& c) { c.outlet("emailField", &TKLoginViewController::emailField).action("loginPressed:", ...); });
// The object file must be linked in for the registration to run (whole-archive, or a reference from main).
template <class T> struct ClassRegistration {
    ClassRegistration(const std::string& name, const std::function<void(ClassBuilder<T>&)>& describe = {},
        ClassRegistry::Factory factory = {})
    {
        auto builder = registerClass<T>(name, std::move(factory));
        if (describe)
            describe(builder);
    }
};

} // namespace UI
