// The teacher's whole road through the real screens: sign up and log in, add two children on the archive's
// profile form, take a photo moment tagged with one child and two categories, open it from the archive and
// e-mail it to the child's parent through a mail server on this machine, open the settings and log out; then
// the program starts again. The stores, the outbox and sent folders and Documents are checked on the way.
#include "AccountFixture.h"

#include "../platform/mail/MailTestSupport.h"
#include "account/TKLoginViewController.h"
#include "account/TKSettingsViewController.h"
#include "app/PasswordReset.h"
#include "model/Moment.h"
#include "model/Student.h"
#include "model/User.h"
#include "students/TKArchiveViewController.h"
#include "students/TKStudentProfileViewController.h"

#include <Cloud/User.h>
#include <MF/MailComposeViewController.h>
#include <NS/Data.h>
#include <NS/RunLoop.h>
#include <NS/UserDefaults.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

namespace {

class AccountRoad : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        NS::RunLoop::main().setClock(m_clock);
    }
    // Moves the main loop's clock (the camera preview runs on it).
    void advance(double seconds)
    {
        m_clock->advance(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        settle();
    }
    std::shared_ptr<NS::ManualClock> m_clock = std::make_shared<NS::ManualClock>();
};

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
    ASSERT_TRUE(User::currentUser());
    ASSERT_FALSE(NS::as<TKLoginViewController>(topController()));

    // Two children added on the archive's profile form: one with Add-another, the next with Done.
    ASSERT_TRUE(driver().tap("archive"));
    settle();
    ASSERT_TRUE(driver().tap("Add"));
    settle();
    auto form = NS::as<TKStudentProfileViewController>(topController());
    ASSERT_TRUE(form);
    typeInto("textField#0", "Mia\nLee\n555 0100\nparent@example.org\n");
    ASSERT_TRUE(driver().tap("addAnotherDelete"));
    settle();
    typeInto("textField#0", "Noah\nPark\n555 0200\nnoah.parent@example.org\n");
    ASSERT_TRUE(driver().tap("doneSave"));
    settle();
    ASSERT_EQ(alertText(), "Student Added / Student Noah Park successfully added!");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    settle();
    auto archive = NS::as<UI::NavigationController>(topController());
    ASSERT_TRUE(archive);
    auto archiveScreen = NS::as<TKArchiveViewController>(archive->topViewController());
    ASSERT_TRUE(archiveScreen);
    EXPECT_EQ(archiveScreen->students.size(), 2u);
    ASSERT_TRUE(driver().tap("Camera"));
    settle();

    // A photo moment with a typed note, tagged with Mia and two categories, on the capture screens.
    advance(0.1);
    ASSERT_TRUE(driver().tap("capture"));
    settle();
    ASSERT_TRUE(driver().tap("text"));
    ASSERT_TRUE(driver().type("Painted a tree\n"));
    ASSERT_TRUE(driver().tap("tag"));
    settle();
    ASSERT_TRUE(driver().tap("Mia"));
    ASSERT_TRUE(driver().tap("tagCategory"));
    settle();
    ASSERT_TRUE(driver().tap("Arts"));
    ASSERT_TRUE(driver().tap("Motor Skills"));
    ASSERT_TRUE(driver().tap("done"));
    settle();
    ASSERT_EQ(alertText(), "Moment Saved / We successfully saved your moment!");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    settle();

    // Archive -> Mia -> the moment -> e-mail to her parent, delivered to a server on this machine.
    mail_testing::LocalSMTPServer server;
    m_home.writeConfig("smtp_url = " + server.url() + "\nmail_from = teacher@school.example\n");
    ASSERT_TRUE(driver().tap("archive"));
    settle();
    ASSERT_TRUE(driver().tap("Mia"));
    settle();
    ASSERT_TRUE(driver().tap("Painted a tree"));
    settle();
    ASSERT_TRUE(driver().tap("sendMoment"));
    ASSERT_TRUE(NS::RunLoop::main().runUntil(
        [&] { return NS::as<MF::MailComposeViewController>(topController()) != nullptr; }));
    settle();
    auto composer = NS::as<MF::MailComposeViewController>(topController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->toText(), "parent@example.org");
    ASSERT_TRUE(driver().tap("send"));
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return !NS::as<MF::MailComposeViewController>(topController()); }));
    server.finish();
    settle();
    EXPECT_EQ(server.recipients, std::vector<std::string> { "parent@example.org" });
    auto mail = mail_testing::parseMail(server.message);
    ASSERT_TRUE(mail);
    ASSERT_EQ(mail->parts.size(), 2u) << "the note and the photo";
    EXPECT_EQ(std::string(mail->parts[0].body.begin(), mail->parts[0].body.end()), "Painted a tree");
    EXPECT_EQ(mail->parts[1].header("content-type"), "image/png; name=\"moment.png\"");
    EXPECT_TRUE(CG::Image::imageWithData(NS::Data(mail->parts[1].body)));
    auto filesIn = [&](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (auto& entry : std::filesystem::directory_iterator(m_home.path() + "/" + folder, error))
            names.push_back(entry.path().string());
        return names;
    };
    EXPECT_TRUE(filesIn("outbox").empty());
    auto sent = filesIn("sent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(NS::Data::dataWithContentsOfFile(sent[0])->stringView(), server.message);
    archive = NS::as<UI::NavigationController>(topController());
    ASSERT_TRUE(archive);
    archive->popToRootViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(driver().tap("Camera"));
    settle();

    auto user = User::currentUser();
    ASSERT_TRUE(user);
    Cloud::testing::drainEventualSaves();
    auto moments = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0]["data"]["categoriesTagged"], nlohmann::json::array({ "Arts", "Motor Skills" }));
    EXPECT_EQ(moments[0]["data"]["notes"], "Painted a tree");
    auto students = Cloud::testing::backendRecords("Student");
    ASSERT_EQ(students.size(), 2u);
    std::vector<std::string> studentIds;
    for (auto& row : students) {
        bool isMia = row["data"]["firstName"] == "Mia";
        studentIds.push_back(row["id"].get<std::string>());
        EXPECT_EQ(row["data"]["parentEmail"], isMia ? "parent@example.org" : "noah.parent@example.org");
        EXPECT_EQ(row["data"].value("moments", nlohmann::json::array()),
            isMia ? nlohmann::json::array({ moments[0]["id"] }) : nlohmann::json::array());
    }
    EXPECT_EQ(Cloud::testing::pinnedRecords("Student").size(), 2u);
    auto listed = user->idListForKey("students").value_or(std::vector<std::string> {});
    std::sort(listed.begin(), listed.end());
    std::sort(studentIds.begin(), studentIds.end());
    EXPECT_EQ(listed, studentIds);
    // No voice note was recorded on this road, so none is stored; Documents holds only owner-only files.
    EXPECT_FALSE(moments[0]["data"].contains("voiceData"));
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator(m_home.path() + "/Documents", error)) {
        EXPECT_EQ(
            entry.status().permissions() & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none)
            << entry.path();
    }

    // Settings, opened as the camera screen opens them, then logout.
    auto settings = UI::Storyboard::instantiateViewController("Main", "TKSettingsViewController").value();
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

