#include "CloudTestSupport.h"

#include <NS/Log.h>

#include <filesystem>
#include <sys/stat.h>

using namespace cloudtest;

namespace {

class UserTest : public CloudTest {
protected:
    NS::OptionalError signUpError(const std::string& name, const std::string& email, const std::string& password)
    {
        auto user = TestUser::create();
        user->setUsername(name);
        user->setEmail(email);
        user->setPassword(password);
        std::optional<NS::OptionalError> result;
        user->signUpInBackground([&](bool ok, const NS::OptionalError& error) {
            EXPECT_EQ(ok, !error);
            result = error;
        });
        settle([&] { return result.has_value(); });
        return result.value_or(NS::OptionalError {});
    }

    NS::OptionalError resetError(const std::string& email)
    {
        std::optional<NS::OptionalError> result;
        Cloud::User::requestPasswordResetForEmailInBackground(
            email, [&](bool, const NS::OptionalError& error) { result = error; });
        settle([&] { return result.has_value(); });
        return result.value_or(NS::OptionalError {});
    }
};

TEST_F(UserTest, SignUpMakesTheCurrentUserWithItsKeys)
{
    auto user = signUp("Teacher@Example.org");
    EXPECT_EQ(Cloud::User::currentUser(), user);
    EXPECT_TRUE(user->objectId() && user->createdAt());
    EXPECT_EQ(user->username(), "Teacher@Example.org") << "stored as given";
    EXPECT_EQ(user->objectForKey("students")->stringList(), std::vector<std::string> {});
    auto rows = Cloud::testing::backendRecords(Cloud::User::cloudClassName());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["students"], nlohmann::json::array());
    EXPECT_FALSE(rows[0]["data"].contains("password"));
}

// User names and e-mails are compared trimmed and lower-cased, so sign-up, log-in and reset agree.
TEST_F(UserTest, SignUpRefusesTakenOrMissingNames)
{
    signUp("ada@example.org");
    Cloud::User::logOut();
    struct Case {
        const char* name;
        std::string username, email, password;
        Cloud::ErrorCode expected;
    };
    std::vector<Case> cases {
        { "same name in capitals", " ADA@example.org ", "other@example.org", Password,
            Cloud::ErrorCode::UsernameTaken },
        { "e-mail taken", "someone", "Ada@Example.org", Password, Cloud::ErrorCode::EmailTaken },
        { "no name", "  ", "x@example.org", Password, Cloud::ErrorCode::UsernameMissing },
        { "no password", "new@example.org", "new@example.org", "", Cloud::ErrorCode::PasswordMissing },
        { "header injection", "evil@example.org", "evil@example.org\r\nBcc: all@example.org", Password,
            Cloud::ErrorCode::EmailInvalid },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Cloud::isError(signUpError(c.username, c.email, c.password), c.expected));
        EXPECT_FALSE(Cloud::User::currentUser());
    }
}

TEST_F(UserTest, LogInGivesOneErrorForAnyMismatchAndANewInstance)
{
    auto signedUp = signUp("bo@example.org");
    signedUp->hasFetchedStudents = true;
    Cloud::User::logOut();
    EXPECT_FALSE(Cloud::User::currentUser());

    auto [unknown, unknownError] = logIn("nobody@example.org", Password);
    auto [wrong, wrongError] = logIn("bo@example.org", "wrong password");
    EXPECT_FALSE(unknown || wrong);
    ASSERT_TRUE(unknownError && wrongError);
    EXPECT_EQ(unknownError->code, wrongError->code);
    EXPECT_EQ(unknownError->localizedDescription, wrongError->localizedDescription);

    auto [user, error] = logIn("  BO@example.org", Password);
    ASSERT_FALSE(error);
    auto typed = std::dynamic_pointer_cast<TestUser>(user);
    ASSERT_TRUE(typed) << "the registered user class";
    EXPECT_NE(typed, signedUp);
    EXPECT_FALSE(typed->hasFetchedStudents);
    EXPECT_EQ(typed->objectId(), signedUp->objectId());
    EXPECT_EQ(Cloud::User::currentUser(), user);
    EXPECT_EQ(Cloud::User::currentUser(), user) << "the same instance for the whole run";
}

