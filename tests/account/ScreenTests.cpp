// The account screens as drawn, compared with committed reference pictures, and the keyboard settings of
// their fields. Run with KEEPSAKE_UPDATE_REFERENCES=1 to rewrite the references after a deliberate change.
#include "AccountFixture.h"

#include <CG/Image.h>
#include <Render/Renderer.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <cstdlib>

namespace {

double differingShare(const CG::Image& a, const CG::Image& b, int tolerance)
{
    const auto& pa = a.pixels();
    const auto& pb = b.pixels();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pa.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(int(pa[i + c]) - int(pb[i + c])) > tolerance) {
                ++differing;
                break;
            }
        }
    }
    return double(differing) / double(pa.size() / 4);
}

class ScreenTest : public AccountTest {
protected:
    void expectMatchesReference(const std::string& name)
    {
        settle();
        const std::string reference = std::string(KEEPSAKE_ACCOUNT_REFERENCES) + "/" + name + ".png";
        auto& window = driver().window();
        auto image = Render::Renderer::snapshot(window, 2);
        ASSERT_TRUE(image);
        const char* update = std::getenv("KEEPSAKE_UPDATE_REFERENCES");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(Render::Renderer::writePNG(window, reference, 2));
            return;
        }
        auto expected = CG::Image::imageWithContentsOfFile(reference);
        ASSERT_TRUE(expected) << "missing reference " << reference;
        ASSERT_EQ(expected->pixelWidth(), image->pixelWidth());
        ASSERT_EQ(expected->pixelHeight(), image->pixelHeight());
        const double share = differingShare(*image, *expected, 16);
        if (share > 0.005) {
            auto actual = keepsake::testing::makeTempDir("snapshot") + "/" + name + ".png";
            Render::Renderer::writePNG(window, actual, 2);
            FAIL() << share * 100 << "% of the pixels differ from " << name << "; this run drew " << actual;
        }
    }
};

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

TEST_F(ScreenTest, SettingsMatchesItsReference)
{
    createAccount("ann@school.org", "correct horse battery");
    launch();
    typeInto("emailField", "ann@school.org");
    typeInto("passwordField", "correct horse battery\n");
    settle();
    auto settings = UI::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("TKSettingsViewController");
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
    const Screen screens[] = {
        { nullptr, { "emailField" }, { "passwordField" } },
        { "signUpButton", { "emailField" }, { "passwordField", "confirmPasswordField" } },
        { "forgotPasswordButton", { "emailField" }, {} },
    };
    for (auto& s : screens) {
        SCOPED_TRACE(s.opener ? s.opener : "login");
        if (s.opener)
            ASSERT_TRUE(driver().tap(s.opener));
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
        if (s.opener)
            ASSERT_TRUE(driver().tap("Back"));
        settle();
    }
}

} // namespace
