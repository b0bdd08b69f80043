#include "CloudTestSupport.h"

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace cloudtest;

namespace {

// The JSON type the test controls answer in.
using Json = decltype(Cloud::testing::backendRecords({}))::value_type;

class EventualSaveTest : public CloudTest { };

TEST_F(EventualSaveTest, RunsAtOnceWhenReachableAndCompletesOnMain)
{
    signUp("now@example.org");
    auto student = TestStudent::create();
    ASSERT_TRUE(student->save().succeeded);
    student->setObject(std::vector<std::string> { "m1" }, "moments");
    std::optional<NS::OptionalError> result;
    student->saveEventually([&](bool ok, const NS::OptionalError& error) {
        EXPECT_TRUE(NS::isMainThread());
        EXPECT_EQ(ok, !error);
        result = error;
    });
    settle([&] { return result.has_value(); });
    EXPECT_FALSE(*result);
    EXPECT_EQ(Cloud::testing::backendRecords("Student")[0]["data"]["moments"], Json::array({ "m1" }));
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
}

// A save queued offline goes into the record's pinned copy at once, key by key: a changed key takes its new value
// whole (a date in place of a file keeps nothing of the file), the other keys stay.
TEST_F(EventualSaveTest, QueuedSaveReplacesChangedKeysOfThePinnedCopy)
{
    signUp("copy@example.org");
    auto moment = TestMoment::create();
    moment->setObject("kept", "notes");
    moment->setObject(Cloud::File::fileWithName("voice.caf", NS::Data::fromString("caf")), "media");
    moment->setObject(std::vector<std::string> { "a", "b" }, "tags");
    ASSERT_TRUE(moment->save().succeeded);
    ASSERT_FALSE(pinAll({ moment }));

    Cloud::testing::setReachable(false);
    moment->setObject(NS::Date::fromMillisecondsSince1970(1234), "media");
    moment->setObject(std::vector<std::string> { "c" }, "tags");
    moment->saveEventually();
    NS::waitForBackgroundIdle();
    auto pinned = Cloud::testing::pinnedRecords("Moment");
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0]["data"]["notes"], "kept");
    EXPECT_EQ(pinned[0]["data"]["media"], (Json { { "__type", "Date" }, { "ms", 1234 } }));
    EXPECT_EQ(pinned[0]["data"]["tags"], Json::array({ "c" }));
    Cloud::testing::setReachable(true);
}

// A list that only grew is queued as its new elements alone, however long it is; the backend adds them to the list
// it holds (keeping what another writer added meanwhile), once, also when the batch goes again after its reply was
// lost. A copy of the list read before keeps the elements it had.
TEST_F(EventualSaveTest, AddedElementsAreQueuedAloneAndAddedOnce)
{
    signUp("grow@example.org");
    auto student = TestStudent::create();
    student->setObject(std::vector<std::string> { "id1", "id2" }, "moments");
    ASSERT_TRUE(student->save().succeeded);
    auto before = student->objectForKey("moments");

    Cloud::testing::setReachable(false);
    student->addObject("id3", "moments");
    student->saveEventually();
    student->addObject("id4", "moments");
    student->setObject("Bea", "firstName");
    student->saveEventually();
    NS::waitForBackgroundIdle();
    EXPECT_EQ(before->listValue()->size(), 2u);
    EXPECT_EQ(
        student->objectForKey("moments")->stringList(), (std::vector<std::string> { "id1", "id2", "id3", "id4" }));
    ASSERT_EQ(Cloud::testing::queuedSaveCount(), 2u);
    EXPECT_EQ(Json::parse(Cloud::testing::queuedChanges(0)), Json::parse(R"({"moments": {"__append": ["id3"]}})"));
    EXPECT_EQ(Json::parse(Cloud::testing::queuedChanges(1)),
        Json::parse(R"({"firstName": "Bea", "moments": {"__append": ["id4"]}})"));

    Cloud::testing::overwriteBackendRecord(*student->objectId(), R"({"moments": ["id1", "id2", "x1"]})");
    Cloud::testing::loseNextReply(Cloud::testing::Operation::Save, "Student");
    Cloud::testing::setReachable(true); // the drain this starts applies the batch and loses its reply
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 2u);
    Cloud::testing::drainEventualSaves();
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    auto rows = Cloud::testing::backendRecords("Student");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["moments"], Json::array({ "id1", "id2", "x1", "id3", "id4" }));
    EXPECT_EQ(rows[0]["data"]["firstName"], "Bea");
}

