/*
 * Tests input handling: taps routed between gesture recognisers, controls and text fields; the
 * first-responder role and keyboard notifications; a hardware keyboard; text delivered through
 * delegates; queued taps; and the states of simple controls. `InputScreen` appends every action
 * and delegate callback to `journal`, and its flags change how the delegates answer. The `Input`
 * fixture builds a view tree, registers the screen's actions under their selector names, and
 * connects the text delegates. Each test then taps through the window with `tap` or calls the
 * responder API directly, and compares the journal with what it expects.
 */
#include "UIKitTestSupport.h"

using namespace uikit_testing;

namespace {

// A screen with tap handlers, text delegates and a journal of what reached it.
class InputScreen : public UI::ViewController,
                    public UI::GestureRecognizerDelegate,
                    public UI::TextFieldDelegate,
                    public UI::TextViewDelegate {
public:
    static std::shared_ptr<InputScreen> create() { return std::shared_ptr<InputScreen>(new InputScreen); }
    std::vector<std::string> journal;
    // When set, `shouldReceiveTouch` turns away touches that land on a text field.
    bool refuseTouchesOnTextFields = false;
    // When set, a newline makes the text view resign inside `shouldChangeTextInRange`.
    bool resignInsideShouldChange = false;
    // The value `textFieldShouldReturn` gives back.
    bool returnResult = true;

    void rootTapped(NS::Object*) { journal.push_back("rootTapped"); }
    void panelTapped(NS::Object*) { journal.push_back("panelTapped"); }
    void buttonPressed(NS::Object*) { journal.push_back("buttonPressed"); }
    void releaseTapped(NS::Object*)
    {
        journal.push_back("releaseTapped");
        if (onRelease)
            onRelease();
    }
    // Run after "releaseTapped" is recorded, so a test can let go of views from inside an action.
    std::function<void()> onRelease;

    bool shouldReceiveTouch(UI::GestureRecognizer&, const UI::Touch& touch) override
    {
        return !(refuseTouchesOnTextFields && NS::isKindOf<UI::TextField>(touch.view()));
    }
    void textFieldDidBeginEditing(UI::TextField& field) override
    {
        journal.push_back("begin:" + field.accessibilityIdentifier());
    }
    void textFieldDidEndEditing(UI::TextField& field) override
    {
        journal.push_back("end:" + field.accessibilityIdentifier());
    }
    bool textFieldShouldReturn(UI::TextField& field) override
    {
        journal.push_back("return:" + field.accessibilityIdentifier());
        return returnResult;
    }
    bool shouldChangeTextInRange(UI::TextView& view, UI::TextRange range, const std::string& text) override
    {
        // Records the insertion point and the text. A newline is written as "\\n" so it shows in
        // the expectations.
        journal.push_back("change@" + std::to_string(range.location) + ":" + (text == "\n" ? "\\n" : text));
        if (resignInsideShouldChange && text == "\n")
            view.resignFirstResponder();
        return true;
    }
    void textViewDidEndEditing(UI::TextView&) override { journal.push_back("textViewEnd"); }

    void keyboardWillShow(const NS::Notification& n) { journal.push_back(note("willShow", n)); }
    void keyboardWillHide(const NS::Notification& n) { journal.push_back(note("willHide", n)); }

private:
    InputScreen() = default;
    static std::string note(const std::string& what, const NS::Notification& n)
    {
        auto end = UI::Keyboard::frameFromNotification(n, UI::KeyboardFrameEndUserInfoKey);
        // Reads the end frame from the notification. "none" means the notification carried no
        // frame that could be read.
        return what + ':' + (end ? std::to_string(int(end->y())) : "none");
    }
};

// root ─ panel ─ field (tag 1), field2 (tag 2), button, label
//      └ textView
struct Input : UIKitTest {
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<InputScreen> screen = InputScreen::create();
    std::shared_ptr<UI::View> panel = UI::View::create({ 0, 0, 375, 300 });
    std::shared_ptr<UI::TextField> field = UI::TextField::create({ 10, 10, 200, 30 });
    std::shared_ptr<UI::TextField> field2 = UI::TextField::create({ 10, 50, 200, 30 });
    std::shared_ptr<UI::Button> button = UI::Button::create(UI::ButtonType::Custom, { 10, 100, 100, 40 });
    std::shared_ptr<UI::Label> label = UI::Label::create({ 10, 150, 100, 40 });
    std::shared_ptr<UI::TextView> textView = UI::TextView::create({ 0, 400, 375, 100 });
    std::shared_ptr<UI::TapGestureRecognizer> rootTap, panelTap;

