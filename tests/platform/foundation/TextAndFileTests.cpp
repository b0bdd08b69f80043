#include <NS/EmailAddress.h>
#include <NS/PrivateFile.h>
#include <NS/Settings.h>
#include <NS/UTF8.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

TEST(UTF8, StepsByCodePointAndNeverPastTheEnd)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> points;
        std::vector<char32_t> values;
    };
    const Case cases[] = {
        { "ASCII", "ab", { "a", "b" }, { U'a', U'b' } },
        { "two, three and four bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80",
            { "\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" }, { 0xFC, 0x20AC, 0x1F600 } },
        { "a stray continuation byte stands alone", "\x80z", { "\x80", "z" }, { 0x80, U'z' } },
        { "a sequence cut off by the end", "a\xE2\x82", { "a", "\xE2", "\x82" }, { U'a', 0xE2, 0x82 } },
        { "a byte that cannot lead", "\xFF!", { "\xFF", "!" }, { 0xFF, U'!' } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NS::utf8::codePoints(c.text), c.points) << c.what;
        std::vector<char32_t> values;
        for (std::size_t i = 0; i < c.text.size();)
            values.push_back(NS::utf8::next(c.text, i));
        EXPECT_EQ(values, c.values) << c.what;
    }
}

TEST(UTF8, FindsTheStartOfTheCodePointHoldingAByte)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t at;
        std::size_t start;
    };
    const Case cases[] = {
        { "a lead byte", "a\xE2\x82\xAC", 1, 1 },
        { "the last byte of a three-byte character", "a\xE2\x82\xAC", 3, 1 },
        { "a run of stray continuation bytes", std::string(10, '\x80'), 7, 7 },
        { "a continuation beyond what its lead covers", "\xC3\xBC\xBC", 2, 2 },
        { "a cut-off sequence", "\xE2\x82", 1, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NS::utf8::codePointStart(c.text, c.at), c.start) << c.what;
}

// Spellings a teacher takes for the same address compare equal; what makes another address stays.
TEST(EmailAddress, CanonicalFormFoldsUnicodeCaseWhiteSpaceAndFormatCharacters)
{
    struct Case {
        const char* what;
        std::string typed;
        std::string canonical;
    };
    const Case cases[] = {
        { "ASCII, as stored before", " \tAnn@School.ORG\r\n", "ann@school.org" },
        { "capital umlaut",
            "\xC3\x84"
            "nn@school.org",
            "\xC3\xA4"
            "nn@school.org" },
        { "trailing no-break space",
            "\xC3\xA4"
            "nn@school.org\xC2\xA0",
            "\xC3\xA4nn@school.org" },
        { "ideographic space in front",
            "\xE3\x80\x80"
            "ann@school.org",
            "ann@school.org" },
        { "zero-width space inside", "an\xE2\x80\x8Bn@school.org", "ann@school.org" },
        { "byte-order mark in front",
            "\xEF\xBB\xBF"
            "ann@school.org",
            "ann@school.org" },
        { "decomposed e with acute", "Rene\xCC\x81@school.org", "ren\xC3\xA9@school.org" },
        { "sharp s folds",
            "STRA\xC3\x9F"
            "E@school.org",
            "strasse@school.org" },
        { "blanks inside stay", "ann lee@school.org", "ann lee@school.org" },
        { "white space only", "\xC2\xA0 \t\xE2\x80\x8B", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NS::canonicalEmailAddress(c.typed), c.canonical) << c.what;
}

TEST(PrivateFile, EachCallTakesANewOwnerOnlyFileWithTheAskedShape)
{
    auto folder = std::filesystem::path(NS::keepsakeHome()) / "private-files" / "inner";
    EXPECT_FALSE(NS::makePrivateFile(folder.string(), "x")) << "a missing folder is made only when asked";
    std::set<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        auto path = NS::makePrivateFile(folder.string(), "clip", ".mov", true);
        ASSERT_TRUE(path);
        auto name = std::filesystem::path(*path).filename().string();
        EXPECT_TRUE(name.starts_with("clip-") && name.ends_with(".mov") && name.size() == 15) << name;
        struct stat info { };
        ASSERT_EQ(::stat(path->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
        paths.insert(*path);
    }
    EXPECT_EQ(paths.size(), 3u);
    struct stat folderInfo { };
    ASSERT_EQ(::stat(folder.c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
}

} // namespace
