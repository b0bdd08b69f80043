#pragma once

#include <UI/ActivityIndicatorView.h>
#include <UI/Button.h>
#include <UI/Outlet.h>
#include <UI/TextField.h>
#include <UI/ViewController.h>

#include <memory>
#include <string>

// The password-reset screen: one e-mail field and a request button, presented over the login screen. The
// backend is asked to mail a reset link to the address; the answer is an alert whose "Ok" closes the screen.
class TKForgotPasswordViewController : public UI::ViewController, public UI::TextFieldDelegate {
public:
    static std::shared_ptr<TKForgotPasswordViewController> create()
    {
        return std::shared_ptr<TKForgotPasswordViewController>(new TKForgotPasswordViewController);
    }

    UI::Outlet<UI::TextField> emailField;
    UI::Outlet<UI::ActivityIndicatorView> activityIndicator;
    UI::Outlet<UI::Button> forgotPasscodeButton;

    // Whether a reset request of this screen is outstanding; presses are ignored meanwhile.
    bool isRequesting() const { return m_requesting; }

    void viewDidLoad() override;
    // requestPassword:
    void requestPassword(NS::Object* sender);
    // resetPassword: — lower-cases and trims the address, then sends the reset request.
    void resetPassword(const std::string& address);
    bool textFieldShouldReturn(UI::TextField& textField) override;
    // handleSingleTap:
    void handleSingleTap(NS::Object* recognizer);
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    // returnToLogin:
    void returnToLogin(NS::Object* sender);

protected:
    TKForgotPasswordViewController() = default;

private:
    bool m_requesting { false };
};