    void SetUp() override
    {
        UIKitTest::SetUp();
        // The recognisers and the button name their targets by these selector strings, so the
        // actions are registered before any of them is created.
        UI::registerClass<InputScreen>("InputScreen")
            .action("rootTapped:", &InputScreen::rootTapped)
            .action("panelTapped:", &InputScreen::panelTapped)
            .action("buttonPressed:", &InputScreen::buttonPressed)
            .action("releaseTapped:", &InputScreen::releaseTapped);
        field->setAccessibilityIdentifier("field");
        field2->setAccessibilityIdentifier("field2");
        field->setTag(1);
        field2->setTag(2);
        field->setDelegate(screen);
        field2->setDelegate(screen);
        textView->setDelegate(screen);
        button->setTitle("Go");
        // The button fires only on touch-up inside.
        button->addTarget(screen, "buttonPressed:", UI::ControlEvents::TouchUpInside);
        for (auto& v : std::vector<std::shared_ptr<UI::View>> { field, field2, button, label })
            panel->addSubview(v);
        auto& root = screen->view();
        root->addSubview(panel);
        root->addSubview(textView);
        // Both recognisers are created but not yet attached; each test decides where they go.
        rootTap = UI::TapGestureRecognizer::create(screen, "rootTapped:");
        panelTap = UI::TapGestureRecognizer::create(screen, "panelTapped:");
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    // Returns what `sendTapOnView` returns; the tests use it as a check that the tap reached a
    // view.
    std::shared_ptr<UI::View> tap(const UI::View& view) { return window->sendTapOnView(view); }
};

TEST_F(Input, TapRouting)
{
    // `onRoot` and `onPanel` choose which recognisers are attached. `cancels` sets whether they
    // cancel touches in the view, `refuseFields` sets the delegate flag, `target` is the view
    // tapped, and `expected` is the journal that must result.
    struct Case {
        const char* name;
        bool onRoot, onPanel, cancels, refuseFields, buttonEnabled;
        std::function<std::shared_ptr<UI::View>(Input&)> target;
        std::vector<std::string> expected;
        bool fieldBecomesFirst;
    };
    auto onField = [](Input& t) { return t.field; };
    auto onButton = [](Input& t) { return t.button; };
    auto onLabel = [](Input& t) { return t.label; };
    // Example: with a non-cancelling root recogniser, a tap on the field first fires "rootTapped"
    // and then still lets the field begin editing. A cancelling one stops the field from editing
    // at all.
    std::vector<Case> cases {
        { "deepest recogniser wins, once", true, true, true, false, true, onLabel, { "panelTapped" }, false },
        { "ancestor's recogniser when the hit view has none", true, false, true, false, true, onLabel, { "rootTapped" },
            false },
        { "an enabled button takes the tap alone", true, true, true, false, true, onButton, { "buttonPressed" },
            false },
        { "a disabled button leaves it to the recognisers", true, false, true, false, false, onButton, { "rootTapped" },
            false },
        { "a cancelling recogniser keeps the field from editing", true, false, true, false, true, onField,
            { "rootTapped" }, false },
        { "a non-cancelling recogniser fires, then the field edits", true, false, false, false, true, onField,
            { "rootTapped", "begin:field" }, true },
        { "a delegate refusing fields leaves the field alone", true, false, true, true, true, onField,
            { "begin:field" }, true },
        { "no recogniser: the field edits", false, false, true, false, true, onField, { "begin:field" }, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both recognisers are detached first, so each case runs with only the ones it names.
        for (auto& recognizer : { rootTap, panelTap }) {
            if (recognizer->view())
                recognizer->view()->removeGestureRecognizer(recognizer);
            recognizer->setCancelsTouchesInView(c.cancels);
            recognizer->setDelegate(screen);
        }
        if (c.onRoot)
            screen->view()->addGestureRecognizer(rootTap);
        if (c.onPanel)
            panel->addGestureRecognizer(panelTap);
        screen->refuseTouchesOnTextFields = c.refuseFields;
        button->setEnabled(c.buttonEnabled);
        // Starts each case with the field not editing and an empty journal, so `fieldBecomesFirst`
        // reflects only this tap.
        field->resignFirstResponder();
        screen->journal.clear();
        tap(*c.target(*this));
        EXPECT_EQ(screen->journal, c.expected);
        EXPECT_EQ(field->isFirstResponder(), c.fieldBecomesFirst);
    }
}

// An action may let go of the views the tap went through (a logout replacing the window's root does); the
// routing that follows must not touch them.
TEST_F(Input, ARecognizerMayReleaseTheViewsTheTapWentThrough)
{
    auto box = UI::View::create({ 0, 320, 375, 60 });
    auto row = UI::View::create({ 0, 0, 375, 60 });
    auto caption = UI::View::create({ 10, 10, 100, 40 });
    row->addSubview(caption);
    box->addSubview(row);
    screen->view()->addSubview(box);
    row->addGestureRecognizer(UI::TapGestureRecognizer::create(screen, "releaseTapped:"));
    // Watches `box` without keeping it alive. After the two resets, the view tree is the only
    // owner of `box` and `row`.
    std::weak_ptr<UI::View> released = box;
    screen->onRelease = [released] {
        if (auto shown = released.lock())
            shown->removeFromSuperview();
    };
    box.reset();
    row.reset();
    tap(*caption);
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "releaseTapped" }));
    // Removing `box` from the tree freed it, together with `row`, while the tap was still being
    // routed.
    EXPECT_TRUE(released.expired());
}

