// The account screens as drawn, compared with committed reference pictures, and the keyboard settings of
// their fields. Run with KEEPSAKE_UPDATE_REFERENCES=1 to rewrite the references after a deliberate change.
#include "AccountFixture.h"
#include "support/Snapshot.h"

#include <CG/Image.h>
#include <Render/Renderer.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <cstdlib>

namespace {

// Fixture that adds one picture helper on top of AccountTest; launching, typing and tapping all
// come from the base fixture.
class ScreenTest : public AccountTest {
protected:
    // Settles first, so pending animations and layout finish before the window is drawn. The
    // reference path is KEEPSAKE_ACCOUNT_REFERENCES plus "/" plus the name plus ".png"; for
    // example, "login" becomes ".../login.png".
    void expectMatchesReference(const std::string& name)
    {
        settle();
        keepsake::testing::expectMatchesReference(
            driver().window(), std::string(KEEPSAKE_ACCOUNT_REFERENCES) + "/" + name + ".png");
    }
};

// All three screens are taken in one launch. The sign-up picture is taken with two fields filled,
// so its reference depends on the texts "Ann" and "secret". Back must return to the login screen
// before the forgot-password button can be tapped.
TEST_F(ScreenTest, LoginSignUpAndResetMatchTheirReferences)
{
    launch();
    expectMatchesReference("login");
    ASSERT_TRUE(driver().tap("signUpButton"));
    typeInto("firstNameField", "Ann");
    typeInto("passwordField", "secret");
    expectMatchesReference("signup");
    ASSERT_TRUE(driver().tap("Back"));
    ASSERT_TRUE(driver().tap("forgotPasswordButton"));
    expectMatchesReference("reset");
}

// Signs in first; the trailing newline on the password submits the login form. The settings screen
// is then presented without animation, in a fresh navigation controller over the window's root, as
// the picture expects.
TEST_F(ScreenTest, SettingsMatchesItsReference)
{
    createAccount("ann@school.org", "correct horse battery");
    launch();
    typeInto("emailField", "ann@school.org");
    typeInto("passwordField", "correct horse battery\n");
    settle();
    auto settings = UI::Storyboard::instantiateViewController("Main", "TKSettingsViewController").value();
    driver().window().rootViewController()->presentViewController(UI::NavigationController::create(settings), false);
    expectMatchesReference("settings");
}

// Addresses and passwords are taken exactly as typed (no correction, no capitals), and passwords are never
// shown.
TEST_F(ScreenTest, AddressAndPasswordFieldsTakeTextAsTyped)
{
    launch();
    struct Screen {
        const char* opener;
        std::vector<std::string> addresses, passwords;
    };
    // A null opener stands for the login screen, which is already showing after launch. The reset
    // screen has no password fields, so its list is empty.
    const Screen screens[] = {
        { nullptr, { "emailField" }, { "passwordField" } },
        { "signUpButton", { "emailField" }, { "passwordField", "confirmPasswordField" } },
        { "forgotPasswordButton", { "emailField" }, {} },
    };
    for (auto& s : screens) {
        SCOPED_TRACE(s.opener ? s.opener : "login");
        if (s.opener) {
            ASSERT_TRUE(driver().tap(s.opener));
        }
        for (auto& outlet : s.addresses) {
            auto f = field(outlet);
            ASSERT_TRUE(f) << outlet;
            EXPECT_EQ(f->keyboardType(), UI::KeyboardType::EmailAddress);
            EXPECT_FALSE(f->isSecureTextEntry());
        }
        for (auto& outlet : s.passwords) {
            auto f = field(outlet);
            ASSERT_TRUE(f) << outlet;
            EXPECT_TRUE(f->isSecureTextEntry());
            f->setText("hunter2");
            // Checks that the text on screen does not contain what was typed, which tests the
            // masking itself and not only the secure-entry flag.
            EXPECT_EQ(f->visibleText().find("hunter2"), std::string::npos);
        }
        for (auto& outlet : s.addresses) {
            auto f = field(outlet);
            EXPECT_EQ(f->autocorrectionType(), UI::TextAutocorrectionType::No) << outlet;
            EXPECT_EQ(f->autocapitalizationType(), UI::TextAutocapitalizationType::None) << outlet;
        }
        for (auto& outlet : s.passwords) {
            auto f = field(outlet);
            EXPECT_EQ(f->autocorrectionType(), UI::TextAutocorrectionType::No) << outlet;
            EXPECT_EQ(f->autocapitalizationType(), UI::TextAutocapitalizationType::None) << outlet;
        }
        // Back returns to the login screen so the next entry's opener can be tapped; settle lets
        // the pop finish first.
        if (s.opener) {
            ASSERT_TRUE(driver().tap("Back"));
        }
        settle();
    }
}

} // namespace
