#include "AccountFixture.h"

#include "../platform/mail/MailTestSupport.h"

#include "account/TKForgotPasswordViewController.h"
#include "account/TKLoginViewController.h"

#include <MF/Outbox.h>
#include <NS/Data.h>
#include <NS/RunLoop.h>

#include <filesystem>

namespace {

class ResetTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        createAccount("Ann@School.org ", "correct horse battery");
        launch();
        open();
    }
    void open()
    {
        ASSERT_TRUE(driver().tap("forgotPasswordButton"));
        ASSERT_TRUE(screen());
    }
    std::shared_ptr<TKForgotPasswordViewController> screen() const
    {
        return NS::as<TKForgotPasswordViewController>(topController());
    }
};

TEST_F(ResetTest, EmptyOrBlankAddressIsRefusedAndTheScreenStays)
{
    for (const char* typed : { "", "   ", "\t " }) {
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        screen()->emailField->setText(typed);
        ASSERT_TRUE(driver().tap("Send Reset Link"));
        settle();
        EXPECT_EQ(alertText(), "Uh oh! / Make sure to enter an e-mail.");
        EXPECT_TRUE(alert()->wasPresentedAnimated());
        ASSERT_TRUE(driver().answerAlert("Okay"));
        EXPECT_TRUE(screen());
    }
    EXPECT_TRUE(Cloud::testing::outboxMails().empty());
}

// A known address (any case, blanks around it) gets a mail; an unknown one gets the same answer and no mail, and
// so does an account whose signed-up address no mail can reach (one an earlier version took: a list, which the
// formatter cannot address); a malformed one is told. Every answer's "Ok" goes back to the login screen.
TEST_F(ResetTest, AnswersAndMails)
{
    createAccount("bo@school.org", "correct horse battery");
    Cloud::testing::executeInBackendStore("UPDATE objects SET data = json_set(data, '$.email', 'bo@school.org, "
                                          "cy@school.org') WHERE json_extract(data, '$.email') = 'bo@school.org'");
    struct Case {
        const char* typed;
        const char* expected;
        size_t mails;
    };
    const Case cases[] = {
        { "  ANN@school.ORG\t", "Success / Success! Check your email!", 1 },
        { "nobody@school.org", "Success / Success! Check your email!", 1 },
        { "BO@school.org", "Success / Success! Check your email!", 1 },
        { "not an address", "Error sending password reset request. / Please verify your e-mail is correct.", 1 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto("emailField", c.typed);
        ASSERT_TRUE(driver().tap("Send Reset Link"));
        settle();
        EXPECT_EQ(alertText(), c.expected);
        EXPECT_FALSE(alert()->wasPresentedAnimated());
        EXPECT_EQ(Cloud::testing::outboxMails().size(), c.mails);
        ASSERT_TRUE(driver().answerAlert("Ok"));
        settle();
        EXPECT_TRUE(NS::as<TKLoginViewController>(topController()));
        open();
    }
    // To the address as signed up (not as typed now), from the sender of every mail.
    auto mail = mail_testing::parseMail(mail_testing::readFile(Cloud::testing::outboxMails().at(0)));
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->top.header("to"), "Ann@School.org");
    EXPECT_EQ(mail->top.header("from"), "keepsake@localhost");
}

// A reset mail goes to the address as it was signed up, whichever script it is in and however it is typed for
// the reset, and names it as its only recipient.
TEST_F(ResetTest, MailsGoToTheAddressAsSignedUp)
{
    struct Case {
        const char* signedUp;
        const char* typed;
    };
    const Case cases[] = {
        { "Jos\xC3\xA9@example.org", "jos\xC3\x89@EXAMPLE.org" },
        { "\xC3\x89l\xC3\xA8ve@\xC3\xA9"
          "cole.fr",
            "\xC3\xA9l\xC3\xA8ve@\xC3\xA9"
            "cole.fr" },
        { "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\xA3@example.org" },
        { "Stra\xC3\x9F"
          "e@example.org",
            "stra\xC3\x9F"
            "e@example.org" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.signedUp);
        createAccount(c.signedUp, "correct horse battery");
        typeInto("emailField", c.typed);
        ASSERT_TRUE(driver().tap("Send Reset Link"));
        settle();
        EXPECT_EQ(alertText(), "Success / Success! Check your email!");
        auto mails = Cloud::testing::outboxMails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(MF::messageRecipients(mail_testing::readFile(mails[0])), std::vector<std::string> { c.signedUp });
        std::filesystem::remove(mails[0]);
        ASSERT_TRUE(driver().answerAlert("Ok"));
        settle();
        open();
    }
}

// The request itself carries the address lower-cased and trimmed, in Unicode terms (not what the backend makes
// of it).
TEST_F(ResetTest, SendsTheAddressLowerCasedAndTrimmed)
{
    struct Case {
        const char* typed;
        const char* sent;
    };
    const Case cases[] = {
        { "  ANN@school.ORG\t", "ann@school.org" },
        { "\xC3\x84NN@School.org\xC2\xA0", "\xC3\xA4nn@school.org" },
        { "\xE2\x80\x8B"
          "Ann@School.org",
            "ann@school.org" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto("emailField", c.typed);
        ASSERT_TRUE(driver().tap("Send Reset Link"));
        settle();
        auto sent = Cloud::testing::lastRequestBody(Cloud::testing::Operation::Reset);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->value("email", ""), c.sent);
        ASSERT_TRUE(driver().answerAlert("Ok"));
        settle();
        open();
    }
}

TEST_F(ResetTest, ReturnNeverSendsAndBackCloses)
{
    typeInto("emailField", "ann@school.org\n");
    settle();
    EXPECT_FALSE(UI::Responder::currentFirstResponder());
    EXPECT_FALSE(alert());
    EXPECT_TRUE(Cloud::testing::outboxMails().empty());

    Cloud::testing::holdCompletions(true);
    ASSERT_TRUE(driver().tap("Send Reset Link"));
    NS::waitForBackgroundIdle();
    ASSERT_TRUE(driver().tap("Send Reset Link"));
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::heldCompletionCount(), 1u) << "one request at a time";
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    settle();
    EXPECT_EQ(Cloud::testing::outboxMails().size(), 1u);
    ASSERT_TRUE(driver().answerAlert("Ok"));
    open();
    ASSERT_TRUE(driver().tap("Back"));
    settle();
    EXPECT_TRUE(NS::as<TKLoginViewController>(topController()));
}

} // namespace
