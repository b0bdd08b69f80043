#include "AccountFixture.h"

#include "account/TKLoginViewController.h"
#include "capture/TKCaptureViewController.h"
#include "model/User.h"

#include <Cloud/Client.h>
#include <Cloud/Testing.h>
#include <NS/Log.h>
#include <NS/NotificationCenter.h>
#include <NS/UserDefaults.h>
#include <UI/Application.h>
#include <UI/Keyboard.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <fstream>

namespace {

class LoginTest : public AccountTest {
protected:
    std::shared_ptr<TKLoginViewController> login() const { return NS::as<TKLoginViewController>(topController()); }
    bool showsMainInterface() const
    {
        auto navigation = NS::as<UI::NavigationController>(m_driver->window().rootViewController());
        return navigation && navigation->topViewController()
            && NS::as<TKCaptureViewController>(navigation->topViewController());
    }
};

TEST_F(LoginTest, WrongPasswordIsToldThenTheAddressAsTypedLogsIn)
{
    createAccount("Ann@School.org ", "correct horse battery");
    launch();
    ASSERT_TRUE(login()) << "start-up shows the login screen";

    typeInto("emailField", "ann@school.org");
    typeInto("passwordField", "wrong horse battery");
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_EQ(alertText(), "Incorrect E-Mail or Password / Please try again.");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    EXPECT_EQ(field("emailField")->text(), "ann@school.org") << "the texts stay";
    EXPECT_FALSE(showsMainInterface());

    field("passwordField")->setText("correct horse battery");
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_TRUE(showsMainInterface());
    auto user = User::currentUser();
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->hasFetchedStudents() && user->hasFetchedUntaggedMoments()) << "both lists refreshed";
    EXPECT_FALSE(NS::UserDefaults::standardUserDefaults().objectForKey("is_logged_in")) << "no default written";
}

// A damaged store is told at start-up, naming the data folder, and a log-in then is not called a wrong password.
TEST_F(LoginTest, DamagedStoreIsToldNotTakenForAWrongPassword)
{
    createAccount("cy@school.org", "correct horse battery");
    auto store = Cloud::testing::backendStorePath();
    Cloud::Client::closeStores();
    {
        std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        file.write(std::string(16, '\x5a').data(), 16);
    }
    launch();
    auto damaged = "Saved Data Cannot Be Read / Keepsake's data in " + m_home.path()
        + " is damaged. Its files are left as they are; nothing can be saved until they are mended.";
    EXPECT_EQ(alertText(), damaged);
    ASSERT_TRUE(driver().answerAlert("Okay"));

    typeInto("emailField", "cy@school.org");
    typeInto("passwordField", "correct horse battery");
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_EQ(alertText(), damaged);
}

// Return in the e-mail field moves on; in the password field it closes the keyboard and logs in.
TEST_F(LoginTest, ReturnKeyWalksTheFormAndLogsIn)
{
    createAccount("bo@school.org", "correct horse battery");
    launch();
    typeInto("emailField", "bo@school.org\n");
    EXPECT_TRUE(field("passwordField")->isFirstResponder());
    EXPECT_FALSE(showsMainInterface());
    ASSERT_TRUE(driver().type("correct horse battery\n"));
    settle();
    EXPECT_FALSE(UI::Keyboard::isVisible());
    EXPECT_TRUE(showsMainInterface());
}

// An incomplete form is filled with the developer account of the installation; neither value reaches the log.
TEST_F(LoginTest, IncompleteFormUsesTheDeveloperAccount)
{
    createAccount("dev@school.org", "developer secret 42");
    NS::LogCapture log;
    launch("developer_email = dev@school.org\ndeveloper_password = developer secret 42\n");
    typeInto("passwordField", "typed");
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_TRUE(showsMainInterface());
    EXPECT_FALSE(log.contains("developer secret 42"));
}

TEST_F(LoginTest, DeveloperAccountIsEmptyUnlessConfigured)
{
    launch();
    typeInto("emailField", "someone@school.org");
    ASSERT_TRUE(driver().tap("Log In"));
    EXPECT_EQ(field("emailField")->text(), "");
    EXPECT_EQ(field("passwordField")->text(), "");
    settle();
    EXPECT_EQ(alertText(), "Incorrect E-Mail or Password / Please try again.");
}

// While a request is out, more presses (button or return key) send nothing more and open nothing twice.
TEST_F(LoginTest, PressesWhileLoggingInAreIgnored)
{
    createAccount("cy@school.org", "correct horse battery");
    launch();
    typeInto("emailField", "cy@school.org");
    typeInto("passwordField", "correct horse battery");
    Cloud::testing::holdCompletions(true);
    ASSERT_TRUE(driver().tap("Log In"));
    NS::waitForBackgroundIdle();
    ASSERT_TRUE(driver().tap("Log In"));
    typeInto("passwordField", "\n");
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::heldCompletionCount(), 1u);
    EXPECT_TRUE(login()->isLoggingIn());
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    settle();
    EXPECT_TRUE(showsMainInterface());
}

