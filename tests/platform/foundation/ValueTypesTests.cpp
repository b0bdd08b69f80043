/*
 * Checks the NS value types the app relies on: URL parsing and path building, date formatting and
 * parsing in a chosen time zone, date ordering, file creation and removal, and log output from
 * concurrent writers. Each test builds its own objects. Only the file-manager test needs TempHome,
 * which points the user's home at a scratch folder so the Documents lookup lands there.
 */
#include "support/TempHome.h"

#include <NS/Data.h>
#include <NS/Date.h>
#include <NS/FileManager.h>
#include <NS/Log.h>
#include <NS/URL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

TEST(URL, ParsingAndPathOperations)
{
    struct Case {
        const char* text;
        bool valid;
        const char* scheme;
    };
    // Each case pairs an input with whether URLWithString should accept it: the refused ones have
    // no scheme, a scheme starting with a digit, an empty string or an embedded newline. The
    // scheme is checked only when a URL comes back.
    for (auto c : { Case { "https://files.example/a/b.mov", true, "https" },
             Case { "keepsake-file://store/ab12", true, "keepsake-file" }, Case { "file:///tmp/x.caf", true, "file" },
             Case { "not a url", false, "" }, Case { "", false, "" }, Case { "://missing", false, "" },
             Case { "1http://x", false, "" }, Case { "http://x/\ny", false, "" } }) {
        auto url = NS::URL::URLWithString(c.text);
        EXPECT_EQ(url.has_value(), c.valid) << c.text;
        if (url) {
            EXPECT_EQ(url->scheme(), c.scheme);
        }
    }

    auto documents = NS::URL::fileURLWithPath("/home/t/Documents");
    // Appending "recording" and then the extension "mov" gives recording.mov, and the built URL
    // must compare equal to the one made directly from the full path.
    auto recording = documents.URLByAppendingPathComponent("recording").URLByAppendingPathExtension("mov");
    EXPECT_EQ(recording.path(), "/home/t/Documents/recording.mov");
    EXPECT_EQ(recording.lastPathComponent(), "recording.mov");
    EXPECT_EQ(recording.pathExtension(), "mov");
    EXPECT_EQ(recording, NS::URL::fileURLWithPath("/home/t/Documents/recording.mov"));
    auto odd = documents.URLByAppendingPathComponent("my note #1.caf");
    EXPECT_EQ(odd.path(), "/home/t/Documents/my note #1.caf");
    // The space and '#' in the name must survive absoluteString and reparsing, giving back the
    // same path.
    EXPECT_EQ(NS::URL::URLWithString(odd.absoluteString())->path(), odd.path());
}

TEST(DateFormatter, PatternsOfTheScreens)
{
    auto date = NS::Date::fromMillisecondsSince1970(1457194500123); // 2016-03-05 16:15:00.123 UTC
    NS::DateFormatter formatter;
    formatter.setTimeZone(NS::TimeZone::utc());
    formatter.setDateFormat("MMM dd, yyyy");
    EXPECT_EQ(formatter.stringFromDate(date), "Mar 05, 2016");
    // 16:15 UTC plus nine hours is 01:15 on the next day, so the same instant formats as the 6th.
    formatter.setTimeZone(NS::TimeZone::fixed(9 * 3600));
    EXPECT_EQ(formatter.stringFromDate(date), "Mar 06, 2016") << "the device's zone decides the day";

    formatter.setTimeZone(NS::TimeZone::utc());
    // Quoting keeps '-', 'T', ':' and 'Z' from being read as pattern letters, and SSS gives the
    // 123 milliseconds.
    formatter.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSS'Z'");
    EXPECT_EQ(formatter.stringFromDate(date), "2016-03-05T16:15:00.123Z");
    EXPECT_EQ(formatter.dateFromString("2016-03-05T16:15:00.123Z"), date);
    // Refused inputs: empty, date only, month 13, February 30, and text after the Z.
    for (const char* bad :
        { "", "2016-03-05", "2016-13-05T16:15:00.123Z", "2016-02-30T16:15:00.123Z", "2016-03-05T16:15:00.123Zx" })
        EXPECT_FALSE(formatter.dateFromString(bad)) << bad;
}

TEST(Date, CompareOrdersNewestFirstWhenDescending)
{
    // One millisecond apart is enough to give a strict order in each direction.
    auto older = NS::Date::fromMillisecondsSince1970(1000), newer = NS::Date::fromMillisecondsSince1970(1001);
    EXPECT_EQ(older.compare(newer), NS::Date::Order::Ascending);
    EXPECT_EQ(newer.compare(older), NS::Date::Order::Descending);
    EXPECT_EQ(older.compare(older), NS::Date::Order::Same);
}

TEST(FileManager, DocumentsRemovalAndOwnerOnlyFiles)
{
    keepsake::testing::TempHome home;
    auto& files = NS::FileManager::defaultManager();
    // back() takes the last of the returned URLs, which the next line requires to be Documents
    // inside the temporary home.
    auto documents = files.URLsForDirectory(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User).back();
    EXPECT_EQ(documents.path(), home.path() + "/Documents");
    EXPECT_EQ(
        NS::NSSearchPathForDirectoriesInDomains(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User, true)
            .front(),
        documents.path());

    auto file = documents.URLByAppendingPathComponent("sound.caf");
    // removeItemAtURL returns an error only on failure, so removing the file before it exists must
    // yield one with code NoSuchFile; the later removal of the real file yields none.
    auto missing = files.removeItemAtURL(file);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, static_cast<long>(NS::FileErrorCode::NoSuchFile));

    ASSERT_TRUE(files.createFileAtPath(file.path(), NS::Data::fromString("voice")));
    struct stat info { };
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    // The mask keeps only the permission bits; 0600 is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(files.contentsAtPath(file.path()), NS::Data::fromString("voice"));
    EXPECT_FALSE(files.removeItemAtURL(file));
    EXPECT_FALSE(files.fileExistsAtPath(file.path()));
    EXPECT_FALSE(files.contentsAtPath(file.path()));
}

TEST(Log, LinesStayWholeAcrossThreadsAndItemsJoinWithOneBlank)
{
    NS::LogCapture log;
    // Items are joined with one blank, so the trailing space of the first string plus the
    // separator gives two spaces before "offline", and the bool prints as "true".
    NS::print("ERROR in updateStudentInfo: ", "offline", 3, true);
    EXPECT_EQ(log.out(), "ERROR in updateStudentInfo:  offline 3 true\n");
    log.clear();

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                NS::NSLog("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    auto messages = log.logMessages();
    // Four threads times 100 lines gives 400 newlines. Every line must also start with "thread ",
    // which fails if two writes mix inside one line.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 400);
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("thread ")) << line;
}

} // namespace
