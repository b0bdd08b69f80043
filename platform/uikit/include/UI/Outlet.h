#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace UI {

// A weak reference to an object of a loaded view tree (a storyboard or nib connection). It never keeps the
// object alive; the tree does. Using an outlet that is not connected (or whose object is gone) throws, so a
// wrong connection fails loudly instead of quietly doing nothing.
template <class T> class Outlet {
public:
    Outlet() = default;
    Outlet(std::nullptr_t) { }
    template <class U>
    Outlet(const std::shared_ptr<U>& object)
        : m_object(object)
    {
    }

    template <class U> Outlet& operator=(const std::shared_ptr<U>& object)
    {
        m_object = object;
        return *this;
    }
    Outlet& operator=(std::nullptr_t)
    {
        m_object.reset();
        return *this;
    }

    // The object, or null when not connected or gone.
    std::shared_ptr<T> get() const { return m_object.lock(); }
    std::shared_ptr<T> lock() const { return m_object.lock(); }
    explicit operator bool() const { return !m_object.expired(); }
    operator std::shared_ptr<T>() const { return m_object.lock(); }

    // Member access; throws std::logic_error when the outlet is not connected.
    std::shared_ptr<T> operator->() const
    {
        auto object = m_object.lock();
        if (!object)
            throw std::logic_error("outlet used while not connected");
        return object;
    }
    T& operator*() const { return *operator->(); }

    template <class U> bool operator==(const std::shared_ptr<U>& other) const { return get() == other; }
    bool operator==(std::nullptr_t) const { return m_object.expired(); }
    void reset() { m_object.reset(); }

private:
    std::weak_ptr<T> m_object;
};

} // namespace UI
