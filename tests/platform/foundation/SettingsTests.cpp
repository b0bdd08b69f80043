/*
 * Checks how NS::Settings reads `keepsake.conf` in a temporary home: the rules for 40-character
 * tokens, errors that name the key but never its value, the environment winning over the file, a
 * leading byte-order mark, and a folder in the file's place. The shared settings keep what they
 * read, so each rewrite of the file is followed by reload() before the next lookup.
 */
#include "support/TempHome.h"

#include <NS/Settings.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using keepsake::testing::TempHome;

TEST(Settings, MalformedTokensAreRejectedByNameWithoutTheirValue)
{
    TempHome home;
    // A token must be exactly 40 characters. The cases show that letters of either case and digits
    // pass, while a hyphen, a length of 39 or 41, and the empty string fail.
    const std::string good(40, 'a');
    struct Case {
        std::string value;
        bool ok;
    };
    const Case cases[] = {
        { good, true },
        { std::string(39, 'a'), false },
        { std::string(41, 'a'), false },
        { std::string(39, 'a') + "-", false },
        { std::string(38, 'a') + "\xc3\xa9", false }, // 40 bytes, not 40 letters
        { "", false },
        { "Ab3" + std::string(37, '9'), true },
    };
    for (const auto& c : cases) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the reload.
        std::ofstream(home.path() + "/keepsake.conf", std::ios::trunc) << "app_id = " << c.value << "\n";
        NS::Settings::reload();
        auto token = NS::Settings::shared().token40("app_id");
        if (c.ok) {
            EXPECT_EQ(token.valueOr(""), c.value);
            EXPECT_FALSE(token.error());
            continue;
        }
        // This stops the test at the first wrong acceptance, because the checks below read through
        // error().
        ASSERT_FALSE(token) << "accepted " << c.value;
        ASSERT_TRUE(token.error());
        EXPECT_EQ(token.error()->domain, NS::SettingsErrorDomain);
        EXPECT_EQ(token.error()->code, static_cast<long>(NS::SettingsErrorCode::Malformed));
        const auto& message = token.error()->localizedDescription;
        EXPECT_NE(message.find("app_id"), std::string::npos);
        // The empty case is skipped because find("") returns 0, so it could never pass.
        if (!c.value.empty()) {
            EXPECT_EQ(message.find(c.value), std::string::npos) << "the value leaked into: " << message;
        }
    }
    // The file written last holds only app_id, so this key is missing; the message names the
    // environment variable that can supply it.
    auto missing = NS::Settings::shared().token40("client_key");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->code, static_cast<long>(NS::SettingsErrorCode::Missing));
    EXPECT_NE(missing.error()->localizedDescription.find("KEEPSAKE_CLIENT_KEY"), std::string::npos);
}

TEST(Settings, EnvironmentOverridesTheFile)
{
    TempHome home;
    home.writeConfig();
    // There is no reload between setenv and unsetenv, yet the two reads differ, so the environment
    // is consulted on every lookup.
    setenv("KEEPSAKE_CLIENT_KEY", std::string(40, 'Z').c_str(), 1);
    EXPECT_EQ(NS::Settings::shared().token40("client_key").valueOr(""), std::string(40, 'Z'));
    unsetenv("KEEPSAKE_CLIENT_KEY");
    // Once the variable is gone, the value comes from the file writeConfig wrote, which is forty
    // 'k' characters.
    EXPECT_EQ(NS::Settings::shared().token40("client_key").valueOr(""), std::string(40, 'k'));
}

// A byte-order mark before the first key is read past; a settings file that is a folder is reported as such,
// not as a missing setting.
TEST(Settings, ByteOrderMarkIsAcceptedAndAFolderIsNotAFile)
{
    TempHome home;
    const std::string id(40, 'b');
    std::ofstream(home.path() + "/keepsake.conf", std::ios::trunc) << "\xEF\xBB\xBF"
                                                                   << "app_id = " << id << "\n";
    NS::Settings::reload();
    EXPECT_EQ(NS::Settings::shared().token40("app_id").valueOr(""), id);

    std::filesystem::remove(home.path() + "/keepsake.conf");
    // A directory now stands under the file's name; the error must say so rather than report the
    // key as missing.
    std::filesystem::create_directory(home.path() + "/keepsake.conf");
    NS::Settings::reload();
    auto token = NS::Settings::shared().token40("app_id");
    ASSERT_FALSE(token) << "a folder gave a value";
    EXPECT_EQ(token.error()->code, static_cast<long>(NS::SettingsErrorCode::Unreadable));
    EXPECT_NE(token.error()->localizedDescription.find("keepsake.conf is a folder"), std::string::npos)
        << token.error()->localizedDescription;
}

} // namespace
