/*
 * Exercises storyboards decoded from JSON. Instantiating a scene creates a new controller whose
 * view tree loads lazily on the first view() call. Outlets and actions resolve against classes
 * registered at namespace scope, and segues create the destination, call prepareForSegue, then
 * present or push it. The global awakenings vector records callbacks from the test classes in the
 * order they happen; the Storyboards fixture clears it in SetUp, and take() drains it.
 * Parameterised suites check the order of segue steps, and check that each kind of resource
 * mistake gives a NibLoadingErrorDomain error naming the resource and the offending name.
 */
#include "UIKitTestSupport.h"

#include <UI/NavigationController.h>
#include <UI/OutletNames.h>
#include <UI/Storyboard.h>

#include <NS/Log.h>

using namespace uikit_testing;

namespace {

// Shared by every test class in this file, and cleared by the fixture's SetUp.
std::vector<std::string> awakenings;

// A view that notes, at awakeFromNib, whether its owner's outlets were already connected.
class AwakeningView : public UI::View {
public:
    static std::shared_ptr<AwakeningView> create() { return adopt(new AwakeningView(CG::Rect {})); }
    void awakeFromNib() override
    {
        // Lists the outlet names this view is bound to, so "outlet:" shows up only when the
        // owner's outlet was connected before awakeFromNib.
        auto outlets = UI::OutletNames::namesOf(*this);
        awakenings.push_back(
            "awake:" + accessibilityIdentifier() + (outlets.empty() ? "" : " outlet:" + outlets.front()));
    }

private:
    using UI::View::View;
};

class SceneScreen : public UI::ViewController, public UI::GestureRecognizerDelegate {
public:
    // Logs "created", which the tests drop with take() after instantiating.
    static std::shared_ptr<SceneScreen> create()
    {
        awakenings.push_back("created");
        return std::shared_ptr<SceneScreen>(new SceneScreen);
    }
    UI::Outlet<AwakeningView> panel;
    UI::Outlet<UI::Control> goButton;
    UI::Outlet<UI::LayoutConstraint> widthConstraint;
    UI::Outlet<UI::TapGestureRecognizer> tap;
    UI::Outlet<UI::BarButtonItem> doneItem;
    std::string student;

    void viewDidLoad() override
    {
        // student is read at load time, so a value set after instantiation but before view()
        // appears here. Only the four view-tree outlets are checked, since doneItem belongs to the
        // navigation item.
        awakenings.push_back("viewDidLoad student=" + student
            + (panel && goButton && widthConstraint && tap ? " outlets" : " no-outlets"));
    }
    void viewWillAppear(bool) override { awakenings.push_back(className() + ".willAppear"); }
    void viewWillDisappear(bool) override { awakenings.push_back(className() + ".willDisappear"); }
    void goPressed(NS::Object* sender)
    {
        awakenings.push_back("go:" + (sender ? sender->className() : std::string("nil")));
    }
    void viewWasTapped(NS::Object*) { awakenings.push_back("tapped"); }
    void donePressed() { awakenings.push_back("done"); }
    // Logs the identifier, or "-" when the segue has none, then the sender's class or nil, then
    // whether the destination's view is loaded yet. With touchDestinationView set, it forces that
    // load inside prepare.
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender) override
    {
        awakenings.push_back("prepare:" + segue.identifier().value_or("-")
            + " sender:" + (sender ? sender->className() : std::string("nil"))
            + " destinationLoaded:" + (segue.destinationViewController()->isViewLoaded() ? "yes" : "no"));
        if (touchDestinationView)
            (void)segue.destinationViewController()->view();
    }
    bool touchDestinationView = false;

protected:
    // Protected so DetailScreen can derive from it while creation still goes through create().
    SceneScreen() = default;
};

// A second screen, for segues.
class DetailScreen : public SceneScreen {
public:
    // Logs "created detail" rather than "created", because it does not go through
    // SceneScreen::create.
    static std::shared_ptr<DetailScreen> create()
    {
        awakenings.push_back("created detail");
        return std::shared_ptr<DetailScreen>(new DetailScreen);
    }
    void viewDidLoad() override { awakenings.push_back("detail.viewDidLoad"); }

private:
    DetailScreen() = default;
};

