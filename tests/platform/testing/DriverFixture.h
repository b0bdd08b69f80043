/*
 * Supplies a gtest fixture whose window and screen Testing::Driver tests act on, plus a minimal
 * focusable view that collects typed text. SetUp clears keyboard and application state before
 * building the window, so no focus or presentation is left over from an earlier test. presentAlert
 * stacks a dismissable screen on top of that window. TearDown releases the window first, then
 * resets the keyboard, application, main run loop and notification observers.
 */
#pragma once

#include <Testing/Driver.h>
#include <UI/Button.h>
#include <UI/Label.h>
#include <UI/OutletNames.h>
#include <UI/ScrollView.h>
#include <UI/UIKit.h>

#include <NS/NotificationCenter.h>
#include <NS/RunLoop.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace driver_testing {

// A view that takes typed text, as a text field does.
class Field : public UI::View {
public:
    // The constructor is private, so instances come only from here, through adopt.
    static std::shared_ptr<Field> create(const CG::Rect& frame) { return adopt(new Field(frame)); }
    bool canBecomeFirstResponder() const override { return true; }
    // Appends and never replaces, so successive type steps accumulate; `typed` is what the tests
    // compare.
    void insertText(const std::string& text) override { typed += text; }
    std::string visibleText() const override { return typed; }
    // A touch that ends on the field makes it first responder, which is how a driver tap gives it
    // focus.
    void touchEnded(const UI::Touch&) override { becomeFirstResponder(); }
    std::string typed;

private:
    explicit Field(const CG::Rect& frame)
        : View(frame)
    {
    }
};

// A 200 × 300 window whose screen holds: a title label, a "Save" button counting its taps, a hidden "Save"
// button on top of it, a field, and (when asked) a presented alert-like screen with an "Okay" button.
struct DriverTest : ::testing::Test {
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<UI::ViewController> screen;
    std::shared_ptr<UI::Label> title;
    std::shared_ptr<UI::Button> save;
    std::shared_ptr<Field> field;
    // Incremented by the Save and Okay handlers; tests read them to see whether a tap reached a
    // control.
    int saves = 0;
    int okays = 0;

    void SetUp() override
    {
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        window = UI::Window::create({ 0, 0, 200, 300 });
        screen = UI::ViewController::create();
        auto& root = screen->view();
        root->setBackgroundColor(CG::Color::whiteColor());

        title = UI::Label::create({ 10, 10, 180, 30 });
        title->setText("Moments");
        title->setAccessibilityIdentifier("title");
        root->addSubview(title);

        save = UI::Button::create(UI::ButtonType::System, { 10, 50, 80, 40 });
        save->setTitle("Save");
        save->addHandler([this](NS::Object*) { ++saves; }, UI::ControlEvents::TouchUpInside);
        root->addSubview(save);
        // Makes the button findable as "saveButton" without giving it an accessibility identifier.
        UI::OutletNames::record(save, "saveButton");

        // Same frame and title as `save` but added later, so it sits above it; queries must pass
        // over it because it is hidden.
        auto hiddenTwin = UI::Button::create(UI::ButtonType::System, { 10, 50, 80, 40 });
        hiddenTwin->setTitle("Save");
        hiddenTwin->setHidden(true);
        root->addSubview(hiddenTwin);

        field = Field::create({ 10, 100, 180, 30 });
        field->setAccessibilityIdentifier("field");
        root->addSubview(field);

        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }

    void presentAlert()
    {
        auto alert = UI::ViewController::create();
        alert->setModalPresentationStyle(UI::ModalPresentationStyle::OverFullScreen);
        auto okay = UI::Button::create(UI::ButtonType::System, { 60, 120, 80, 40 });
        okay->setTitle("Okay");
        // The handler lives on a button inside the alert, so it captures the alert weakly; if the
        // alert is gone by tap time, only the counter changes.
        std::weak_ptr<UI::ViewController> weakAlert = alert;
        okay->addHandler(
            [this, weakAlert](NS::Object*) {
                ++okays;
                if (auto shown = weakAlert.lock())
                    shown->dismissViewControllerAnimated(false);
            },
            UI::ControlEvents::TouchUpInside);
        alert->view()->addSubview(okay);
        screen->presentViewController(alert, false);
    }

    void TearDown() override
    {
        // The window goes before the global resets, so its views are released while the shared
        // state they used still exists.
        window.reset();
        UI::Keyboard::reset();
        UI::Application::sharedApplication().reset();
        NS::RunLoop::main().reset();
        NS::NotificationCenter::defaultCenter().removeAll();
    }
};

} // namespace driver_testing
