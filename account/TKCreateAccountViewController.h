#pragma once

#include <UI/ActivityIndicatorView.h>
#include <UI/Button.h>
#include <UI/Outlet.h>
#include <UI/TextField.h>
#include <UI/ViewController.h>

#include <memory>

// The sign-up screen: first name, last name, e-mail, password and its confirmation. Presented over the login
// screen by the scene's segue; it closes itself ("Back", or "Ok" on the success alert). The new account is not
// used from here: the teacher logs in on the login screen.
class TKCreateAccountViewController : public UI::ViewController, public UI::TextFieldDelegate {
public:
    static std::shared_ptr<TKCreateAccountViewController> create()
    {
        return std::shared_ptr<TKCreateAccountViewController>(new TKCreateAccountViewController);
    }

    UI::Outlet<UI::TextField> firstNameField;
    UI::Outlet<UI::TextField> lastNameField;
    UI::Outlet<UI::TextField> emailField;
    UI::Outlet<UI::TextField> passwordField;
    UI::Outlet<UI::TextField> confirmPasswordField;
    UI::Outlet<UI::ActivityIndicatorView> activityIndicator;
    UI::Outlet<UI::Button> signUpButton;

    // Whether a sign-up request of this screen is outstanding; presses are ignored meanwhile.
    bool isSigningUp() const { return m_signingUp; }

    // createAccount:
    void createAccount(NS::Object* sender);
    // Return moves to the field tagged one higher, or closes the keyboard after the last; never signs up.
    bool textFieldShouldReturn(UI::TextField& textField) override;
    void viewDidLoad() override;
    // handleSingleTap:
    void handleSingleTap(NS::Object* recognizer);
    void didReceiveMemoryWarning() override;
    // returnToLogin:
    void returnToLogin(NS::Object* sender);

protected:
    TKCreateAccountViewController() = default;

private:
    bool m_signingUp { false };
};
