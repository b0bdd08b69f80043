/*
 * Tests timing and visual state in the toolkit, through the public calls, across three fixtures.
 * The Animations tests cover animation blocks, completion callbacks, the switch that makes
 * animations complete at once, keyed layer animations and their delegate events, and recorded
 * layer looks. The Appearances tests cover proxies that store setter calls per class and replay
 * them on instances created later or shown for the first time. The Startup tests drive
 * UI::Application::main with a recording delegate and follow launch, the first screen, lifecycle
 * transitions and failures from bad delegate or storyboard names. Each Startup test resets the
 * shared application at its end so the next run starts clean.
 */
#include "UIKitTestSupport.h"

#include <NS/Log.h>

#include <numbers>

using namespace uikit_testing;

namespace {

using Animations = UIKitTest;

TEST_F(Animations, BlockAppliesAtOnceAndCompletionRunsOnceAfterTheDuration)
{
    // The completion callback records its finished flag, so the test can check both how many times
    // it ran and with what value.
    auto view = UI::View::create({ 0, 0, 10, 10 });
    std::vector<bool> completions;
    UI::View::animateWithDuration(
        0.5, [&] { view->setAlpha(0); }, [&](bool finished) { completions.push_back(finished); });
    // The block's change is applied to the model right away; only the completion waits.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_DOUBLE_EQ(UI::View::lastAnimationDuration(), 0.5);
    // Draining the run loop alone does not fire the completion; time has to pass.
    NS::RunLoop::main().runUntilIdle();
    advance(0.49);
    EXPECT_TRUE(completions.empty());
    // 0.49 + 0.01 reaches the 0.5 s duration exactly, which is the boundary where completion fires
    // with true.
    advance(0.01);
    EXPECT_EQ(completions, (std::vector<bool> { true }));
    // Advancing well past the end shows that the completion never repeats.
    advance(5);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(Animations, TheTestSwitchCompletesOnTheNextTurn)
{
    // With this switch set, even a 30-second animation completes without any time being advanced.
    CA::AnimationSettings::setCompletesImmediately(true);
    int completions = 0;
    UI::View::animateWithDuration(
        30, [] {}, [&](bool) { ++completions; });
    EXPECT_EQ(completions, 0); // never inside the call
    NS::RunLoop::main().runUntilIdle();
    // One run-loop turn is enough for the completion, and it runs once.
    EXPECT_EQ(completions, 1);
}

// Delegate that turns each callback into an event string; a stop with finished false is written as
// "cancel".
struct Listener : CA::AnimationDelegate {
    std::vector<std::string> events;
    void animationDidStart(CA::Animation&) override { events.push_back("start"); }
    void animationDidStop(CA::Animation&, bool finished) override { events.push_back(finished ? "stop" : "cancel"); }
};

TEST_F(Animations, LayerAnimationRunsOnceWithoutTouchingTheModel)
{
    auto view = UI::View::create({ 0, 0, 40, 40 });
    auto listener = std::make_shared<Listener>();
    auto spin = CA::BasicAnimation::animationWithKeyPath("transform.rotation");
    spin->setFromValue(0.0);
    // The target is 1.5π radians, a turn of three quarters of a circle, over one second.
    spin->setToValue(1.5 * std::numbers::pi);
    spin->setDuration(1.0);
    spin->setDelegate(listener);
    view->layer()->addAnimation(spin);
    ASSERT_EQ(view->layer()->animationKeys().size(), 1u);
    // The animation acts on presentation only, so the view's model transform stays the identity
    // both while it runs and after it ends.
    EXPECT_TRUE(view->transform().isIdentity());
    advance(0.5);
    // The start is reported at the first advance; the stop waits for the full second.
    EXPECT_EQ(listener->events, (std::vector<std::string> { "start" }));
    advance(0.5);
    EXPECT_EQ(listener->events, (std::vector<std::string> { "start", "stop" }));
    EXPECT_TRUE(view->layer()->animationKeys().empty()); // removed on completion
    EXPECT_TRUE(view->transform().isIdentity());
}

TEST_F(Animations, AnimationUnderAUsedKeyReplacesTheRunningOne)
{
    auto layer = CA::Layer::create();
    auto first = std::make_shared<Listener>(), second = std::make_shared<Listener>();
    auto a = CA::BasicAnimation::animationWithKeyPath("opacity");
    a->setDelegate(first);
    auto b = CA::BasicAnimation::animationWithKeyPath("opacity");
    b->setDelegate(second);
    // The replacement is kept after it finishes, which the last check depends on.
    b->setRemovedOnCompletion(false);
    layer->addAnimation(a, "fade");
    layer->addAnimation(b, "fade");
    // Adding b under the same key starts a and cancels it at once, before any time passes.
    EXPECT_EQ(first->events, (std::vector<std::string> { "start", "cancel" }));
    EXPECT_EQ(layer->animationForKey("fade"), b);
    // Advancing by the default duration is enough to finish b, since b never had its duration set.
    advance(CA::Animation::defaultDuration);
    EXPECT_EQ(first->events.size(), 2u); // the replaced one never finishes
    EXPECT_EQ(second->events, (std::vector<std::string> { "start", "stop" }));
    EXPECT_EQ(layer->animationForKey("fade"), b); // kept when asked
}

TEST_F(Animations, LayerLooksAreRecorded)
{
    auto view = UI::View::create({ 0, 0, 60, 40 });
    auto layer = view->layer();
    // The radius is half the height: 40 / 2 = 20, which gives a rounded-end shape.
    layer->setCornerRadius(view->frame().height() / 2);
    // Setting clipping on the view is mirrored as masksToBounds on its layer.
    view->setClipsToBounds(true);
    layer->setBorderWidth(1);
    layer->setShadowColor(CG::Color::lightGrayColor());
    EXPECT_EQ(layer->cornerRadius(), 20);
    EXPECT_TRUE(layer->masksToBounds());
    EXPECT_EQ(layer->shadowOpacity(), 0); // a shadow colour alone draws no shadow
    view->setFrame({ 5, 5, 30, 30 });
    // After the view's frame changes, the layer's frame follows it.
    EXPECT_EQ(layer->frame(), view->frame());
}

using Appearances = UIKitTest;

TEST_F(Appearances, ProxiesReachLaterInstancesAndInstanceSettingsWin)
{
    auto before = UI::NavigationBar::create();
    // Each proxy stores setter calls for its own class; instances created afterwards get them
    // replayed.
    const auto accent = CG::Color::rgb255(255, 37, 80);
    auto empty = CG::Image::create();
    // Setters declared on UI::View can be recorded through a subclass proxy, and then they reach
    // only that subclass.
    UI::Appearance<UI::NavigationBar>::proxy()
        .set(&UI::NavigationBar::setBackgroundImage, empty, UI::BarMetrics::Default)
        .set(&UI::NavigationBar::setShadowImage, empty)
        .set(&UI::NavigationBar::setTintColor, std::optional(CG::Color::blackColor()))
        .set(&UI::NavigationBar::setTintColor, std::optional(accent)) // the later value of one setter wins
        .set(&UI::View::setBackgroundColor, std::optional(CG::Color::clearColor()));
    UI::Appearance<UI::SegmentedControl>::proxy()
        .set(&UI::SegmentedControl::setNormalTitleTextAttributes, UI::TextAttributes { CG::Color::whiteColor(), {} })
        .set(&UI::SegmentedControl::setSelectedTitleTextAttributes, UI::TextAttributes { CG::Color::whiteColor(), {} });
    UI::Appearance<UI::Toolbar>::proxy().set(&UI::View::setBackgroundColor, std::optional(CG::Color::clearColor()));

    auto after = UI::NavigationBar::create();
    EXPECT_EQ(after->tintColor(), accent);
    EXPECT_EQ(after->backgroundColor(), CG::Color::clearColor());
    EXPECT_EQ(after->backgroundImageForBarMetrics(UI::BarMetrics::Default), empty);
    EXPECT_EQ(after->shadowImage(), empty);
    // A bar created before the proxy was configured keeps its defaults.
    EXPECT_FALSE(before->hasOwnTintColor()); // made earlier: untouched
    EXPECT_EQ(before->backgroundColor(), std::nullopt);

    auto nav = UI::NavigationController::create(UI::ViewController::create());
    // The navigation controller creates its bar after the proxy was set up, so the bar picks up
    // the accent tint.
    EXPECT_EQ(nav->navigationBar()->tintColor(), accent);
    nav->navigationBar()->setTintColor(CG::Color::whiteColor()); // the screen's own setting overrides
    EXPECT_EQ(nav->navigationBar()->tintColor(), CG::Color::whiteColor());

    auto segments = UI::SegmentedControl::create({ "A", "B" });
    // The segmented control picks up its selected-state attributes from its own proxy.
    EXPECT_EQ(
        segments->titleTextAttributesForState(UI::ControlState::Selected)->foregroundColor, CG::Color::whiteColor());
    EXPECT_EQ(UI::Toolbar::create()->backgroundColor(), CG::Color::clearColor());
    EXPECT_EQ(UI::View::create()->backgroundColor(), std::nullopt); // other classes are not touched
}

// Settings recorded after a view was made reach it when it is first shown (a scene's views are made before its
// controller's code runs); a view on screen keeps its look, and a view's own setting made after creation stays
// unless a proxy changes the same thing later.
TEST_F(Appearances, ProxySettingsReachAViewWhenItIsFirstShown)
{
    auto window = UI::Window::create({ 0, 0, 320, 480 });
    window->makeKeyAndVisible();
    auto onScreen = UI::Toolbar::create();
    window->addSubview(onScreen);
    auto scene = UI::View::create();
    auto inScene = UI::Toolbar::create();
    scene->addSubview(inScene);
    auto waiting = UI::Toolbar::create();

    const auto black = CG::Color::blackColor();
    const auto white = CG::Color::whiteColor();
    const auto clear = CG::Color::clearColor();
    // The tint is recorded before own is created and the background after, so each row below
    // separates the two orders.
    UI::Appearance<UI::Toolbar>::proxy().set(&UI::View::setTintColor, std::optional(black));
    auto own = UI::Toolbar::create();
    // An instance's own setting made after creation outranks proxy values recorded earlier.
    own->setTintColor(white);
    UI::Appearance<UI::Toolbar>::proxy().set(&UI::View::setBackgroundColor, std::optional(clear));

    window->addSubview(scene);
    window->addSubview(waiting);
    window->addSubview(own);
    onScreen->removeFromSuperview();
    // Toolbars that were already shown get no proxy replay when they are added again.
    window->addSubview(onScreen); // shown before: entering again changes nothing

    struct Row {
        const char* name;
        const UI::Toolbar* view;
        CG::Color tint;
        std::optional<CG::Color> background;
    };
    // Each row gives a toolbar and the tint and background it must end with: settings reach a view
    // at its first showing, either directly or through its parent entering the window.
    const Row rows[] = {
        { "made before the settings, shown after", waiting.get(), black, clear },
        { "inside a view shown after", inScene.get(), black, clear },
        { "own tint set after creation", own.get(), white, clear },
        { "already on screen", onScreen.get(), UI::defaultTintColor(), std::nullopt },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.view->tintColor(), row.tint) << row.name;
        EXPECT_EQ(row.view->backgroundColor(), row.background) << row.name;
    }
}

// The application delegate of a start-up check.
class StartDelegate : public UI::ApplicationDelegate {
public:
    // The constructor is private, so a delegate only exists as a shared_ptr made here.
    static std::shared_ptr<StartDelegate> create() { return std::shared_ptr<StartDelegate>(new StartDelegate); }
    std::vector<std::string> journal;
    std::shared_ptr<UI::ViewController> replacement;
    // The value returned from launch; false makes main give up and return 1.
    bool launches { true };
    bool didFinishLaunchingWithOptions(UI::Application& app, const UI::LaunchOptions& options) override
    {
        // Records whether main had already set up the window and its root before calling the
        // delegate, and whether launch options were passed.
        journal.push_back(std::string("launch window:") + (window() ? "yes" : "no") + " root:"
            + (window() && window()->rootViewController() ? "yes" : "no") + " options:" + (options ? "yes" : "no"));
        // A root replaced during launch is the only one that loads, so the initial screen never
        // receives viewDidLoad.
        if (replacement)
            window()->setRootViewController(replacement);
        app.setStatusBarStyle(UI::StatusBarStyle::LightContent, false);
        // The status bar style set here is read back from the application after main returns.
        return launches;
    }
    void applicationDidBecomeActive(UI::Application&) override { journal.push_back("active"); }
    void applicationWillResignActive(UI::Application&) override { journal.push_back("resign"); }
    void applicationDidEnterBackground(UI::Application&) override { journal.push_back("background"); }
    void applicationWillEnterForeground(UI::Application&) override { journal.push_back("foreground"); }
    void applicationWillTerminate(UI::Application&) override { journal.push_back("terminate"); }

private:
    StartDelegate() = default;
};

using Startup = UIKitTest;

TEST_F(Startup, MainMakesTheWindowCallsTheDelegateAndShowsTheFirstScreen)
{
    // The test runs twice, once keeping the initial root and once replacing it, against the same
    // shared application.
    for (bool replaceRoot : { false, true }) {
        SCOPED_TRACE(replaceRoot ? "root replaced at launch" : "initial root kept");
        auto journal = std::make_shared<std::vector<std::string>>();
        auto initial = RecordingController::create("Initial", journal);
        auto login = RecordingController::create("Login", journal);
        auto delegate = StartDelegate::create();
        if (replaceRoot)
            delegate->replacement = login;
        UI::MainOptions options;
        options.initialViewController = [&] { return initial; };
        // With the main loop off, main returns right after launch, so the test can inspect the
        // state.
        options.runMainLoop = false;
        EXPECT_EQ(UI::Application::main(
                      0, nullptr, [&] { return delegate; }, options),
            0);
        auto& app = UI::Application::sharedApplication();
        EXPECT_EQ(app.delegate(), delegate);
        EXPECT_EQ(app.statusBarStyle(), UI::StatusBarStyle::LightContent);
        EXPECT_EQ(delegate->journal, (std::vector<std::string> { "launch window:yes root:yes options:no", "active" }));
        ASSERT_NE(app.keyWindow(), nullptr);
        EXPECT_EQ(app.keyWindow(), delegate->window());
        auto shown = replaceRoot ? login : initial;
        EXPECT_EQ(app.keyWindow()->rootViewController(), shown);
        EXPECT_EQ(withoutLayout(*journal),
            (std::vector<std::string> { shown->name() + ".viewDidLoad", shown->name() + ".willAppear",
                shown->name() + ".didAppear" })); // the replaced first screen never loads

        // Going to the background reports resign and then background; coming back reports
        // foreground and then active.
        app.enterBackground();
        app.enterForeground();
        app.terminate();
        // A second terminate adds nothing, as the single "terminate" entry in the journal shows.
        app.terminate();
        EXPECT_EQ(delegate->journal,
            (std::vector<std::string> { "launch window:yes root:yes options:no", "active", "resign", "background",
                "foreground", "active", "terminate" }));
        // Clearing the root and resetting the shared application lets the next iteration or test
        // start from scratch.
        delegate->window()->setRootViewController(nullptr);
        app.reset();
    }
}

// A delegate that cannot launch (its settings are broken, say) stops the start there.
TEST_F(Startup, ALaunchThatFailsShowsNothingAndRunsNoLoop)
{
    auto journal = std::make_shared<std::vector<std::string>>();
    auto initial = RecordingController::create("Initial", journal);
    auto delegate = StartDelegate::create();
    delegate->launches = false;
    UI::MainOptions options;
    options.initialViewController = [&] { return initial; };
    options.runMainLoop = false;
    // A false launch result makes main return 1, even though the window and root had already been
    // set up before the delegate ran.
    EXPECT_EQ(UI::Application::main(
                  0, nullptr, [&] { return delegate; }, options),
        1);
    EXPECT_EQ(delegate->journal, (std::vector<std::string> { "launch window:yes root:yes options:no" }));
    // No window becomes key and the first screen never loads, so the shared recording journal
    // stays empty.
    EXPECT_EQ(UI::Window::keyWindow(), nullptr);
    EXPECT_TRUE(journal->empty()); // the first screen never loaded
    delegate->window()->setRootViewController(nullptr);
    UI::Application::sharedApplication().reset();
}

TEST_F(Startup, TheDelegateCanBeNamedAndBadNamesFailClearly)
{
    // Registering the class under a name lets main create the delegate from a string.
    UI::registerClass<StartDelegate>("StartDelegate");
    UI::MainOptions options;
    options.runMainLoop = false;
    // With no storyboard name, main does not try to open a storyboard for the successful run.
    options.mainStoryboardName.reset();
    NS::LogCapture log;
    EXPECT_EQ(UI::Application::main(0, nullptr, "NoSuchDelegate", options), 1);
    // "View" is a registered name but not a delegate class, so main fails and logs that no
    // delegate class has that name.
    EXPECT_EQ(UI::Application::main(0, nullptr, "View", options), 1); // not a delegate
    EXPECT_TRUE(log.contains("No application delegate class named 'View'")) << log.err();
    EXPECT_EQ(UI::Application::main(0, nullptr, "StartDelegate", options), 0);
    auto delegate = NS::as<StartDelegate>(UI::Application::sharedApplication().delegate());
    ASSERT_NE(delegate, nullptr);
    // The two entries are the launch line and "active".
    EXPECT_EQ(delegate->journal.size(), 2u);

    options.mainStoryboardName = "NoSuchStoryboard";
    // An unknown storyboard name fails main even though the delegate name is valid.
    EXPECT_EQ(UI::Application::main(0, nullptr, "StartDelegate", options), 1);
    EXPECT_TRUE(log.contains("Cannot open the main storyboard")) << log.err();
}

} // namespace