// Added elements reach the pinned copy after the save is queued, and so does every later save of the record, in the
// order they were queued, also after a crash: a find from the device answers with all of them.
TEST_F(EventualSaveTest, PinnedCopyTakesAddedElementsInOrder)
{
    signUp("grow-pinned@example.org");
    auto student = TestStudent::create();
    student->setObject(std::vector<std::string> { "id1" }, "moments");
    ASSERT_TRUE(student->save().succeeded);
    ASSERT_FALSE(pinAll({ student }));
    auto id = *student->objectId();

    Cloud::testing::setReachable(false);
    student->addObject("id2", "moments");
    student->saveEventually();
    student->setObject(std::vector<std::string> { "z" }, "moments");
    student->saveEventually();
    student->addObject("id3", "moments");
    student->setObject("Bo", "firstName");
    student->saveEventually();
    NS::waitForBackgroundIdle();
    Cloud::testing::closeStoresAsACrashWould();
    student.reset();

    auto [found, error] = find("Student", std::vector<std::string> { id }, true);
    ASSERT_TRUE(found && found->size() == 1u) << (error ? error->description() : "");
    auto moments = found->front()->objectForKey("moments");
    ASSERT_TRUE(moments);
    EXPECT_EQ(moments->stringList(), (std::vector<std::string> { "z", "id3" }));
    auto firstName = found->front()->objectForKey("firstName");
    ASSERT_TRUE(firstName && firstName->stringValue());
    EXPECT_EQ(*firstName->stringValue(), "Bo");
    Cloud::testing::setReachable(true);
    NS::waitForBackgroundIdle();
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    auto pinned = Cloud::testing::pinnedRecords("Student");
    auto stored = Cloud::testing::backendRecords("Student");
    ASSERT_EQ(pinned.size(), 1u);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(pinned[0]["data"], stored[0]["data"]);
    EXPECT_EQ(pinned[0]["data"]["moments"], Json::array({ "z", "id3" }));
}

// Offline, saves queue up in order (a new record among them gets its id when its save runs); reconnecting
// sends them, and a record queued twice is still one record.
TEST_F(EventualSaveTest, QueuedOfflineAppliedInOrderOnReconnect)
{
    signUp("later@example.org");
    Cloud::testing::setReachable(false);
    auto moment = TestMoment::create();
    moment->setObject("first", "notes");
    int completions = 0;
    auto count = [&](bool ok, const NS::OptionalError&) { completions += ok ? 1 : 100; };
    moment->saveEventually(count);
    moment->setObject("second", "notes");
    moment->setObject(Cloud::File::fileWithName("voice.caf", NS::Data::fromString("caf")), "voiceData");
    moment->saveEventually(count);
    auto other = TestMoment::create();
    other->saveEventually(count);
    NS::waitForBackgroundIdle();
    EXPECT_FALSE(moment->objectId());
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 3u);
    EXPECT_EQ(completions, 0);

    Cloud::testing::setReachable(true);
    settle([&] { return completions == 3; });
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], *moment->objectId());
    EXPECT_EQ(rows[0]["data"]["notes"], "second");
    EXPECT_TRUE(moment->objectForKey("voiceData")->fileValue()->url());
    EXPECT_TRUE(other->objectId());
}

TEST_F(EventualSaveTest, BlockingSaveWaitsForQueuedSavesOfTheSameRecord)
{
    signUp("order2@example.org");
    Cloud::testing::setReachable(false);
    auto moment = TestMoment::create();
    moment->setObject("queued", "notes");
    moment->saveEventually();
    EXPECT_FALSE(moment->save().succeeded) << "cannot overtake the queued save while offline";
    Cloud::testing::setReachable(true);
    NS::waitForBackgroundIdle();
    moment->setObject("latest", "notes");
    ASSERT_TRUE(moment->save().succeeded);
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["notes"], "latest");
}

// A save the backend refuses is reported, never dropped silently.
TEST_F(EventualSaveTest, RefusedSaveIsReportedToItsCompletion)
{
    signUp("owner@example.org");
    auto student = TestStudent::create();
    ASSERT_TRUE(student->save().succeeded);
    ASSERT_TRUE(student->deleteAndWait().succeeded);
    student->setObject(1, "numberOfMoments");
    std::optional<NS::OptionalError> result;
    student->saveEventually([&](bool, const NS::OptionalError& error) { result = error; });
    settle([&] { return result.has_value(); });
    EXPECT_TRUE(Cloud::isError(*result, Cloud::ErrorCode::ObjectNotFound));
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
}

