/*
 * Tests alert presentation on top of a presented form screen. The fixture gives every test a
 * window whose root Home presents Form, with both controllers writing to one shared journal. The
 * tests check four things: an alert is presented from the form; tapping one of its actions
 * dismisses it before the handler runs; buttons found in the alert's view tree trigger their
 * actions; and an AlertView presents its own controller over the topmost screen and reports the
 * tapped index to its delegate.
 */
#include "UIKitTestSupport.h"

using namespace uikit_testing;

namespace {

struct Alerts : UIKitTest {
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<RecordingController> home = RecordingController::create("Home", journal);
    std::shared_ptr<RecordingController> form = RecordingController::create("Form", journal);

    void SetUp() override
    {
        UIKitTest::SetUp();
        // The window must have a root and be key before Form can be presented on top of Home.
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        // Form is presented without animation, so it is already the topmost screen when a test
        // starts presenting alerts from it.
        home->presentViewController(form, false);
        // Clearing drops the load and appear entries written during setup, so tests see only what
        // their own steps cause.
        journal->clear();
    }
};

TEST_F(Alerts, AnActionDismissesTheAlertBeforeItsHandlerRuns)
{
    auto alert = UI::AlertController::create("Done", "Check your mail", UI::AlertControllerStyle::Alert);
    // The handler captures the form weakly, so the action stored in the alert holds no strong
    // reference to the form.
    std::weak_ptr<RecordingController> weakForm = form;
    std::vector<std::string> seen;
    alert->addAction(
        UI::AlertAction::create("Ok", UI::AlertActionStyle::Default, [&, weakForm](UI::AlertAction& action) {
            auto shown = weakForm.lock();
            // The expected "after dismissal" shows that the form no longer presents the alert by
            // the time the handler runs.
            seen.push_back(*action.title() + (shown->presentedViewController() ? " while shown" : " after dismissal"));
            shown->dismissViewControllerAnimated(true); // the handler may take its own screen away
        }));
    alert->addAction(UI::AlertAction::create("Cancel", UI::AlertActionStyle::Cancel));
    form->presentViewController(alert, true);
    EXPECT_EQ(form->presentedViewController(), alert);
    EXPECT_TRUE(withoutLayout(*journal).empty()); // the form stays on screen under the alert

    // An unknown title returns false, runs no handler and leaves the alert shown.
    EXPECT_FALSE(alert->tapActionWithTitle("Nope"));
    EXPECT_TRUE(alert->tapActionWithTitle("Ok"));
    // The handler ran once, and the Cancel action added beside it was never triggered.
    EXPECT_EQ(seen, (std::vector<std::string> { "Ok after dismissal" }));
    // The handler's own dismissal took Form off Home as well, so Home is again the top of the
    // window.
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(window->topmostViewController(), home);
}

TEST_F(Alerts, ButtonsOfTheAlertViewTapTheirActions)
{
    auto alert = UI::AlertController::create("", "Saved", UI::AlertControllerStyle::Alert);
    int okays = 0;
    alert->addAction(UI::AlertAction::create("Okay", UI::AlertActionStyle::Cancel, [&](UI::AlertAction&) { ++okays; }));
    form->presentViewController(alert, true);
    EXPECT_TRUE(alert->wasPresentedAnimated());
    std::shared_ptr<UI::Button> okayButton;
    // Depth-first walk over the whole subview tree; a later button with the same title overwrites
    // an earlier match.
    std::function<void(const std::shared_ptr<UI::View>&)> find = [&](const std::shared_ptr<UI::View>& view) {
        if (auto button = NS::as<UI::Button>(view); button && button->currentTitle() == "Okay")
            okayButton = button;
        for (auto& subview : view->subviews())
            find(subview);
    };
    find(alert->view());
    ASSERT_NE(okayButton, nullptr);
    // A Cancel-style action still runs its handler when its button is tapped, and the tap also
    // dismisses the alert.
    window->sendTapOnView(*okayButton);
    EXPECT_EQ(okays, 1);
    EXPECT_EQ(form->presentedViewController(), nullptr);
}

TEST_F(Alerts, AlertViewShowsOverTheTopAndReportsTheButton)
{
    struct Listener : UI::AlertViewDelegate {
        std::vector<int> clicked;
        void clickedButtonAtIndex(UI::AlertView& alert, int index) override
        {
            // Checking visibility inside the callback shows that the alert is hidden before the
            // delegate hears of the click.
            EXPECT_FALSE(alert.isVisible());
            clicked.push_back(index);
        }
    };
    auto listener = std::make_shared<Listener>();
    // "OK" is passed as the cancel title and "Again" as the only other button; tapping "Again"
    // reports index 1, which puts the cancel button at index 0.
    auto alert = UI::AlertView::create("Mail", "Sent", listener, "OK", { "Again" });
    alert->show();
    EXPECT_TRUE(alert->isVisible());
    ASSERT_NE(alert->alertController(), nullptr);
    EXPECT_EQ(form->presentedViewController(), alert->alertController());
    std::weak_ptr<UI::AlertView> weak = alert;
    auto controller = alert->alertController();
    alert.reset(); // shown alerts keep themselves alive
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(controller->tapActionWithTitle("Again"));
    EXPECT_EQ(listener->clicked, (std::vector<int> { 1 }));
    // After the tap no alert is listed as visible, which releases the hold that kept the alert
    // alive once the test dropped its pointer.
    EXPECT_TRUE(UI::AlertView::visibleAlertViews().empty());
    EXPECT_EQ(form->presentedViewController(), nullptr);
}

} // namespace
