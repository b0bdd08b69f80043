/*
 * Tests for how a signed-up teacher's lists of students, classes and untagged moments are added
 * to, removed from, saved, fetched and pinned offline, and for sign-up, login, logout and queued
 * saves. Each test runs on the record fixture's backend and drives failures through the fixture's
 * hooks (failNext, setReachable, clearFaults). Because callbacks can run later, tests wait with
 * waitUntil or pump the main run loop before checking results. The list checks compare the
 * in-memory user, the backend rows and the pinned records against one another.
 */
#include "RecordFixture.h"

#include "model/Class.h"
#include "model/Moment.h"
#include "model/Student.h"

#include <algorithm>
#include <filesystem>

using Cloud::testing::Operation;

namespace {

// Returns the id list stored under key. When the key holds no list it returns a one-entry sentinel
// instead, so a missing list fails an equality check with a readable value rather than matching an
// empty vector.
std::vector<std::string> ids(const User& user, const std::string& key)
{
    return user.idListForKey(key).value_or(std::vector<std::string> { "<no list>" });
}

// Creates and saves a T so that it has an object id, which callers dereference at once; a failed
// save is reported but the record is still returned.
template <class T> std::shared_ptr<T> saved()
{
    auto record = T::create();
    EXPECT_TRUE(record->save());
    return record;
}

}

TEST_F(RecordTest, NewTeacherHasAnEmptyStudentListAndNothingElse)
{
    auto user = signUp();
    EXPECT_EQ(user->idListForKey("students"), std::vector<std::string> {});
    EXPECT_FALSE(user->objectForKey("untaggedMoments"));
    EXPECT_FALSE(user->objectForKey("classes"));
    EXPECT_EQ(user->getNumberUntaggedMoments(), 0);
    EXPECT_FALSE(user->isDirty());

    // Nothing listed: the untagged moments come at once, and count as fetched.
    Answer<std::vector<std::shared_ptr<Moment>>> moments;
    // No wait is needed here: with nothing listed, the callback has already run once when the call
    // returns.
    user->untaggedMoments(moments.callback());
    EXPECT_EQ(moments.calls, 1);
    EXPECT_TRUE(moments.value && moments.value->empty());
    EXPECT_TRUE(user->hasFetchedUntaggedMoments());
    EXPECT_FALSE(user->hasFetchedStudents());

    Answer<std::vector<std::shared_ptr<Student>>> students;
    // Students are delivered asynchronously even when the list is empty, hence the wait below.
    user->students(students.callback());
    waitUntil([&] { return students.calls > 0; });
    EXPECT_TRUE(students.value && students.value->empty());
    EXPECT_TRUE(user->hasFetchedStudents());
}

TEST_F(RecordTest, AccountErrors)
{
    signUp("ada@example.com");
    User::logout();
    {
        NS::LogCapture log;
        Answer<bool> again;
        // Registering an address that is already taken must fail and log a line that starts with
        // the sign-up error prefix; rfind at position 0 is a prefix test.
        User::registerPassword("ada@example.com", "another password", "A", "B", again.callback());
        waitUntil([&] { return again.calls > 0; });
        EXPECT_EQ(again.value, false);
        EXPECT_EQ(log.out().rfind("error signing up: ", 0), 0u) << log.out();
    }
    struct Case {
        const char* password;
        bool succeeds;
    } cases[] = { { "wrong password", false }, { "correct horse battery", true } };
    for (auto& c : cases) {
        NS::LogCapture log;
        int calls = 0;
        // Starts at the opposite of the expected result, so a callback that never runs cannot pass
        // the check.
        bool succeeded = !c.succeeds;
        std::shared_ptr<User> loggedIn;
        User::login("ada@example.com", c.password, [&](bool ok, std::shared_ptr<User> user) {
            ++calls;
            succeeded = ok;
            loggedIn = user;
        });
        waitUntil([&] { return calls > 0; });
        EXPECT_EQ(succeeded, c.succeeds) << c.password;
        EXPECT_EQ(loggedIn != nullptr, c.succeeds) << c.password;
        // Neither a wrong password nor a correct one writes anything to the log.
        EXPECT_EQ(log.all(), "") << c.password;
    }
    // The last case logged in, so the current user is that account again.
    EXPECT_EQ(User::currentUser()->email(), "ada@example.com");
}

