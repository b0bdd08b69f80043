/*
 * Drives the sign-up screen, reached through the login screen's sign-up button after a launch with
 * no account. fill() writes all five fields directly through their outlets, and accounts() reads
 * the user records from the backend store. Together they let each test check both the alert shown
 * and what was actually stored. The cases cover creating an account, the form checks made before
 * any request, refused requests, repeated presses while a request is pending, and moving through
 * the form with Return.
 */
#include "AccountFixture.h"

#include "account/TKCreateAccountViewController.h"
#include "account/TKLoginViewController.h"

#include <Cloud/User.h>
#include <NS/RunLoop.h>

#include <vector>

namespace {

class SignUpTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        launch();
        ASSERT_TRUE(driver().tap("signUpButton"));
        ASSERT_TRUE(screen());
    }
    std::shared_ptr<TKCreateAccountViewController> screen() const
    {
        return NS::as<TKCreateAccountViewController>(topController());
    }
    struct Form {
        std::string firstName, lastName, email, password, confirmation;
    };
    void fill(const Form& form)
    {
        // Pairs each outlet name with a pointer into form, so one loop sets all five fields. The
        // pointers are used only during this call.
        const std::pair<const char*, const std::string*> fields[] = { { "firstNameField", &form.firstName },
            { "lastNameField", &form.lastName }, { "emailField", &form.email }, { "passwordField", &form.password },
            { "confirmPasswordField", &form.confirmation } };
        for (auto& [outlet, text] : fields)
            field(outlet)->setText(*text);
    }
    // Reads the stored records directly from the backend rather than through the app.
    static std::vector<nlohmann::json> accounts()
    {
        return Cloud::testing::backendRecords(Cloud::User::cloudClassName());
    }
};

// The account is made with the texts as typed (names of blanks count as filled); the password is kept only as
// a hash; "Ok" on the success alert goes back to the login screen.
TEST_F(SignUpTest, CreatesTheAccountAsTyped)
{
    // The first name is two blanks and the address has a leading blank. The stored first name
    // checked below is still "  ", so the text is not trimmed.
    fill({ "  ", "Lee", " Ann@School.org", "correct horse battery", "correct horse battery" });
    ASSERT_TRUE(driver().tap("Sign Up"));
    settle();
    EXPECT_EQ(alertText(), "Account Successfully Created / Please Login With Your New Username and Password.");
    ASSERT_EQ(alert()->actions().size(), 1u);
    EXPECT_EQ(alert()->actions()[0]->title(), "Ok");
    // screen() is null here because the alert is now the top controller.
    EXPECT_FALSE(screen()) << "the sign-up screen stays underneath until Ok";
    EXPECT_FALSE(Cloud::User::currentUser()) << "the teacher logs in next";
    EXPECT_EQ(Cloud::testing::liveSessionCount(), 0u) << "the sign-up's session is not left behind";

    auto rows = accounts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["firstName"], "  ");
    EXPECT_EQ(rows[0]["data"]["lastName"], "Lee");
    EXPECT_EQ(rows[0]["data"]["students"], nlohmann::json::array());
    // Searches the raw bytes of every store: the plain password must not appear, while an argon2id
    // hash prefix must.
    auto stores = Cloud::testing::rawStoreBytes();
    EXPECT_EQ(stores.find("correct horse battery"), std::string::npos);
    EXPECT_NE(stores.find("$argon2id$"), std::string::npos);

    ASSERT_TRUE(driver().answerAlert("Ok"));
    settle();
    EXPECT_TRUE(NS::as<TKLoginViewController>(topController()));
    EXPECT_EQ(field("emailField")->text(), "") << "the login form is left as it was";
}

