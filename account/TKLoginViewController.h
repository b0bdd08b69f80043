#pragma once

#include <NS/NotificationCenter.h>
#include <UI/Button.h>
#include <UI/GestureRecognizer.h>
#include <UI/ImageView.h>
#include <UI/Outlet.h>
#include <UI/TextField.h>
#include <UI/ViewController.h>

#include <memory>
#include <string>

// The login screen: an e-mail address and a password, logged in through User. The storyboard "Main" holds
// its scene under the identifier "TKLoginViewController"; start-up makes it the window's root when nobody is
// logged in, and logout puts it back inside a new navigation controller. A successful login makes the initial
// scene of "Main" the window's root. While the keyboard is up the whole view moves up so that the login
// button stays 12 points above it; a tap on the background closes the keyboard.
class TKLoginViewController : public UI::ViewController, public UI::TextFieldDelegate {
public:
    static std::shared_ptr<TKLoginViewController> create()
    {
        return std::shared_ptr<TKLoginViewController>(new TKLoginViewController);
    }

    UI::Outlet<UI::TextField> emailField;
    UI::Outlet<UI::TextField> passwordField;
    UI::Outlet<UI::Button> forgotPasswordButton;
    UI::Outlet<UI::ImageView> logo;
    UI::Outlet<UI::Button> loginButton;
    UI::Outlet<UI::Button> signUpButton;

    // How far the view was last moved up for the keyboard (points), and whether it is moved now.
    double keyboardShift() const { return m_keyboardShift; }
    void setKeyboardShift(double shift) { m_keyboardShift = shift; }
    bool keyboardOn() const { return m_keyboardOn; }
    void setKeyboardOn(bool on) { m_keyboardOn = on; }

    // Whether a login request of this screen is outstanding; presses of the login button are ignored meanwhile.
    bool isLoggingIn() const { return m_loggingIn; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // handleSingleTap:
    void handleSingleTap(NS::Object* recognizer);
    void didReceiveMemoryWarning() override;
    // loginPressed:
    void loginPressed(NS::Object* sender);
    bool textFieldShouldReturn(UI::TextField& textField) override;
    // signUpPressed: — the segue of the scene opens the sign-up screen; nothing else to do.
    void signUpPressed(NS::Object* sender);
    // keyboardWillShow: / keyboardWillHide:
    void keyboardWillShow(const NS::Notification& notification);
    void keyboardWillHide(const NS::Notification& notification);

protected:
    TKLoginViewController() = default;

private:
    double m_keyboardShift { 0 };
    bool m_keyboardOn { false };
    bool m_loggingIn { false };
};