TEST_F(Input, ARecognizerBelongsToOneView)
{
    screen->view()->addGestureRecognizer(rootTap);
    // Adding to a second view moves the recogniser, and adding it again to the same view does not
    // add a second copy.
    panel->addGestureRecognizer(rootTap); // moves it
    panel->addGestureRecognizer(rootTap); // no duplicate
    EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
    EXPECT_EQ(panel->gestureRecognizers().size(), 1u);
    EXPECT_EQ(rootTap->view(), panel.get());
    EXPECT_EQ(rootTap->actionSelectors(), (std::vector<std::string> { "rootTapped:" }));
    // The label lies inside `panel`, so the moved recogniser fires, and fires once.
    tap(*label);
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "rootTapped" }));
}

TEST_F(Input, FirstResponderAndKeyboard)
{
    auto& center = NS::NotificationCenter::defaultCenter();
    center.addObserver(screen, &InputScreen::keyboardWillShow, UI::KeyboardWillShowNotification);
    center.addObserver(screen, &InputScreen::keyboardWillHide, UI::KeyboardWillHideNotification);
    // The expected y coordinates of the keyboard frame in "willShow" and "willHide" entries.
    const auto up = std::to_string(int(UI::Keyboard::visibleFrame().y()));
    const auto down = std::to_string(int(UI::Keyboard::hiddenFrame().y()));

    EXPECT_FALSE(label->becomeFirstResponder()); // only text input takes the role
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field2->becomeFirstResponder()); // the old one resigns at once; the keyboard stays up
    field2->setText("typed by the program"); // no callbacks
    EXPECT_TRUE(screen->view()->endEditing(true));
    EXPECT_FALSE(UI::Keyboard::isVisible());
    // Moving from `field` to `field2` ends one edit and begins the next without a second
    // "willShow". `setText` adds nothing, and `endEditing` ends the last edit and hides the
    // keyboard.
    EXPECT_EQ(screen->journal,
        (std::vector<std::string> {
            "begin:field", "willShow:" + up, "end:field", "begin:field2", "end:field2", "willHide:" + down }));
    EXPECT_EQ(UI::Responder::currentFirstResponder(), nullptr);
}

