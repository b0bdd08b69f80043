/*
 * Exercises the cloud client's save path through the CloudTest fixture: ids and creation dates,
 * saves and writes racing on one record, key-level merging, save groups, pinned copies, isolation
 * between teachers, client settings, event tracking and damaged stores. Each test builds
 * TestMoment or TestStudent records, drives them through save, find, pin or delete, and checks the
 * outcome against the rows Cloud::testing reports for the backend and the pinned store. Failures
 * are provoked through Cloud::testing hooks: reachability, a one-shot failure for a class, a save
 * delay, overwritten stored text, and reopenStores to act as a fresh run.
 */
#include "CloudTestSupport.h"

#include <NS/Log.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

using namespace cloudtest;

namespace {

// Adds nothing to CloudTest, so every test here runs with the fixture's setup and helpers
// unchanged.
class SaveTest : public CloudTest { };

TEST_F(SaveTest, FirstSaveSetsIdAndIncreasingDates)
{
    signUp("dates@example.org");
    std::optional<NS::Date> last;
    std::set<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        auto moment = TestMoment::create();
        ASSERT_TRUE(moment->save().succeeded);
        ASSERT_TRUE(moment->objectId() && moment->createdAt());
        // Ids are expected to be exactly ten characters long.
        EXPECT_EQ(moment->objectId()->size(), 10u);
        ids.insert(*moment->objectId());
        if (last) {
            // EXPECT_LT is strict, so five saves made back to back must still get five distinct,
            // ordered creation dates.
            EXPECT_LT(*last, *moment->createdAt()) << "strictly increasing, even within one millisecond";
        }
        last = moment->createdAt();
    }
    // Five inserts into a set leave five entries only if no id repeats.
    EXPECT_EQ(ids.size(), 5u);
}

// Two threads save one new record at once (the export thread and the main thread): one record results.
TEST_F(SaveTest, ConcurrentFirstSavesMakeOneRecord)
{
    signUp("threads@example.org");
    // Holding each save for 20 ms makes the two first saves overlap instead of finishing one after
    // the other.
    Cloud::testing::setDelay(Cloud::testing::Operation::Save, std::chrono::milliseconds(20));
    auto moment = TestMoment::create();
    moment->setObject(0, "mediaType");
    bool a = false, b = false;
    std::thread exporter([&] {
        // The exporter's key is set on the same instance, so whichever save runs second must carry
        // "note" into the single row.
        moment->setObject("v", "note");
        b = moment->save().succeeded;
    });
    a = moment->save().succeeded;
    exporter.join();
    EXPECT_TRUE(a && b);
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["note"], "v");
    // The row's id matching the instance's id shows that the second save updated the record rather
    // than creating another.
    EXPECT_EQ(rows[0]["id"], *moment->objectId());
}

// Writes to one record from several threads at once all land, and each key is marked changed: a thread that finds
// the record's lock held waits for it.
TEST_F(SaveTest, ConcurrentWritesToOneRecordAllLand)
{
    // No sign-up is needed: the test only writes keys in memory and never saves.
    auto moment = TestMoment::create();
    constexpr int Threads = 4, Keys = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            for (int k = 0; k < Keys; ++k) {
                // Keys run from "k0_0" to "k3_499", so the four writers never share a key and 4 ×
                // 500 = 2000 distinct keys are expected.
                std::string key(1, 'k');
                key += std::to_string(t);
                key += '_';
                key += std::to_string(k);
                moment->setObject(k, key);
            }
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(moment->allKeys().size(), static_cast<std::size_t>(Threads * Keys));
    // The last key of the last thread must still be marked changed after all the other writes.
    EXPECT_TRUE(moment->isDirtyForKey("k3_499"));
}

