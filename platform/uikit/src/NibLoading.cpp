/*
 * Turns nib JSON into NodeSpec trees, checks them against the class registry, and builds live
 * objects from them. parseNode splits each JSON object into class, id, frame, outlets, references,
 * actions, child lists and leftover properties. validate collects ids across all roots and only
 * then checks classes, outlets, references and action selectors. TreeBuilder creates and
 * configures objects recursively, recording each in m_built in parent-before-child order. connect
 * wires outlets, references and actions, checkConstraints completes and verifies layout
 * constraints, and awaken notifies views. Every problem goes through fail, which throws a
 * LoadFailure prefixed with the resource description.
 */
#include "NibLoading.h"

#include <UI/BarButtonItem.h>
#include <UI/ClassRegistry.h>
#include <UI/Control.h>
#include <UI/GestureRecognizer.h>
#include <UI/OutletNames.h>
#include <UI/View.h>

#include <set>

namespace UI::nib {

// For example, ("nib", "main") gives: nib "main".
std::string describeResource(const std::string& kind, const std::string& name) { return kind + " \"" + name + "\""; }

// The message reads like: nib "main": unknown class "Foo".
void fail(const std::string& resource, const std::string& message) { throw LoadFailure { resource + ": " + message }; }

NS::Error loadingError(const std::string& message)
{
    return NS::Error::make(NibLoadingErrorDomain, static_cast<long>(NibLoadingErrorCode::CannotLoad), message);
}

namespace {

    std::string q(const std::string& text) { return "\"" + text + "\""; }

    // Each of these keys holds a single bar button item, stored as a one-element list under the
    // same key.
    const std::set<std::string, std::less<>>& singleItemKeys()
    {
        static const std::set<std::string, std::less<>> keys { "leftBarButtonItem", "rightBarButtonItem",
            "backBarButtonItem" };
        return keys;
    }
    // "items" gets no default class, while the two button lists default to BarButtonItem.
    const std::set<std::string, std::less<>>& itemListKeys()
    {
        static const std::set<std::string, std::less<>> keys { "items", "leftBarButtonItems", "rightBarButtonItems" };
        return keys;
    }

    // An absent optional field returns an empty string, so empty means absent. A field that is
    // present must be a non-empty string even when it is optional.
    std::string stringField(const Json& node, const char* key, const std::string& resource, bool required)
    {
        auto it = node.find(key);
        if (it == node.end()) {
            if (required)
                fail(resource, std::string("an object without ") + q(key));
            return {};
        }
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            fail(resource, q(key) + " must be a non-empty string");
        return it->get<std::string>();
    }

    ActionSpec parseAction(const Json& value, const std::string& resource)
    {
        ActionSpec action;
        // The string form gives only a selector; the object form may add a target and one named
        // event.
        if (value.is_string()) {
            action.selector = value.get<std::string>();
        } else if (value.is_object()) {
            action.selector = stringField(value, "selector", resource, true);
            if (value.contains("target"))
                action.target = stringField(value, "target", resource, true);
            if (value.contains("event")) {
                auto event = stringField(value, "event", resource, true);
                action.events = controlEventsNamed(event);
                // An event name that controlEventsNamed does not know yields no events and fails.
                if (!action.events)
                    fail(resource, "unknown control event " + q(event));
            }
        } else {
            fail(resource, "an action must be a selector or an object");
        }
        // Catches the string form with an empty selector, which the object form already rejects.
        if (action.selector.empty())
            fail(resource, "an action without selector");
        return action;
    }

    std::vector<NodeSpec> parseNodeList(
        const Json& value, const char* key, const std::string& resource, const std::string& defaultClass = {})
    {
        if (!value.is_array())
            fail(resource, q(key) + " must be a list");
        std::vector<NodeSpec> nodes;
        // Each element uses defaultClass when it has no "class" key of its own.
        for (auto& element : value)
            nodes.push_back(parseNode(element, resource, defaultClass));
        return nodes;
    }

