/*
 * Loads storyboards from JSON. A document lists scenes, each with a view controller class,
 * optional view and navigation item trees, an optional root scene and segues to other scenes.
 * parse reads and checks the whole document up front; failures raised by fail are turned into an
 * error Result by guarded. The parsed StoryboardData is shared by the Storyboard and by every
 * controller, segue factory and view loader made from it. instantiateScene makes a controller
 * through the class registry, validates the scene's trees on first use, fills its navigation item
 * and installs a segue factory and a view loader that builds the view tree only when asked.
 */
#include <UI/Storyboard.h>

#include "NibLoading.h"

#include <UI/ClassRegistry.h>
#include <UI/Control.h>
#include <UI/NavigationController.h>
#include <UI/NavigationItem.h>

#include <NS/Log.h>
#include <NS/RunLoop.h>

#include <set>

namespace UI {

namespace nib {

    struct SegueSpec {
        std::optional<std::string> identifier;
        // Push unless the segue says "kind": "modal".
        StoryboardSegue::Kind kind { StoryboardSegue::Kind::Push };
        std::string destination; // scene id
        std::string trigger; // id of a control of the source scene's view, or empty
        // Stays true unless the JSON gives a boolean.
        bool animated { true };
    };

    struct SceneSpec {
        std::string id;
        std::string className;
        std::string storyboardIdentifier;
        std::optional<std::string> title;
        std::optional<NodeSpec> view;
        std::optional<NodeSpec> navigationItem;
        std::string rootScene;
        std::vector<SegueSpec> segues;
        // Set once a first instantiation has validated the scene's trees against its controller
        // class, so later instantiations skip validation.
        bool checked { false };
    };

    struct StoryboardData {
        std::string name;
        std::string resource;
        std::string initialScene;
        std::vector<SceneSpec> scenes;
        // Scene id mapped to its position in scenes. Duplicate ids are refused during parse.
        std::map<std::string, std::size_t, std::less<>> byId;

        std::string sceneResource(const SceneSpec& scene) const { return resource + ", scene \"" + scene.id + "\""; }
        // at throws for an unknown id. Root scene, segue destination and initial scene ids are
        // checked beforehand in checkStructure.
        const SceneSpec& scene(const std::string& id) const { return scenes[byId.at(id)]; }
    };

    namespace {

        std::string q(const std::string& text) { return "\"" + text + "\""; }

        // A missing key, a non-string and an empty string all fail with the same message. The
        // value is read right after fail, which must not return.
        std::string requiredString(const Json& object, const char* key, const std::string& resource)
        {
            auto it = object.find(key);
            if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
                fail(resource, q(key) + " must be a non-empty string");
            return it->get<std::string>();
        }

        SegueSpec parseSegue(const Json& value, const std::string& resource)
        {
            if (!value.is_object())
                fail(resource, "a segue must be a JSON object");
            SegueSpec segue;
            // Keys may come in any order, and any key not named here is an error, so misspelled
            // fields are reported.
            for (auto& [key, field] : value.items()) {
                if (key == "identifier") {
                    // Read through requiredString, so an empty identifier is refused.
                    segue.identifier = requiredString(value, "identifier", resource);
                } else if (key == "kind") {
                    auto kind = requiredString(value, "kind", resource);
                    if (kind == "push")
                        segue.kind = StoryboardSegue::Kind::Push;
                    else if (kind == "modal")
                        segue.kind = StoryboardSegue::Kind::Modal;
                    else
                        fail(resource, "unknown segue kind " + q(kind));
                } else if (key == "destination") {
                    segue.destination = requiredString(value, "destination", resource);
                } else if (key == "trigger") {
                    segue.trigger = requiredString(value, "trigger", resource);
                } else if (key == "animated") {
                    if (!field.is_boolean())
                        fail(resource, "\"animated\" must be true or false");
                    segue.animated = field.get<bool>();
                } else {
                    fail(resource, "unknown segue field " + q(key));
                }
            }
            // destination is the one required segue field, so it is checked after all keys are
            // read.
            if (segue.destination.empty())
                fail(resource, "a segue without \"destination\"");
            return segue;
        }