UI::ClassRegistration<AwakeningView> awakeningView("AwakeningView");
// A selector ending in a colon binds a method that takes the sender; "donePressed" binds a method
// with no arguments.
UI::ClassRegistration<SceneScreen> sceneScreen("SceneScreen", [](auto& c) {
    c.outlet("panel", &SceneScreen::panel)
        .outlet("goButton", &SceneScreen::goButton)
        .outlet("widthConstraint", &SceneScreen::widthConstraint)
        .outlet("tap", &SceneScreen::tap)
        .outlet("doneItem", &SceneScreen::doneItem)
        .action("goPressed:", &SceneScreen::goPressed)
        .action("viewWasTapped:", &SceneScreen::viewWasTapped)
        .action("donePressed", &SceneScreen::donePressed);
});
// Links DetailScreen's registration to SceneScreen's.
UI::ClassRegistration<DetailScreen> detailScreen("DetailScreen", [](auto& c) { c.inherits("SceneScreen"); });

// The home scene has a view tree, a navigation item and four segues. The last segue has no
// identifier, is triggered by the control with id "go", and is not animated. "stack" and
// "detailStack" wrap home and detail in navigation controllers, and only scenes with a
// storyboardIdentifier are listed by identifier.
const char* storyboardJSON = R"({
  "initialScene": "home",
  "scenes": [
    {
      "id": "home",
      "class": "SceneScreen",
      "storyboardIdentifier": "Home",
      "title": "Home",
      "navigationItem": {
        "title": "Home items",
        "rightBarButtonItem": { "outlet": "doneItem", "title": "Done", "actions": ["donePressed"] }
      },
      "view": {
        "class": "View",
        "backgroundColor": "#ff2550",
        "gestureRecognizers": [
          { "class": "TapGestureRecognizer", "outlet": "tap", "cancelsTouchesInView": false,
            "actions": ["viewWasTapped:"], "delegate": "owner" }
        ],
        "subviews": [
          { "class": "AwakeningView", "outlet": "panel", "frame": [10, 20, 100, 50], "tag": 7,
            "accessibilityIdentifier": "panel", "hidden": true, "cornerRadius": 4,
            "constraints": [ { "outlet": "widthConstraint", "constant": 40 } ],
            "subviews": [ { "class": "AwakeningView", "accessibilityIdentifier": "inner", "frame": [1, 2, 3, 4] } ] },
          { "class": "Control", "id": "go", "outlet": "goButton", "frame": [0, 600, 375, 44],
            "actions": [ { "selector": "goPressed:", "event": "touchUpInside" } ] }
        ]
      },
      "segues": [
        { "identifier": "toDetail", "kind": "modal", "destination": "detail" },
        { "identifier": "pushDetail", "kind": "push", "destination": "detail" },
        { "identifier": "toDetailStack", "kind": "modal", "destination": "detailStack" },
        { "kind": "modal", "destination": "detail", "trigger": "go", "animated": false }
      ]
    },
    { "id": "detail", "class": "DetailScreen", "storyboardIdentifier": "Detail" },
    { "id": "stack", "class": "NavigationController", "storyboardIdentifier": "Stack", "rootScene": "home" },
    { "id": "detailStack", "class": "NavigationController", "rootScene": "detail" }
  ]
})";

struct Storyboards : UIKitTest {
    std::shared_ptr<UI::Storyboard> storyboard;
    void SetUp() override
    {
        UIKitTest::SetUp();
        awakenings.clear();
        // Each test gets a freshly parsed storyboard, so no state carries over between tests.
        storyboard = UI::Storyboard::storyboardWithJSON(storyboardJSON, "Test").value();
    }
    std::shared_ptr<SceneScreen> home()
    {
        // Returns null when instantiation fails or the scene's class is not a SceneScreen.
        return std::dynamic_pointer_cast<SceneScreen>(
            storyboard->instantiateViewControllerWithIdentifier("Home").valueOr(nullptr));
    }
    // Returns the entries and leaves the vector empty.
    std::vector<std::string> take() { return std::exchange(awakenings, {}); }
};