// A teacher who forgot the password: the reset screen sends the mail with a code, `keepsake --reset-password`
// takes the address, the code and the new password from standard input, the old password is refused, the new
// one logs in, and the session from before has ended.
TEST_F(AccountRoad, AForgottenPasswordIsResetWithTheMailedCode)
{
    createAccount("Ann@School.org", "old password");
    launch();
    typeInto("emailField", "ann@school.org\nold password\n");
    settle();
    ASSERT_TRUE(User::currentUser());
    auto before = std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView());
    quit();

    // The reset mail is delivered through a mail server on this machine, written by the mail formatter from the
    // configured sender (a name and an address), to the address the account was signed up with.
    mail_testing::LocalSMTPServer server;
    launch("smtp_url = " + server.url() + "\nmail_from = Hill School <teacher@school.example>\n");
    ASSERT_TRUE(driver().tap("forgotPasswordButton"));
    typeInto("emailField", " ANN@school.org");
    ASSERT_TRUE(driver().tap("Send Reset Link"));
    settle();
    ASSERT_EQ(alertText(), "Success / Success! Check your email!");
    ASSERT_TRUE(driver().answerAlert("Ok"));
    settle();
    NS::waitForBackgroundIdle();
    server.finish();
    settle();
    EXPECT_EQ(server.mailFrom, "teacher@school.example");
    EXPECT_EQ(server.recipients, std::vector<std::string> { "Ann@School.org" });
    EXPECT_TRUE(Cloud::testing::outboxMails().empty()) << "the delivered mail left the outbox";
    auto mail = mail_testing::parseMail(server.message);
    ASSERT_TRUE(mail && mail->parts.size() == 1u) << server.message;
    EXPECT_EQ(mail->top.header("from"), "Hill School <teacher@school.example>");
    EXPECT_EQ(mail->top.header("to"), "Ann@School.org");
    auto body = std::string(mail->parts[0].body.begin(), mail->parts[0].body.end());
    EXPECT_NE(body.find("keepsake --reset-password"), std::string::npos) << "the mail says how to use the code";
    EXPECT_NE(body.find("first close Keepsake"), std::string::npos) << "and that Keepsake must be closed first";
    std::smatch code;
    ASSERT_TRUE(std::regex_search(body, code, std::regex("\r\n    ([A-Z2-9]{5}-[A-Z2-9]{5})\r\n"))) << body;
    quit();

    std::istringstream typed("ann@school.org\n" + code[1].str() + "\nnew password\nnew password\n");
    auto* keyboard = std::cin.rdbuf(typed.rdbuf());
    std::ostringstream out, err;
    int status = runPasswordReset(readLineFromStandardInput, out, err);
    std::cin.rdbuf(keyboard);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(out.str(), "keepsake: the password was reset; log in with the new one\n");

    launch();
    EXPECT_FALSE(Cloud::testing::isSessionLive(before)) << "the session from before has ended";
    typeInto("emailField", "ann@school.org\nold password\n");
    settle();
    ASSERT_EQ(alertText(), "Incorrect E-Mail or Password / Please try again.");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    settle();
    field("passwordField")->setText("new password");
    ASSERT_TRUE(driver().tap("Log In"));
    settle();
    EXPECT_TRUE(User::currentUser());
    EXPECT_FALSE(NS::as<TKLoginViewController>(topController()));
}

} // namespace