        SceneSpec parseScene(const Json& value, const std::string& storyboardResource)
        {
            if (!value.is_object())
                fail(storyboardResource, "a scene must be a JSON object");
            SceneSpec scene;
            // id and class are read before the loop, so every later message can name the scene.
            scene.id = requiredString(value, "id", storyboardResource);
            auto resource = storyboardResource + ", scene " + q(scene.id);
            scene.className = requiredString(value, "class", resource);
            for (auto& [key, field] : value.items()) {
                if (key == "id" || key == "class")
                    continue;
                if (key == "storyboardIdentifier") {
                    scene.storyboardIdentifier = requiredString(value, "storyboardIdentifier", resource);
                } else if (key == "title") {
                    // null is accepted and leaves the title unset.
                    if (!field.is_string() && !field.is_null())
                        fail(resource, "\"title\" must be a string");
                    if (field.is_string())
                        scene.title = field.get<std::string>();
                } else if (key == "view") {
                    scene.view = parseNode(field, resource);
                } else if (key == "navigationItem") {
                    scene.navigationItem = parseNode(field, resource, "NavigationItem");
                    // The parsed node's class is checked, so a node naming another class is
                    // refused.
                    if (scene.navigationItem->className != "NavigationItem")
                        fail(resource, "\"navigationItem\" must be a NavigationItem");
                } else if (key == "rootScene") {
                    scene.rootScene = requiredString(value, "rootScene", resource);
                } else if (key == "segues") {
                    if (!field.is_array())
                        fail(resource, "\"segues\" must be a list");
                    for (auto& segue : field)
                        scene.segues.push_back(parseSegue(segue, resource));
                } else {
                    fail(resource, "unknown scene field " + q(key));
                }
            }
            return scene;
        }

        // Depth-first search of the node and all its subviews for the id.
        bool hasId(const NodeSpec& node, const std::string& id)
        {
            if (node.id == id)
                return true;
            for (auto& child : node.subviews) {
                if (hasId(child, id))
                    return true;
            }
            return false;
        }

        // Scene references, storyboard identifiers and segue triggers, checked when the storyboard opens.
        void checkStructure(const StoryboardData& data)
        {
            std::set<std::string> identifiers;
            for (auto& scene : data.scenes) {
                auto resource = data.sceneResource(scene);
                if (!scene.storyboardIdentifier.empty() && !identifiers.insert(scene.storyboardIdentifier).second)
                    fail(data.resource, "two scenes with the storyboard identifier " + q(scene.storyboardIdentifier));
                if (!scene.rootScene.empty()) {
                    // A chain of root scenes must end.
                    const SceneSpec* current = &scene;
                    // steps can exceed the scene count only if the chain revisits a scene. With 3
                    // scenes, a loop A→B→A is reported when steps reaches 4.
                    for (std::size_t steps = 0; !current->rootScene.empty(); ++steps) {
                        if (!data.byId.contains(current->rootScene))
                            fail(resource, "no scene " + q(current->rootScene));
                        if (steps > data.scenes.size())
                            fail(resource, "root scenes form a loop");
                        current = &data.scene(current->rootScene);
                    }
                }
                for (auto& segue : scene.segues) {
                    if (!data.byId.contains(segue.destination))
                        fail(resource, "segue to unknown scene " + q(segue.destination));
                    // A trigger only has to name a node in the scene's view tree here; that it is
                    // a control is checked when the view loads.
                    if (!segue.trigger.empty() && !(scene.view && hasId(*scene.view, segue.trigger)))
                        fail(resource, "segue trigger " + q(segue.trigger) + " is not a view of the scene");
                }
            }
            // An empty initialScene is allowed; instantiateInitialViewController then returns
            // null.
            if (!data.initialScene.empty() && !data.byId.contains(data.initialScene))
                fail(data.resource, "no initial scene " + q(data.initialScene));
        }

        // Declared ahead because makeSegue and instantiateScene call each other.
        std::shared_ptr<ViewController> instantiateScene(
            const std::shared_ptr<StoryboardData>& data, const SceneSpec& scene);

        // Makes `root` the first screen of the container scene `container`. False when it holds no root.
        bool embedRootViewController(ViewController& container, const std::shared_ptr<ViewController>& root)
        {
            // Only a NavigationController can hold a root, and the root replaces its whole stack.
            auto* navigation = dynamic_cast<NavigationController*>(&container);
            if (!navigation)
                return false;
            navigation->setViewControllers({ root });
            return true;
        }

        // Null, with the reason on the console, when the destination cannot be made.
        std::shared_ptr<StoryboardSegue> makeSegue(
            const std::shared_ptr<StoryboardData>& data, const SegueSpec& desc, ViewController& source)
        {
            std::shared_ptr<ViewController> destination;
            try {
                // The destination is made fresh for every segue. A load failure is logged and
                // gives a null segue instead of an exception.
                destination = instantiateScene(data, data->scene(desc.destination));
            } catch (const LoadFailure& failure) {
                NS::NSLog(failure.message);
                return nullptr;
            }
            return StoryboardSegue::create(desc.identifier, source, std::move(destination), desc.kind, desc.animated);
        }