// The current user comes back at the next launch from the device alone; log-out ends the session everywhere.
TEST_F(UserTest, SessionSurvivesRelaunchAndLogOutEndsIt)
{
    auto user = signUp("cy@example.org");
    user->setObject(std::vector<std::string> { "s1" }, "students");
    ASSERT_TRUE(user->save().succeeded);
    auto sessionPath = Cloud::testing::sessionFilePath();
    struct stat info { };
    ASSERT_EQ(::stat(sessionPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto token = std::string(NS::Data::dataWithContentsOfFile(sessionPath)->stringView());

    Cloud::testing::reopenStores();
    Cloud::testing::setReachable(false); // restoring needs no network
    auto restored = Cloud::User::currentUser();
    ASSERT_TRUE(std::dynamic_pointer_cast<TestUser>(restored));
    EXPECT_NE(restored, user);
    EXPECT_EQ(restored->objectForKey("students")->stringList(), std::vector<std::string> { "s1" });
    Cloud::testing::setReachable(true);

    auto moment = TestMoment::create();
    ASSERT_TRUE(moment->save().succeeded) << "the restored session works";
    Cloud::User::logOut();
    EXPECT_FALSE(Cloud::User::currentUser());
    EXPECT_FALSE(std::filesystem::exists(sessionPath));
    Cloud::testing::reopenStores();
    EXPECT_FALSE(Cloud::User::currentUser());
    EXPECT_EQ(Cloud::testing::rawStoreBytes().find(token), std::string::npos);
}

TEST_F(UserTest, OnlyTheCurrentUserRecordCanBeSaved)
{
    auto first = signUp("dee@example.org");
    Cloud::User::logOut();
    signUp("eve@example.org");
    first->setObject("Mallory", "firstName");
    EXPECT_TRUE(Cloud::isError(first->save().error, Cloud::ErrorCode::AccessDenied));
}

// Neither the password nor the session token reaches a store or the log in the clear.
TEST_F(UserTest, SecretsStayOutOfStoresAndLog)
{
    NS::LogCapture capture;
    const std::string password = "unique-Secret-Pass-8317";
    signUp("fay@example.org", password);
    auto token = std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView());
    EXPECT_EQ(token.size(), 64u) << "256 random bits";
    Cloud::User::logOut();
    logIn("fay@example.org", "not-" + password);
    logIn("fay@example.org", password);
    auto newToken = std::string(NS::Data::dataWithContentsOfFile(Cloud::testing::sessionFilePath())->stringView());
    resetError("fay@example.org");
    NS::waitForBackgroundIdle();
    auto stores = Cloud::testing::rawStoreBytes();
    for (auto& secret : { password, token, newToken }) {
        EXPECT_EQ(stores.find(secret), std::string::npos);
        EXPECT_FALSE(capture.contains(secret));
    }
    EXPECT_NE(stores.find("$argon2id$"), std::string::npos) << "the password is kept as an Argon2id hash";
}

// A reset request writes one mail for a known address, none otherwise, and answers the same either way.
TEST_F(UserTest, ResetRequestWritesAMailOnlyForKnownAddresses)
{
    signUp("gus@example.org", "gus-password-123");
    Cloud::User::logOut();
    EXPECT_FALSE(resetError(" GUS@example.org "));
    EXPECT_FALSE(resetError("unknown@example.org"));
    EXPECT_TRUE(Cloud::isError(resetError("not an address"), Cloud::ErrorCode::EmailInvalid));
    Cloud::User::requestPasswordResetForEmailInBackground("gus@example.org");
    NS::waitForBackgroundIdle();
    auto mails = Cloud::testing::outboxMails();
    ASSERT_EQ(mails.size(), 2u);
    auto text = std::string(NS::Data::dataWithContentsOfFile(mails[0])->stringView());
    EXPECT_NE(text.find("To: <gus@example.org>"), std::string::npos);
    EXPECT_EQ(text.find("gus-password-123"), std::string::npos);
    EXPECT_EQ(text.find("Use this code"), std::string::npos) << "nothing accepts a code: the mail must not promise one";
    EXPECT_NE(text.find("cannot yet take a new password"), std::string::npos);
    struct stat info { };
    ASSERT_EQ(::stat(mails[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UserTest, ClientFailuresReachTheCompletion)
{
    Cloud::testing::failNext(Cloud::testing::Operation::SignUp);
    EXPECT_TRUE(signUpError("hal@example.org", "hal@example.org", Password));
    EXPECT_FALSE(signUpError("hal@example.org", "hal@example.org", Password)) << "only the next one fails";
    Cloud::User::logOut();
    Cloud::testing::failNext(Cloud::testing::Operation::LogIn);
    EXPECT_TRUE(logIn("hal@example.org", Password).second);
    Cloud::testing::failNext(Cloud::testing::Operation::Reset);
    EXPECT_TRUE(resetError("hal@example.org"));
}

} // namespace