TEST_F(RecordTest, UntaggedListAppendsAndRemovesFirstEntry)
{
    auto user = signUp();
    auto first = saved<Moment>();
    auto second = saved<Moment>();
    auto a = *first->objectId(), b = *second->objectId();

    user->addUntaggedMoment(first);
    EXPECT_EQ(ids(*user, "untaggedMoments"), (std::vector<std::string> { a }));
    // Appending never removes duplicates: adding first, second, first gives {a, b, a}, a count of
    // 3, and each save succeeds so nothing stays dirty.
    user->addUntaggedMoment(second);
    user->addUntaggedMoment(first);
    EXPECT_EQ(ids(*user, "untaggedMoments"), (std::vector<std::string> { a, b, a }));
    EXPECT_EQ(user->getNumberUntaggedMoments(), 3);
    EXPECT_FALSE(user->isDirty());

    // Only the first matching entry goes: {a, b, a} without a gives {b, a}.
    user->removeUntaggedMoment(a);
    EXPECT_EQ(ids(*user, "untaggedMoments"), (std::vector<std::string> { b, a }));
    EXPECT_FALSE(user->isDirty());

    NS::LogCapture log;
    // An id that is not listed changes nothing and writes nothing.
    user->removeUntaggedMoment("notlisted");
    EXPECT_EQ(ids(*user, "untaggedMoments"), (std::vector<std::string> { b, a }));
    EXPECT_EQ(log.all(), "");
}

// A record whose own save failed has no id: no list receives an entry for it, and the failure is written.
TEST_F(RecordTest, UnsavedRecordsAreNeverListed)
{
    // Each case adds a record that was never saved. The expected output differs per list, so each
    // case checks its own exact log text.
    auto user = signUp();
    struct Case {
        const char* key;
        std::function<void()> add;
        std::string line;
    } cases[] = {
        { "students", [&] { user->addStudent(Student::create()); }, "ADD STUDENTS\n[]\nERROR SAVING\n" },
        { "classes", [&] { user->addClass(Class::create()); }, "ERROR SAVING\n" },
        { "untaggedMoments", [&] { user->addUntaggedMoment(Moment::create()); },
            "Error saving after adding untagged moment\n" },
    };
    for (auto& c : cases) {
        // Compared with the value before the add, so a key that was absent must stay absent.
        auto before = user->objectForKey(c.key);
        NS::LogCapture log;
        c.add();
        EXPECT_EQ(user->objectForKey(c.key), before) << c.key;
        EXPECT_EQ(log.out(), c.line) << c.key;
    }
    EXPECT_FALSE(user->isDirty());
}

TEST_F(RecordTest, FailedListSaveKeepsTheChangeInMemory)
{
    auto user = signUp();
    auto moment = saved<Moment>();
    // Makes the next save fail, which is the user's save after the append.
    Cloud::testing::failNext(Operation::Save);
    NS::LogCapture log;
    user->addUntaggedMoment(moment);
    EXPECT_EQ(log.out(), "Error saving after adding untagged moment\n");
    // The failed save keeps the appended moment in memory, and the key stays dirty for a later
    // save.
    EXPECT_EQ(user->getNumberUntaggedMoments(), 1);
    EXPECT_TRUE(user->isDirtyForKey("untaggedMoments"));
}