TEST_F(SignUpTest, FormChecksComeFirst)
{
    struct Case {
        const char* name;
        Form form;
        const char* expected;
    };
    // An empty confirmation with a filled password gets the mismatch message, while an empty
    // password with an empty confirmation counts as incomplete. The comparison is case-sensitive:
    // "Secret" does not match "secret".
    const Case cases[] = {
        { "all empty", {}, "Incomplete Sign-Up / Make sure to fill in all fields." },
        { "no last name", { "Ann", "", "ann@school.org", "pw", "pw" },
            "Incomplete Sign-Up / Make sure to fill in all fields." },
        { "no password", { "Ann", "Lee", "ann@school.org", "", "" },
            "Incomplete Sign-Up / Make sure to fill in all fields." },
        { "no confirmation", { "Ann", "Lee", "ann@school.org", "pw", "" },
            "Passwords Do Not Match / Please re-confirm your password." },
        { "case differs", { "Ann", "Lee", "ann@school.org", "Secret", "secret" },
            "Passwords Do Not Match / Please re-confirm your password." },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.form);
        ASSERT_TRUE(driver().tap("Sign Up"));
        settle();
        EXPECT_EQ(alertText(), c.expected);
        ASSERT_TRUE(driver().answerAlert("Okay"));
        // The activity indicator stays hidden because no request was sent; the empty account list
        // afterwards confirms that.
        EXPECT_TRUE(screen()->activityIndicator->isHidden());
    }
    EXPECT_TRUE(accounts().empty());
}

// A refused sign-up is told without saying why (a taken address reads like any other failure, an address that
// is no mailbox too); the texts stay.
TEST_F(SignUpTest, FailureIsToldAndTheTextsStay)
{
    createAccount("ann@school.org", "first password 1");
    struct Case {
        const char* what;
        std::string email;
        bool networkFault;
    };
    // The taken address is typed in a different case with a trailing blank. networkFault makes the
    // next sign-up request fail in the backend, and all three cases expect the same message.
    const Case cases[] = {
        { "address taken", "ANN@school.org ", false },
        { "not a mailbox", "bo(lee)@school.org", false },
        { "backend failure", "bo@school.org", true },
    };
    for (auto& [what, email, networkFault] : cases) {
        SCOPED_TRACE(what);
        if (networkFault)
            Cloud::testing::failNext(Cloud::testing::Operation::SignUp);
        fill({ "Bo", "Lee", email, "other password 2", "other password 2" });
        ASSERT_TRUE(driver().tap("Sign Up"));
        settle();
        EXPECT_EQ(alertText(), "Sign-Up Failed / Please check your details and try again.");
        ASSERT_TRUE(driver().answerAlert("Okay"));
        EXPECT_TRUE(screen()->activityIndicator->isHidden());
        EXPECT_FALSE(screen()->activityIndicator->isAnimating());
        // After a failure the fields keep exactly what was typed, including any blanks.
        EXPECT_EQ(field("emailField")->text(), email);
        EXPECT_EQ(field("confirmPasswordField")->text(), "other password 2");
    }
    // Only the account created before the loop exists.
    EXPECT_EQ(accounts().size(), 1u);
}

TEST_F(SignUpTest, PressesWhileSigningUpAreIgnored)
{
    fill({ "Ann", "Lee", "ann@school.org", "correct horse battery", "correct horse battery" });
    // Completions are held so the first request stays pending while the indicator animates. A held
    // count of 1 after the second tap shows that the second press sent nothing.
    Cloud::testing::holdCompletions(true);
    ASSERT_TRUE(driver().tap("Sign Up"));
    NS::waitForBackgroundIdle();
    EXPECT_FALSE(screen()->activityIndicator->isHidden());
    EXPECT_TRUE(screen()->activityIndicator->isAnimating());
    ASSERT_TRUE(driver().tap("Sign Up"));
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::heldCompletionCount(), 1u);
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    settle();
    EXPECT_EQ(alertText(), "Account Successfully Created / Please Login With Your New Username and Password.");
    EXPECT_EQ(accounts().size(), 1u);
}

// Return walks the form in order and closes the keyboard after the last field without signing up; Back
// returns to the login screen.
TEST_F(SignUpTest, ReturnWalksTheFormAndBackReturns)
{
    // Each newline moves to the next field in order. The last one, after the confirmation field,
    // resigns the keyboard without signing up, as the missing alert and empty account list show.
    typeInto("firstNameField", "Ann\nLee\nann@school.org\npw\npw\n");
    EXPECT_EQ(field("lastNameField")->text(), "Lee");
    EXPECT_EQ(field("confirmPasswordField")->text(), "pw");
    EXPECT_FALSE(UI::Responder::currentFirstResponder());
    EXPECT_FALSE(alert());
    EXPECT_TRUE(accounts().empty());
    ASSERT_TRUE(driver().tap("Back"));
    settle();
    EXPECT_TRUE(NS::as<TKLoginViewController>(topController()));
}

} // namespace
