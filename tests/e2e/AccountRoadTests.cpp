// The teacher's road through the account: sign up and log in on the screens, keep two children and a tagged
// photo moment, open the settings and log out; then the program starts again. The children and the moment are
// made through the records, where the camera and roster screens will take over.
#include "AccountFixture.h"

#include "account/TKLoginViewController.h"
#include "account/TKSettingsViewController.h"
#include "model/Moment.h"
#include "model/Student.h"
#include "model/User.h"

#include <Cloud/User.h>
#include <NS/RunLoop.h>
#include <NS/UserDefaults.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

namespace {

class AccountRoad : public AccountTest { };

TEST_F(AccountRoad, SignUpLogInKeepAMomentAndLogOut)
{
    launch();
    ASSERT_TRUE(NS::as<TKLoginViewController>(topController()));

    // Sign up.
    ASSERT_TRUE(driver().tap("signUpButton"));
    typeInto("firstNameField", "Ann\nLee\nAnn@School.org \ncorrect horse battery\ncorrect horse battery\n");
    ASSERT_TRUE(driver().tap("Sign Up"));
    settle();
    ASSERT_EQ(alertText(), "Account Successfully Created / Please Login With Your New Username and Password.");
    ASSERT_TRUE(driver().answerAlert("Ok"));
    settle();

    // Log in with the address in another case.
    typeInto("emailField", "ann@school.org\ncorrect horse battery\n");
    settle();
    auto user = User::currentUser();
    ASSERT_TRUE(user);
    ASSERT_FALSE(NS::as<TKLoginViewController>(topController()));

    // Two children and a photo moment tagged with one of them and two categories.
    ASSERT_TRUE(Student::addStudent("Mia", "Lee", "555 0100", "parent@example.org", nullptr));
    ASSERT_TRUE(Student::addStudent("Noah", "Park", "", "", nullptr));
    std::optional<bool> refreshed;
    user->refreshStudents([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return refreshed.has_value(); }));
    std::optional<std::vector<std::shared_ptr<Student>>> children;
    user->students([&](std::vector<std::shared_ptr<Student>> listed) { children = std::move(listed); });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return children.has_value(); }));
    ASSERT_EQ(children->size(), 2u);
    auto mia = (*children)[0]->displayName() == "Mia" ? (*children)[0] : (*children)[1];
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 180);
    ASSERT_TRUE(Moment::createMoment(true, Moment::StudentList { mia }, Moment::CategoryList { "Arts", "Motor Skills" },
        "Painted a tree", CG::Image::createWithPixels(16, 16, pixels), std::nullopt, std::nullopt));
    settle();
    NS::waitForBackgroundIdle();
    Cloud::testing::drainEventualSaves();

    auto moments = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0]["data"]["categoriesTagged"], nlohmann::json::array({ "Arts", "Motor Skills" }));
    auto students = Cloud::testing::backendRecords("Student");
    ASSERT_EQ(students.size(), 2u);
    for (auto& row : students) {
        bool isMia = row["data"]["firstName"] == "Mia";
        EXPECT_EQ(row["data"].value("moments", nlohmann::json::array()).size(), isMia ? 1u : 0u);
    }

    // Settings, opened as the camera screen opens them, then logout.
    auto settings = UI::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("TKSettingsViewController");
    m_driver->window().rootViewController()->presentViewController(UI::NavigationController::create(settings), true);
    settle();
    std::weak_ptr<UI::ViewController> settingsScreen = settings;
    settings.reset();
    ASSERT_TRUE(driver().tap("Logout"));
    settle();
    EXPECT_TRUE(settingsScreen.expired());
    EXPECT_FALSE(Cloud::User::currentUser());
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Student").empty());
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Moment").empty());
    EXPECT_EQ(NS::UserDefaults::standardUserDefaults().objectForKey("is_logged_in"), nlohmann::json(false));

    // The next start shows the login screen, and nothing of the class is readable without logging in.
    quit();
    launch();
    EXPECT_TRUE(NS::as<TKLoginViewController>(m_driver->window().rootViewController()));
    EXPECT_FALSE(User::currentUser());
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Student").empty());
    EXPECT_EQ(Cloud::testing::backendRecords("Student").size(), 2u) << "the backend keeps the class";
}

} // namespace