// The first delivery of a run fetches from the network; when that fails (offline), the offline store answers with
// what an earlier fetch pinned. Later deliveries do not go to the network.
TEST_F(RecordTest, ListsComeFromTheOfflineStoreWhenTheFirstFetchFails)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    auto moment = saved<Moment>();
    user->addUntaggedMoment(moment);

    struct Case {
        const char* key;
        std::function<void(User::BoolCallback)> refresh;
        std::function<void(std::function<void(size_t)>)> deliver;
        std::function<void(bool)> setFetched;
    } cases[] = {
        { "students", [&](auto done) { user->refreshStudents(done); },
            [&](auto done) { user->students([done](auto list) { done(list.size()); }); },
            [&](bool f) { user->setHasFetchedStudents(f); } },
        { "untaggedMoments", [&](auto done) { user->refreshUntaggedMoments(done); },
            [&](auto done) { user->untaggedMoments([done](auto list) { done(list.size()); }); },
            [&](bool f) { user->setHasFetchedUntaggedMoments(f); } },
    };
    for (auto& c : cases) {
        bool refreshed = false;
        // The first refresh runs online and pins the list, so the offline store holds one entry
        // for each case.
        c.refresh([&](bool ok) { refreshed = ok; });
        waitUntil([&] { return refreshed; });

        // Clearing the flag makes the next delivery try the network first; offline, that fails and
        // the pinned copy answers with its one entry.
        c.setFetched(false);
        Cloud::testing::setReachable(false);
        std::optional<size_t> count;
        int calls = 0;
        NS::LogCapture log;
        c.deliver([&](size_t n) { count = n, ++calls; });
        waitUntil([&] { return calls > 0; });
        EXPECT_EQ(count, 1u) << c.key;
        EXPECT_NE(log.out().find("Error fetching  " + std::string(c.key)), std::string::npos) << log.out();

        // Fetched now: the next delivery reads the offline store only.
        log.clear();
        // The failed fetch set the flag, so this delivery goes straight to the offline store and
        // logs no fetch.
        c.deliver([&](size_t n) { count = n, ++calls; });
        waitUntil([&] { return calls > 1; });
        EXPECT_EQ(count, 1u) << c.key;
        EXPECT_EQ(log.out().find("Fetching"), std::string::npos) << log.out();
        Cloud::testing::setReachable(true);
    }
}

TEST_F(RecordTest, RefreshSetsOnlyItsOwnFlagAlsoOnFailure)
{
    auto user = signUp();
    Cloud::testing::setReachable(false);
    std::optional<bool> result;
    // Offline, the refresh reports false, yet it still marks students as fetched and leaves the
    // untagged-moments flag alone.
    user->refreshStudents([&](bool ok) { result = ok; });
    waitUntil([&] { return result.has_value(); });
    EXPECT_EQ(result, false);
    EXPECT_TRUE(user->hasFetchedStudents());
    EXPECT_FALSE(user->hasFetchedUntaggedMoments());
}

// deleteStudent: calls back exactly once, with what happened to the record.
TEST_F(RecordTest, DeleteStudentReportsTheDelete)
{
    auto user = signUp();
    struct Case {
        const char* name;
        std::optional<Operation> fault;
        bool deleted;
    } cases[] = {
        { "deleted", std::nullopt, true },
        { "find fails", Operation::Find, false },
        { "delete fails", Operation::Delete, false },
    };
    for (auto& c : cases) {
        // Each case adds a new student to the teacher's list, so after three cases the list holds
        // three ids; the newest is at the back.
        ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
        auto id = user->idListForKey("students")->back();
        auto query = Cloud::Query::queryWithClassName("Student");
        query->whereKeyEqualTo("objectId", id);
        // Loads the student's backend record by id so that the delete acts on a fetched object.
        auto found = query->findObjects().first.value().at(0);
        if (c.fault)
            Cloud::testing::failNext(*c.fault, "Student");
        NS::LogCapture log;
        std::vector<bool> reports;
        user->deleteStudent(std::dynamic_pointer_cast<Student>(found), [&](bool ok) { reports.push_back(ok); });
        waitUntil([&] { return !reports.empty(); });
        // Pumping the loop after the first report lets any second callback arrive, so the
        // exact-one check below means something.
        NS::RunLoop::main().runUntilIdle();
        EXPECT_EQ(reports, std::vector<bool> { c.deleted }) << c.name;
        // The log must begin with the marker followed by the student's id, whatever the case.
        EXPECT_EQ(log.out().rfind("@@@@@@@" + id + "\n", 0), 0u) << log.out();
        auto after = Cloud::Query::queryWithClassName("Student");
        after->whereKeyEqualTo("objectId", id);
        EXPECT_EQ(after->findObjects().first.value_or(Cloud::ObjectList {}).empty(), c.deleted) << c.name;
        // Clears any fault the case left unused, so it cannot reach the next case.
        Cloud::testing::clearFaults();
    }
    // The teacher's list is not the delete's business.
    EXPECT_EQ(user->idListForKey("students")->size(), 3u);
}

