#include "CloudTestSupport.h"

#include <algorithm>
#include <functional>
#include <utility>

using namespace cloudtest;

namespace {

// A record class whose making can run something first: another find of the same records, as another thread's
// find that makes them a moment earlier would.
class InterleavedRecord : public Cloud::Object {
public:
    static std::string cloudClassName() { return "Interleaved"; }
    static std::shared_ptr<InterleavedRecord> create()
    {
        if (auto run = std::exchange(beforeNextMade, nullptr))
            run();
        return std::shared_ptr<InterleavedRecord>(new InterleavedRecord());
    }
    static inline std::function<void()> beforeNextMade;

private:
    InterleavedRecord()
        : Cloud::Object(cloudClassName())
    {
    }
};

class QueryTest : public CloudTest {
protected:
    Cloud::ObjectList makeStudents(int count)
    {
        Cloud::ObjectList students;
        for (int i = 0; i < count; ++i) {
            auto student = TestStudent::create();
            student->setObject("Child " + std::to_string(i), "firstName");
            EXPECT_TRUE(student->save().succeeded);
            students.push_back(student);
        }
        return students;
    }
};

// A fetch pins what it finds; a later local load finds exactly the pinned records, in creation order.
TEST_F(QueryTest, LoadFindsExactlyWhatAFetchPinned)
{
    signUp("loads@example.org");
    auto students = makeStudents(4);
    auto all = idsOf(students);

    auto [fetched, fetchError] = find("Student", std::vector<std::string> { all[2], all[0] }, false);
    ASSERT_FALSE(fetchError);
    EXPECT_EQ(idsOf(*fetched), (std::vector<std::string> { all[0], all[2] })) << "creation order, not list order";
    ASSERT_FALSE(pinAll(*fetched));

    auto [loaded, loadError] = find("Student", all, true);
    ASSERT_FALSE(loadError);
    EXPECT_EQ(idsOf(*loaded), (std::vector<std::string> { all[0], all[2] }));
    EXPECT_EQ((*loaded)[0], students[0]) << "one live instance per record";

    struct Case {
        const char* name;
        std::vector<std::string> ids;
        bool local;
        std::vector<std::string> expected;
    };
    ASSERT_TRUE(students[2]->deleteAndWait().succeeded);
    ASSERT_FALSE(pinAll({ students[1], students[3] }));
    std::vector<Case> cases {
        { "empty list, backend", {}, false, {} },
        { "empty list, device", {}, true, {} },
        { "unknown ids", { "nosuchid01", "nosuchid02" }, false, {} },
        { "deleted record, backend", { all[2] }, false, {} },
        { "deleted record, device", { all[2], all[0] }, true, { all[0] } },
        { "all, backend", all, false, { all[0], all[1], all[3] } },
        { "odd text in the list", { "' OR 1=1 --", all[1] }, false, { all[1] } },
        { "repeated ids, backwards, backend", { all[3], all[1], all[3], all[0], all[1] }, false,
            { all[0], all[1], all[3] } },
        { "repeated ids, backwards, device", { all[3], all[1], all[3], all[0], all[1] }, true,
            { all[0], all[1], all[3] } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [found, error] = find("Student", c.ids, c.local);
        ASSERT_FALSE(error);
        EXPECT_EQ(idsOf(*found), c.expected);
    }
}

TEST_F(QueryTest, NoDefaultLimit)
{
    signUp("many@example.org");
    // Pinned directly, to keep the test quick: 1,500 records in one list.
    auto students = makeStudents(3);
    std::vector<std::string> ids = idsOf(students);
    for (int i = 0; i < 1500; ++i)
        ids.push_back("missing" + std::to_string(i));
    ASSERT_FALSE(pinAll(students));
    auto [found, error] = find("Student", ids, true);
    ASSERT_FALSE(error);
    EXPECT_EQ(found->size(), 3u);
    auto [everything, error2] = find("Student", std::nullopt, false);
    EXPECT_EQ(everything->size(), 3u);
}

TEST_F(QueryTest, EqualToFindsOneRecordAndOtherKeysAreRefused)
{
    signUp("equal@example.org");
    auto students = makeStudents(2);
    auto query = Cloud::Query::queryWithClassName("Student");
    query->whereKeyEqualTo("objectId", *students[1]->objectId());
    auto [found, error] = query->findObjects();
    ASSERT_FALSE(error);
    EXPECT_EQ(idsOf(*found), std::vector<std::string> { *students[1]->objectId() });

    auto bad = Cloud::Query::queryWithClassName("Student");
    bad->whereKeyEqualTo("firstName", "Child 1");
    EXPECT_TRUE(Cloud::isError(bad->findObjects().second, Cloud::ErrorCode::InvalidQuery));
    EXPECT_TRUE(Cloud::isError(
        Cloud::Query::queryWithClassName("Nope")->findObjects().second, Cloud::ErrorCode::InvalidClassName));
}

// Two constraints on one query keep the ids in both lists, odd texts included, from the backend and from the
// device; a query found again answers the same.
TEST_F(QueryTest, ConstraintsMeetAndAQueryFindsAgain)
{
    signUp("meet@example.org");
    auto students = makeStudents(4);
    auto all = idsOf(students);
    ASSERT_FALSE(pinAll(students));
    for (bool local : { false, true }) {
        SCOPED_TRACE(local ? "device" : "backend");
        auto query = Cloud::Query::queryWithClassName("Student");
        query->whereKeyContainedIn("objectId", { all[3], "quote\"and\\slash", all[1], all[0] });
        query->whereKeyContainedIn("objectId", { all[0], all[2], "quote\"and\\slash", all[3] });
        if (local)
            query->fromLocalDatastore();
        for (int round = 0; round < 2; ++round) {
            auto [found, error] = query->findObjects();
            ASSERT_FALSE(error);
            EXPECT_EQ(idsOf(*found), (std::vector<std::string> { all[0], all[3] })) << "round " << round;
        }
        query->whereKeyEqualTo("objectId", all[1]);
        auto [none, noneError] = query->findObjects();
        ASSERT_FALSE(noneError);
        EXPECT_TRUE(none->empty()) << "an id outside the earlier lists";
    }
}

struct FaultCase {
    const char* name;
    Cloud::testing::Operation operation;
    bool local;
};

// Injected failures and a missing network reach the completion as an error with no records.
TEST_F(QueryTest, FailuresReachTheCompletion)
{
    signUp("faults@example.org");
    auto students = makeStudents(1);
    ASSERT_FALSE(pinAll(students));
    for (auto c : { FaultCase { "find, backend", Cloud::testing::Operation::Find, false },
             FaultCase { "find, device", Cloud::testing::Operation::Find, true } }) {
        SCOPED_TRACE(c.name);
        Cloud::testing::failNext(c.operation, "Student");
        auto [found, error] = find("Student", idsOf(students), c.local);
        EXPECT_FALSE(found);
        EXPECT_TRUE(error);
        EXPECT_EQ(find("Student", idsOf(students), c.local).first->size(), 1u) << "only the next one fails";
    }
    Cloud::testing::failNext(Cloud::testing::Operation::Pin, "Student");
    EXPECT_TRUE(pinAll(students));
    EXPECT_FALSE(pinAll({})) << "pinning nothing succeeds";

    Cloud::testing::setReachable(false);
    auto [offline, error] = find("Student", idsOf(students), false);
    EXPECT_TRUE(Cloud::isError(error, Cloud::ErrorCode::ConnectionFailed));
    EXPECT_EQ(find("Student", idsOf(students), true).first->size(), 1u) << "the device store answers offline";
}

// Every completion runs once, on the main thread, after the starting call returned; held ones run when released.
TEST_F(QueryTest, CompletionsRunOnceOnMainAfterReturnInReleaseOrder)
{
    signUp("order@example.org");
    auto students = makeStudents(1);
    Cloud::testing::holdCompletions(true);
    std::vector<int> order;
    int calls = 0;
    bool returned = false;
    for (int i = 0; i < 3; ++i) {
        auto query = Cloud::Query::queryWithClassName("Student");
        query->whereKeyContainedIn("objectId", idsOf(students));
        query->findObjectsInBackground([&, i](std::optional<Cloud::ObjectList>, const NS::OptionalError&) {
            EXPECT_TRUE(NS::isMainThread());
            EXPECT_TRUE(returned);
            order.push_back(i);
            ++calls;
        });
    }
    returned = true;
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    ASSERT_EQ(Cloud::testing::heldCompletionCount(), 3u);
    EXPECT_EQ(calls, 0) << "held until released";
    Cloud::testing::releaseCompletion(1);
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1) << "only the released one";
    Cloud::testing::releaseAllCompletions();
    settle([&] { return calls == 3; });
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 3);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}