// A queued save's file whose upload fails, or whose upload the backend stored but whose reply was lost, goes up
// with the next drain: the save waits in the queue meanwhile, and the file is stored once, under the name the
// record then holds and the live file's URL names.
TEST_F(EventualSaveTest, QueuedFileUploadIsRetriedAndStoredOnce)
{
    struct Case {
        const char* name;
        bool replyLost;
    };
    for (auto c : { Case { "upload fails", false }, Case { "upload reply lost", true } }) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        signUp("queued-file@example.org");
        Cloud::testing::setReachable(false);
        auto file = Cloud::File::fileWithName("voice.caf", NS::Data::fromString("caf bytes"));
        auto moment = TestMoment::create();
        moment->setObject(file, "voiceData");
        std::optional<NS::OptionalError> result;
        moment->saveEventually([&](bool, const NS::OptionalError& error) { result = error; });
        NS::waitForBackgroundIdle();
        if (c.replyLost)
            Cloud::testing::loseNextReply(Cloud::testing::Operation::Upload);
        else
            Cloud::testing::failNext(Cloud::testing::Operation::Upload);
        Cloud::testing::setReachable(true); // the drain this starts meets the fault
        NS::waitForBackgroundIdle();
        EXPECT_EQ(Cloud::testing::queuedSaveCount(), 1u);
        EXPECT_TRUE(file->isDirty());
        EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());

        EXPECT_EQ(Cloud::testing::drainEventualSaves(), 1u);
        settle([&] { return result.has_value(); });
        EXPECT_FALSE(*result);
        ASSERT_TRUE(file->url());
        std::vector<std::string> stored;
        for (auto& entry : std::filesystem::directory_iterator(Cloud::testing::fileStorePath()))
            stored.push_back(entry.path().filename().string());
        ASSERT_EQ(stored.size(), 1u) << "stored once";
        EXPECT_EQ(*file->url(), "keepsake-file://files/" + stored[0]);
        auto records = Cloud::testing::backendRecords("Moment");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["data"]["voiceData"]["name"], stored[0]);
        EXPECT_EQ(Cloud::File::stored("", *file->url())->getData().first, NS::Data::fromString("caf bytes"));
        NS::waitForBackgroundIdle();
        Cloud::testing::clearFaults();
        Cloud::testing::reopenStores();
    }
}

struct KillCase {
    const char* name;
    int acknowledged; // saves the child had queued when it was killed
    bool loseFirstReply;
};

// A child process queues saves while offline and is killed with SIGKILL part way; after reopening and
// reconnecting, every queued save is applied exactly once, also when the first reply is lost.
TEST_F(EventualSaveTest, QueuedSavesSurviveAKillAndApplyOnce)
{
    constexpr int Attempts = 30;
    for (auto c : { KillCase { "early", 1, false }, KillCase { "mid-stream", 7, true }, KillCase { "late", 22, false },
             KillCase { "all queued, reply lost", Attempts, true } }) {
        SCOPED_TRACE(c.name);
        keepsake::testing::TempHome home;
        signUp("kill@example.org");
        NS::waitForBackgroundIdle();

        int pipeFds[2];
        pid_t child = forkReporting(pipeFds);
        ASSERT_GE(child, 0);
        if (child == 0) {
            Cloud::testing::setReachable(false);
            for (int i = 0; i < Attempts; ++i) {
                auto moment = TestMoment::create();
                moment->setObject(i, "seq");
                moment->saveEventually();
                acknowledge(pipeFds[1]);
            }
            ::pause();
            ::_exit(0);
        }
        int status = killAfter(child, pipeFds[0], c.acknowledged);

        EXPECT_TRUE(WIFSIGNALED(status));

        // The next launch, offline at first.
        Cloud::testing::setReachable(false);
        Cloud::testing::reopenStores();
        auto queued = Cloud::testing::queuedSaveCount();
        // The child may have queued more before the signal landed (the parent can be descheduled after the last
        // acknowledgement); every save it acknowledged is there, and whatever else it queued counts the same.
        EXPECT_GE(queued, static_cast<std::size_t>(c.acknowledged));
        EXPECT_LE(queued, static_cast<std::size_t>(Attempts));
        EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
        if (c.loseFirstReply)
            Cloud::testing::loseNextReply(Cloud::testing::Operation::Save, "Moment");
        Cloud::testing::setReachable(true); // sends the queue in the background
        NS::waitForBackgroundIdle();
        if (c.loseFirstReply) {
            EXPECT_EQ(Cloud::testing::queuedSaveCount(), queued) << "the reply was lost: still queued";
            EXPECT_FALSE(Cloud::testing::backendRecords("Moment").empty()) << "yet the backend applied it";
            Cloud::testing::drainEventualSaves();
        }
        EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);

        std::multiset<int> seqs;
        for (auto& row : Cloud::testing::backendRecords("Moment"))
            seqs.insert(row["data"]["seq"].get<int>());
        EXPECT_EQ(seqs.size(), queued);
        for (int i = 0; i < static_cast<int>(queued); ++i)
            EXPECT_EQ(seqs.count(i), 1u) << "save " << i;
        Cloud::testing::reopenStores();
    }
}