// A deleted child's moments stay reachable: each one that names no child still listed joins the untagged list, in
// the save that takes the child off the teacher's list, and the moments are left as they are. Which children a
// moment names is read from the backend, else from the device's copies (where a moment not found is listed).
TEST_F(RecordTest, RemovingAChildListsTheMomentsOnlyItReached)
{
    struct Case {
        const char* name;
        bool backendUnreadable;
    } cases[] = { { "backend", false }, { "device copies", true } };
    int teacher = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh teacher for each case, with a distinct address, so the cases share no lists.
        auto user = signUp("teacher" + std::to_string(++teacher) + "@example.com");
        ASSERT_TRUE(Student::addStudent("Ada", "Lee", std::nullopt, std::nullopt, nullptr));
        ASSERT_TRUE(Student::addStudent("Ben", "Ito", std::nullopt, std::nullopt, nullptr));
        auto children = Cloud::Query::queryWithClassName("Student");
        children->whereKeyContainedIn("objectId", ids(*user, "students"));
        auto records = children->findObjects().first.value_or(Cloud::ObjectList {});
        auto found = Moment::StudentList {};
        for (auto& record : records)
            found.push_back(std::dynamic_pointer_cast<Student>(record));
        ASSERT_EQ(found.size(), 2u);
        // The backend returns the two children in no fixed order, so they are told apart by
        // display name.
        auto ada = found[0]->displayName() == "Ada" ? found[0] : found[1];
        auto ben = ada == found[0] ? found[1] : found[0];
        auto tagged = [&](Moment::StudentList students) {
            auto moment = Moment::create();
            EXPECT_TRUE(moment->updateMomentInfo(
                true, std::move(students), std::nullopt, "blocks", photo(), std::nullopt, std::nullopt));
            return moment;
        };
        // adaOnly names only Ada. The moment tagged with both stays reachable through Ben, so it
        // must never join the untagged list. gone also names only Ada and is deleted before the
        // removal.
        auto adaOnly = tagged({ ada });
        tagged({ ada, ben });
        auto gone = tagged({ ada });
        ada->addMoment(adaOnly); // listed twice, untagged once
        // Sends the queued saves and lets background and main work settle a few times, so every
        // tag and list save has reached the backend.
        Cloud::testing::drainEventualSaves();
        for (int i = 0; i < 3; ++i) {
            NS::waitForBackgroundIdle();
            NS::RunLoop::main().runUntilIdle();
        }
        bool pinned = false;
        // Pins Ada's moments on the device; the device-copies case reads these when the backend
        // query fails.
        ada->refreshMoments([&](bool ok) { pinned = ok; });
        waitUntil([&] { return pinned; });
        // After this delete, gone is absent from the backend. The device still holds it, and from
        // the device copies a moment that is not found is listed, so gone is expected only in that
        // case.
        ASSERT_TRUE(gone->deleteAndWait());
        auto goneId = *gone->objectId();
        ASSERT_TRUE(ada->deleteAndWait());

        // Fails the next Moment query, so removeStudent must fall back to the device copies.
        if (c.backendUnreadable)
            Cloud::testing::failNext(Operation::Find, "Moment");
        std::optional<bool> saved;
        user->removeStudent(ada, [&](bool ok, const NS::OptionalError&) { saved = ok; });
        waitUntil([&] { return saved.has_value(); });
        EXPECT_EQ(saved, true);

        // Only adaOnly is expected from the backend read, and it appears once even though Ada
        // listed it twice.
        auto expected = std::vector<std::string> { *adaOnly->objectId() };
        if (c.backendUnreadable)
            expected.push_back(goneId);
        EXPECT_EQ(ids(*user, "students"), std::vector<std::string> { *ben->objectId() });
        EXPECT_EQ(ids(*user, "untaggedMoments"), expected);
        EXPECT_FALSE(user->isDirty());
        // The teacher's backend row must match the lists held in memory after the one save.
        for (auto& row : Cloud::testing::backendRecords("@User")) {
            if (row["id"] == *user->objectId()) {
                EXPECT_EQ(row["data"]["students"], nlohmann::json::array({ *ben->objectId() }));
                EXPECT_EQ(row["data"]["untaggedMoments"], nlohmann::json(expected));
            }
        }
        for (auto& row : Cloud::testing::backendRecords("Moment")) {
            if (row["id"] == *adaOnly->objectId()) {
                // The moment itself is not edited: it still names the deleted child.
                EXPECT_EQ(row["data"]["studentsTagged"], nlohmann::json::array({ *ada->objectId() }));
            }
        }

        // Reachable: the untagged moments hold it.
        user->setHasFetchedUntaggedMoments(false);
        Answer<std::vector<std::shared_ptr<Moment>>> untagged;
        user->untaggedMoments(untagged.callback());
        waitUntil([&] { return untagged.calls > 0; });
        ASSERT_TRUE(untagged.value);
        EXPECT_NE(std::find(untagged.value->begin(), untagged.value->end(), adaOnly), untagged.value->end());
        // Logs out so that the next case can sign up a new teacher.
        User::logout();
    }
}