    // Search order: the declared owner class, then the owner's runtime class, then every
    // registered class the owner is a kind of. The first match wins.
    const ClassRegistry::OutletSetter* outletOf(
        const NS::Object& owner, const std::string& ownerClass, const std::string& outlet)
    {
        auto& classes = nib::registry();
        if (auto* setter = classes.findOutlet(ownerClass, outlet))
            return setter;
        if (auto* setter = classes.findOutlet(owner.className(), outlet))
            return setter;
        for (auto& name : classes.classNames()) {
            auto* info = classes.find(name);
            // Classes with no isKind test are skipped.
            if (info && info->isKind && info->isKind(owner)) {
                if (auto* setter = classes.findOutlet(name, outlet))
                    return setter;
            }
        }
        return nullptr;
    }

    struct Checker {
        const NS::Object& owner;
        const std::string& ownerClass;
        const std::string& resource;
        // Maps id to class name, filled before checking so references may point to objects
        // declared later or higher up.
        std::map<std::string, std::string> classById;

        void collectIds(const NodeSpec& node)
        {
            // Duplicate ids fail even when they sit in different roots.
            if (!node.id.empty() && !classById.emplace(node.id, node.className).second)
                fail(resource, "two objects with the id " + q(node.id));
            forEachChild(node, [this](const NodeSpec& child) { collectIds(child); });
        }

        template <class F> static void forEachChild(const NodeSpec& node, F f)
        {
            // Visits direct children in subviews, then constraints, then gesture recognizers, then
            // the item lists in document order.
            for (auto* list : { &node.subviews, &node.constraints, &node.gestureRecognizers }) {
                for (auto& child : *list)
                    f(child);
            }
            for (auto& [role, items] : node.itemLists) {
                for (auto& child : items)
                    f(child);
            }
        }

        void checkReference(const std::string& reference) const
        {
            // Owner and first-responder references need no id.
            if (reference != ownerReference && reference != firstResponderReference && !classById.contains(reference))
                fail(resource, "no object with the id " + q(reference));
        }

