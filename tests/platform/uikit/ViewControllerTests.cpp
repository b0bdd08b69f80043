/*
 * Checks view controller life cycles through RecordingController journals: lazy view loading,
 * appearance order when a window shows its root, presenting and dismissing, child controllers,
 * segues, and a view that fails to load. Every controller made with make() writes to the fixture's
 * one shared journal. take() returns that journal without layout entries and clears it, so each
 * expectation sees only the calls since the last take. Several tests drop their own shared_ptr
 * references and watch weak_ptrs to check that the window or a presenter releases controllers and
 * views.
 */
#include "UIKitTestSupport.h"

#include <NS/Log.h>

using namespace uikit_testing;

namespace {

struct Controllers : UIKitTest {
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<UI::Window> window = UI::Window::create();

    std::shared_ptr<RecordingController> make(const std::string& name)
    {
        return RecordingController::create(name, journal);
    }
    std::vector<std::string> take()
    {
        // Drops entries containing "Layout", then clears the whole journal, layout entries
        // included.
        auto entries = withoutLayout(*journal);
        journal->clear();
        return entries;
    }
    using Journal = std::vector<std::string>;
};

// A screen with an outlet and a field set before loading, as storyboard scenes have.
class Screen : public UI::ViewController {
public:
    static std::shared_ptr<Screen> create() { return std::shared_ptr<Screen>(new Screen); }
    UI::Outlet<UI::View> panel;
    std::string student;
    // Snapshots of student and panel taken in viewDidLoad, showing what the controller saw at load
    // time.
    std::string studentSeenAtLoad;
    bool panelAtLoad = false;
    int loads = 0;
    void viewDidLoad() override
    {
        ++loads;
        studentSeenAtLoad = student;
        panelAtLoad = bool(panel);
    }

private:
    Screen() = default;
};

TEST_F(Controllers, ViewLoadsLazilyOnceWithOutletsAndEarlierFields)
{
    auto screen = Screen::create();
    int loaderRuns = 0;
    // The loader sets the outlet on its owner before returning the root view, so viewDidLoad
    // already finds panel set.
    screen->setViewLoader([&](UI::ViewController& owner) {
        ++loaderRuns;
        auto root = UI::View::create({ 0, 0, 10, 10 });
        auto panel = UI::View::create();
        root->addSubview(panel);
        static_cast<Screen&>(owner).panel = panel;
        return root;
    });
    screen->student = "Ada";
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_FALSE(screen->panel);
    // Calling view() twice still runs the loader and viewDidLoad only once.
    auto& view = screen->view();
    (void)screen->view();
    EXPECT_EQ(loaderRuns, 1);
    EXPECT_EQ(screen->loads, 1);
    EXPECT_EQ(screen->studentSeenAtLoad, "Ada");
    EXPECT_TRUE(screen->panelAtLoad);
    EXPECT_EQ(view->frame(), UI::Screen::mainScreen().bounds()); // the root view fills the screen
    // The root view points back to the controller that loaded it.
    EXPECT_EQ(view->viewController(), screen.get());
}

TEST_F(Controllers, RootAppearsOnceTheWindowIsShown)
{
    auto a = make("A");
    window->setRootViewController(a);
    // Setting the root does not load the view; showing the window loads it and runs both
    // appearance callbacks.
    EXPECT_FALSE(a->isViewLoaded()); // not before the window is shown
    window->makeKeyAndVisible();
    EXPECT_EQ(take(), (Journal { "A.viewDidLoad", "A.willAppear", "A.didAppear" }));
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_EQ(UI::Window::keyWindow(), window);
}

TEST_F(Controllers, PresentationAndDismissalOrder)
{
    auto a = make("A"), b = make("B"), alert = make("Alert");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    take();

    a->presentViewController(b, true);
    // B loads first, then the two will-callbacks come before the two did-callbacks, with the
    // leaving controller ahead of the arriving one at each step.
    EXPECT_EQ(
        take(), (Journal { "B.viewDidLoad", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear" }));
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a.get());
    EXPECT_TRUE(b->wasPresentedAnimated());
    EXPECT_EQ(window->topmostViewController(), b);

    // Over-full-screen (alerts) leaves the presenter on screen: no callbacks for it.
    alert->setModalPresentationStyle(UI::ModalPresentationStyle::OverFullScreen);
    b->presentViewController(alert, false);
    EXPECT_EQ(take(), (Journal { "Alert.viewDidLoad", "Alert.willAppear", "Alert.didAppear" }));
    EXPECT_FALSE(alert->wasPresentedAnimated());
    alert->dismissViewControllerAnimated(true);
    EXPECT_EQ(take(), (Journal { "Alert.willDisappear", "Alert.didDisappear" }));

    // Dismissing the presented controller itself: its presenter takes it away.
    b->dismissViewControllerAnimated(true);
    EXPECT_EQ(take(), (Journal { "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear" }));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_EQ(b->view()->window(), nullptr);
}

// Dismissing from the root takes away both B and C, but only C, the one on screen, gets
// disappearance callbacks. B gets none.
TEST_F(Controllers, DismissingFromThePresenterTakesTheWholeChain)
{
    auto a = make("A"), b = make("B"), c = make("C");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    a->presentViewController(b, false);
    b->presentViewController(c, false);
    take();
    std::weak_ptr<UI::ViewController> weakB = b, weakC = c;
    // After these resets, only the presentation chain holds B and C, so dismissal must release
    // them.
    b.reset();
    c.reset();
    a->dismissViewControllerAnimated(false);
    EXPECT_EQ(take(), (Journal { "C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear" }));
    EXPECT_TRUE(weakB.expired());
    EXPECT_TRUE(weakC.expired());
    ASSERT_EQ(window->subviews().size(), 1u);
    // Only A's view remains in the window.
    EXPECT_EQ(window->subviews()[0], a->view());
}

TEST_F(Controllers, PresentingOffScreenOrTwiceOnlyWarns)
{
    auto a = make("A"), b = make("B"), c = make("C"), stray = make("Stray");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    NS::LogCapture log;
    // Stray's view is not in the window, so presenting from it only logs a warning.
    stray->presentViewController(c, true);
    EXPECT_TRUE(log.contains("whose view is not in the window hierarchy")) << log.err();
    a->presentViewController(b, true);
    log.clear();
    // A is already presenting B, so the second presentation only warns: B stays, and C is neither
    // attached nor loaded.
    a->presentViewController(c, true);
    EXPECT_TRUE(log.contains("which is already presenting")) << log.err();
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    EXPECT_FALSE(c->isViewLoaded());
}

TEST_F(Controllers, PresentingRightAfterADismissalShows)
{
    auto a = make("A"), form = make("Form"), alert = make("Alert");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    a->presentViewController(form, true);
    form->dismissViewControllerAnimated(true);
    // Even though the animated dismissal began in the same turn, the new presentation is the one
    // shown.
    a->presentViewController(alert, true); // same turn
    EXPECT_EQ(a->presentedViewController(), alert);
}

TEST_F(Controllers, CompletionsRunOnALaterTurn)
{
    auto a = make("A"), b = make("B");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    std::vector<std::string> done;
    a->presentViewController(b, true, [&] { done.push_back("presented"); });
    b->dismissViewControllerAnimated(true, [&] { done.push_back("dismissed"); });
    // Neither completion runs synchronously; both run on the next run-loop pass, in call order.
    EXPECT_TRUE(done.empty());
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(done, (std::vector<std::string> { "presented", "dismissed" }));
}

TEST_F(Controllers, NewRootReleasesTheOldTreeAndItsPresentedChain)
{
    std::weak_ptr<UI::ViewController> weakOld, weakPresented;
    std::weak_ptr<UI::View> weakView;
    {
        auto old = make("Old"), presented = make("Presented");
        window->setRootViewController(old);
        window->makeKeyAndVisible();
        old->presentViewController(presented, false);
        weakOld = old;
        weakPresented = presented;
        weakView = old->view();
    }
    take();
    auto next = make("Next");
    // Replacing the root frees the old controller, its presented controller and its view. Since
    // the window is already visible, the new root loads and appears at once.
    window->setRootViewController(next);
    EXPECT_TRUE(weakOld.expired());
    EXPECT_TRUE(weakPresented.expired());
    EXPECT_TRUE(weakView.expired());
    EXPECT_EQ(take(), (Journal { "Next.viewDidLoad", "Next.willAppear", "Next.didAppear" }));
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->topmostViewController(), next);
}

TEST_F(Controllers, ChildrenGetTheirParentsAppearanceCallbacks)
{
    auto parent = make("P"), child = make("C");
    parent->addChildViewController(child);
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(child->parentViewController(), parent.get());
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    // The child's load and willAppear come between the parent's willAppear and didAppear, and the
    // child's didAppear comes right after the parent's.
    EXPECT_EQ(take(),
        (Journal { "P.viewDidLoad", "P.willAppear", "C.viewDidLoad", "C.willAppear", "P.didAppear", "C.didAppear" }));
    // A child presents through its container.
    auto modal = make("M");
    // A presentation from the child is recorded on its parent, which becomes the presenting
    // controller.
    child->presentViewController(modal, false);
    EXPECT_EQ(parent->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), parent.get());
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
}

// Segues: the factory makes the destination, the source prepares, then the segue shows it.
struct Segues : Controllers {
    // Returns nullptr for "missing". Any other identifier gets a new "Dest" controller, kept in
    // lastDestination, and a modal segue to it.
    struct Factory : UI::SegueFactory {
        Controllers* test;
        std::shared_ptr<RecordingController> lastDestination;
        std::shared_ptr<UI::StoryboardSegue> segueWithIdentifier(
            const std::string& identifier, UI::ViewController& source) override
        {
            if (identifier == "missing")
                return nullptr;
            lastDestination = test->make("Dest");
            return UI::StoryboardSegue::create(identifier, source, lastDestination, UI::StoryboardSegue::Kind::Modal);
        }
    };
    std::shared_ptr<Factory> factory = std::make_shared<Factory>();
    void SetUp() override
    {
        Controllers::SetUp();
        // make() needs the fixture's journal, so the factory is pointed at the fixture here.
        factory->test = this;
    }
};

TEST_F(Segues, PrepareComesBeforeTheDestinationLoadsAndAppears)
{
    // Both iterations expect the same journal. Touching the destination's view in prepare loads it
    // there, and presenting does not load it again.
    for (bool touchView : { false, true }) {
        auto source = make("Src");
        source->setSegueFactory(factory);
        source->touchDestinationViewInPrepare = touchView;
        window->setRootViewController(source);
        window->makeKeyAndVisible();
        take();
        source->performSegueWithIdentifier("toNext", nullptr);
        auto seen = take();
        // Touching the view in prepare loads it there; the presentation does not load it again.
        Journal expected { "Src.prepare:toNext", "Dest.viewDidLoad", "Src.willDisappear", "Dest.willAppear",
            "Src.didDisappear", "Dest.didAppear" };
        EXPECT_EQ(seen, expected) << "view touched in prepare: " << touchView;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Dest.viewDidLoad"), 1);
        // Clears the root so the next iteration starts from an empty window.
        window->setRootViewController(nullptr);
    }
}

TEST_F(Segues, AnUnknownIdentifierIsLoggedAndNothingHappens)
{
    auto source = make("Src");
    source->setSegueFactory(factory);
    window->setRootViewController(source);
    window->makeKeyAndVisible();
    NS::LogCapture log;
    // The factory returns no segue, so the source only logs and presents nothing.
    source->performSegueWithIdentifier("missing", nullptr);
    EXPECT_TRUE(log.contains("no segue with identifier 'missing'")) << log.err();
    EXPECT_EQ(source->presentedViewController(), nullptr);
}

} // namespace

namespace {

using ViewLoading = uikit_testing::UIKitTest;

TEST_F(ViewLoading, AViewThatFailsToLoadFailsAgainInsteadOfReadingAsNoView)
{
    auto journal = std::make_shared<std::vector<std::string>>();
    auto controller = uikit_testing::RecordingController::create("Broken", journal);
    controller->setViewLoader(
        [](UI::ViewController&) -> std::shared_ptr<UI::View> { throw std::runtime_error("unknown outlet"); });
    // Each call to view() throws again instead of returning an empty view, and viewDidLoad never
    // runs.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(controller->view(), std::runtime_error) << "attempt " << attempt;
    EXPECT_TRUE(journal->empty()) << "viewDidLoad must not run for a view that failed";
}

} // namespace