        class SceneSegues final : public SegueFactory {
        public:
            // Refers to its scene by index into the shared data, which it keeps alive.
            SceneSegues(std::shared_ptr<StoryboardData> data, std::size_t scene)
                : m_data(std::move(data))
                , m_scene(scene)
            {
            }
            std::shared_ptr<StoryboardSegue> segueWithIdentifier(
                const std::string& identifier, ViewController& source) override
            {
                for (auto& segue : m_data->scenes[m_scene].segues) {
                    // Segues without an identifier never match, since an empty optional is unequal
                    // to any string. The first match wins.
                    if (segue.identifier == identifier)
                        return makeSegue(m_data, segue, source);
                }
                return nullptr;
            }

        private:
            std::shared_ptr<StoryboardData> m_data;
            std::size_t m_scene;
        };

        // Builds a scene's view tree: objects, outlets and wiring, segue triggers (after the actions of the
        // same control), then awakeFromNib.
        std::shared_ptr<View> loadSceneView(
            const std::shared_ptr<StoryboardData>& data, std::size_t index, ViewController& controller)
        {
            auto& scene = data->scenes[index];
            // A scene without a view tree loads no view.
            if (!scene.view)
                return nullptr;
            auto resource = data->sceneResource(scene);
            TreeBuilder builder(controller.self<ViewController>(), resource);
            auto root = std::dynamic_pointer_cast<View>(builder.build(*scene.view));
            if (!root)
                fail(resource, "the scene's view is not a view");
            // Wiring runs once the whole tree exists, so outlets and actions can refer to any node
            // in it.
            builder.connect();
            // Weak, so the handler stored on the control does not keep its own controller alive.
            // Once the controller is gone, a tap does nothing.
            std::weak_ptr<ViewController> source = controller.self<ViewController>();
            for (auto& segue : scene.segues) {
                if (segue.trigger.empty())
                    continue;
                auto control = std::dynamic_pointer_cast<Control>(builder.objectWithId(segue.trigger));
                if (!control)
                    fail(resource, "segue trigger " + q(segue.trigger) + " is not a control");
                control->addHandler(
                    [data, source, &segue](NS::Object* sender) {
                        if (auto performer = source.lock())
                            if (auto made = makeSegue(data, segue, *performer))
                                performer->performSegue(made, sender);
                    },
                    ControlEvents::TouchUpInside);
            }
            builder.awaken();
            return root;
        }

