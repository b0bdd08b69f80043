#include "RecordFixture.h"

#include "model/Moment.h"
#include "model/Student.h"

using Objects = std::optional<Cloud::ObjectList>;
using Cloud::testing::Operation;

namespace {

using Helper = void (CloudRecord::*)(const std::string&, const std::string&, CloudRecord::ObjectsCallback) const;

struct HelperCase {
    const char* name;
    Helper helper;
};
const HelperCase helpers[] = {
    { "load", &CloudRecord::loadObjectIds },
    { "fetch", &CloudRecord::fetchObjectIds },
};

}

// A key without a list of texts answers the empty list before the call returns, asks nothing and prints nothing.
TEST_F(RecordTest, KeyWithoutIdListAnswersEmptyAtOnce)
{
    const std::optional<Cloud::Value> values[]
        = { std::nullopt, Cloud::Value("abc"), Cloud::Value(Cloud::Value::List { 1, 2 }) };
    for (auto& helper : helpers) {
        for (auto& value : values) {
            auto student = Student::create();
            if (value)
                student->setObject(*value, "moments");
            NS::LogCapture log;
            Answer<Objects> answer;
            (student.get()->*helper.helper)("moments", "Moment", answer.callback());
            EXPECT_EQ(answer.calls, 1) << helper.name;
            ASSERT_TRUE(answer.value && *answer.value) << helper.name;
            EXPECT_TRUE((*answer.value)->empty()) << helper.name;
            EXPECT_EQ(log.all(), "") << helper.name;
        }
    }
}

TEST_F(RecordTest, EmptyIdListIsQueriedAndAnswersEmpty)
{
    auto user = signUp();
    NS::LogCapture log;
    Answer<Objects> answer;
    user->loadObjectIds("students", "Student", answer.callback());
    EXPECT_EQ(answer.calls, 0);
    waitUntil([&] { return answer.calls > 0; });
    ASSERT_TRUE(answer.value && *answer.value);
    EXPECT_TRUE((*answer.value)->empty());
    EXPECT_EQ(log.out(), "Loading  students  :  []\n");
}

// A load answers from the offline store only; a fetch asks the network and pins, so a later load finds the records.
TEST_F(RecordTest, FetchPinsWhatALaterLoadFinds)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    auto id = user->idListForKey("students").value().at(0);

    auto run = [&](Helper helper) {
        Answer<Objects> answer;
        (user.get()->*helper)("students", "Student", answer.callback());
        waitUntil([&] { return answer.calls > 0; });
        EXPECT_TRUE(answer.value && *answer.value);
        return answer.value->value_or(Cloud::ObjectList {});
    };
    EXPECT_TRUE(run(&CloudRecord::loadObjectIds).empty());

    NS::LogCapture log;
    auto fetched = run(&CloudRecord::fetchObjectIds);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<Student>(fetched[0]));
    EXPECT_EQ(fetched[0]->objectId(), id);
    EXPECT_EQ(log.out(), "Fetching  students  :  [\"" + id + "\"]\nStudent\n");

    auto loaded = run(&CloudRecord::loadObjectIds);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], fetched[0]);
}

// Every failure answers nothing, once, after the line of its kind. A failed load names "students" whatever the key.
TEST_F(RecordTest, FindAndPinFailuresAnswerNothing)
{
    signUp();
    auto moment = Moment::create();
    ASSERT_TRUE(moment->save());
    struct Case {
        const char* name;
        Helper helper;
        std::function<void()> fault;
        std::string line;
    } cases[] = {
        { "load, find fails", &CloudRecord::loadObjectIds, [] { Cloud::testing::failNext(Operation::Find); },
            "Error fetching students: " },
        { "fetch, find fails", &CloudRecord::fetchObjectIds, [] { Cloud::testing::failNext(Operation::Find); },
            "Error fetching  moments  :  " },
        { "fetch, offline", &CloudRecord::fetchObjectIds, [] { Cloud::testing::setReachable(false); },
            "Error fetching  moments  :  " },
        { "fetch, pin fails", &CloudRecord::fetchObjectIds, [] { Cloud::testing::failNext(Operation::Pin); },
            "Error pinning  moments  :  " },
    };
    for (auto& c : cases) {
        auto student = Student::create();
        student->setObject(std::vector<std::string> { *moment->objectId() }, "moments");
        c.fault();
        NS::LogCapture log;
        Answer<Objects> answer;
        (student.get()->*c.helper)("moments", "Moment", answer.callback());
        waitUntil([&] { return answer.calls > 0; });
        NS::RunLoop::main().runUntilIdle();
        EXPECT_EQ(answer.calls, 1) << c.name;
        EXPECT_FALSE(answer.value && *answer.value) << c.name;
        EXPECT_NE(log.out().find("\n" + c.line), std::string::npos) << c.name << ": " << log.out();
        Cloud::testing::clearFaults();
    }
}