// With the machine's own keyboard the role still moves and text still arrives, but nothing rises on the
// screen; attaching it takes a risen keyboard down, detaching it brings one up for the field being edited.
TEST_F(Input, AHardwareKeyboardRaisesNoOnScreenKeyboard)
{
    auto& center = NS::NotificationCenter::defaultCenter();
    center.addObserver(screen, &InputScreen::keyboardWillShow, UI::KeyboardWillShowNotification);
    center.addObserver(screen, &InputScreen::keyboardWillHide, UI::KeyboardWillHideNotification);
    const auto up = std::to_string(int(UI::Keyboard::visibleFrame().y()));
    const auto down = std::to_string(int(UI::Keyboard::hiddenFrame().y()));

    UI::Keyboard::setHardwareKeyboardAttached(true);
    // With a hardware keyboard attached, a tap still makes the field first responder, but the
    // keyboard does not become visible.
    tap(*field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(UI::Keyboard::isVisible());
    EXPECT_TRUE(UI::Application::sharedApplication().sendText("typed"));
    EXPECT_EQ(field->text(), "typed");
    EXPECT_TRUE(field2->becomeFirstResponder());
    EXPECT_TRUE(screen->view()->endEditing(true));
    // Same begin/end order as with the on-screen keyboard, but with no show or hide notifications.
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "begin:field", "end:field", "begin:field2", "end:field2" }));

    screen->journal.clear();
    // Detaching with nobody editing brings nothing up.
    UI::Keyboard::setHardwareKeyboardAttached(false);
    EXPECT_FALSE(UI::Keyboard::isVisible()) << "nobody is editing";
    // Becoming first responder while detached shows the keyboard. Attaching hides it while the
    // field keeps the role, and detaching again shows it for that field.
    EXPECT_TRUE(field->becomeFirstResponder());
    UI::Keyboard::setHardwareKeyboardAttached(true);
    EXPECT_FALSE(UI::Keyboard::isVisible());
    EXPECT_TRUE(field->isFirstResponder()) << "the field keeps the role";
    UI::Keyboard::setHardwareKeyboardAttached(false);
    EXPECT_TRUE(UI::Keyboard::isVisible());
    EXPECT_EQ(screen->journal,
        (std::vector<std::string> { "begin:field", "willShow:" + up, "willHide:" + down, "willShow:" + up }));
    // `reset` also clears the attached flag, so later tests start without a hardware keyboard.
    UI::Keyboard::reset();
    EXPECT_FALSE(UI::Keyboard::hardwareKeyboardAttached());
}

TEST_F(Input, KeyboardNotificationsWithoutFramesAreReadAsNothing)
{
    auto& center = NS::NotificationCenter::defaultCenter();
    center.addObserver(screen, &InputScreen::keyboardWillShow, UI::KeyboardWillShowNotification);
    center.postNotificationName(UI::KeyboardWillShowNotification);
    center.postNotificationName(
        UI::KeyboardWillShowNotification, nullptr, { { UI::KeyboardFrameEndUserInfoKey, std::string("x") } });
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "willShow:none", "willShow:none" }));
}