// A save sends only changed keys: a stale instance does not clobber keys another instance saved.
TEST_F(SaveTest, KeyLevelMergeAndFailedSaveKeepsChanges)
{
    signUp("merge@example.org");
    auto first = TestStudent::create();
    first->setObject("Ada", "firstName");
    first->setObject("Lovelace", "lastName");
    ASSERT_TRUE(first->save().succeeded);
    auto id = *first->objectId();

    // After reopening, find returns a fresh instance, so two live objects now stand for one stored
    // record.
    Cloud::testing::reopenStores(); // as another run: a second live instance of the same record
    auto [found, error] = find("Student", std::vector<std::string> { id }, false);
    auto second = (*found)[0];
    ASSERT_NE(second, first);
    second->setObject("Byron", "lastName");
    ASSERT_TRUE(second->save().succeeded);
    first->setObject("Augusta", "firstName");
    // Only firstName is dirty on the first instance, so this save leaves the second instance's
    // lastName "Byron" untouched.
    ASSERT_TRUE(first->save().succeeded);
    auto data = Cloud::testing::backendRecords("Student")[0]["data"];
    EXPECT_EQ(data["firstName"], "Augusta");
    EXPECT_EQ(data["lastName"], "Byron");

    // Only the next Student save fails; the retry below goes through.
    Cloud::testing::failNext(Cloud::testing::Operation::Save, "Student");
    second->setObject(3, "numberOfMoments");
    auto failed = second->save();
    EXPECT_FALSE(failed.succeeded);
    EXPECT_TRUE(failed.error);
    // A failed save keeps its changes dirty so a later save resends them.
    EXPECT_TRUE(second->isDirtyForKey("numberOfMoments"));
    EXPECT_TRUE(second->save().succeeded) << "the kept change goes with the next save";
    EXPECT_FALSE(second->isDirty());
    EXPECT_EQ(Cloud::testing::backendRecords("Student")[0]["data"]["numberOfMoments"], 3);
}

TEST_F(SaveTest, FailedFirstSaveLeavesNoId)
{
    signUp("nofirst@example.org");
    auto moment = TestMoment::create();
    // With the backend unreachable, the first save can only fail, and no id may be assigned.
    Cloud::testing::setReachable(false);
    std::optional<NS::OptionalError> result;
    moment->saveInBackground([&](bool ok, const NS::OptionalError& error) {
        // The callback's flag must agree with its error: ok exactly when there is none.
        EXPECT_EQ(ok, !error);
        result = error;
    });
    settle([&] { return result.has_value(); });
    EXPECT_TRUE(Cloud::isError(*result, Cloud::ErrorCode::ConnectionFailed));
    EXPECT_FALSE(moment->objectId());
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
}

// Saves made within a group are applied as they are made, each answered as usual (a refused one fails at once),
// and stay applied after the stores reopen; closing the group succeeds once they are durable. A group whose saves
// may not be durable says so on close (the backend cannot be reached for the sync); a group that saved nothing, or
// a group inside another, has nothing to sync.
TEST_F(SaveTest, SavesOfAGroupAreAppliedAndMadeDurableOnClose)
{
    auto user = signUp("group@example.org");
    std::string momentId;
    {
        Cloud::SaveGroup group;
        auto moment = TestMoment::create();
        moment->setObject("in a group", "notes");
        ASSERT_TRUE(moment->save().succeeded);
        momentId = *moment->objectId();
        {
            Cloud::SaveGroup inner;
            user->setObject(std::vector<std::string> { momentId }, "untaggedMoments");
            ASSERT_TRUE(user->save().succeeded);
            // The inner group closes while the backend is unreachable and still succeeds, because
            // only the outer group syncs.
            Cloud::testing::setReachable(false);
            EXPECT_TRUE(inner.close().succeeded) << "the outer group syncs";
            Cloud::testing::setReachable(true);
        }
        auto refused = TestStudent::create();
        Cloud::testing::failNext(Cloud::testing::Operation::Save, "Student");
        // A refused save inside a group fails at once instead of waiting for the group to close.
        EXPECT_FALSE(refused->save().succeeded);
        EXPECT_EQ(Cloud::testing::backendRecords("Moment").size(), 1u) << "applied before the group closes";
        EXPECT_TRUE(group.close().succeeded);
        // A second close of an already closed group also reports success.
        EXPECT_TRUE(group.close().succeeded) << "once";
    }
    // Reopening the stores shows that the group's saves outlive the session that made them.
    Cloud::testing::reopenStores();
    auto moments = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0]["data"]["notes"], "in a group");
    // Users are stored under the class name "@User".
    auto users = Cloud::testing::backendRecords("@User");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["data"]["untaggedMoments"], nlohmann::json::array({ momentId }));

    {
        Cloud::SaveGroup group;
        auto moment = TestMoment::create();
        ASSERT_TRUE(moment->save().succeeded);
        Cloud::testing::setReachable(false);
        // This group saved something, so closing it while unreachable reports ConnectionFailed.
        auto closed = group.close();
        EXPECT_TRUE(Cloud::isError(closed.error, Cloud::ErrorCode::ConnectionFailed));
        Cloud::testing::setReachable(true);
    }
    // This group saved nothing, so its close succeeds even with no backend to reach.
    Cloud::SaveGroup idle;
    Cloud::testing::setReachable(false);
    EXPECT_TRUE(idle.close().succeeded) << "nothing saved, nothing to sync";
    Cloud::testing::setReachable(true);
}

