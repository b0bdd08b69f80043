/*
 * Exercises a navigation controller stack shown in a key window, with root controller A already on
 * screen when each test begins. Recording controllers write their lifecycle callbacks into one
 * shared journal. take() returns that journal as filtered by withoutLayout and then clears it, so
 * each expectation sees only the calls made since the previous take(). The tests check appearance
 * order on push and pop, release of popped controllers, the one shared bar and its buttons,
 * presentation through the container, push segues, and toolbar layout.
 */
#include "UIKitTestSupport.h"

using namespace uikit_testing;

namespace {

struct Navigation : UIKitTest {
    // Shared by every controller made through make(), so entries from different controllers
    // interleave in the order the calls happen.
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<RecordingController> a = RecordingController::create("A", journal);
    // Built from a during fixture construction, so the stack holds its root before SetUp runs.
    std::shared_ptr<UI::NavigationController> nav = UI::NavigationController::create(a);
    using Journal = std::vector<std::string>;

    void SetUp() override
    {
        UIKitTest::SetUp();
        // Showing the window loads and shows A, which leaves A's entries for the first take() of a
        // test.
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<RecordingController> make(const std::string& name)
    {
        return RecordingController::create(name, journal);
    }
    Journal take()
    {
        // The copy is taken before clearing, so the entries returned are exactly those since the
        // last take().
        auto entries = withoutLayout(*journal);
        journal->clear();
        return entries;
    }
};

TEST_F(Navigation, PushAndPopAppearanceOrder)
{
    // These come from makeKeyAndVisible in SetUp, not from anything done in this test.
    EXPECT_EQ(take(), (Journal { "A.viewDidLoad", "A.willAppear", "A.didAppear" }));
    auto b = make("B");
    nav->pushViewController(b, true);
    // The new controller loads first, then both will callbacks run before both did callbacks.
    EXPECT_EQ(
        take(), (Journal { "B.viewDidLoad", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear" }));
    EXPECT_EQ(b->navigationController(), nav.get());
    EXPECT_EQ(a->navigationController(), nav.get());
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->view()->superview(), nav->view().get());
    // Only the top controller's view is inside the stack's view; A's view is detached while
    // covered.
    EXPECT_EQ(a->view()->superview(), nullptr);

    std::weak_ptr<UI::ViewController> weakB = b;
    // After this reset the stack holds the only strong reference to B, so popping hands that
    // ownership to popped.
    b.reset();
    auto popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(take(), (Journal { "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear" }));
    EXPECT_EQ(popped->navigationController(), nullptr);
    popped.reset();
    EXPECT_TRUE(weakB.expired()); // released once nobody keeps it
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr); // the root stays
    // A controller that was never pushed reports no navigation controller.
    EXPECT_EQ(UI::ViewController::create()->navigationController(), nullptr);
}

TEST_F(Navigation, PopToRootReleasesEverythingAbove)
{
    std::vector<std::weak_ptr<UI::ViewController>> pushed;
    for (auto* name : { "B", "C", "D" }) {
        auto controller = make(name);
        nav->pushViewController(controller, false);
        pushed.push_back(controller);
    }
    // Discards the push entries so the next take() sees only the pop to root.
    take();
    nav->popToRootViewControllerAnimated(false);
    // Only the top controller D and the root get appearance callbacks; B and C, in between, get
    // none.
    EXPECT_EQ(take(), (Journal { "D.willDisappear", "A.willAppear", "D.didDisappear", "A.didAppear" }));
    for (auto& weak : pushed)
        EXPECT_TRUE(weak.expired());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The bar keeps one item per controller on the stack, so it drops back to the root's single
    // item.
    EXPECT_EQ(nav->navigationBar()->items().size(), 1u);
}

TEST_F(Navigation, OneSharedBarKeepsItsLookAcrossPushAndPop)
{
    // The same bar object is kept across transitions, so tint, background and hidden state set
    // here must survive a push and a pop.
    auto bar = nav->navigationBar();
    bar->setTintColor(CG::Color::whiteColor());
    bar->setBackgroundColor(CG::Color::clearColor());
    nav->setNavigationBarHidden(true);
    nav->pushViewController(make("B"), true);
    nav->popViewControllerAnimated(true);
    EXPECT_EQ(nav->navigationBar(), bar);
    EXPECT_EQ(bar->tintColor(), CG::Color::whiteColor());
    EXPECT_EQ(bar->backgroundColor(), CG::Color::clearColor());
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

// Counts taps on its Add item; the action also checks that the sender is the bar button item.
class ItemScreen : public UI::ViewController {
public:
    static std::shared_ptr<ItemScreen> create() { return std::shared_ptr<ItemScreen>(new ItemScreen); }
    int adds = 0;
    void addPressed(NS::Object* sender)
    {
        ++adds;
        // The raw sender is turned back into a shared pointer with shared_from_this so isKindOf
        // can inspect it.
        EXPECT_TRUE(NS::isKindOf<UI::BarButtonItem>(std::shared_ptr<NS::Object>(sender->shared_from_this())));
    }

private:
    ItemScreen() = default;
};

TEST_F(Navigation, BarButtonsAndTheBackButtonAreTappable)
{
    // Registering the selector name lets the bar button item find addPressed: on its target when
    // tapped.
    UI::registerClass<ItemScreen>("ItemScreen").action("addPressed:", &ItemScreen::addPressed);
    auto screen = ItemScreen::create();
    screen->setTitle("Students");
    a->setTitle("Home");
    auto add = UI::BarButtonItem::create("Add", UI::BarButtonItemStyle::Plain, screen, "addPressed:");
    screen->navigationItem()->setRightBarButtonItem(add);
    nav->pushViewController(screen, true);
    // The layout pass builds the bar's item views, title label and back button from the top
    // controller's navigation item.
    window->layoutPass();
    auto bar = nav->navigationBar();
    ASSERT_EQ(bar->rightItemViews().size(), 1u);
    ASSERT_NE(bar->titleLabel(), nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "Students");
    ASSERT_NE(bar->backButton(), nullptr);
    // The back button's title is taken from the previous controller's title, "Home".
    EXPECT_NE(bar->backButton()->currentTitle()->find("Home"), std::string::npos);

    window->sendTapOnView(*bar->rightItemViews()[0]);
    EXPECT_EQ(screen->adds, 1);
    add->setEnabled(false); // the bar redraws the item disabled
    window->layoutPass();
    // The tap on the disabled item does not reach the action, so the count stays at 1.
    window->sendTapOnView(*bar->rightItemViews()[0]);
    EXPECT_EQ(screen->adds, 1);

    screen->navigationItem()->setHidesBackButton(true);
    window->layoutPass();
    // Hiding the back button removes its view after layout; showing it again rebuilds a view whose
    // tap pops back to a.
    EXPECT_EQ(bar->backButton(), nullptr);
    screen->navigationItem()->setHidesBackButton(false);
    window->layoutPass();
    window->sendTapOnView(*bar->backButton());
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(Navigation, ChildrenPresentThroughTheirContainerAndPushSeguesGoOnTheStack)
{
    auto b = make("B");
    nav->pushViewController(b, false);
    auto modal = make("Modal");
    // The child presents through its container: nav becomes the presenter, and both nav and b
    // report modal as presented.
    b->presentViewController(modal, true);
    EXPECT_EQ(nav->presentedViewController(), modal);
    EXPECT_EQ(b->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), nav.get());
    // The presented controller dismisses itself; the nav (and its top) come back.
    take();
    modal->dismissViewControllerAnimated(true);
    // After dismissal the stack's top, B, gets the appearance callbacks.
    EXPECT_EQ(take(), (Journal { "Modal.willDisappear", "B.willAppear", "Modal.didDisappear", "B.didAppear" }));

    auto c = make("C");
    // A push segue from a controller inside a stack pushes the destination; B's prepare entry
    // comes before C loads.
    auto segue = UI::StoryboardSegue::create("toC", *b, c, UI::StoryboardSegue::Kind::Push);
    b->performSegue(segue, nullptr);
    EXPECT_EQ(nav->topViewController(), c);
    EXPECT_EQ(take(),
        (Journal {
            "B.prepare:toC", "C.viewDidLoad", "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear" }));

    // Outside a stack a push segue presents.
    auto loose = make("Loose");
    // loose replaces nav as root and belongs to no stack.
    window->setRootViewController(loose);
    auto d = make("D");
    loose->performSegue(UI::StoryboardSegue::create(std::nullopt, *loose, d, UI::StoryboardSegue::Kind::Push), nullptr);
    EXPECT_EQ(loose->presentedViewController(), d);
}

TEST_F(Navigation, ToolbarSpreadsItemsAroundFlexibleSpace)
{
    auto toolbar = UI::Toolbar::create({ 0, 0, 320, 44 });
    auto left = UI::BarButtonItem::create("Left");
    auto right = UI::BarButtonItem::create("Right");
    toolbar->setItems({ left, UI::BarButtonItem::createWithSystemItem(UI::BarButtonSystemItem::FlexibleSpace), right });
    toolbar->layoutIfNeeded();
    // The flexible space gets no view of its own, so only the two titled items are laid out.
    ASSERT_EQ(toolbar->itemViews().size(), 2u);
    EXPECT_DOUBLE_EQ(toolbar->itemViews()[0]->frame().x(), 8);
    // Worked numbers: Left starts 8 points in and Right ends at 320 - 8 = 312, so the flexible
    // space takes everything between them.
    EXPECT_DOUBLE_EQ(toolbar->itemViews()[1]->frame().maxX(), 312);
}

} // namespace

namespace {

TEST_F(Navigation, ItemsThatOutliveTheirBarChangeSafely)
{
    auto kept = make("Kept");
    auto item = UI::BarButtonItem::create("Save");
    kept->navigationItem()->setRightBarButtonItem(item);
    {
        // The temporary stack loads its view so its bar shows item, then is destroyed at the end
        // of this scope.
        auto other = UI::NavigationController::create(kept);
        other->view();
    }
    kept->setTitle("Renamed"); // the bar that showed the item is gone
    // Only checks that changes to the item and title still go through after the bar is gone.
    item->setEnabled(false);
    EXPECT_EQ(kept->navigationItem()->title(), "Renamed");
}

} // namespace