// Logging out ends the session on the device and in the backend, and forgets the device's offline copies.
TEST_F(RecordTest, LogoutEndsTheSession)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    bool refreshed = false;
    user->refreshStudents([&](bool ok) { refreshed = ok; });
    waitUntil([&] { return refreshed; });
    // The refresh pinned the student, so the logout below has device copies to forget.
    ASSERT_FALSE(Cloud::testing::pinnedRecords("Student").empty());

    User::logout();
    EXPECT_FALSE(User::currentUser());
    EXPECT_FALSE(std::filesystem::exists(Cloud::testing::sessionFilePath()));
    EXPECT_TRUE(Cloud::testing::pinnedRecords("Student").empty());
    // Reopening the stores works like a restart; no session comes back from disk.
    Cloud::testing::reopenStores();
    EXPECT_FALSE(User::currentUser());
}

// Sign-up stores the names under "firstName" and "lastName", and the address as both user name and e-mail.
TEST_F(RecordTest, SignUpStoresNamesAndAddress)
{
    // The mixed-case address is stored exactly as given, under both the user name and the e-mail
    // field; the names come from the fixture's signUp.
    signUp("Ada.L@Example.com");
    auto rows = Cloud::testing::backendRecords("@User");
    ASSERT_EQ(rows.size(), 1u);
    auto& data = rows[0]["data"];
    EXPECT_EQ(data["firstName"], "Ada");
    EXPECT_EQ(data["lastName"], "Lovelace");
    EXPECT_EQ(data["username"], "Ada.L@Example.com");
    EXPECT_EQ(data["email"], "Ada.L@Example.com");
    EXPECT_EQ(data["students"], nlohmann::json::array());
}

// removeUntaggedMoment: saves only when it removed an entry, and names its failure in its own words.
TEST_F(RecordTest, RemoveUntaggedMomentSavesOnlyARemoval)
{
    auto user = signUp();
    // While offline, any save attempt would log an error, so an empty log shows that no save was
    // attempted.
    Cloud::testing::setReachable(false); // any save would fail, and say so
    {
        NS::LogCapture log;
        user->removeUntaggedMoment("anything");
        EXPECT_FALSE(user->objectForKey("untaggedMoments"));
        EXPECT_FALSE(user->isDirty());
        EXPECT_EQ(log.all(), "");
    }
    Cloud::testing::setReachable(true);
    auto moment = saved<Moment>();
    user->addUntaggedMoment(moment);
    // Here the removal does happen, so its save runs and fails with the removal's own message,
    // while the list in memory is already empty.
    Cloud::testing::failNext(Operation::Save);
    NS::LogCapture log;
    user->removeUntaggedMoment(*moment->objectId());
    EXPECT_EQ(log.out(), "Error saving after removing untagged moment\n");
    EXPECT_EQ(user->getNumberUntaggedMoments(), 0);
    EXPECT_TRUE(user->isDirtyForKey("untaggedMoments"));
}

