#pragma once

// The shared machinery of storyboards and nibs: the parsed object tree of a resource, the checks of its
// class, outlet and action names against the class registry, and the building of a live tree from it.
// The format is described in docs/storyboard-format.md.

#include <UI/Nib.h>

#include <CG/Geometry.h>
#include <NS/Object.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class ClassRegistry;
class View;

namespace nib {

    using Json = nlohmann::ordered_json;

    // Where a name comes from, for error messages: `storyboard "Main", scene "login"`.
    std::string describeResource(const std::string& kind, const std::string& name);

    // Inside the loader a failure unwinds as LoadFailure; the toolkit's entry points catch it and hand their
    // callers an NS::Error (loadingError), so it never leaves the toolkit.
    struct LoadFailure {
        std::string message; // "<resource>: <what>"
    };
    [[noreturn]] void fail(const std::string& resource, const std::string& message);
    NS::Error loadingError(const std::string& message);
    // Runs `body`, turning a LoadFailure into the error of a result.
    template <class T, class Body> NS::Result<T> guarded(Body&& body)
    {
        try {
            return body();
        } catch (const LoadFailure& failure) {
            return loadingError(failure.message);
        }
    }

    // The owner of a tree: the scene's controller, or a nib's root object.
    inline constexpr const char* ownerReference = "owner";
    // A target that sends the action up the responder chain.
    inline constexpr const char* firstResponderReference = "firstResponder";

    struct ActionSpec {
        std::string selector;
        std::string target { ownerReference };
        unsigned events { 0 }; // control events; 0 = the control's default
    };

    // One object of a tree and what hangs from it.
    struct NodeSpec {
        std::string className;
        std::string id;
        std::vector<std::string> outlets;
        std::optional<CG::Rect> frame;
        std::vector<std::pair<std::string, Json>> properties; // in file order
        std::vector<std::pair<std::string, std::string>> references; // delegate / dataSource → object
        std::vector<ActionSpec> actions;
        std::vector<NodeSpec> subviews;
        std::vector<NodeSpec> constraints;
        std::vector<NodeSpec> gestureRecognizers;
        // Bar button items of a navigation item, toolbar or navigation bar, by role.
        std::vector<std::pair<std::string, std::vector<NodeSpec>>> itemLists;
    };

    // The text of resources/<folder>/<name>.json, and its parsed document (a JSON object).
    std::string readResource(const std::string& folder, const std::string& name, const std::string& resource);
    Json parseJSON(const std::string& text, const std::string& resource);

    // What `parse` made of the text of resources/<folder>/<name>.json. It is kept while the file stays as it was
    // (the same file, size and time), so opening the resource again neither reads nor parses it; a file that
    // changed is read again. Nothing is kept of a file that cannot be read or parsed (the failure unwinds).
    std::shared_ptr<void> parsedResource(const std::string& folder, const std::string& name,
        const std::string& resource, const std::function<std::shared_ptr<void>(const std::string& json)>& parse);

    // Reads one object of a tree; `defaultClass` is used when the node names none (navigation items).
    NodeSpec parseNode(const Json&, const std::string& resource, const std::string& defaultClass = {});

    // Checks every class, outlet and action name of `root` (and `extraRoots`) against the registry, with
    // `owner` as the object outlets belong to. Fails naming the resource and the name.
    void validate(const std::vector<const NodeSpec*>& roots, const NS::Object& owner, const std::string& ownerClass,
        const std::string& resource);

    // Builds live objects from specs. Usage: build the roots, then connect() connects outlets, delegates,
    // data sources, actions and constraint items (and checks the constraints), and awaken() sends awakeFromNib to every
    // view, in tree order.
    class TreeBuilder {
    public:
        TreeBuilder(std::shared_ptr<NS::Object> owner, std::string resource);

        // A new object for `desc` (instantiated through the registry) with its properties and children.
        std::shared_ptr<NS::Object> build(const NodeSpec& desc);
        // Fills an object that exists already (a controller's navigation item) from `desc`.
        void fill(const std::shared_ptr<NS::Object>& object, const NodeSpec& desc);
        void connect();
        void awaken();

        // The object a reference names ("owner" or an id); null for "firstResponder". Throws when unknown.
        std::shared_ptr<NS::Object> resolve(const std::string& reference) const;
        std::shared_ptr<NS::Object> objectWithId(const std::string& id) const;
        const std::string& resource() const { return m_resource; }

    private:
        void configure(const std::shared_ptr<NS::Object>&, const NodeSpec&);
        void checkConstraints();
        struct Built {
            std::shared_ptr<NS::Object> object;
            const NodeSpec* desc;
        };
        std::shared_ptr<NS::Object> m_owner;
        std::string m_resource;
        std::vector<Built> m_built;
        std::map<std::string, std::weak_ptr<NS::Object>> m_byId;
    };

    // Property setters by name and kind of object (NibProperties.cpp).
    // Applies `name` = `value` to `object`; throws std::invalid_argument on a bad value and returns false when no
    // class of the object has a property of that name.
    bool applyProperty(NS::Object& object, const std::string& name, const Json& value);
    // Connects a delegate / data source; false when the object has no such connection or `target` is not of
    // the kind it needs.
    bool applyReference(NS::Object& object, const std::string& name, const std::shared_ptr<NS::Object>& target);
    // Sets the bar button items (or navigation items) of `role` ("rightBarButtonItems", "items", ...); false
    // when the object has no such role or an item is of the wrong kind.
    bool applyItems(NS::Object& object, const std::string& role, const std::vector<std::shared_ptr<NS::Object>>& items);
    // The view that takes a node's subviews (a cell's content view, else the view itself).
    View& subviewContainer(View&);

    // The shared class registry, with the list classes (tables, collections and their cells) in it.
    ClassRegistry& registry();

    // Control events by name ("touchUpInside", "valueChanged", ...); 0 when unknown.
    unsigned controlEventsNamed(const std::string&);

} // namespace nib
} // namespace UI
