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
    const std::optional<Cloud::Value> values[] = { std::nullopt, Cloud::Value("abc"), Cloud::Value(Cloud::Value::List { 1, 2 }) };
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
        { "load, find fails", &CloudRecord::loadObjectIds, [] { Cloud::testing::failNext(Operation::Find); }, "Error fetching students: " },
        { "fetch, find fails", &CloudRecord::fetchObjectIds, [] { Cloud::testing::failNext(Operation::Find); }, "Error fetching  moments  :  " },
        { "fetch, offline", &CloudRecord::fetchObjectIds, [] { Cloud::testing::setReachable(false); }, "Error fetching  moments  :  " },
        { "fetch, pin fails", &CloudRecord::fetchObjectIds, [] { Cloud::testing::failNext(Operation::Pin); }, "Error pinning  moments  :  " },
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
