#include "support/TempHome.h"

#include <NS/Sqlite.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

using keepsake::testing::TempHome;
using NS::Sqlite::Database;
using NS::Sqlite::Statement;

// A store that held data is read page by page to check it only when it may have changed since it was last
// closed cleanly: after a kill (its log holds commits) or a write from outside; one found as it was closed opens
// without that read. Damage is found either way.
TEST(Sqlite, EveryPageIsCheckedOnlyWhenTheStoreMayHaveChangedSinceACleanClose)
{
    TempHome home;
    auto path = home.path() + "/store.sqlite";
    const NS::Sqlite::StoreCheck check { false, { "t" }, {} };
    auto fill = [&](Database& db) {
        db.exec("CREATE TABLE IF NOT EXISTS t(v TEXT)");
        for (int i = 0; i < 50; ++i)
            Statement(db, "INSERT INTO t(v) VALUES(?)").bindAll(std::string(200, 'a' + i % 26)).run();
        db.markSetUp();
    };
    // Puts `change(byte)` in place of the byte at `offset`.
    auto writeFromOutside = [&](std::size_t offset, const std::function<char(char)>& change) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        char byte = 0;
        file.get(byte);
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(change(byte));
    };
    struct Case {
        const char* name;
        std::function<void()> afterClose;
        bool crash;
        bool fullyChecked;
    };
    for (auto& c : { Case { "closed cleanly", [] {}, false, false }, Case { "killed", [] {}, true, true },
             Case {
                 "written from outside", [&] { writeFromOutside(2000, [](char same) { return same; }); }, false, true },
             Case { "written from outside, its time of last write then set back as the close left it",
                 [&] {
                     struct stat sealed { };
                     ASSERT_EQ(::stat(path.c_str(), &sealed), 0);
                     writeFromOutside(2000, [](char same) { return same; });
                     const timespec times[2] = { { 0, UTIME_OMIT }, sealed.st_mtim };
                     ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                 },
                 false, true } }) {
        SCOPED_TRACE(c.name);
        for (auto suffix : { "", "-wal", "-shm", "-setup", "-checkpoint" })
            std::filesystem::remove(path + suffix);
        {
            Database db(path, "test store", check);
            fill(db);
            if (c.crash)
                db.closeAsACrashWould();
        }
        c.afterClose();
        Database reopened(path, "test store", check);
        EXPECT_EQ(reopened.wasFullyChecked(), c.fullyChecked);
    }

    // Closed cleanly again: the next open is cheap, and a page scrambled after that close is found.
    {
        Database db(path, "test store", check);
        EXPECT_FALSE(db.wasFullyChecked());
    }
    // A write from outside within the tick of a coarse clock in which the close wrote would leave the file's
    // time of last write as it was: the close puts that time a second back, so any later write shows.
    {
        timespec now {};
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
        struct stat info { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        auto since
            = [](const timespec& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec); };
        EXPECT_LE(since(info.st_mtim) + std::chrono::seconds(1), since(now));
    }
    for (std::size_t i = 0; i < 16; ++i)
        writeFromOutside(4096 + i, [](char byte) { return static_cast<char>(byte ^ 0x5a); });
    try {
        Database damaged(path, "test store", check);
        ADD_FAILURE() << "the scrambled page was not found";
    } catch (const NS::Sqlite::StoreError& error) {
        EXPECT_TRUE(error.isCorrupt()) << error.what();
    }
}

} // namespace
