#include "app/Installation.h"
#include "support/TempHome.h"

#include <NS/Settings.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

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
