// Two teachers on one device: each one's queued saves, device copies and files stay that teacher's.
#include "CloudTestSupport.h"

#include <NS/Log.h>

using namespace cloudtest;

namespace {

class OwnershipTest : public CloudTest {
protected:
    // Logs in again (the client's own log-out keeps the device store).
    void switchTo(const std::string& email)
    {
        Cloud::User::logOut();
        auto [user, error] = logIn(email, Password);
        ASSERT_TRUE(user) << (error ? error->description() : "");
    }

    static nlohmann::json pinnedData(const std::string& className, const std::string& id)
    {
        for (auto& row : Cloud::testing::pinnedRecords(className))
            if (row["id"] == id)
                return row["data"];
        return nullptr;
    }
};

// A save queued offline by teacher A waits while B is signed in (or nobody is), and goes out once A signs in again.
TEST_F(OwnershipTest, QueuedSaveWaitsForTheUserWhoQueuedIt)
{
    signUp("qa@example.org");
    auto student = TestStudent::create();
    ASSERT_TRUE(student->save().succeeded);
    Cloud::testing::setReachable(false);
    student->setObject(std::vector<std::string> { "m1" }, "moments");
    std::optional<NS::OptionalError> result;
    student->saveEventually([&](bool, const NS::OptionalError& error) { result = error; });
    NS::waitForBackgroundIdle();

    Cloud::User::logOut();
    Cloud::testing::setReachable(true);
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::drainEventualSaves(), 0u) << "nobody signed in";

    signUp("qb@example.org");
    auto own = TestStudent::create();
    own->setObject("B's", "firstName");
    std::optional<NS::OptionalError> ownResult;
    own->saveEventually([&](bool, const NS::OptionalError& error) { ownResult = error; });
    settle([&] { return ownResult.has_value(); });
    EXPECT_FALSE(*ownResult) << "B's own save goes at once";
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::drainEventualSaves(), 0u);
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 1u) << "A's save waits";
    EXPECT_FALSE(result.has_value());

    switchTo("qa@example.org");
    settle([&] { return result.has_value(); });
    EXPECT_FALSE(*result);
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    auto rows = Cloud::testing::backendRecords("Student");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["data"]["moments"], nlohmann::json::array({ "m1" }));

    // Nobody signed in: nothing can be queued for nobody.
    Cloud::User::logOut();
    std::optional<NS::OptionalError> orphan;
    TestStudent::create()->saveEventually([&](bool, const NS::OptionalError& error) { orphan = error; });
    settle([&] { return orphan.has_value(); });
    EXPECT_TRUE(Cloud::isError(*orphan, Cloud::ErrorCode::SessionMissing));
}

// A queued save the backend refuses for one of its values is reported once and kept aside on the device, never sent
// again nor dropped; the pinned copy that took its changes is the backend's again, and the record can still be saved.
TEST_F(OwnershipTest, RefusedSaveIsKeptAsideAndUndoneOnTheDevice)
{
    signUp("refused@example.org");
    auto student = TestStudent::create();
    student->setObject("Ada", "firstName");
    ASSERT_TRUE(student->save().succeeded);
    ASSERT_TRUE(student->pin().succeeded);
    Cloud::testing::setReachable(false);
    student->setObject("Bo", "firstName");
    student->setObject(1, "__reserved"); // a key the backend keeps for itself
    std::vector<NS::OptionalError> results;
    student->saveEventually([&](bool, const NS::OptionalError& error) { results.push_back(error); });
    NS::waitForBackgroundIdle();
    EXPECT_EQ(pinnedData("Student", *student->objectId())["firstName"], "Bo") << "the device copy took the change";

    NS::LogCapture log;
    Cloud::testing::setReachable(true);
    settle([&] { return !results.empty(); });
    EXPECT_TRUE(Cloud::isError(results[0], Cloud::ErrorCode::InvalidValue));
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    EXPECT_EQ(Cloud::testing::refusedSaveCount(), 1u);
    auto pinned = pinnedData("Student", *student->objectId());
    EXPECT_EQ(pinned["firstName"], "Ada");
    EXPECT_FALSE(pinned.contains("__reserved"));

    EXPECT_EQ(Cloud::testing::drainEventualSaves(), 0u);
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(results.size(), 1u);
    auto err = log.err();
    auto line = err.find("was refused");
    EXPECT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.find("was refused", line + 1), std::string::npos) << "reported once: " << err;

    student->setObject("Cy", "firstName");
    EXPECT_TRUE(student->save().succeeded) << "the refused save blocks no later save";
    EXPECT_EQ(Cloud::testing::refusedSaveCount(), 1u);
}