        void check(const NodeSpec& node) const
        {
            auto& classes = nib::registry();
            if (!classes.contains(node.className))
                fail(resource, "unknown class " + q(node.className));
            for (auto& outlet : node.outlets) {
                // Outlets always belong to the owner, whichever node declares them.
                if (!outletOf(owner, ownerClass, outlet))
                    fail(resource, "unknown outlet " + q(outlet) + " of " + ownerClass);
            }
            for (auto& [name, reference] : node.references) {
                // References such as a delegate need a concrete object, unlike action targets.
                if (reference == firstResponderReference)
                    fail(resource, q(name) + " cannot be the first responder");
                checkReference(reference);
            }
            for (auto& action : node.actions) {
                checkReference(action.target);
                // A first-responder target is not checked, since no object is known for it when
                // the nib is validated.
                if (action.target == firstResponderReference)
                    continue;
                // The owner is checked as an instance; any other target is checked by the class
                // recorded for its id.
                bool answers = action.target == ownerReference
                    ? classes.respondsToSelector(owner, action.selector)
                    : classes.findAction(classById.at(action.target), action.selector) != nullptr;
                if (!answers) {
                    auto targetClass = action.target == ownerReference ? ownerClass : classById.at(action.target);
                    fail(resource, "unknown action " + q(action.selector) + " of " + targetClass);
                }
            }
            forEachChild(node, [this](const NodeSpec& child) { check(child); });
        }
    };

} // namespace

NodeSpec parseNode(const Json& node, const std::string& resource, const std::string& defaultClass)
{
    if (!node.is_object())
        fail(resource, "an object must be a JSON object");
    NodeSpec desc;
    // "class" is required unless a default applies and the key is absent; for example, a
    // constraint without "class" becomes LayoutConstraint.
    desc.className
        = node.contains("class") || defaultClass.empty() ? stringField(node, "class", resource, true) : defaultClass;
    desc.id = stringField(node, "id", resource, false);
    // Keys it does not recognise fall through to properties, which applyProperty applies during
    // building.
    for (auto& [key, value] : node.items()) {
        if (key == "class" || key == "id")
            continue;
        if (key == "outlet") {
            // Each outlet name makes this object the value of that outlet on the owner.
            if (value.is_string())
                desc.outlets.push_back(value.get<std::string>());
            else if (value.is_array() && std::all_of(value.begin(), value.end(), [](auto& v) { return v.is_string(); }))
                desc.outlets = value.get<std::vector<std::string>>();
            else
                fail(resource, "\"outlet\" must be a name or a list of names");
        } else if (key == "frame") {
            if (!value.is_array() || value.size() != 4
                || !std::all_of(value.begin(), value.end(), [](auto& v) { return v.is_number(); }))
                fail(resource, "\"frame\" of " + desc.className + " must be [x, y, width, height]");
            // The four numbers are read as doubles in the order x, y, width, height.
            desc.frame = CG::Rect { value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                value[3].get<double>() };
        } else if (key == "actions") {
            if (!value.is_array())
                fail(resource, "\"actions\" must be a list");
            for (auto& action : value)
                desc.actions.push_back(parseAction(action, resource));
        } else if (key == "delegate" || key == "dataSource" || key == "firstItem" || key == "secondItem") {
            if (!value.is_string())
                fail(resource, q(key) + " must name an object");
            desc.references.emplace_back(key, value.get<std::string>());
        } else if (key == "subviews") {
            desc.subviews = parseNodeList(value, "subviews", resource);
        } else if (key == "constraints") {
            desc.constraints = parseNodeList(value, "constraints", resource, "LayoutConstraint");
        } else if (key == "gestureRecognizers") {
            desc.gestureRecognizers = parseNodeList(value, "gestureRecognizers", resource);
        } else if (singleItemKeys().contains(key)) {
            // A single-item key is parsed as one node and stored as a list, so it is built like
            // the list keys.
            desc.itemLists.emplace_back(key, std::vector<NodeSpec> { parseNode(value, resource, "BarButtonItem") });
        } else if (itemListKeys().contains(key)) {
            desc.itemLists.emplace_back(
                key, parseNodeList(value, key.c_str(), resource, key == "items" ? "" : "BarButtonItem"));
        } else {
            // Properties keep the order of node.items().
            desc.properties.emplace_back(key, value);
        }
    }
    return desc;
}

void validate(const std::vector<const NodeSpec*>& roots, const NS::Object& owner, const std::string& ownerClass,
    const std::string& resource)
{
    // Ids from every root are collected first, so a check in one root can see ids from another.
    Checker checker { owner, ownerClass, resource, {} };
    for (auto* root : roots)
        checker.collectIds(*root);
    for (auto* root : roots)
        checker.check(*root);
}

// Building.

TreeBuilder::TreeBuilder(std::shared_ptr<NS::Object> owner, std::string resource)
    : m_owner(std::move(owner))
    , m_resource(std::move(resource))
{
}

std::shared_ptr<NS::Object> TreeBuilder::build(const NodeSpec& desc)
{
    // build creates a fresh object, whereas fill configures one that already exists.
    auto object = registry().instantiate(desc.className);
    if (!object)
        fail(m_resource, "unknown class " + q(desc.className));
    configure(object, desc);
    return object;
}

void TreeBuilder::fill(const std::shared_ptr<NS::Object>& object, const NodeSpec& desc) { configure(object, desc); }

void TreeBuilder::configure(const std::shared_ptr<NS::Object>& object, const NodeSpec& desc)
{
    // Recording happens before the children are built, so m_built runs parent before child. The
    // stored NodeSpec pointer must outlive the builder.
    m_built.push_back({ object, &desc });
    if (!desc.id.empty())
        m_byId[desc.id] = object;
    auto* view = dynamic_cast<View*>(object.get());
    auto requireView = [&](const char* what) -> View& {
        if (!view)
            fail(m_resource, std::string(what) + " on " + desc.className + ", which is not a view");
        return *view;
    };
    // The frame is set before properties and children.
    if (desc.frame)
        requireView("\"frame\"").setFrame(*desc.frame);
    for (auto& [name, value] : desc.properties) {
        try {
            // A false result means the property name is unknown. Invalid arguments and JSON
            // conversion errors become "bad value" failures.
            if (!applyProperty(*object, name, value))
                fail(m_resource, "unknown property " + q(name) + " of " + desc.className);
        } catch (const std::invalid_argument& error) {
            fail(m_resource, "bad value of " + q(name) + " of " + desc.className + ": " + error.what());
        } catch (const nlohmann::json::exception&) {
            fail(m_resource, "bad value of " + q(name) + " of " + desc.className);
        }
    }
    // Children of a view: each must be of kind T, then `add` attaches it.
    auto attach = [&]<class T>(const std::vector<NodeSpec>& children, const char* key, const char* kind, auto add) {
        for (auto& child : children) {
            // requireView is called inside the loop, so only a non-view that actually has children
            // fails.
            auto& owner = requireView(key);
            // The child and its whole subtree are built before the type check.
            auto typed = std::dynamic_pointer_cast<T>(build(child));
            if (!typed)
                fail(m_resource, child.className + " in " + key + " is not " + kind);
            add(owner, typed);
        }
    };
    // Subviews go to subviewContainer(owner), while constraints and recognizers go on the owner
    // itself.
    attach.operator()<View>(desc.subviews, "\"subviews\"", "a view",
        [](View& owner, auto& subview) { subviewContainer(owner).addSubview(subview); });
    attach.operator()<LayoutConstraint>(desc.constraints, "\"constraints\"", "a layout constraint",
        [](View& owner, auto& constraint) { owner.addConstraint(constraint); });
    attach.operator()<GestureRecognizer>(desc.gestureRecognizers, "\"gestureRecognizers\"", "a gesture recogniser",
        [](View& owner, auto& recognizer) { owner.addGestureRecognizer(recognizer); });
    // Items are built without a type check here; applyItems decides whether the owner can show
    // them and returns false if not.
    for (auto& [role, children] : desc.itemLists) {
        std::vector<std::shared_ptr<NS::Object>> items;
        for (auto& child : children)
            items.push_back(build(child));
        if (!applyItems(*object, role, items))
            fail(m_resource, q(role) + " of " + desc.className + " must hold items it can show");
    }
}

std::shared_ptr<NS::Object> TreeBuilder::objectWithId(const std::string& id) const
{
    auto it = m_byId.find(id);
    // Returns null for an unknown id or an object that no longer exists.
    return it == m_byId.end() ? nullptr : it->second.lock();
}

std::shared_ptr<NS::Object> TreeBuilder::resolve(const std::string& reference) const
{
    if (reference == ownerReference)
        return m_owner;
    // The first responder resolves to a null target.
    if (reference == firstResponderReference)
        return nullptr;
    auto object = objectWithId(reference);
    if (!object)
        fail(m_resource, "no object with the id " + q(reference));
    return object;
}

void TreeBuilder::connect()
{
    // Wiring follows m_built order, parents before children.
    for (auto& [object, desc] : m_built) {
        for (auto& outlet : desc->outlets) {
            // Outlets are looked up against the owner's runtime class here, whereas validate used
            // the declared class name.
            auto* setter = outletOf(*m_owner, m_owner->className(), outlet);
            if (!setter)
                fail(m_resource, "unknown outlet " + q(outlet) + " of " + m_owner->className());
            // The setter returns false when the object does not fit the outlet's type.
            if (!(*setter)(*m_owner, object))
                fail(m_resource,
                    "outlet " + q(outlet) + " of " + m_owner->className() + " cannot hold a " + desc->className);
            // Records the outlet name on the object.
            OutletNames::record(object, outlet);
        }
        for (auto& [name, reference] : desc->references) {
            if (!applyReference(*object, name, resolve(reference)))
                fail(m_resource, q(reference) + " cannot be the " + name + " of " + desc->className);
        }
        for (auto& action : desc->actions) {
            auto target = resolve(action.target);
            if (auto* control = dynamic_cast<Control*>(object.get())) {
                // Controls with no event named fire on TouchUpInside.
                control->addTarget(
                    target, action.selector, action.events ? action.events : ControlEvents::TouchUpInside);
            } else if (auto* recognizer = dynamic_cast<GestureRecognizer*>(object.get())) {
                recognizer->addTarget(target, action.selector);
            } else if (auto* item = dynamic_cast<BarButtonItem*>(object.get())) {
                // A bar button item holds one target and action, so more than one action fails.
                if (desc->actions.size() > 1)
                    fail(m_resource, "a bar button item sends one action");
                item->setTarget(target);
                item->setAction(action.selector);
            } else {
                fail(m_resource, desc->className + " sends no actions");
            }
        }
    }
    // Runs after references are set, so constraints already have their firstItem and secondItem.
    checkConstraints();
}

// Constraints read from a resource: one without items or attributes is a stored value; otherwise the first item
// defaults to the view that keeps the constraint and the second attribute to the first; each must make sense, name
// views inside its keeper, and the required ones of a keeper must hold together.
void TreeBuilder::checkConstraints()
{
    // Views by their id in the resource, else by outlet, else by class.
    std::map<const NS::Object*, const NodeSpec*> specs;
    // Maps each built object to its spec so error messages can name views.
    for (auto& [object, desc] : m_built)
        specs.emplace(object.get(), desc);
    auto nameOf = [&](const View* view) -> std::string {
        auto it = specs.find(view);
        if (it == specs.end())
            return view ? view->className() : "nil";
        auto& entry = *it->second;
        // Names a view by id, else by its first outlet, else by class. Views that were not built
        // here get their runtime class, or "nil".
        return !entry.id.empty() ? entry.id : !entry.outlets.empty() ? entry.outlets.front() : entry.className;
    };
    for (auto& [object, desc] : m_built) {
        auto* keeper = dynamic_cast<View*>(object.get());
        // Only views that keep constraints are examined.
        if (!keeper || keeper->constraints().empty())
            continue;
        auto keeperName = !desc->id.empty() ? q(desc->id)
            : !desc->outlets.empty()        ? q(desc->outlets.front())
                                            : desc->className;
        for (auto& constraint : keeper->constraints()) {
            // One that names neither items nor attributes only keeps its values for the owner to read.
            if (constraint->firstAttribute() == LayoutAttribute::NotAnAttribute && !constraint->firstItem()
                && !constraint->secondItem() && constraint->secondAttribute() == LayoutAttribute::NotAnAttribute)
                continue;
            // A missing first item defaults to the keeper.
            if (!constraint->firstItem())
                constraint->setFirstItem(keeper->self<View>());
            // For example, a width constraint with a second item and no second attribute becomes
            // width equal to that item's width.
            if (constraint->secondItem() && constraint->secondAttribute() == LayoutAttribute::NotAnAttribute)
                constraint->setSecondAttribute(constraint->firstAttribute());
            // A second attribute without a second item fails.
            if (!constraint->secondItem() && constraint->secondAttribute() != LayoutAttribute::NotAnAttribute)
                fail(m_resource,
                    "a constraint kept by " + keeperName + " has \"secondAttribute\" without \"secondItem\"");
            // A non-empty problem() string from the constraint fails the load.
            if (auto problem = constraint->problem(); !problem.empty())
                fail(m_resource, "a constraint kept by " + keeperName + ": " + problem);
            for (auto& item : { constraint->firstItem(), constraint->secondItem() }) {
                // Both items must pass isDescendantOfView for the keeper.
                if (item && !item->isDescendantOfView(keeper))
                    fail(m_resource,
                        "a constraint kept by " + keeperName
                            + " names a view outside it: " + constraint->description(nameOf));
            }
        }
        // After each constraint is checked on its own, the keeper's required set is tested as a
        // whole.
        if (auto conflict = keeper->firstUnsatisfiableConstraint())
            fail(m_resource,
                "the required constraints kept by " + keeperName
                    + " cannot all be satisfied: " + conflict->description(nameOf));
    }
}

void TreeBuilder::awaken()
{
    // awakeFromNib goes only to views, in parent-before-child order, after every connection is
    // made.
    for (auto& built : m_built) {
        if (auto* view = dynamic_cast<View*>(built.object.get()))
            view->awakeFromNib();
    }
}

} // namespace UI::nib