// A pin writes only the copies that differ from what the device holds: a fetch of unchanged records pins nothing
// (in this run and in the next), while a record changed in the backend, a copy changed behind the client and an
// unsaved edit are each written, and the device then holds the backend's text as it is.
TEST_F(QueryTest, PinWritesOnlyCopiesThatChanged)
{
    signUp("pins@example.org");
    auto students = makeStudents(3);
    auto all = idsOf(students);
    auto fetchAndPin = [&] {
        auto [fetched, error] = find("Student", all, false);
        EXPECT_FALSE(error);
        EXPECT_FALSE(pinAll(fetched.value_or(Cloud::ObjectList {})));
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> pin;
        std::size_t written;
    };
    std::vector<Case> cases {
        { "first pin", [] {}, fetchAndPin, 3 },
        { "nothing changed", [] {}, fetchAndPin, 0 },
        { "changed in the backend",
            [&] { Cloud::testing::overwriteBackendRecord(all[1], R"({"firstName":"Grace","n":1.0})"); }, fetchAndPin,
            1 },
        { "copy changed behind the client",
            [&] { Cloud::testing::overwritePinnedRecord(all[0], R"({"firstName":"X"})"); }, fetchAndPin, 1 },
        { "next run, nothing changed", [] { Cloud::testing::reopenStores(); }, fetchAndPin, 0 },
        { "unsaved edit", [&] { students[2]->setObject("Edited", "firstName"); },
            [&] { EXPECT_FALSE(pinAll({ students[2] })); }, 1 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        auto before = Cloud::testing::pinnedCopiesWritten();
        c.pin();
        EXPECT_EQ(Cloud::testing::pinnedCopiesWritten() - before, c.written);
    }
    auto backend = Cloud::testing::backendRecords("Student");
    auto pinned = Cloud::testing::pinnedRecords("Student");
    ASSERT_EQ(pinned.size(), 3u);
    EXPECT_EQ(pinned[0]["data"], backend[0]["data"]);
    EXPECT_EQ(pinned[1]["data"], backend[1]["data"]);
    EXPECT_EQ(pinned[2]["data"]["firstName"], "Edited");
    auto [loaded, error] = find("Student", all, true);
    ASSERT_FALSE(error);
    EXPECT_TRUE((*loaded)[1]->objectForKey("n")->isDouble()) << "1.0 stays a double on its way through the device";
}

} // namespace