TEST_F(Storyboards, EachInstantiationIsANewControllerWhoseViewLoadsLazily)
{
    auto first = home();
    ASSERT_NE(first, nullptr);
    // The initial scene is also home, yet it yields a distinct controller object.
    EXPECT_NE(
        std::static_pointer_cast<UI::ViewController>(first), storyboard->instantiateInitialViewController().value());
    EXPECT_EQ(first->storyboardIdentifier(), "Home");
    EXPECT_EQ(first->title(), "Home");
    // Drops the "created" entry so the checks below see only the load.
    take();

    EXPECT_FALSE(first->isViewLoaded());
    EXPECT_FALSE(first->panel);
    first->student = "Ada"; // set between instantiation and load
    auto& view = first->view();
    // Each view awakes before its subviews and after its outlets are connected, so panel sees
    // "panel" and inner has no outlet. viewDidLoad follows the last awake.
    EXPECT_EQ(take(),
        (std::vector<std::string> { "awake:panel outlet:panel", "awake:inner", "viewDidLoad student=Ada outlets" }));
    (void)first->view();
    EXPECT_TRUE(take().empty());

    // The tree as the resource describes it.
    EXPECT_EQ(view->backgroundColor(), CG::Color::rgb255(255, 0x25, 0x50));
    CG::Rect panelFrame { 10, 20, 100, 50 };
    EXPECT_EQ(first->panel->frame(), panelFrame);
    EXPECT_EQ(first->panel->tag(), 7);
    EXPECT_TRUE(first->panel->isHidden());
    EXPECT_EQ(first->panel->layer()->cornerRadius(), 4);
    EXPECT_EQ(view->viewWithTag(7), first->panel.get());
    EXPECT_EQ(first->widthConstraint->constant(), 40);
    EXPECT_EQ(first->tap->view(), view.get());
    EXPECT_FALSE(first->tap->cancelsTouchesInView());
    EXPECT_EQ(first->tap->delegate(), std::dynamic_pointer_cast<UI::GestureRecognizerDelegate>(first));
    EXPECT_EQ(UI::OutletNames::namesOf(*first->goButton), (std::vector<std::string> { "goButton" }));
    // Outlets are weak: the tree keeps the objects.
    std::weak_ptr<UI::View> panel = first->panel.get();
    // Dropping the view releases the tree, which held the only strong reference to the panel.
    first->setView(nullptr);
    EXPECT_TRUE(panel.expired());
}

TEST_F(Storyboards, NavigationItemIsDecodedWithTheController)
{
    auto screen = home();
    EXPECT_EQ(screen->navigationItem()->title(), "Home items");
    ASSERT_TRUE(screen->doneItem);
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem(), screen->doneItem.get());
    take();
    // sendAction reports delivery, and the item's action reaches donePressed on the owner.
    EXPECT_TRUE(screen->doneItem->sendAction());
    EXPECT_EQ(take(), (std::vector<std::string> { "done" }));
}

TEST_F(Storyboards, RecognizerActionsReachTheOwner)
{
    auto screen = home();
    (void)screen->view();
    screen->setSegueFactory(nullptr); // keep the trigger segue out of this test
    take();
    // A direct tap at (1, 1) on the view fires the recognizer's action, and no other entry
    // appears.
    screen->tap->handleTap(UI::Touch(screen->view(), { 1, 1 }));
    EXPECT_EQ(take(), (std::vector<std::string> { "tapped" }));
}

// One segue scenario: which segue to fire, where the source sits, whether prepare loads the
// destination, and the entries expected.
struct SegueCase {
    const char* name;
    const char* segue;
    bool inNavigation;
    bool touchDestinationInPrepare;
    std::vector<std::string> expected;
    const char* shownClass; // the controller on top afterwards
};

class SegueOrder : public Storyboards, public ::testing::WithParamInterface<SegueCase> { };

// Create the destination → prepareForSegue → present → load (unless prepare did) → appearance callbacks.
TEST_P(SegueOrder, FollowsThePlatformSequence)
{
    auto window = UI::Window::create();
    std::shared_ptr<SceneScreen> source;
    // In a stack, the source is the home screen at the top of the Stack scene's navigation
    // controller; otherwise home itself is the window's root.
    if (GetParam().inNavigation) {
        auto stack = std::dynamic_pointer_cast<UI::NavigationController>(
            storyboard->instantiateViewControllerWithIdentifier("Stack").valueOr(nullptr));
        ASSERT_NE(stack, nullptr);
        source = std::dynamic_pointer_cast<SceneScreen>(stack->topViewController());
        window->setRootViewController(stack);
    } else {
        source = home();
        window->setRootViewController(source);
    }
    ASSERT_NE(source, nullptr);
    window->makeKeyAndVisible();
    source->touchDestinationView = GetParam().touchDestinationInPrepare;
    take();
    // The source passes itself as sender, so prepare logs "sender:SceneScreen".
    source->performSegueWithIdentifier(GetParam().segue, source.get());
    EXPECT_EQ(take(), GetParam().expected);
    auto top = window->topmostViewController();
    // Only stack sources look inside the navigation controller, so a modally presented navigation
    // controller is reported as itself.
    if (auto stack = std::dynamic_pointer_cast<UI::NavigationController>(top); stack && GetParam().inNavigation)
        top = stack->topViewController();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->className(), GetParam().shownClass);
}

