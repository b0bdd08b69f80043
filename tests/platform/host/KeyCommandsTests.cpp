// Tab and Escape of the desktop window, on a window that is never shown on a display.
#include <Host/KeyCommands.h>

#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>
#include <UI/AlertController.h>
#include <UI/Application.h>
#include <UI/Button.h>
#include <UI/ClassRegistry.h>
#include <UI/Keyboard.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/NavigationItem.h>
#include <UI/TextField.h>
#include <UI/Window.h>

#include <gtest/gtest.h>

namespace {

// A presented form with a close control and an unrelated button.
class Form : public UI::ViewController {
public:
    // Forms are held by shared_ptr because buttons and bar items take the form itself as their
    // target and the root presents it.
    static std::shared_ptr<Form> create() { return std::shared_ptr<Form>(new Form); }
    // Dismisses without animation, so the tests can check straight after an Escape that the root
    // presents nothing.
    void close(NS::Object*)
    {
        ++closes;
        dismissViewControllerAnimated(false);
    }
    // Only counts. A test that sees saves at 0 and closes at 1 knows Escape picked the close
    // control by its action, not just any button on the screen.
    void save(NS::Object*) { ++saves; }
    int closes = 0;
    int saves = 0;
};

// Binds the action names "closeForm:" and "saveForm:" to Form's methods. The closer sets passed to
// closePresentedScreen name these same strings: {"closeForm:"} closes the form, while
// {"otherClose:"} leaves it open.
UI::ClassRegistration<Form> registration(
    "KeyCommandsForm", [](auto& c) { c.action("closeForm:", &Form::close).action("saveForm:", &Form::save); });

class KeyCommandsTest : public ::testing::Test {
protected:
    // Clears keyboard state first so focus left over from an earlier test cannot count here. The
    // window is made key and visible so the key commands have a root screen to search.
    void SetUp() override
    {
        UI::Keyboard::reset();
        window = UI::Window::create({ 0, 0, 375, 667 });
        root = UI::ViewController::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Drops the window, then clears the shared singletons (keyboard, application, main run loop,
    // notification observers), so the next test starts with no focus, presentation or pending
    // work.
    void TearDown() override
    {
        window.reset();
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }
    // Returns the field so the test can later ask whether it became first responder.
    std::shared_ptr<UI::TextField> addField(UI::View& parent, CG::Rect frame)
    {
        auto field = UI::TextField::create(frame);
        parent.addSubview(field);
        return field;
    }
    // Save is added before Close, so Escape would press Save if it took the first button it found.
    // The presentation is unanimated and the run loop is drained, so the form is on top before the
    // key commands look.
    std::shared_ptr<Form> presentForm()
    {
        auto form = Form::create();
        auto save = UI::Button::create(UI::ButtonType::System, { 20, 400, 100, 40 });
        save->addTarget(form, "saveForm:", UI::ControlEvents::TouchUpInside);
        form->view()->addSubview(save);
        auto close = UI::Button::create(UI::ButtonType::System, { 20, 40, 100, 40 });
        close->addTarget(form, "closeForm:", UI::ControlEvents::TouchUpInside);
        form->view()->addSubview(close);
        root->presentViewController(form, false);
        NS::RunLoop::main().runUntilIdle();
        return form;
    }

    std::shared_ptr<UI::Window> window;
    std::shared_ptr<UI::ViewController> root;
};

// Reading order, not the order the views were added; hidden and disabled fields are skipped; both ends wrap.
TEST_F(KeyCommandsTest, TabWalksTheFieldsInReadingOrder)
{
    // Fields are added out of order. By position the reading order is (20,100), then (200,100) on
    // the same row, then (20,300). The hidden field at y 200 and the disabled one at y 250 lie
    // between them and would be reached if they were not skipped.
    auto& view = *root->view();
    auto third = addField(view, { 20, 300, 100, 30 });
    auto first = addField(view, { 20, 100, 100, 30 });
    auto second = addField(view, { 200, 100, 100, 30 });
    addField(view, { 20, 200, 100, 30 })->setHidden(true);
    addField(view, { 20, 250, 100, 30 })->setEnabled(false);

    // Four Tabs: the fourth wraps from third back to first.
    std::vector<std::shared_ptr<UI::TextField>> forward { first, second, third, first };
    for (auto& expected : forward) {
        ASSERT_TRUE(Host::KeyCommands::focusNextField(*window));
        EXPECT_TRUE(expected->isFirstResponder());
    }
    // The true argument walks backwards. From first it wraps round to third, the last field in
    // reading order.
    ASSERT_TRUE(Host::KeyCommands::focusNextField(*window, true));
    EXPECT_TRUE(third->isFirstResponder());
}

TEST_F(KeyCommandsTest, TabOnAScreenWithoutFieldsDoesNothing)
{
    // The bare root has no fields, so Tab reports false.
    EXPECT_FALSE(Host::KeyCommands::focusNextField(*window));
    // The field on the root sits under the presented form, which has only buttons, so Tab still
    // finds nothing.
    addField(*root->view(), { 20, 100, 100, 30 });
    auto form = presentForm();
    EXPECT_FALSE(Host::KeyCommands::focusNextField(*window)) << "only the screen on top counts";
}

TEST_F(KeyCommandsTest, EscapeUsesTheScreensOwnCloseControl)
{
    // With nothing presented, Escape has no screen to close, even with a matching closer name.
    const std::set<std::string> closers { "closeForm:" };
    EXPECT_FALSE(Host::KeyCommands::closePresentedScreen(*window, closers)) << "the root is never closed";

    auto form = presentForm();
    // No control on the form has the action "otherClose:", so Escape fails and the form stays
    // presented.
    EXPECT_FALSE(Host::KeyCommands::closePresentedScreen(*window, { "otherClose:" }));
    EXPECT_EQ(root->presentedViewController(), form);

    EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(*window, closers));
    EXPECT_EQ(form->closes, 1);
    EXPECT_EQ(form->saves, 0);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(KeyCommandsTest, EscapeCancelsAnAlertOnlyThroughItsCancelButton)
{
    // The alert's only action has Default style, so Escape must neither close it nor run that
    // action's handler.
    auto plain = UI::AlertController::create("Saved", "All done.");
    bool okayed = false;
    plain->addAction(
        UI::AlertAction::create("Ok", UI::AlertActionStyle::Default, [&](UI::AlertAction&) { okayed = true; }));
    root->presentViewController(plain, false);
    EXPECT_FALSE(Host::KeyCommands::closePresentedScreen(*window, {}));
    EXPECT_FALSE(okayed);
    // The alert is dismissed by its own button, and the run loop is drained, so the root is free
    // to present the next alert.
    plain->tapActionWithTitle("Ok");
    NS::RunLoop::main().runUntilIdle();

    // An empty closer set still works here, because the alert is cancelled through its
    // Cancel-style action, not through a control's action name.
    auto cancellable = UI::AlertController::create("Delete?", std::nullopt);
    cancellable->addAction(UI::AlertAction::create("Delete", UI::AlertActionStyle::Destructive));
    cancellable->addAction(UI::AlertAction::create("Cancel", UI::AlertActionStyle::Cancel));
    root->presentViewController(cancellable, false);
    EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(*window, {}));
    NS::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());
}

// A form that carries its own navigation bar (not a navigation controller's) closes through that bar's button.
TEST_F(KeyCommandsTest, EscapeFindsTheCloseButtonOnTheFormsOwnBar)
{
    // The bar is a plain subview of the form, with Save on the left and Close on the right. Escape
    // must choose by action name, whichever side the button is on.
    auto form = Form::create();
    auto bar = UI::NavigationBar::create({ 0, 20, 375, 44 });
    auto item = UI::NavigationItem::create(std::string("New"));
    item->setLeftBarButtonItem(
        UI::BarButtonItem::create(std::string("Save"), UI::BarButtonItemStyle::Plain, form, "saveForm:"));
    item->setRightBarButtonItem(
        UI::BarButtonItem::create(std::string("Close"), UI::BarButtonItemStyle::Plain, form, "closeForm:"));
    bar->setItems({ item });
    form->view()->addSubview(bar);
    root->presentViewController(form, false);
    NS::RunLoop::main().runUntilIdle();

    EXPECT_TRUE(Host::KeyCommands::closePresentedScreen(*window, { "closeForm:" }));
    EXPECT_EQ(form->closes, 1);
    EXPECT_EQ(form->saves, 0);
    EXPECT_FALSE(root->presentedViewController());
}

// A bar that cannot be seen offers nothing to press: Escape leaves the form open, whichever way the bar is gone.
TEST_F(KeyCommandsTest, EscapeNeverPressesTheButtonOfAHiddenBar)
{
    // The four cases are: the bar itself hidden, the bar at alpha 0, a hidden ancestor of the bar,
    // and a navigation controller whose own bar is hidden.
    enum class Gone { BarHidden, BarFaded, HolderHidden, NavigationBarHidden };
    for (Gone gone : { Gone::BarHidden, Gone::BarFaded, Gone::HolderHidden, Gone::NavigationBarHidden }) {
        // The trace prints the case as 0 to 3, in the enum's order.
        SCOPED_TRACE(int(gone));
        auto form = Form::create();
        auto item = UI::NavigationItem::create(std::string("New"));
        item->setLeftBarButtonItem(
            UI::BarButtonItem::create(std::string("Close"), UI::BarButtonItemStyle::Plain, form, "closeForm:"));
        std::shared_ptr<UI::ViewController> presented = form;
        if (gone == Gone::NavigationBarHidden) {
            // Here the Close item goes on the form's own navigation item, so it can appear only in
            // the navigation controller's bar, which is hidden next.
            form->navigationItem()->setLeftBarButtonItem(item->leftBarButtonItem());
            auto navigation = UI::NavigationController::create(form);
            navigation->setNavigationBarHidden(true);
            presented = navigation;
        } else {
            auto holder = UI::View::create({ 0, 0, 375, 64 });
            auto bar = UI::NavigationBar::create({ 0, 20, 375, 44 });
            bar->setItems({ item });
            holder->addSubview(bar);
            form->view()->addSubview(holder);
            if (gone == Gone::BarHidden)
                bar->setHidden(true);
            else if (gone == Gone::BarFaded)
                bar->setAlpha(0);
            else
                holder->setHidden(true);
        }
        root->presentViewController(presented, false);
        NS::RunLoop::main().runUntilIdle();

        EXPECT_FALSE(Host::KeyCommands::closePresentedScreen(*window, { "closeForm:" }));
        EXPECT_EQ(form->closes, 0);
        EXPECT_EQ(root->presentedViewController(), presented);
        // Each pass dismisses what it presented and drains the run loop, so the next case starts
        // from the bare root.
        root->dismissViewControllerAnimated(false);
        NS::RunLoop::main().runUntilIdle();
    }
}

// Return presses an alert's preferred button, or its only one; with a choice and none preferred it does nothing.
TEST_F(KeyCommandsTest, ReturnPressesTheAlertsDefaultButton)
{
    // With no alert on screen, Return has nothing to press.
    EXPECT_FALSE(Host::KeyCommands::pressAlertDefaultButton(*window)) << "no alert";
    std::vector<std::string> pressed;
    // The handler captures the title by value, because it runs after this helper has returned. It
    // appends the title, so the test can tell which button Return pressed.
    auto action = [&](const std::string& title, UI::AlertActionStyle style) {
        return UI::AlertAction::create(title, style, [&pressed, title](UI::AlertAction&) { pressed.push_back(title); });
    };
    // Passing -1 as preferred leaves the alert with no preferred action; any other value is an
    // index into actions.
    auto present = [&](std::vector<std::shared_ptr<UI::AlertAction>> actions, int preferred) {
        auto alert = UI::AlertController::create("Title", std::nullopt);
        for (auto& a : actions)
            alert->addAction(a);
        if (preferred >= 0)
            alert->setPreferredAction(actions[std::size_t(preferred)]);
        root->presentViewController(alert, false);
        NS::RunLoop::main().runUntilIdle();
        return alert;
    };

    // A lone action is pressed even though it is not marked preferred.
    present({ action("OK", UI::AlertActionStyle::Default) }, -1);
    EXPECT_TRUE(Host::KeyCommands::pressAlertDefaultButton(*window));
    NS::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());

    // The preferred index 2 is "Keep", so Return presses it rather than Cancel or Delete.
    present({ action("Cancel", UI::AlertActionStyle::Cancel), action("Delete", UI::AlertActionStyle::Destructive),
                action("Keep", UI::AlertActionStyle::Default) },
        2);
    EXPECT_TRUE(Host::KeyCommands::pressAlertDefaultButton(*window));
    NS::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());

    // Two actions and none preferred: Return does nothing and the alert stays.
    auto choice = present(
        { action("Cancel", UI::AlertActionStyle::Cancel), action("Delete", UI::AlertActionStyle::Destructive) }, -1);
    EXPECT_FALSE(Host::KeyCommands::pressAlertDefaultButton(*window));
    EXPECT_EQ(root->presentedViewController(), choice);
    // Only the two buttons Return should have pressed ran their handlers, in order.
    EXPECT_EQ(pressed, (std::vector<std::string> { "OK", "Keep" }));
}

} // namespace
