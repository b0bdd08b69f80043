#include "support/TempHome.h"

#include <NS/Data.h>
#include <NS/JsonNesting.h>
#include <NS/Log.h>
#include <NS/UserDefaults.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using keepsake::testing::TempHome;

TEST(UserDefaults, AbsentBoolReadsFalseAndValuesSurviveAReopen)
{
    TempHome home;
    auto& defaults = NS::UserDefaults::standardUserDefaults();
    EXPECT_FALSE(defaults.boolForKey("is_logged_in"));
    defaults.setBool(true, "is_logged_in");
    defaults.setObject("text", "name");
    defaults.setObject(1, "one");

    NS::UserDefaults::reloadStandardUserDefaults();
    auto& reopened = NS::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(reopened.boolForKey("is_logged_in"));
    EXPECT_EQ(reopened.stringForKey("name"), "text");
    EXPECT_FALSE(reopened.boolForKey("one")) << "an integer is not a Bool";

    reopened.setBool(false, "is_logged_in");
    NS::UserDefaults::reloadStandardUserDefaults();
    EXPECT_FALSE(NS::UserDefaults::standardUserDefaults().boolForKey("is_logged_in"));

    struct stat info { };
    ASSERT_EQ(::stat((home.path() + "/defaults.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(UserDefaults, AWriteInterruptedBeforeRenameLeavesTheOldFile)
{
    TempHome home;
    NS::UserDefaults::standardUserDefaults().setBool(true, "is_logged_in");
    // A crash between writing the temporary file and renaming it leaves a stray temporary file behind.
    std::ofstream(home.path() + "/defaults.json.tmp-1-2") << "{\"is_logged_in\": fal";

    NS::UserDefaults::reloadStandardUserDefaults();
    EXPECT_TRUE(NS::UserDefaults::standardUserDefaults().boolForKey("is_logged_in"));
}

TEST(UserDefaults, ACorruptFileReadsAsEmptyAndIsReported)
{
    TempHome home;
    for (const char* content : { "{\"is_logged_in\": tr", "[true]", "\xff\xfe garbage" }) {
        std::ofstream(home.path() + "/defaults.json", std::ios::trunc) << content;
        NS::LogCapture log;
        NS::UserDefaults::reloadStandardUserDefaults();
        EXPECT_FALSE(NS::UserDefaults::standardUserDefaults().boolForKey("is_logged_in")) << content;
        EXPECT_TRUE(log.contains("user defaults file is unreadable")) << content;
    }
    // Writing again replaces the corrupt file with a good one.
    NS::UserDefaults::standardUserDefaults().setBool(true, "isSimulator");
    NS::UserDefaults::reloadStandardUserDefaults();
    EXPECT_TRUE(NS::UserDefaults::standardUserDefaults().boolForKey("isSimulator"));
}

// Only brackets outside strings count towards the nesting limit: those inside a string, also after an escaped
// quote, neither deepen nor close a level, and an escaped backslash ends its escape.
TEST(JsonNesting, BracketsInsideStringsDoNotCount)
{
    const int limit = NS::MaxJsonNesting;
    auto nested = [](int levels, const std::string& inner) {
        auto count = static_cast<std::size_t>(levels);
        return std::string(count, '[') + inner + std::string(count, ']');
    };
    struct Case {
        int levels;
        const char* inner;
        bool deeper;
    };
    for (auto c : {
             Case { limit, R"("\"[")", false },
             Case { limit + 1, R"("\"[")", true },
             Case { limit, R"("[[{", "{\"[\"")", false },
             Case { limit, R"("]]]}", [])", true },
             Case { limit - 1, R"("\\", [])", false },
             Case { limit, R"("\\", [])", true },
         }) {
        auto text = nested(c.levels, c.inner);
        EXPECT_EQ(NS::jsonNestsDeeperThan(text), c.deeper) << text;
    }
}

// A file nested as deep as a stored record may be is read; deeper is unreadable like a corrupt one (so no write
// ever walks it), and the next write replaces it with compact text.
TEST(UserDefaults, AFileNestedTooDeeplyIsUnreadableAndWritesAreCompact)
{
    TempHome home;
    auto nested = [](int levels) {
        auto lists = static_cast<std::size_t>(levels - 1);
        return "{\"is_logged_in\": true, \"deep\": " + std::string(lists, '[') + std::string(lists, ']') + "}";
    };
    struct Case {
        int levels;
        bool readable;
    };
    for (auto c :
        { Case { NS::MaxJsonNesting, true }, Case { NS::MaxJsonNesting + 1, false }, Case { 20000, false } }) {
        std::ofstream(home.path() + "/defaults.json", std::ios::trunc) << nested(c.levels);
        NS::LogCapture log;
        NS::UserDefaults::reloadStandardUserDefaults();
        EXPECT_EQ(NS::UserDefaults::standardUserDefaults().boolForKey("is_logged_in"), c.readable) << c.levels;
        EXPECT_EQ(log.contains("user defaults file is unreadable"), !c.readable) << c.levels;
    }
    NS::UserDefaults::standardUserDefaults().setBool(true, "isSimulator");
    auto written = NS::Data::dataWithContentsOfFile(home.path() + "/defaults.json");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->stringView(), R"({"isSimulator":true})");
}

} // namespace