// The prepareLoadsTheDestination case expects the same list as modal, with a single viewDidLoad,
// because the view is not loaded again when shown. None of the expected lists records a callback
// from a navigation controller, since that class logs nothing.
INSTANTIATE_TEST_SUITE_P(Storyboards, SegueOrder,
    ::testing::Values(SegueCase { "modal", "toDetail", false, false,
                          { "created detail", "prepare:toDetail sender:SceneScreen destinationLoaded:no",
                              "detail.viewDidLoad", "SceneScreen.willDisappear", "DetailScreen.willAppear" },
                          "DetailScreen" },
        // The destination's view loads in prepareForSegue, and not again when it is shown.
        SegueCase { "prepareLoadsTheDestination", "toDetail", false, true,
            { "created detail", "prepare:toDetail sender:SceneScreen destinationLoaded:no", "detail.viewDidLoad",
                "SceneScreen.willDisappear", "DetailScreen.willAppear" },
            "DetailScreen" },
        SegueCase { "push", "pushDetail", true, false,
            { "created detail", "prepare:pushDetail sender:SceneScreen destinationLoaded:no", "detail.viewDidLoad",
                "SceneScreen.willDisappear", "DetailScreen.willAppear" },
            "DetailScreen" },
        // A modal segue to a navigation scene: the destination is the navigation controller around the screen.
        SegueCase { "modalInItsOwnNavigation", "toDetailStack", false, false,
            { "created detail", "prepare:toDetailStack sender:SceneScreen destinationLoaded:no", "detail.viewDidLoad",
                "SceneScreen.willDisappear", "DetailScreen.willAppear" },
            "NavigationController" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Storyboards, TriggerControlFiresItsActionThenItsSegue)
{
    auto window = UI::Window::create();
    auto source = home();
    window->setRootViewController(source);
    window->makeKeyAndVisible();
    take();
    // The trigger control runs its own action first, then the segue with no identifier; the scene
    // marks that segue as not animated.
    source->goButton->sendActionsForControlEvents(UI::ControlEvents::TouchUpInside);
    auto entries = take();
    // Guards the indexing below.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "go:Control");
    EXPECT_EQ(entries[1], "created detail");
    EXPECT_EQ(entries[2], "prepare:- sender:Control destinationLoaded:no"); // a segue without identifier
    ASSERT_NE(source->presentedViewController(), nullptr);
    EXPECT_FALSE(source->presentedViewController()->wasPresentedAnimated());
}

TEST_F(Storyboards, MainOpensBeforeItsScreensExistAndHasTheLoginScene)
{
    // The storyboard opens before the screens it names exist; they resolve when instantiated.
    auto main = UI::Storyboard::storyboardWithName("Main").value();
    // Opened by name from the bundle's resources; only the listed identifiers are checked.
    auto identifiers = main->storyboardIdentifiers();
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), "TKLoginViewController"), identifiers.end());
    // The camera and login scenes connect the outlets of the real screens, which this program does not link: the
    // capture and account tests instantiate them (the camera as the root of the initial navigation stack).
}

TEST_F(Storyboards, UnknownIdentifierIsAnError)
{
    auto nowhere = storyboard->instantiateViewControllerWithIdentifier("Nowhere");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error()->domain, UI::NibLoadingErrorDomain);
    EXPECT_NE(nowhere.error()->localizedDescription.find("\"Nowhere\""), std::string::npos);
    // Only scenes with a storyboardIdentifier are listed, in scene order, so detailStack is
    // absent.
    EXPECT_EQ(storyboard->storyboardIdentifiers(), (std::vector<std::string> { "Home", "Detail", "Stack" }));
}

// Every mistake in a resource is reported with the resource and the offending name, when the storyboard opens
// (structure) or when the scene is instantiated (classes, outlets, actions) or its view loads (properties).
struct BrokenCase {
    const char* name;
    const char* scene; // the JSON of one scene, with id "s"
    const char* expected; // in the message, beside the resource name
};

class BrokenStoryboards : public Storyboards, public ::testing::WithParamInterface<BrokenCase> { };

TEST_P(BrokenStoryboards, FailWithTheResourceAndTheName)
{
    // Wraps the single scene into a storyboard whose initial scene is "s".
    auto json = std::string(R"({"initialScene": "s", "scenes": [)") + GetParam().scene + "]}";
    auto error = storyboardError(json, "Broken");
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->domain, UI::NibLoadingErrorDomain);
    const auto& message = error->localizedDescription;
    EXPECT_NE(message.find("storyboard \"Broken\""), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
}