// With A signed out and B signed in, nothing B does to one of A's live records reaches A's copy on the device.
TEST_F(OwnershipTest, AnotherUsersDeviceCopyIsNeverWritten)
{
    signUp("da@example.org");
    auto student = TestStudent::create();
    student->setObject("Ada", "firstName");
    ASSERT_TRUE(student->save().succeeded);
    ASSERT_TRUE(student->pin().succeeded);
    auto id = *student->objectId();
    auto before = pinnedData("Student", id);

    Cloud::User::logOut();
    signUp("db@example.org");
    student->setObject("Mallory", "firstName");
    std::optional<NS::OptionalError> result;
    student->saveEventually([&](bool, const NS::OptionalError& error) { result = error; });
    settle([&] { return result.has_value(); });
    EXPECT_TRUE(Cloud::isError(*result, Cloud::ErrorCode::ObjectNotFound));
    EXPECT_TRUE(Cloud::isError(student->pin().error, Cloud::ErrorCode::AccessDenied));
    EXPECT_EQ(pinnedData("Student", id), before);
    EXPECT_EQ(Cloud::testing::pinnedRecords("Student").at(0)["owner"],
        Cloud::testing::backendRecords("Student").at(0)["owner"]);
    EXPECT_EQ(Cloud::testing::backendRecords("Student")[0]["data"]["firstName"], "Ada");
}

// The local path of a stored file is given only to its owner, and no record may name another owner's file.
TEST_F(OwnershipTest, FilesBelongToTheirOwner)
{
    signUp("fa@example.org");
    auto file = Cloud::File::fileWithData(NS::Data::fromString("private photo"));
    auto moment = TestMoment::create();
    moment->setObject(file, "momentData");
    ASSERT_TRUE(moment->save().succeeded);
    auto url = *file->url();
    EXPECT_TRUE(Cloud::File::pathForURL(url));

    Cloud::User::logOut();
    EXPECT_FALSE(Cloud::File::pathForURL(url)) << "nobody signed in";
    signUp("fb@example.org");
    EXPECT_FALSE(Cloud::File::pathForURL(url));
    struct Case {
        const char* name;
        Cloud::Value value;
    } cases[] = {
        { "the file", Cloud::Value(Cloud::File::stored("", url)) },
        { "in a list",
            Cloud::Value(Cloud::Value::List { Cloud::Value("x"), Cloud::Value(Cloud::File::stored("", url)) }) },
    };
    for (auto& c : cases) {
        auto taken = TestMoment::create();
        taken->setObject(c.value, "momentData");
        EXPECT_TRUE(Cloud::isError(taken->save().error, Cloud::ErrorCode::AccessDenied)) << c.name;
        EXPECT_FALSE(taken->objectId()) << c.name;
    }
    EXPECT_EQ(Cloud::testing::backendRecords("Moment").size(), 1u);

    auto own = Cloud::File::fileWithData(NS::Data::fromString("B's photo"));
    auto mine = TestMoment::create();
    mine->setObject(own, "momentData");
    ASSERT_TRUE(mine->save().succeeded);
    EXPECT_TRUE(Cloud::File::pathForURL(*own->url()));
}

} // namespace
