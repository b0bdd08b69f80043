/*
 * Runs the sign-up form. The nib binds its fields and three actions through the class
 * registration. createAccount checks the form, sends one registration request through User and
 * answers with an alert. m_signingUp is set before the request and cleared in its reply, so
 * presses in between are ignored. A background tap closes the keyboard, and Return steps through
 * the fields by tag.
 */
#include "account/TKCreateAccountViewController.h"

#include "account/AccountSettings.h"
#include "model/User.h"
#include "ui/common/UIViewController+Helpers.h"

#include <UI/AlertController.h>
#include <UI/ClassRegistry.h>
#include <UI/GestureRecognizer.h>

namespace {

UI::ClassRegistration<TKCreateAccountViewController> registration("TKCreateAccountViewController", [](auto& c) {
    c.inherits("ViewController")
        .outlet("firstNameField", &TKCreateAccountViewController::firstNameField)
        .outlet("lastNameField", &TKCreateAccountViewController::lastNameField)
        .outlet("emailField", &TKCreateAccountViewController::emailField)
        .outlet("passwordField", &TKCreateAccountViewController::passwordField)
        .outlet("confirmPasswordField", &TKCreateAccountViewController::confirmPasswordField)
        .outlet("activityIndicator", &TKCreateAccountViewController::activityIndicator)
        .outlet("signUpButton", &TKCreateAccountViewController::signUpButton)
        .action("createAccount:", &TKCreateAccountViewController::createAccount)
        .action("handleSingleTap:", &TKCreateAccountViewController::handleSingleTap)
        .action("returnToLogin:", &TKCreateAccountViewController::returnToLogin);
});

}

void TKCreateAccountViewController::createAccount(NS::Object*)
{
    // One request at a time, so a double press cannot send the form twice.
    if (m_signingUp)
        return;

    const std::string firstName = firstNameField->text();
    const std::string lastName = lastNameField->text();
    const std::string email = emailField->text();
    const std::string password = passwordField->text();
    const std::string confirmation = confirmPasswordField->text();

    // An empty confirmation is not rejected here; with a non-empty password it fails the match
    // check below.
    if (firstName.empty() || lastName.empty() || email.empty() || password.empty()) {
        presentAlertWithTitle(*this, "Incomplete Sign-Up", "Make sure to fill in all fields.");
        return;
    }
    if (confirmation != password) {
        presentAlertWithTitle(*this, "Passwords Do Not Match", "Please re-confirm your password.");
        return;
    }

    // The indicator shows only once the form has passed both checks, and the reply hides it again
    // whatever the outcome.
    activityIndicator->setHidden(false);
    activityIndicator->startAnimating();
    m_signingUp = true;
    // The reply holds a strong reference, so the screen stays alive until the request answers and
    // its flag is cleared on this instance.
    auto self = this->self<TKCreateAccountViewController>();
    User::registerPassword(email, password, firstName, lastName, [self](bool succeeded) {
        self->m_signingUp = false;
        if (succeeded) {
            // The teacher logs in next with the new address and password: the session the sign-up made is not
            // used, so it ends now.
            User::logout();
            auto alert = UI::AlertController::create("Account Successfully Created",
                "Please Login With Your New Username and Password.", UI::AlertControllerStyle::Alert);
            // The alert's button holds only a weak reference, so it keeps nothing alive and does
            // nothing once the screen is gone.
            std::weak_ptr<TKCreateAccountViewController> screen = self;
            alert->addAction(UI::AlertAction::create("Ok", UI::AlertActionStyle::Default, [screen](UI::AlertAction&) {
                if (auto shown = screen.lock())
                    shown->dismissViewControllerAnimated(true);
            }));
            self->presentViewController(alert, true);
        } else {
            // Told without saying why, so the answer never reveals whether an address has an account.
            presentAlertWithTitle(*self, "Sign-Up Failed", "Please check your details and try again.");
        }
        self->activityIndicator->setHidden(true);
        self->activityIndicator->stopAnimating();
    });
}

bool TKCreateAccountViewController::textFieldShouldReturn(UI::TextField& textField)
{
    std::shared_ptr<UI::View> next;
    // For a field tagged 3, the view tagged 4 in the same superview takes the keyboard; with no
    // such view, or no superview, the keyboard closes.
    if (auto superview = textField.superview())
        next = superview->viewWithTag(textField.tag() + 1);
    if (next)
        next->becomeFirstResponder();
    else
        textField.resignFirstResponder();
    return false;
}

void TKCreateAccountViewController::viewDidLoad()
{
    auto tap = UI::TapGestureRecognizer::create(self(), "handleSingleTap:");
    // Touches still reach the fields and buttons under the tap, so the recogniser only adds
    // closing the keyboard.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    signUpButton->setBackgroundColor(accentColor());
    activityIndicator->setHidden(true);
}

void TKCreateAccountViewController::handleSingleTap(NS::Object*) { view()->endEditing(true); }

void TKCreateAccountViewController::didReceiveMemoryWarning() { UI::ViewController::didReceiveMemoryWarning(); }

// Closes this screen, uncovering the login screen it was presented over.
void TKCreateAccountViewController::returnToLogin(NS::Object*) { dismissViewControllerAnimated(true); }