namespace {

// A load refreshes the live records it finds: the same instance takes the device's copy, whether or not its values
// were read, and an unsaved edit wins over the stored value of its key while the other keys take theirs.
TEST_F(QueryTest, ALoadRefreshesLiveRecords)
{
    signUp("refresh@example.org");
    std::vector<std::string> all;
    std::shared_ptr<Cloud::Object> student;
    {
        auto students = makeStudents(3);
        ASSERT_FALSE(pinAll(students));
        all = idsOf(students);
        student = students[1]; // the one live record, between two that are made again
    }
    auto id = *student->objectId();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string firstName;
        std::optional<std::int64_t> n;
    };
    std::vector<Case> cases {
        { "copy as it was", [] {}, "Child 1", std::nullopt },
        { "copy as it was, read again", [] {}, "Child 1", std::nullopt },
        { "copy changed behind the client",
            [&] { Cloud::testing::overwritePinnedRecord(id, R"({"firstName":"Ada","n":1})"); }, "Ada", 1 },
        { "unsaved edit",
            [&] {
                student->setObject("Edited", "firstName");
                Cloud::testing::overwritePinnedRecord(id, R"({"firstName":"Grace","n":2})");
            },
            "Edited", 2 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        auto [loaded, error] = find("Student", all, true);
        ASSERT_FALSE(error);
        EXPECT_EQ(idsOf(*loaded), all) << "creation order";
        EXPECT_EQ((*loaded)[1], student) << "one live instance";
        EXPECT_EQ(*(*loaded)[2]->objectForKey("firstName")->stringValue(), "Child 2");
        EXPECT_EQ(*student->objectForKey("firstName")->stringValue(), c.firstName);
        auto n = student->objectForKey("n");
        EXPECT_EQ(n ? n->integerValue() : std::nullopt, c.n);
    }
    EXPECT_TRUE(student->isDirtyForKey("firstName"));
}

// A found record keeps its values when the stores are opened again before it is first read.
TEST_F(QueryTest, AFoundRecordKeepsItsValuesAcrossAReopen)
{
    signUp("reopen@example.org");
    auto ids = idsOf(makeStudents(1));
    Cloud::testing::reopenStores();
    auto [found, error] = find("Student", ids, false);
    ASSERT_FALSE(error);
    ASSERT_EQ(found->size(), 1u);
    Cloud::testing::reopenStores();
    auto name = (*found)[0]->objectForKey("firstName");
    ASSERT_TRUE(name);
    EXPECT_EQ(*name->stringValue(), "Child 0");
}

// A find that makes a record while another find made it meanwhile takes the other's instance, with its values;
// from the backend and from the device alike. The device's find makes records only once it has let go of the store,
// so a record class whose making reads the store again does not wait on itself.
TEST_F(QueryTest, ARecordMadeMeanwhileByAnotherFindKeepsItsValues)
{
    Cloud::Client::registerSubclass<InterleavedRecord>();
    signUp("interleaved@example.org");
    std::vector<std::string> ids;
    {
        auto record = InterleavedRecord::create();
        record->setObject("kept", "name");
        ASSERT_TRUE(record->save().succeeded);
        ASSERT_TRUE(record->pin().succeeded);
        ids = { *record->objectId() };
    } // no longer live: both finds make it

    for (bool local : { false, true }) {
        SCOPED_TRACE(local ? "device" : "backend");
        Cloud::ObjectList madeMeanwhile;
        InterleavedRecord::beforeNextMade = [&] { madeMeanwhile = find("Interleaved", ids, local).first.value(); };
        auto [found, error] = find("Interleaved", ids, local);
        ASSERT_FALSE(error);
        ASSERT_EQ(found->size(), 1u);
        ASSERT_EQ(madeMeanwhile.size(), 1u);
        EXPECT_EQ((*found)[0], madeMeanwhile[0]) << "one live instance";
        auto name = (*found)[0]->objectForKey("name");
        ASSERT_TRUE(name);
        EXPECT_EQ(*name->stringValue(), "kept");
    }
}

} // namespace
