#include "app/Installation.h"
#include "support/TempHome.h"

#include <NS/Settings.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using keepsake::testing::TempHome;

TEST(Installation, WritesFreshOwnerOnlyCredentialsOnce)
{
    TempHome home;
    auto wrote = initializeInstallation();
    ASSERT_TRUE(wrote && *wrote);
    auto appId = NS::Settings::shared().token40("app_id");
    auto key = NS::Settings::shared().token40("client_key");
    ASSERT_TRUE(appId && key);
    EXPECT_NE(*appId, *key);
    EXPECT_EQ(NS::Settings::shared().valueOr("developer_email", "x"), "");

    struct stat info { };
    ASSERT_EQ(::stat((home.path() + "/keepsake.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto again = initializeInstallation();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again) << "an existing installation is kept";
    EXPECT_EQ(NS::Settings::shared().token40("app_id").valueOr(""), *appId);
}

// A second program on a data folder in use is refused with one line naming the folder; the lock goes with the
// program that held it, however it ended.
TEST(Installation, OneRunningProgramPerDataFolder)
{
    TempHome home;
    int ready[2], never[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(never, O_CLOEXEC), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Runs until the test lets go of its end of `never` (or ends, however): never past the test.
        ::close(ready[0]);
        ::close(never[1]);
        char claimed = claimDataFolder() ? 'n' : 'y';
        if (::write(ready[1], &claimed, 1) == 1)
            (void)!::read(never[0], &claimed, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(never[0]);
    // The holder is killed and reaped however the test ends, so it never outlives the test holding its output.
    struct Holder {
        pid_t pid;
        int readyEnd, neverEnd;
        ~Holder()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(readyEnd);
            ::close(neverEnd);
        }
    } guard { holder, ready[0], never[1] };
    // A holder that ends without answering closes its end (the read then returns 0); one that never answers is
    // given up on.
    pollfd answer { ready[0], POLLIN, 0 };
    ASSERT_EQ(::poll(&answer, 1, 120'000), 1) << "the holder never answered";
    char claimed = 0;
    ASSERT_EQ(::read(ready[0], &claimed, 1), 1);
    ASSERT_EQ(claimed, 'y');

    auto refused = claimDataFolder();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->localizedDescription,
        home.path() + " is open in another Keepsake window or command: close Keepsake first, then try again");

    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_FALSE(claimDataFolder()) << "a killed program leaves the folder free";
}

// A data folder and a settings file that others can read are made owner-only.
TEST(Installation, ExistingFolderAndSettingsAreMadeOwnerOnly)
{
    TempHome home;
    home.writeConfig();
    ::chmod(home.path().c_str(), 0755);
    ::chmod((home.path() + "/keepsake.conf").c_str(), 0644);
    auto wrote = initializeInstallation();
    ASSERT_TRUE(wrote);
    EXPECT_FALSE(*wrote);
    struct stat info { };
    ASSERT_EQ(::stat(home.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((home.path() + "/keepsake.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
