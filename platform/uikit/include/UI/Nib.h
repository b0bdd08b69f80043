#pragma once

#include <NS/Object.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace UI {

// A storyboard or nib that cannot be loaded: unreadable or malformed, or naming a class, outlet, action,
// property or object that does not exist. The message names the resource and the offending name.
class NibLoadingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace nib {
    struct NodeSpec;
}

// A nib: a JSON resource in resources/nibs/<name>.json describing one root object (a cell, a header view)
// and its tree. Each instantiate() makes a new root through the class registry, builds the tree with the
// nib's frames, connects the root's outlets by name, applies the wiring, then sends awakeFromNib once to
// every view of the tree.
class Nib : public NS::Object {
public:
    // nibWithNibName:bundle:nil. Throws NibLoadingError when the resource is missing or malformed.
    static std::shared_ptr<Nib> nibWithNibName(const std::string& name);
    // A nib from JSON text (tests, tools); `name` is used in messages.
    static std::shared_ptr<Nib> nibWithJSON(const std::string& json, const std::string& name);
    ~Nib() override;

    const std::string& name() const { return m_name; }
    // The class of the root object.
    const std::string& rootClassName() const;

    // A new root object with its tree. Throws NibLoadingError when a class, outlet, action or property is
    // unknown (the names are checked at the first instantiation).
    std::shared_ptr<NS::Object> instantiate() const;
    template <class T> std::shared_ptr<T> instantiateAs() const { return std::dynamic_pointer_cast<T>(instantiate()); }

protected:
    Nib() = default;

private:
    std::string m_name;
    std::unique_ptr<nib::NodeSpec> m_root;
    mutable bool m_checked { false };
};

} // namespace UI