TEST_F(Input, TypingGoesToTheFirstResponderThroughItsDelegate)
{
    auto& app = UI::Application::sharedApplication();
    // Returns false when there is no first responder to take the text.
    EXPECT_FALSE(app.sendText("lost")); // nobody to take it
    tap(*field);
    screen->journal.clear();
    // The newline goes to `textFieldShouldReturn` and is not inserted.
    EXPECT_TRUE(app.sendText("hé\n"));
    EXPECT_EQ(field->text(), "hé"); // return never inserts into a field
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "return:field" }));
    field->deleteBackward();
    // "é" takes two UTF-8 bytes, yet one `deleteBackward` removes the whole character and leaves
    // "h".
    EXPECT_EQ(field->text(), "h");

    // A text view asks before each character; a resign inside the question ends editing first, then the
    // change still applies.
    screen->resignInsideShouldChange = true;
    ASSERT_TRUE(textView->becomeFirstResponder());
    screen->journal.clear();
    app.sendText("a\n");
    // Each character is asked about at its own location. The resign inside the newline's question
    // records "textViewEnd" before the newline is inserted, and the text still ends "a\n".
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "change@0:a", "change@1:\\n", "textViewEnd" }));
    EXPECT_EQ(textView->text(), "a\n");
    EXPECT_FALSE(textView->isFirstResponder());
}

TEST_F(Input, QueuedInputArrivesInOrderAfterTheBusyTurn)
{
    auto& app = UI::Application::sharedApplication();
    // The button's own centre (100 × 40) converted to window coordinates; a null target view means
    // the window.
    auto center = button->convertPointToView({ 50, 20 }, nullptr);
    app.postTapAtPoint(center);
    app.postTapAtPoint(center);
    // Posted taps are only queued, so nothing has happened yet.
    EXPECT_TRUE(screen->journal.empty());
    // Both taps are delivered in the order they were posted once the run loop drains.
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(screen->journal, (std::vector<std::string> { "buttonPressed", "buttonPressed" }));
}

using Controls = UIKitTest;

TEST_F(Controls, ButtonStateValuesFallBackToNormal)
{
    auto button = UI::Button::create();
    // Only normal and state-specific values are set. Every other state must fall back to the
    // normal title or image.
    auto normal = CG::Image::create(), selected = CG::Image::create();
    button->setTitle("Save");
    button->setTitle("Saving", UI::ControlState::Disabled);
    button->setImage(normal);
    button->setImage(selected, UI::ControlState::Selected);
    struct Case {
        bool enabled, selected;
        const char* title;
        CG::ImagePtr image;
    } cases[] = {
        { true, false, "Save", normal }, { false, false, "Saving", normal }, { true, true, "Save", selected },
        { false, true, "Save", selected }, // disabled|selected: the selected value, then normal
    };
    for (auto& c : cases) {
        button->setEnabled(c.enabled);
        button->setSelected(c.selected);
        EXPECT_EQ(button->currentTitle(), c.title) << c.enabled << c.selected;
        EXPECT_EQ(button->currentImage(), c.image) << c.enabled << c.selected;
        EXPECT_EQ(button->titleLabel()->text(), c.title);
    }
}

TEST_F(Controls, SegmentedControlTapsChangeTheValueOnce)
{
    auto window = UI::Window::create();
    window->makeKeyAndVisible();
    // Two segments in 200 points are 100 wide each, so a tap at x = 150, y = 110 hits segment 1.
    auto control = UI::SegmentedControl::create({ "Name", "Date" }, { 0, 100, 200, 30 });
    window->addSubview(control);
    int changes = 0;
    control->addHandler([&](NS::Object*) { ++changes; }, UI::ControlEvents::ValueChanged);
    // Setting the index from code fires no event, so the first tap counts as the only change.
    control->setSelectedSegmentIndex(0); // by program: no event
    window->sendTap({ 150, 110 });
    window->sendTap({ 150, 110 }); // same segment again: no change
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    // An index out of range leaves no segment selected.
    control->setSelectedSegmentIndex(5);
    EXPECT_EQ(control->selectedSegmentIndex(), UI::SegmentedControl::noSegment);
}

TEST_F(Controls, ActivityIndicatorHidesWhenStopped)
{
    auto spinner = UI::ActivityIndicatorView::create();
    // A new indicator is hidden while stopped, because it hides when stopped unless told
    // otherwise.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // With hiding turned off, stopping leaves an indicator that was shown still visible.
    spinner->setHidesWhenStopped(false);
    spinner->setHidden(false);
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

} // namespace
