/*
 * Covers three groups of helpers: stepping through UTF-8 text by code point, email addresses
 * (cleaning, the current and older comparison keys, and which mailboxes are valid), and the
 * creation of owner-only files. Each test is table-driven: a list of cases with a label is run
 * through the function, and the label is printed on any failure.
 */
#include <NS/EmailAddress.h>
#include <NS/PrivateFile.h>
#include <NS/Settings.h>
#include <NS/UTF8.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

// Bytes that do not form a full sequence come back one at a time with their own byte value, so the
// cursor always moves and never reads past the end.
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
        // There is no increment here; next() advances i past the code point it returns, and the
        // loop ends only because each call moves it forward.
        for (std::size_t i = 0; i < c.text.size();)
            values.push_back(NS::utf8::next(c.text, i));
        EXPECT_EQ(values, c.values) << c.what;
    }
}

// codePointStart walks back to the lead byte covering `at`. A continuation byte that no lead
// covers is its own start: in ten 0x80 bytes, position 7 maps to 7. After a two-byte lead at 0,
// position 2 also maps to itself, because that lead covers only position 1.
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

// An address is kept as given (case and all, cleaned of what no one sees) and compared by a lower-cased key
// whose domain is in its IDNA ASCII form: spellings of the same mailbox meet, different mailboxes stay apart. The
// keys of earlier versions (the domain as typed; before that, full case folding) are kept only to find what they
// stored.
TEST(EmailAddress, KeptAsGivenAndComparedLowerCased)
{
    // Each row gives the typed input, the text cleanEmailAddress should keep, the current key from
    // canonicalEmailAddress, and the key from caseFoldedEmailAddress.
    struct Case {
        const char* what;
        std::string typed;
        std::string clean;
        std::string key;
        std::string earlierKey;
        std::string previousKey = {}; // the key with the domain as typed, where it is not `key`
    };
    const Case cases[] = {
        { "ASCII", " \tAnn@School.ORG\r\n", "Ann@School.ORG", "ann@school.org", "ann@school.org" },
        { "capital umlaut", "\xC3\x84nn@school.org", "\xC3\x84nn@school.org", "\xC3\xA4nn@school.org",
            "\xC3\xA4nn@school.org" },
        { "trailing no-break space", "\xC3\xA4nn@school.org\xC2\xA0", "\xC3\xA4nn@school.org", "\xC3\xA4nn@school.org",
            "\xC3\xA4nn@school.org" },
        { "ideographic space in front",
            "\xE3\x80\x80"
            "ann@school.org",
            "ann@school.org", "ann@school.org", "ann@school.org" },
        { "zero-width space inside", "an\xE2\x80\x8Bn@school.org", "ann@school.org", "ann@school.org",
            "ann@school.org" },
        { "byte-order mark in front",
            "\xEF\xBB\xBF"
            "ann@school.org",
            "ann@school.org", "ann@school.org", "ann@school.org" },
        { "joiner inside stays, at the end goes",
            "a\xE2\x80\x8C"
            "b@school.org\xE2\x80\x8D",
            "a\xE2\x80\x8C"
            "b@school.org",
            "a\xE2\x80\x8C"
            "b@school.org",
            "ab@school.org" },
        { "decomposed e with acute", "Rene\xCC\x81@school.org", "Ren\xC3\xA9@school.org", "ren\xC3\xA9@school.org",
            "ren\xC3\xA9@school.org" },
        { "sharp s stays",
            "STRA\xC3\x9F"
            "E@school.org",
            "STRA\xC3\x9F"
            "E@school.org",
            "stra\xC3\x9F"
            "e@school.org",
            "strasse@school.org" },
        { "capital sharp s", "\xE1\xBA\x9E@school.org", "\xE1\xBA\x9E@school.org", "\xC3\x9F@school.org",
            "ss@school.org" },
        { "final sigma stays", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x83@example.org" },
        { "capital sigmas: the last is final", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\xA3@example.org",
            "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\xA3@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
            "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x83@example.org" },
        { "dotless i stays", "Y\xC4\xB1ld\xC4\xB1z@example.org", "Y\xC4\xB1ld\xC4\xB1z@example.org",
            "y\xC4\xB1ld\xC4\xB1z@example.org", "y\xC4\xB1ld\xC4\xB1z@example.org" },
        { "domain with sharp s",
            "User@Stra\xC3\x9F"
            "e.de",
            "User@Stra\xC3\x9F"
            "e.de",
            "user@xn--strae-oqa.de", "user@strasse.de",
            "user@stra\xC3\x9F"
            "e.de" },
        { "domain outside ASCII",
            "Anna@B\xC3\xBC"
            "cher.DE",
            "Anna@B\xC3\xBC"
            "cher.DE",
            "anna@xn--bcher-kva.de",
            "anna@b\xC3\xBC"
            "cher.de",
            "anna@b\xC3\xBC"
            "cher.de" },
        { "domain in A-labels", "ANNA@XN--BCHER-KVA.DE", "ANNA@XN--BCHER-KVA.DE", "anna@xn--bcher-kva.de",
            "anna@xn--bcher-kva.de" },
        { "full-width letter in the domain", "anna@\xEF\xBD\x85xample.org", "anna@\xEF\xBD\x85xample.org",
            "anna@example.org", "anna@\xEF\xBD\x85xample.org", "anna@\xEF\xBD\x85xample.org" },
        { "a domain IDNA refuses stays as typed", "Ann@School_.ORG", "Ann@School_.ORG", "ann@school_.org",
            "ann@school_.org" },
        { "blanks inside stay", "ann lee@school.org", "ann lee@school.org", "ann lee@school.org",
            "ann lee@school.org" },
        { "white space only", "\xC2\xA0 \t\xE2\x80\x8B", "", "", "" },
    };
    // SCOPED_TRACE attaches the case label to every failure, since the four checks below share it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NS::cleanEmailAddress(c.typed), c.clean);
        EXPECT_EQ(NS::canonicalEmailAddress(c.typed), c.key);
        EXPECT_EQ(NS::caseFoldedEmailAddress(c.typed), c.earlierKey);
        // An empty previousKey means lowerCasedEmailAddress must equal the current key. The row
        // with only white space gives an empty key anyway, so both readings agree there.
        EXPECT_EQ(NS::lowerCasedEmailAddress(c.typed), c.previousKey.empty() ? c.key : c.previousKey);
    }
}