TEST_F(RecordTest, FileHelpers)
{
    signUp();
    auto jpeg = photo()->JPEGRepresentation(0.1).value();
    auto student = Student::create();
    student->setObject("not a file", "parentPhone");

    // No file under the name: nothing, at once, silently.
    for (auto key : { "studentImage", "parentPhone" }) {
        NS::LogCapture log;
        Answer<std::optional<NS::Data>> bytes;
        student->getFileNamed(key, bytes.callback());
        EXPECT_EQ(bytes.calls, 1);
        EXPECT_FALSE(bytes.value && *bytes.value);
        Answer<std::optional<NS::URL>> url;
        student->getUrlWithName(key, url.callback());
        EXPECT_EQ(url.calls, 1);
        EXPECT_FALSE(url.value && *url.value);
        EXPECT_EQ(log.all(), "");
    }

    // Not yet uploaded: the file's own bytes, no URL.
    student->setObject(Cloud::File::fileWithData(jpeg), "studentImage");
    Answer<std::optional<NS::URL>> noURL;
    student->getUrlWithName("studentImage", noURL.callback());
    EXPECT_EQ(noURL.calls, 1);
    EXPECT_FALSE(noURL.value && *noURL.value);

    ASSERT_TRUE(student->save());
    Answer<std::optional<NS::Data>> bytes;
    student->getFileNamed("studentImage", bytes.callback());
    waitUntil([&] { return bytes.calls > 0; });
    ASSERT_TRUE(bytes.value && *bytes.value);
    EXPECT_EQ(**bytes.value, jpeg);
    Answer<std::optional<NS::URL>> url;
    student->getUrlWithName("studentImage", url.callback());
    EXPECT_EQ(url.calls, 1);
    EXPECT_TRUE(url.value && *url.value);

    Cloud::testing::failNext(Operation::Download);
    NS::LogCapture log;
    Answer<std::optional<NS::Data>> failed;
    student->getFileNamed("studentImage", failed.callback());
    waitUntil([&] { return failed.calls > 0; });
    EXPECT_FALSE(failed.value && *failed.value);
    EXPECT_EQ(log.out().rfind("error getting  studentImage :  ", 0), 0u) << log.out();
}

// A helper, Student.image: (whole or sized) or Student.moments: given an empty callback still does its work and
// calls nobody, whether it would have answered at once or later.
TEST_F(RecordTest, EmptyCallbacksAreAllowed)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, photo()));
    auto id = user->idListForKey("students").value().at(0);
    auto query = Cloud::Query::queryWithClassName("Student");
    query->whereKeyEqualTo("objectId", id);
    auto stored = std::dynamic_pointer_cast<Student>(query->findObjects().first.value().at(0));
    auto bare = Student::create();

    // Failures first, then answers at once (nothing listed, no file) and later (a query, a download).
    Cloud::testing::failNext(Operation::Find);
    user->loadObjectIds("students", "Student", {});
    Cloud::testing::failNext(Operation::Download);
    stored->getFileNamed("studentImage", {});
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    for (auto& record : { stored, bare }) {
        record->loadObjectIds("moments", "Moment", {});
        record->fetchObjectIds("moments", "Moment", {});
        record->getFileNamed("studentImage", {});
        record->getUrlWithName("studentImage", {});
        record->image({});
        record->image(CG::Size { 16, 16 }, {});
        record->moments({});
    }
    user->loadObjectIds("students", "Student", {});
    user->fetchObjectIds("students", "Student", {});

    // The fetch still pinned what it found, and the photo was still cached.
    waitUntil([&] { return !Cloud::testing::pinnedRecords("Student").empty() && stored->image(); });
    // Answered at once from the cached photo.
    stored->image(CG::Size { 16, 16 }, {});
}

// students:, untaggedMoments: and Student.moments: always answer: when the offline store cannot be read they answer
// the empty list, after the load's one line.
TEST_F(RecordTest, ListsAnswerWhenTheOfflineStoreFails)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    auto student = Student::create();
    ASSERT_TRUE(student->save());
    ASSERT_TRUE(Moment::createMoment(
        true, Moment::StudentList { student }, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    ASSERT_TRUE(
        Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    // The child's eventual save and the refresh after it are done before any fault is set.
    NS::LogCapture settling;
    waitUntil([&] { return settling.out().find("Moment\n") != std::string::npos; });
    for (int i = 0; i < 3; ++i) {
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().runUntilIdle();
    }
    user->setHasFetchedStudents(true);
    user->setHasFetchedUntaggedMoments(true);

    struct Case {
        const char* name;
        int failedFinds; // Student.moments: refreshes first, so its refresh fails as well
        std::function<void(std::function<void(size_t)>)> deliver;
    } cases[] = {
        { "students", 1, [&](auto done) { user->students([done](auto list) { done(list.size()); }); } },
        { "untaggedMoments", 1, [&](auto done) { user->untaggedMoments([done](auto list) { done(list.size()); }); } },
        { "Student.moments", 2, [&](auto done) { student->moments([done](auto list) { done(list.size()); }); } },
    };
    for (auto& c : cases) {
        Cloud::testing::failNext(Operation::Find, {}, {}, c.failedFinds);
        NS::LogCapture log;
        std::vector<size_t> answers;
        c.deliver([&](size_t n) { answers.push_back(n); });
        waitUntil([&] { return !answers.empty(); });
        NS::RunLoop::main().runUntilIdle();
        EXPECT_EQ(answers, std::vector<size_t> { 0 }) << c.name;
        auto out = log.out();
        auto line = out.find("Error fetching students: ");
        EXPECT_NE(line, std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(out.find("Error fetching students: ", line + 1), std::string::npos) << c.name << ": " << out;
        Cloud::testing::clearFaults();
    }
}