TEST_F(LoginTest, FailedRequestAllowsAnotherPress)
{
    createAccount("dee@school.org", "correct horse battery");
    launch();
    typeInto("emailField", "dee@school.org");
    typeInto("passwordField", "correct horse battery");
    Cloud::testing::failNext(Cloud::testing::Operation::LogIn);
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_EQ(alertText(), "Incorrect E-Mail or Password / Please try again.");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_TRUE(showsMainInterface());
}

// The view moves up just enough to keep the login button 12 points above the keyboard, never down, and back
// by what it moved, only when it moved.
TEST_F(LoginTest, KeyboardShiftKeepsTheButtonClear)
{
    launch();
    auto screen = login();
    auto button = driver().findByOutlet("loginButton");
    ASSERT_TRUE(screen && button);
    const double room = screen->view()->frame().height() - button->frame().maxY();

    struct Case {
        double keyboardHeight;
        double expectedShift;
    };
    for (auto c : { Case { 216, 216 - room + 12 }, Case { 300, 300 - room + 12 }, Case { room - 40, 0 } }) {
        SCOPED_TRACE(c.keyboardHeight);
        UI::Keyboard::setHeight(c.keyboardHeight);
        ASSERT_TRUE(driver().tap("emailField"));
        EXPECT_DOUBLE_EQ(screen->view()->frame().origin.y, -c.expectedShift);
        EXPECT_TRUE(screen->keyboardOn());
        ASSERT_TRUE(driver().tap("passwordField")); // the keyboard stays up: no second shift
        EXPECT_DOUBLE_EQ(screen->view()->frame().origin.y, -c.expectedShift);
        screen->handleSingleTap(nullptr);
        EXPECT_DOUBLE_EQ(screen->view()->frame().origin.y, 0);
        EXPECT_FALSE(screen->keyboardOn());
    }

    // A hide the screen did not shift for leaves the view where it is.
    screen->setKeyboardShift(40);
    NS::NotificationCenter::defaultCenter().postNotificationName(UI::KeyboardWillHideNotification, nullptr,
        NS::UserInfo { { UI::KeyboardFrameBeginUserInfoKey, CG::Rect { 0, 451, 375, 216 } } });
    EXPECT_DOUBLE_EQ(screen->view()->frame().origin.y, 0);
    // A show without the keyboard's frame is ignored.
    NS::NotificationCenter::defaultCenter().postNotificationName(
        UI::KeyboardWillShowNotification, nullptr, NS::UserInfo {});
    EXPECT_FALSE(screen->keyboardOn());
}

// Typed on the machine's own keyboard (the desktop window), no keyboard rises: the view stays where it is, so a
// click aimed at the password field while the e-mail field is being typed into lands on it.
TEST_F(LoginTest, WithAHardwareKeyboardTheViewStaysAndClicksLandWhereAimed)
{
    launch();
    auto screen = login();
    ASSERT_TRUE(screen);
    auto password = field("passwordField");
    const auto aimedAt
        = password->convertPointToView({ password->bounds().width() / 2, password->bounds().height() / 2 }, nullptr);

    struct Case {
        bool hardwareKeyboard;
        bool viewMoves;
    };
    for (auto c : { Case { false, true }, Case { true, false } }) {
        SCOPED_TRACE(c.hardwareKeyboard ? "hardware keyboard" : "on-screen keyboard");
        UI::Keyboard::setHardwareKeyboardAttached(c.hardwareKeyboard);
        ASSERT_TRUE(driver().tap("emailField"));
        ASSERT_TRUE(driver().type("ann@school.org"));
        EXPECT_EQ(screen->view()->frame().origin.y != 0, c.viewMoves);
        EXPECT_EQ(screen->keyboardOn(), c.viewMoves);
        UI::Application::sharedApplication().sendTapAtPoint(aimedAt);
        settle();
        EXPECT_EQ(password->isFirstResponder(), !c.viewMoves) << "the click aimed at the password field";
        screen->handleSingleTap(nullptr);
        EXPECT_DOUBLE_EQ(screen->view()->frame().origin.y, 0);
        field("emailField")->setText("");
    }
}

TEST_F(LoginTest, InsideANavigationControllerTheBarIsHidden)
{
    launch();
    auto screen = UI::Storyboard::instantiateViewController("Main", "TKLoginViewController").value();
    auto navigation = UI::NavigationController::create(screen);
    m_driver->window().setRootViewController(navigation);
    settle();
    EXPECT_TRUE(navigation->isNavigationBarHidden());
}

} // namespace