// A mailbox our mail can reach, internationalised ones included; what no reader parses or no server takes is
// refused.
TEST(EmailAddress, ValidMailboxes)
{
    // These include a domain without a dot, letters outside ASCII in the local part and the
    // domain, and a domain already in A-label form.
    const char* valid[] = {
        "ann@school.org",
        "Ann.Lee+class-2@School.ORG",
        "o'neil@example.org",
        "a!#$%&'*+-/=?^_`{|}~z@example.org",
        "teacher@localhost",
        "jos\xC3\xA9@example.org",
        "\xC3\xA9l\xC3\xA8ve@\xC3\xA9"
        "cole.fr",
        "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCF\x82@example.org",
        "user@stra\xC3\x9F"
        "e.de",
        "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE5\xB9\xBF\xE5\x91\x8A",
        "user@xn--strae-oqa.de",
    };
    for (const char* address : valid)
        EXPECT_TRUE(NS::isValidMailbox(address)) << address;

    // Each is one longer than the longest part that passes: a 65-byte local part and a 64-byte
    // domain label.
    const std::string longLocal(65, 'a');
    const std::string longLabel(64, 'b');
    // The rejects include quoting, comments, an IP literal, a display name, dots at the edge or
    // doubled, a CR LF that would start a new header line, control and invisible characters, bytes
    // that are not valid UTF-8, and over-long addresses.
    const std::string invalid[] = {
        "",
        "ann",
        "@school.org",
        "ann@",
        "ann@@school.org",
        "ann@lee@school.org",
        "ann(note)@school.org",
        "ann@school.org(note)",
        "a:b@school.org",
        "a\\b@school.org",
        "\"ann lee\"@school.org",
        "ann lee@school.org",
        "ann@[192.0.2.1]",
        "Ann <ann@school.org>",
        "ann,bo@school.org",
        "ann;bo@school.org",
        ".ann@school.org",
        "ann.@school.org",
        "an..n@school.org",
        "ann@school..org",
        "ann@.school.org",
        "ann@school.org.",
        "ann@-school.org",
        "ann@school_.org",
        "ann@school.org\r\nBcc: all@example.org",
        "ann\t@school.org",
        "a\x01nn@school.org",
        "a\x7Fnn@school.org",
        "a\xC2\x85nn@school.org",
        "an\xE2\x80\x8Bn@school.org",
        "an\xC2\xA0n@school.org",
        "ann@sch\xC2\xA0ool.org",
        "a\xEE\x80\x80nn@school.org",
        "a\xC3nn@school.org",
        "ann@sch\xFFool.org",
        "ann@\xE2\x98\x83.org",
        longLocal + "@school.org",
        "ann@" + longLabel + ".org",
        std::string(64, 'a') + "@" + std::string(60, 'b') + "." + std::string(60, 'c') + "." + std::string(60, 'd')
            + "." + std::string(10, 'e'),
    };
    for (const auto& address : invalid)
        EXPECT_FALSE(NS::isValidMailbox(address)) << address;
}

TEST(PrivateFile, EachCallTakesANewOwnerOnlyFileWithTheAskedShape)
{
    auto folder = std::filesystem::path(NS::keepsakeHome()) / "private-files" / "inner";
    // With the defaults, a folder that does not exist yields no path instead of being created.
    EXPECT_FALSE(NS::makePrivateFile(folder.string(), "x")) << "a missing folder is made only when asked";
    std::set<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        // The final true lets the call create the missing folder; every later call reuses it.
        auto path = NS::makePrivateFile(folder.string(), "clip", ".mov", true);
        ASSERT_TRUE(path);
        auto name = std::filesystem::path(*path).filename().string();
        // "clip-" is 5 bytes and ".mov" is 4, so a length of 15 leaves 6 characters between them
        // that make each name distinct.
        EXPECT_TRUE(name.starts_with("clip-") && name.ends_with(".mov") && name.size() == 15) << name;
        struct stat info { };
        ASSERT_EQ(::stat(path->c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
        paths.insert(*path);
    }
    // Three separate paths from three calls show that no call returned a file already made.
    EXPECT_EQ(paths.size(), 3u);
    struct stat folderInfo { };
    ASSERT_EQ(::stat(folder.c_str(), &folderInfo), 0);
    // The folder made on request is owner-only as well, just like each file in it.
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
}

} // namespace
