#include "app/PasswordReset.h"
#include "support/TempHome.h"

#include <Cloud/Testing.h>
#include <NS/Settings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

using keepsake::testing::TempHome;

struct Answers {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, bool>> asked; // prompt, secret
    std::size_t next { 0 };

    ReadLine reader()
    {
        return [this](const std::string& prompt, bool secret) -> std::optional<std::string> {
            asked.emplace_back(prompt, secret);
            if (next >= lines.size())
                return std::nullopt;
            return lines[next++];
        };
    }
};

// Each way it can fail says so in one line on the error stream, exit status 1 (2 for broken settings), and
// never repeats the code or a password; only the two password questions are secret.
TEST(PasswordReset, SaysInOneLineWhyThePasswordWasNotReset)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string said;
        int status;
    };
    const Case cases[] = {
        { "input ended", { "ann@school.org", "ABCDE-FGHJK", "secret one" },
            "keepsake: the password was not reset: the input ended before the address, the code and the new "
            "password twice\n",
            1 },
        { "passwords differ", { "ann@school.org", "ABCDE-FGHJK", "secret one", "secret two" },
            "keepsake: the password was not reset: the two new passwords differ\n", 1 },
        { "empty password", { "ann@school.org", "ABCDE-FGHJK", "", "" },
            "keepsake: the password was not reset: the new password is empty\n", 1 },
        { "no such code", { "ann@school.org", "ABCDE-FGHJK", "secret one", "secret one" },
            "keepsake: the password was not reset: the address or the code is not right, or the code was used, "
            "spent or has expired\n",
            1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        home.writeConfig();
        Answers answers { c.lines };
        std::ostringstream out, err;
        EXPECT_EQ(runPasswordReset(answers.reader(), out, err), c.status);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), c.said);
        ASSERT_GE(answers.asked.size(), 3u);
        EXPECT_FALSE(answers.asked[0].second || answers.asked[1].second);
        EXPECT_TRUE(answers.asked[2].second);
        Cloud::testing::reopenStores();
    }

    TempHome home;
    std::ofstream(home.path() + "/keepsake.conf") << "app_id = short\nclient_key = " << std::string(40, 'k') << "\n";
    NS::Settings::reload();
    Answers answers { { "ann@school.org", "ABCDE-FGHJK", "secret one", "secret one" } };
    std::ostringstream out, err;
    EXPECT_EQ(runPasswordReset(answers.reader(), out, err), 2);
    EXPECT_NE(err.str().find("app_id"), std::string::npos) << err.str();
    EXPECT_TRUE(answers.asked.empty()) << "nothing is asked with broken settings";
}

} // namespace