// A child saves photo moments as the compose screen does (the photo written while it is made, then the moment, its
// pinned copy and the teacher's list in one group of saves) and is killed with SIGKILL, either between the group's
// saves and its close or once the close acknowledged. After reopening, every moment the backend holds names a
// file that reads back whole, the list names only such moments, and every acknowledged moment is listed.
TEST_F(EventualSaveTest, PhotoMomentsSavedInAGroupSurviveAKill)
{
    for (bool killedBeforeClose : { true, false }) {
        SCOPED_TRACE(killedBeforeClose ? "killed before the close" : "killed after the close");
        keepsake::testing::TempHome home;
        auto user = signUp("photos@example.org");
        NS::waitForBackgroundIdle();
        std::vector<std::uint8_t> photo(300000);
        for (std::size_t i = 0; i < photo.size(); ++i)
            photo[i] = static_cast<std::uint8_t>(i * 17 % 251);

        int pipeFds[2];
        pid_t child = forkReporting(pipeFds);
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                auto writer = Cloud::File::writerWithName("");
                writer->append(NS::Data(photo.data(), photo.size() / 2));
                writer->append(NS::Data(photo.data() + photo.size() / 2, photo.size() - photo.size() / 2));
                auto moment = TestMoment::create();
                moment->setObject(i, "seq");
                moment->setObject(writer->finish(), "momentData");
                Cloud::SaveGroup group;
                auto me = Cloud::User::currentUser();
                if (!me || !moment->save().succeeded || !moment->pin().succeeded)
                    ::_exit(2);
                auto list = me->objectForKey("untaggedMoments");
                auto ids = list && list->listValue() ? *list->listValue() : Cloud::Value::List {};
                ids.emplace_back(*moment->objectId());
                me->setObject(std::move(ids), "untaggedMoments");
                if (!me->save().succeeded)
                    ::_exit(2);
                if (killedBeforeClose) {
                    acknowledge(pipeFds[1]);
                    ::pause();
                }
                if (!group.close().succeeded)
                    ::_exit(2);
                acknowledge(pipeFds[1]);
                if (i == 2)
                    ::pause();
            }
        }
        int acknowledged = killedBeforeClose ? 1 : 3;
        int status = killAfter(child, pipeFds[0], acknowledged);
        EXPECT_TRUE(WIFSIGNALED(status));

        Cloud::testing::reopenStores();
        ASSERT_TRUE(Cloud::User::currentUser());
        std::set<std::string> stored;
        for (auto& row : Cloud::testing::backendRecords("Moment")) {
            stored.insert(row["id"].get<std::string>());
            auto name = row["data"]["momentData"]["name"];
            ASSERT_TRUE(name.is_string());
            auto bytes = Cloud::File::stored("", "keepsake-file://files/" + name.get<std::string>())->getData().first;
            ASSERT_TRUE(bytes);
            EXPECT_TRUE(*bytes == NS::Data(photo.data(), photo.size()));
        }
        auto listed = Cloud::testing::backendRecords("@User")[0]["data"]["untaggedMoments"];
        EXPECT_GE(listed.size(), static_cast<std::size_t>(acknowledged));
        for (auto& id : listed)
            EXPECT_TRUE(stored.contains(id.get<std::string>()));
        Cloud::testing::reopenStores();
    }
}

} // namespace
