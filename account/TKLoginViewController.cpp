/*
 * Runs the login form. loginPressed fills an incomplete form from the developer settings, spins
 * the logo and sends one login through User. On success the window's root becomes the initial
 * scene of Main, and the user's students and untagged moments are refreshed. m_loggingIn blocks
 * repeated presses until the reply. Keyboard notifications move the whole view up by a shift kept
 * in m_keyboardShift, so hiding moves it back by the same amount, and m_keyboardOn pairs each show
 * with one hide.
 */
#include "account/TKLoginViewController.h"

#include "account/AccountSettings.h"
#include "model/User.h"
#include "ui/common/UIView+Rotation.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/Log.h>
#include <UI/Application.h>
#include <UI/ClassRegistry.h>
#include <UI/Keyboard.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <algorithm>

namespace {

UI::ClassRegistration<TKLoginViewController> registration("TKLoginViewController", [](auto& c) {
    c.inherits("ViewController")
        .outlet("emailField", &TKLoginViewController::emailField)
        .outlet("passwordField", &TKLoginViewController::passwordField)
        .outlet("forgotPasswordButton", &TKLoginViewController::forgotPasswordButton)
        .outlet("logo", &TKLoginViewController::logo)
        .outlet("loginButton", &TKLoginViewController::loginButton)
        .outlet("signUpButton", &TKLoginViewController::signUpButton)
        .action("handleSingleTap:", &TKLoginViewController::handleSingleTap)
        .action("loginPressed:", &TKLoginViewController::loginPressed)
        .action("signUpPressed:", &TKLoginViewController::signUpPressed);
});

// The room kept between the login button and the keyboard.
constexpr double keyboardMargin = 12.0;

}

void TKLoginViewController::viewDidLoad()
{
    auto self = this->self<TKLoginViewController>();
    // The screen is the delegate of both fields, so Return in either is handled by
    // textFieldShouldReturn.
    emailField->setDelegate(self);
    passwordField->setDelegate(self);

    auto tap = UI::TapGestureRecognizer::create(self, "handleSingleTap:");
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);

    loginButton->setBackgroundColor(accentColor());

    auto& center = NS::NotificationCenter::defaultCenter();
    center.addObserver(self, &TKLoginViewController::keyboardWillShow, UI::KeyboardWillShowNotification);
    center.addObserver(self, &TKLoginViewController::keyboardWillHide, UI::KeyboardWillHideNotification);
}

void TKLoginViewController::viewWillAppear(bool)
{
    // The bar is hidden without animation each time the screen appears, not only the first time.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
}

void TKLoginViewController::handleSingleTap(NS::Object*) { view()->endEditing(true); }

void TKLoginViewController::didReceiveMemoryWarning() { UI::ViewController::didReceiveMemoryWarning(); }

void TKLoginViewController::loginPressed(NS::Object*)
{
    // One request at a time: a second press while the first is out would open the main screens twice.
    if (m_loggingIn)
        return;

    // An incomplete form is filled with the developer account of this installation (empty unless configured).
    if (emailField->text().empty() || passwordField->text().empty()) {
        // Both fields are replaced, even one that was already filled.
        emailField->setText(developerEmail());
        passwordField->setText(developerPassword());
    }

    rotate360Degrees(*logo);

    m_loggingIn = true;
    auto self = this->self<TKLoginViewController>();
    User::login(emailField->text(), passwordField->text(), [self](bool succeeded, std::shared_ptr<User> user) {
        self->m_loggingIn = false;
        if (!succeeded) {
            // Damaged saved data gets its own alert, distinct from the one for wrong credentials.
            if (User::savedDataIsDamaged())
                presentSavedDataDamagedAlert(*self);
            else
                presentAlertWithTitle(*self, "Incorrect E-Mail or Password", "Please try again.");
            return;
        }
        auto storyboard = UI::Storyboard::storyboardWithName("Main");
        // A storyboard that fails to load becomes a failed result carrying its error, so both
        // failures end in the one log line below and leave the login screen in place.
        auto main = storyboard ? (*storyboard)->instantiateInitialViewController()
                               : NS::Result<std::shared_ptr<UI::ViewController>>(*storyboard.error());
        if (!main)
            NS::NSLog(main.error()->localizedDescription);
        else if (auto& delegate = UI::Application::sharedApplication().delegate()) {
            if (auto window = delegate->window())
                window->setRootViewController(*main);
        }
        // The refreshes run even when the main scene could not be shown.
        if (user) {
            user->refreshStudents();
            user->refreshUntaggedMoments();
        }
    });
}

bool TKLoginViewController::textFieldShouldReturn(UI::TextField& textField)
{
    // Return in the e-mail field moves to the password field; in the password field it closes the
    // keyboard and logs in, as a press of the button would.
    if (emailField == textField.self<UI::TextField>()) {
        passwordField->becomeFirstResponder();
    } else {
        textField.resignFirstResponder();
        loginPressed(this);
    }
    return true;
}

void TKLoginViewController::signUpPressed(NS::Object*) { }

void TKLoginViewController::keyboardWillShow(const NS::Notification& notification)
{
    auto keyboard = UI::Keyboard::frameFromNotification(notification, UI::KeyboardFrameBeginUserInfoKey);
    // A second show while the view is already moved is ignored, so the view is never shifted
    // twice.
    if (!keyboard || m_keyboardOn)
        return;
    auto frame = view()->frame();
    // With a 568-point view and the button's bottom at 400, the room is 168; a 216-point keyboard
    // gives 216 - 168 + 12 = 60, and a 100-point one gives a negative value that is clamped to 0.
    double roomBelowButton = frame.height() - loginButton->frame().maxY();
    // The view only ever moves up: when the button is clear of the keyboard already, it stays put.
    m_keyboardShift = std::max(0.0, keyboard->height() - roomBelowButton + keyboardMargin);
    frame.origin.y -= m_keyboardShift;
    view()->setFrame(frame);
    m_keyboardOn = true;
}

void TKLoginViewController::keyboardWillHide(const NS::Notification&)
{
    // Back by exactly what the last shift moved, and only when the view is moved.
    if (!m_keyboardOn)
        return;
    auto frame = view()->frame();
    frame.origin.y += m_keyboardShift;
    view()->setFrame(frame);
    m_keyboardOn = false;
}