// Each case breaks one thing: a class, an outlet, an action, a property or its value, an event, a
// reference, a segue, a trigger, a misspelt field, a frame size or an id.
INSTANTIATE_TEST_SUITE_P(Storyboards, BrokenStoryboards,
    ::testing::Values(BrokenCase { "unknownSceneClass", R"({"id": "s", "class": "TKNoSuchViewController"})",
                          "TKNoSuchViewController" },
        BrokenCase { "sceneNotAController", R"({"id": "s", "class": "View"})", "not a view controller" },
        BrokenCase { "unknownViewClass",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "subviews": [{"class": "Gizmo"}]}})",
            "unknown class \"Gizmo\"" },
        BrokenCase { "unknownOutlet",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "outlet": "panell"}})",
            "unknown outlet \"panell\"" },
        BrokenCase { "outletOfWrongKind",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "outlet": "goButton"}})",
            "outlet \"goButton\"" },
        BrokenCase { "unknownAction",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "Control", "actions": ["goPresed:"]}})",
            "unknown action \"goPresed:\"" },
        BrokenCase { "unknownProperty",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "colour": "#ffffff"}})",
            "unknown property \"colour\"" },
        BrokenCase { "badPropertyValue",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "backgroundColor": "#ff"}})",
            "\"backgroundColor\"" },
        BrokenCase { "unknownEvent",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "Control", "actions": [{"selector": "goPressed:", "event": "wiggle"}]}})",
            "\"wiggle\"" },
        BrokenCase { "unknownReference",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "gestureRecognizers": [{"class": "TapGestureRecognizer", "delegate": "nobody"}]}})",
            "\"nobody\"" },
        BrokenCase { "segueToNowhere",
            R"({"id": "s", "class": "SceneScreen", "segues": [{"identifier": "x", "kind": "push", "destination": "gone"}]})",
            "\"gone\"" },
        BrokenCase { "unknownSegueKind",
            R"({"id": "s", "class": "SceneScreen", "segues": [{"kind": "sideways", "destination": "s"}]})",
            "\"sideways\"" },
        BrokenCase { "triggerNotInTheScene",
            R"({"id": "s", "class": "SceneScreen", "segues": [{"kind": "modal", "destination": "s", "trigger": "ghost"}]})",
            "\"ghost\"" },
        BrokenCase { "triggerNotAControl",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "id": "v"}, "segues": [{"kind": "modal", "destination": "s", "trigger": "v"}]})",
            "\"v\" is not a control" },
        BrokenCase { "misspeltSceneField", R"({"id": "s", "class": "SceneScreen", "veiw": {}})", "\"veiw\"" },
        BrokenCase { "frameNotFourNumbers",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "frame": [1, 2]}})", "\"frame\"" },
        BrokenCase { "duplicateIds",
            R"({"id": "s", "class": "SceneScreen", "view": {"class": "View", "id": "a", "subviews": [{"class": "View", "id": "a"}]}})",
            "\"a\"" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Storyboards, MalformedOrMissingResourcesFailClearly)
{
    struct Case {
        std::function<NS::Result<std::shared_ptr<UI::Storyboard>>()> open;
        const char* expected;
    };
    // Truncated JSON, a non-object top level, a missing initial scene, a missing file, and a name
    // that climbs out of the resource folder.
    std::vector<Case> cases {
        { [] { return UI::Storyboard::storyboardWithJSON("{\"scenes\": [", "Cut"); },
            "storyboard \"Cut\": malformed JSON" },
        { [] { return UI::Storyboard::storyboardWithJSON("[]", "List"); }, "storyboard \"List\"" },
        { [] { return UI::Storyboard::storyboardWithJSON(R"({"initialScene": "x", "scenes": []})", "NoStart"); },
            "\"x\"" },
        { [] { return UI::Storyboard::storyboardWithName("NoSuchStoryboard"); },
            "storyboard \"NoSuchStoryboard\": no such resource" },
        { [] { return UI::Storyboard::storyboardWithName("../secrets"); }, "not a resource name" },
    };
    for (auto& c : cases) {
        auto opened = c.open();
        // An open that succeeds is reported as a failure, and the loop moves on to the next case.
        if (opened) {
            ADD_FAILURE() << "no error for " << c.expected;
            continue;
        }
        const auto& message = opened.error()->localizedDescription;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

} // namespace