        std::shared_ptr<ViewController> instantiateScene(
            const std::shared_ptr<StoryboardData>& data, const SceneSpec& scene)
        {
            NS::assertMainThread("Storyboard::instantiate");
            auto resource = data->sceneResource(scene);
            auto object = registry().instantiate(scene.className);
            if (!object)
                fail(resource, "unknown class " + q(scene.className));
            auto controller = std::dynamic_pointer_cast<ViewController>(object);
            if (!controller)
                fail(resource, scene.className + " is not a view controller");
            // checked is written through const_cast because the shared scene is reached as const
            // here.
            if (!scene.checked) {
                std::vector<const NodeSpec*> roots;
                if (scene.view)
                    roots.push_back(&*scene.view);
                if (scene.navigationItem)
                    roots.push_back(&*scene.navigationItem);
                validate(roots, *controller, scene.className, resource);
                const_cast<SceneSpec&>(scene).checked = true;
            }
            // The index, not the scene reference, is what the segue factory and view loader keep.
            auto index = data->byId.at(scene.id);
            controller->setStoryboardIdentifier(scene.storyboardIdentifier);
            if (scene.title)
                controller->setTitle(scene.title);
            if (scene.navigationItem) {
                // Decoded with the controller, as its title is: a caller may change it before the view loads.
                TreeBuilder builder(controller, resource);
                builder.fill(controller->navigationItem(), *scene.navigationItem);
                builder.connect();
            }
            controller->setSegueFactory(std::make_shared<SceneSegues>(data, index));
            // Loading runs inside guarded, so a failure in the view tree comes back to the loader
            // as an error result instead of throwing out of it.
            controller->setViewLoader([data, index](ViewController& owner) {
                return guarded<std::shared_ptr<View>>([&] { return loadSceneView(data, index, owner); });
            });
            // Root scenes are instantiated recursively, and checkStructure has already ruled out
            // loops. A root under a controller that is not a navigation controller fails the whole
            // instantiation.
            if (!scene.rootScene.empty()) {
                auto root = instantiateScene(data, data->scene(scene.rootScene));
                if (!embedRootViewController(*controller, root))
                    fail(resource, scene.className + " cannot hold a root scene");
            }
            return controller;
        }

    } // namespace

} // namespace nib

NS::Result<std::shared_ptr<Storyboard>> Storyboard::storyboardWithName(const std::string& name)
{
    return nib::guarded<std::shared_ptr<Storyboard>>([&] {
        // The scenes of a storyboard file are parsed once and shared by every storyboard opened from it.
        auto data = nib::parsedResource("storyboards", name, nib::describeResource("storyboard", name),
            [&](const std::string& json) { return std::shared_ptr<void>(parse(json, name)->m_data); });
        auto storyboard = std::shared_ptr<Storyboard>(new Storyboard);
        storyboard->m_data = std::static_pointer_cast<nib::StoryboardData>(std::move(data));
        return storyboard;
    });
}

// Not cached: each call parses the JSON anew.
NS::Result<std::shared_ptr<Storyboard>> Storyboard::storyboardWithJSON(const std::string& json, const std::string& name)
{
    return nib::guarded<std::shared_ptr<Storyboard>>([&] { return parse(json, name); });
}

std::shared_ptr<Storyboard> Storyboard::parse(const std::string& json, const std::string& name)
{
    auto data = std::make_shared<nib::StoryboardData>();
    data->name = name;
    data->resource = nib::describeResource("storyboard", name);
    auto document = nib::parseJSON(json, data->resource);
    // Top-level keys may come in any order; only initialScene and scenes are known.
    for (auto& [key, value] : document.items()) {
        if (key == "initialScene") {
            data->initialScene = nib::requiredString(document, "initialScene", data->resource);
        } else if (key == "scenes") {
            if (!value.is_array())
                nib::fail(data->resource, "\"scenes\" must be a list");
            for (auto& scene : value) {
                data->scenes.push_back(nib::parseScene(scene, data->resource));
                // The index is the scene's position, since it was just appended.
                if (!data->byId.emplace(data->scenes.back().id, data->scenes.size() - 1).second)
                    nib::fail(data->resource, "two scenes with the id \"" + data->scenes.back().id + "\"");
            }
        } else {
            nib::fail(data->resource, "unknown field \"" + key + "\"");
        }
    }
    // References are checked only after all scenes are read, so a scene may refer to one listed
    // later.
    nib::checkStructure(*data);
    auto storyboard = std::shared_ptr<Storyboard>(new Storyboard);
    storyboard->m_data = std::move(data);
    return storyboard;
}

Storyboard::~Storyboard() = default;

const std::string& Storyboard::name() const { return m_data->name; }

NS::Result<std::shared_ptr<ViewController>> Storyboard::instantiateInitialViewController() const
{
    // No initial scene gives a successful null controller, not an error.
    if (m_data->initialScene.empty())
        return std::shared_ptr<ViewController>();
    return nib::guarded<std::shared_ptr<ViewController>>(
        [&] { return nib::instantiateScene(m_data, m_data->scene(m_data->initialScene)); });
}

NS::Result<std::shared_ptr<ViewController>> Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) const
{
    return nib::guarded<std::shared_ptr<ViewController>>([&] {
        for (auto& scene : m_data->scenes) {
            // checkStructure allows at most one scene per non-empty identifier, so the first match
            // is the only one.
            if (scene.storyboardIdentifier == identifier)
                return nib::instantiateScene(m_data, scene);
        }
        // The lambda ends in fail, which must not return, since no value follows.
        nib::fail(m_data->resource, "no scene with the storyboard identifier \"" + identifier + "\"");
    });
}

NS::Result<std::shared_ptr<ViewController>> Storyboard::instantiateViewController(
    const std::string& storyboardName, const std::string& identifier)
{
    auto storyboard = storyboardWithName(storyboardName);
    // A load or parse error of the storyboard becomes this call's error.
    if (!storyboard)
        return *storyboard.error();
    return (*storyboard)->instantiateViewControllerWithIdentifier(identifier);
}

std::vector<std::string> Storyboard::storyboardIdentifiers() const
{
    std::vector<std::string> identifiers;
    // In scene order, leaving out scenes without an identifier.
    for (auto& scene : m_data->scenes) {
        if (!scene.storyboardIdentifier.empty())
            identifiers.push_back(scene.storyboardIdentifier);
    }
    return identifiers;
}

} // namespace UI
