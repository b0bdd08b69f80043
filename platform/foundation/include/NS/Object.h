#pragma once

#include <memory>
#include <string>

namespace NS {

// Base of every platform and application object. Objects live in std::shared_ptr (mirroring reference
// counting); constructors are protected and a static create(...) makes them.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The dynamic class name, without namespaces ("TKLoginViewController", "View").
    virtual std::string className() const;

    template <class T = Object> std::shared_ptr<T> self() { return std::static_pointer_cast<T>(shared_from_this()); }
    template <class T = Object> std::shared_ptr<const T> self() const
    {
        return std::static_pointer_cast<const T>(shared_from_this());
    }
    template <class T = Object> std::weak_ptr<T> weakSelf() { return std::static_pointer_cast<T>(shared_from_this()); }

protected:
    Object() = default;
};

// Kind test, as isKindOfClass: — a null pointer is of no kind.
template <class T, class U> bool isKindOf(const std::shared_ptr<U>& object)
{
    return dynamic_cast<const T*>(object.get()) != nullptr;
}
template <class T, class U> std::shared_ptr<T> as(const std::shared_ptr<U>& object)
{
    return std::dynamic_pointer_cast<T>(object);
}

// Demangled, namespace-free name of a type.
std::string demangledClassName(const char* mangled);

} // namespace NS
