#pragma once

#include <NS/Error.h>
#include <NS/Object.h>

#include <memory>
#include <string>

namespace UI {

// A storyboard or nib that cannot be loaded: unreadable or malformed, or naming a class, outlet, action,
// property or object that does not exist. The description names the resource and the offending name
// (`nib "Cell": unknown class "Nope"`).
inline constexpr const char* NibLoadingErrorDomain = "KeepsakeNibLoadingError";
enum class NibLoadingErrorCode : long { CannotLoad = 1 };

namespace nib {
    struct NodeSpec;
}

// A nib: a JSON resource in resources/nibs/<name>.json describing one root object (a cell, a header view)
// and its tree. Each instantiate() makes a new root through the class registry, builds the tree with the
// nib's frames, connects the root's outlets by name, applies the wiring, then sends awakeFromNib once to
// every view of the tree.
class Nib : public NS::Object {
public:
    // nibWithNibName:bundle:nil. An error in NibLoadingErrorDomain when the resource is missing or malformed.
    static NS::Result<std::shared_ptr<Nib>> nibWithNibName(const std::string& name);
    // A nib from JSON text (tests, tools); `name` is used in messages.
    static NS::Result<std::shared_ptr<Nib>> nibWithJSON(const std::string& json, const std::string& name);
    ~Nib() override;

    const std::string& name() const { return m_name; }
    // The class of the root object.
    const std::string& rootClassName() const;

    // A new root object with its tree. An error in NibLoadingErrorDomain when a class, outlet, action or
    // property is unknown (the names are checked at the first instantiation).
    NS::Result<std::shared_ptr<NS::Object>> instantiate() const;
    // The same, as a T; an error too when the root is not one.
    template <class T> NS::Result<std::shared_ptr<T>> instantiateAs() const
    {
        auto object = instantiate();
        if (!object)
            return *object.error();
        if (auto root = std::dynamic_pointer_cast<T>(*object))
            return root;
        return notOfClass(**object);
    }

protected:
    Nib() = default;

private:
    NS::Error notOfClass(const NS::Object& root) const;

private:
    std::string m_name;
    std::shared_ptr<const nib::NodeSpec> m_root; // shared by the nibs of one resource file
    mutable bool m_checked { false };
};

} // namespace UI