// A save of a pinned record updates its pinned copy; a delete removes it.
TEST_F(SaveTest, PinnedCopyFollowsSavesAndDeletes)
{
    signUp("pins@example.org");
    auto student = TestStudent::create();
    student->setObject(std::vector<std::string> {}, "moments");
    ASSERT_TRUE(student->save().succeeded);
    ASSERT_TRUE(student->pin().succeeded);
    student->setObject(std::vector<std::string> { "m1" }, "moments");
    ASSERT_TRUE(student->save().succeeded);
    auto pinned = Cloud::testing::pinnedRecords("Student");
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0]["data"]["moments"], nlohmann::json::array({ "m1" }));

    std::optional<NS::OptionalError> deleted;
    student->deleteInBackground([&](bool, const NS::OptionalError& error) { deleted = error; });
    settle([&] { return deleted.has_value(); });
    EXPECT_FALSE(*deleted);
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Student").empty());
    EXPECT_TRUE(Cloud::testing::backendRecords("Student").empty());
    // After the background delete the id is unknown, so a second delete reports ObjectNotFound.
    EXPECT_TRUE(Cloud::isError(student->deleteAndWait().error, Cloud::ErrorCode::ObjectNotFound)) << "unknown id";
}

// Teacher B can neither read, find, save nor delete teacher A's records.
TEST_F(SaveTest, OtherTeachersRecordsAreOutOfReach)
{
    signUp("a@example.org");
    auto student = TestStudent::create();
    student->setObject("Ada", "firstName");
    ASSERT_TRUE(student->save().succeeded);
    auto id = *student->objectId();
    ASSERT_TRUE(student->pin().succeeded);

    // Logging out and signing up again makes teacher B current while A's instance is still held.
    Cloud::User::logOut();
    signUp("b@example.org");
    EXPECT_TRUE(find("Student", std::vector<std::string> { id }, false).first->empty());
    EXPECT_TRUE(find("Student", std::nullopt, false).first->empty());
    EXPECT_TRUE(find("Student", std::vector<std::string> { id }, true).first->empty()) << "nor A's pinned copies";
    student->setObject("Mallory", "firstName");
    // Saving A's instance as B is refused as not found, and the row keeps "Ada" as checked below.
    EXPECT_TRUE(Cloud::isError(student->save().error, Cloud::ErrorCode::ObjectNotFound));
    EXPECT_TRUE(Cloud::isError(student->deleteAndWait().error, Cloud::ErrorCode::ObjectNotFound));
    EXPECT_EQ(Cloud::testing::backendRecords("Student")[0]["data"]["firstName"], "Ada");

    Cloud::User::logOut();
    // With nobody logged in, any save fails with SessionMissing.
    EXPECT_TRUE(Cloud::isError(TestStudent::create()->save().error, Cloud::ErrorCode::SessionMissing));
}