// refreshUntaggedMoments: without a callback still fetches, pins and marks the moments fetched.
TEST_F(RecordTest, RefreshWithoutCallbackFetchesAndPins)
{
    auto user = signUp();
    auto moment = saved<Moment>();
    user->addUntaggedMoment(moment);
    // Empties the device store, so any pinned moment afterwards must come from this refresh.
    Cloud::Client::clearLocalDatastore();
    ASSERT_TRUE(Cloud::testing::pinnedRecords("Moment").empty());
    NS::LogCapture log;
    user->refreshUntaggedMoments();
    // The fetch line is checked right after the call, so it is logged before the call returns,
    // even though the fetch finishes later.
    EXPECT_NE(log.out().find("Fetching  untaggedMoments  :  "), std::string::npos) << log.out();
    waitUntil([&] { return user->hasFetchedUntaggedMoments(); });
    auto pinned = Cloud::testing::pinnedRecords("Moment");
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0]["id"], *moment->objectId());
    // Only the untagged-moments flag is set; the students flag stays false.
    EXPECT_FALSE(user->hasFetchedStudents());
}

// The settings screen's logout forgets the device's copies but not the teacher's pending saves: a child's list
// queued offline waits while nobody or another teacher is signed in, and goes out once the teacher who queued it
// logs in again.
TEST_F(RecordTest, LogoutKeepsPendingSavesUntilTheSameTeacherLogsIn)
{
    signUp("ada@example.com");
    auto student = Student::create();
    ASSERT_TRUE(student->save());
    auto moment = Moment::create();
    ASSERT_TRUE(moment->save());
    auto studentId = *student->objectId();
    auto storedMoments = [&]() -> nlohmann::json {
        for (auto& row : Cloud::testing::backendRecords("Student"))
            if (row["id"] == studentId)
                return row["data"].value("moments", nlohmann::json());
        return "<no record>";
    };

    Cloud::testing::setReachable(false);
    NS::LogCapture log;
    // Offline, the child's list save is queued rather than sent; the single queued save confirms
    // this.
    student->addMoment(moment);
    NS::waitForBackgroundIdle();
    ASSERT_EQ(Cloud::testing::queuedSaveCount(), 1u);

    User::logout();
    Cloud::testing::setReachable(true);
    NS::waitForBackgroundIdle();
    // Back online with nobody signed in, draining sends nothing.
    EXPECT_EQ(Cloud::testing::drainEventualSaves(), 0u) << "nobody signed in";
    signUp("bo@example.com");
    NS::waitForBackgroundIdle();
    // A different teacher signed in also sends nothing, and the backend still has no moments field
    // for the child.
    EXPECT_EQ(Cloud::testing::drainEventualSaves(), 0u) << "another teacher signed in";
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 1u);
    EXPECT_EQ(storedMoments(), nlohmann::json());

    User::logout();
    Answer<bool> loggedIn;
    User::login(
        "ada@example.com", "correct horse battery", [&](bool ok, std::shared_ptr<User>) { loggedIn.callback()(ok); });
    // Waits for the log line that marks the queued save as done; after that the queue is empty and
    // the backend holds the moment.
    waitUntil([&] { return log.out().find("DONE saveEventually:  true") != std::string::npos; });
    EXPECT_EQ(loggedIn.value, true);
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    EXPECT_EQ(storedMoments(), nlohmann::json::array({ *moment->objectId() }));
}
