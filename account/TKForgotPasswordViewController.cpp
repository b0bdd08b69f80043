/*
 * Runs the password-reset form. requestPassword rejects an empty or blank address. resetPassword
 * normalises the address and asks the backend to mail a reset, and every reply is an alert whose
 * button closes the screen. m_requesting spans from sending to the reply, so presses in between
 * are ignored. A background tap ends editing, and Return moves by tag.
 */
#include "account/TKForgotPasswordViewController.h"

#include "account/AccountSettings.h"
#include "ui/common/UIViewController+Helpers.h"

#include <Cloud/User.h>
#include <NS/EmailAddress.h>
#include <UI/AlertController.h>
#include <UI/ClassRegistry.h>
#include <UI/GestureRecognizer.h>

namespace {

UI::ClassRegistration<TKForgotPasswordViewController> registration("TKForgotPasswordViewController", [](auto& c) {
    c.inherits("ViewController")
        .outlet("emailField", &TKForgotPasswordViewController::emailField)
        .outlet("activityIndicator", &TKForgotPasswordViewController::activityIndicator)
        .outlet("forgotPasscodeButton", &TKForgotPasswordViewController::forgotPasscodeButton)
        .action("requestPassword:", &TKForgotPasswordViewController::requestPassword)
        .action("handleSingleTap:", &TKForgotPasswordViewController::handleSingleTap)
        .action("returnToLogin:", &TKForgotPasswordViewController::returnToLogin);
});

}

void TKForgotPasswordViewController::viewDidLoad()
{
    auto tap = UI::TapGestureRecognizer::create(self(), "handleSingleTap:");
    // Touches pass through to the field and the button as well, so the tap only adds closing the
    // keyboard.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    forgotPasscodeButton->setBackgroundColor(accentColor());
    activityIndicator->setHidden(true);
}

void TKForgotPasswordViewController::requestPassword(NS::Object*)
{
    if (m_requesting)
        return;
    const std::string& text = emailField->text();
    // An address of blanks only is no address.
    if (NS::lowerCasedEmailAddress(text).empty()) {
        presentAlertWithTitle(*this, "Uh oh!", "Make sure to enter an e-mail.");
        return;
    }
    // The raw text is passed on; the address is normalised once, inside resetPassword.
    resetPassword(text);
}

void TKForgotPasswordViewController::resetPassword(const std::string& address)
{
    // Lower-cased and trimmed (Unicode case and white space, not ASCII only), the domain as typed: the backend
    // makes its keys from it, those of earlier versions' accounts too.
    auto email = NS::lowerCasedEmailAddress(address);
    m_requesting = true;
    auto self = this->self<TKForgotPasswordViewController>();
    // The strong capture keeps the screen alive until the backend answers, so the flag is always
    // cleared on this instance.
    Cloud::User::requestPasswordResetForEmailInBackground(email, [self](bool, const NS::OptionalError& error) {
        self->m_requesting = false;
        // The error alone decides; its own text is neither shown nor logged.
        auto alert = error
            ? UI::AlertController::create("Error sending password reset request.",
                "Please verify your e-mail is correct.", UI::AlertControllerStyle::Alert)
            : UI::AlertController::create("Success", "Success! Check your email!", UI::AlertControllerStyle::Alert);
        // Held weakly by the alert's button, so the button keeps no dismissed screen alive and
        // then does nothing.
        std::weak_ptr<TKForgotPasswordViewController> screen = self;
        alert->addAction(UI::AlertAction::create("Ok", UI::AlertActionStyle::Default, [screen](UI::AlertAction&) {
            if (auto shown = screen.lock())
                shown->dismissViewControllerAnimated(true);
        }));
        // Shown without animation; the screen closes only when Ok is pressed, on success and on
        // failure alike.
        self->presentViewController(alert, false);
    });
}

bool TKForgotPasswordViewController::textFieldShouldReturn(UI::TextField& textField)
{
    std::shared_ptr<UI::View> next;
    // A field tagged n hands the keyboard to the view tagged n + 1 under the same superview, for
    // example 1 to 2; with no such view, or no superview, the keyboard closes.
    if (auto superview = textField.superview())
        next = superview->viewWithTag(textField.tag() + 1);
    if (next)
        next->becomeFirstResponder();
    else
        textField.resignFirstResponder();
    return false;
}

void TKForgotPasswordViewController::handleSingleTap(NS::Object*) { view()->endEditing(true); }

void TKForgotPasswordViewController::viewWillAppear(bool animated) { UI::ViewController::viewWillAppear(animated); }

void TKForgotPasswordViewController::didReceiveMemoryWarning() { UI::ViewController::didReceiveMemoryWarning(); }

void TKForgotPasswordViewController::returnToLogin(NS::Object*) { dismissViewControllerAnimated(true); }