TEST_F(SaveTest, WrongClientKeyAndMalformedSettingsAreRefused)
{
    signUp("keys@example.org");
    Cloud::testing::reopenStores();
    // A well-formed application id with a client key that does not match is refused only when the
    // save reaches the backend.
    Cloud::Client::setApplicationId(std::string(40, 'A'), std::string(40, 'x'));
    EXPECT_TRUE(Cloud::isError(TestMoment::create()->save().error, Cloud::ErrorCode::InvalidClientKey));
    // A malformed application id leaves the client unconfigured; the save then fails with
    // NotConfigured and no user remains current.
    Cloud::Client::setApplicationId("short", std::string(40, 'k'));
    EXPECT_FALSE(Cloud::Client::isConfigured());
    EXPECT_TRUE(Cloud::isError(TestMoment::create()->save().error, Cloud::ErrorCode::NotConfigured));
    EXPECT_FALSE(Cloud::User::currentUser());
}

TEST_F(SaveTest, AppOpenedEventIsRecordedInTheBackground)
{
    Cloud::Client::trackAppOpenedWithLaunchOptions(std::nullopt);
    Cloud::Client::trackAppOpenedWithLaunchOptions(NS::UserInfo { { "url", std::string("x") } });
    NS::waitForBackgroundIdle();
    // Both launch calls, with and without options, are each recorded as an AppOpened event.
    EXPECT_EQ(Cloud::testing::eventCount("AppOpened"), 2u);
    Cloud::testing::setReachable(false);
    Cloud::Client::trackAppOpenedWithLaunchOptions(std::nullopt); // dropped without a word
    NS::waitForBackgroundIdle();
    // An event dropped while unreachable must leave the main run loop with nothing to run, so
    // runUntilIdle returns zero.
    EXPECT_EQ(NS::RunLoop::main().runUntilIdle(), 0);
}

// A device store that cannot be read is reported and left as it is.
TEST_F(SaveTest, DamagedDeviceStoreIsReportedNotWiped)
{
    signUp("damage@example.org");
    auto path = Cloud::testing::deviceStorePath();
    Cloud::testing::reopenStores();
    // The store and its "-wal" and "-shm" companions are removed so that only the garbage written
    // next is read.
    for (auto suffix : { "", "-wal", "-shm" })
        std::filesystem::remove(path + suffix);
    std::string garbage(8192, 'x');
    ASSERT_TRUE(NS::writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size())));
    auto outcome = TestMoment::create()->save();
    EXPECT_TRUE(Cloud::isError(outcome.error, Cloud::ErrorCode::StoreCorrupt));
    // The damaged file must still hold the same 8192 bytes: the store is reported, not rebuilt.
    EXPECT_EQ(NS::Data::dataWithContentsOfFile(path)->stringView(), garbage);
}

// A stored record that no longer parses is reported without quoting it; the others still load.
TEST_F(SaveTest, DamagedStoredRecordIsReportedWithoutItsText)
{
    signUp("torn@example.org");
    auto students = saveStudents({ "Ada", "Grace" });
    // The stored text is cut off inside a string, so it no longer parses, and it carries a marker
    // the log must never show.
    Cloud::testing::overwriteBackendRecord(*students[0]->objectId(), R"({"firstName":"Private Name-7731)");

    NS::LogCapture capture;
    auto [found, error] = find("Student", idsOf(students), false);
    ASSERT_FALSE(error);
    EXPECT_EQ(idsOf(*found), std::vector<std::string> { *students[1]->objectId() });
    students[0]->setObject("Ada L.", "lastName");
    // Saving the record whose stored text is damaged fails with StoreCorrupt and leaves its new
    // change dirty.
    EXPECT_TRUE(Cloud::isError(students[0]->save().error, Cloud::ErrorCode::StoreCorrupt));
    EXPECT_TRUE(students[0]->isDirtyForKey("lastName"));
    EXPECT_FALSE(capture.contains("Private Name-7731"));
    EXPECT_TRUE(capture.contains("cannot be read"));
}

} // namespace
