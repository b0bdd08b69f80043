#include "RecordFixture.h"

#include "model/Moment.h"
#include "model/Student.h"

using Cloud::testing::Operation;

namespace {

std::shared_ptr<Student> lastStudent(const User& user)
{
    auto query = Cloud::Query::queryWithClassName("Student");
    query->whereKeyEqualTo("objectId", user.idListForKey("students").value().back());
    return std::dynamic_pointer_cast<Student>(query->findObjects().first.value().at(0));
}

std::optional<std::string> text(const Cloud::Object& record, const std::string& key)
{
    auto value = record.objectForKey(key);
    return value && value->stringValue() ? std::optional(*value->stringValue()) : std::nullopt;
}

}

TEST_F(RecordTest, AddStudentWritesWhatIsGivenAndListsTheChild)
{
    auto user = signUp();
    EXPECT_TRUE(Student::addStudent("Bo", "", std::nullopt, std::nullopt, nullptr));
    auto plain = lastStudent(*user);
    EXPECT_EQ(text(*plain, "firstName"), "Bo");
    EXPECT_EQ(text(*plain, "lastName"), "");
    EXPECT_FALSE(plain->objectForKey("parentPhone"));
    EXPECT_FALSE(plain->objectForKey("parentEmail"));
    EXPECT_FALSE(plain->objectForKey("studentImage"));
    EXPECT_EQ(plain->objectForKey("numberOfMoments"), Cloud::Value(0));
    EXPECT_EQ(plain->numberOfMoments(), 0);

    EXPECT_TRUE(Student::addStudent("Cy", "Dee", "555 0100", "parent@example.com", photo()));
    auto withPhoto = lastStudent(*user);
    EXPECT_EQ(text(*withPhoto, "parentPhone"), "555 0100");
    EXPECT_EQ(text(*withPhoto, "parentEmail"), "parent@example.com");
    auto file = withPhoto->objectForKey("studentImage").value().fileValue();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name(), "");
    EXPECT_EQ(user->idListForKey("students")->size(), 2u);
    EXPECT_FALSE(user->isDirty());
}

// A child whose save failed is reported as not saved and never reaches the teacher's list. When the list's save
// fails, the child is reported as not saved either, and its record is gone again.
TEST_F(RecordTest, AddStudentReportsAFailedSave)
{
    auto user = signUp();
    Cloud::testing::failNext(Operation::Save, "Student");
    NS::LogCapture log;
    EXPECT_FALSE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    EXPECT_EQ(log.out(), "ERROR SAVING\n");
    EXPECT_EQ(user->idListForKey("students"), std::vector<std::string> {});

    Cloud::testing::failNext(Operation::Save, "@User");
    EXPECT_FALSE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    EXPECT_EQ(user->idListForKey("students"), std::vector<std::string> {});
    EXPECT_TRUE(Cloud::testing::backendRecords("Student").empty());
    EXPECT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
    EXPECT_EQ(Cloud::testing::backendRecords("Student").size(), 1u);
    EXPECT_EQ(user->idListForKey("students")->size(), 1u);

    User::logout();
    EXPECT_FALSE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, nullptr));
}

TEST_F(RecordTest, NamesAndInitialsNeverFail)
{
    struct Case {
        std::optional<std::string> first, last;
        std::string displayName, initials;
    } cases[] = {
        { "Ada", "Lovelace", "Ada", "AL" },
        { "ada", std::nullopt, "ada", "a" },
        { std::nullopt, std::nullopt, "", "" },
        { "", "", "", "" },
        { std::nullopt, "Lee", "", "L" },
        { "E\xCC\x81mile", "\xC3\x98rsted", "E\xCC\x81mile",
            "E\xCC\x81\xC3\x98" }, // a combining accent, a two-byte letter
        { "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA8x", "Z", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA8x",
            "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8E\xA8Z" },
    };
    for (auto& c : cases) {
        auto student = Student::create();
        if (c.first)
            student->setObject(*c.first, "firstName");
        if (c.last)
            student->setObject(*c.last, "lastName");
        EXPECT_EQ(student->displayName(), c.displayName);
        EXPECT_EQ(student->initials(), c.initials);
    }
    auto numeric = Student::create();
    numeric->setObject(7, "firstName");
    EXPECT_EQ(numeric->displayName(), "");
}

TEST_F(RecordTest, AddMomentListsSavedMomentsOnly)
{
    signUp();
    auto student = Student::create();
    ASSERT_TRUE(student->save());
    auto moment = Moment::create();
    ASSERT_TRUE(moment->save());

    NS::LogCapture log;
    student->addMoment(Moment::create());
    EXPECT_EQ(student->numberOfMoments(), 0);
    EXPECT_FALSE(student->objectForKey("moments"));
    EXPECT_EQ(log.out(), "ERROR SAVING\n");

    student->addMoment(moment);
    student->addMoment(moment);
    EXPECT_EQ(
        student->idListForKey("moments"), (std::vector<std::string> { *moment->objectId(), *moment->objectId() }));
    EXPECT_EQ(student->numberOfMoments(), 2);
    waitUntil([&] { return log.out().find("DONE saveEventually:  true") != std::string::npos && !student->isDirty(); });
}

TEST_F(RecordTest, UpdateStudentInfoWritesOnlyWhatIsGiven)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", "1", "p@example.com", photo(10)));
    auto student = lastStudent(*user);
    auto oldFile = student->objectForKey("studentImage")->fileValue();
    student->setImage(photo(10));

    std::vector<bool> reports;
    student->updateStudentInfo(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, photo(90), [&](bool ok) { reports.push_back(ok); });
    EXPECT_FALSE(student->image());
    EXPECT_NE(student->objectForKey("studentImage")->fileValue(), oldFile);
    EXPECT_EQ(text(*student, "firstName"), "Bo");
    EXPECT_EQ(text(*student, "parentEmail"), "p@example.com");
    waitUntil([&] { return reports.size() == 1; });
    EXPECT_EQ(reports.back(), true);

    student->updateStudentInfo(
        "", std::nullopt, std::nullopt, std::nullopt, nullptr, [&](bool ok) { reports.push_back(ok); });
    waitUntil([&] { return reports.size() == 2; });
    EXPECT_EQ(text(*student, "firstName"), "");
    EXPECT_FALSE(student->isDirty());

    Cloud::testing::failNext(Operation::Save, "Student");
    NS::LogCapture log;
    student->updateStudentInfo(
        std::nullopt, std::nullopt, "2", std::nullopt, nullptr, [&](bool ok) { reports.push_back(ok); });
    waitUntil([&] { return reports.size() == 3; });
    EXPECT_EQ(reports.back(), false);
    EXPECT_EQ(log.out().rfind("ERROR in updateStudentInfo:  ", 0), 0u) << log.out();
}

// A changed photo is never answered from what was decoded of the old one, whole or for a size; and a decode of
// the old photo that ends after the change is handed to its asker but not kept.
TEST_F(RecordTest, AChangedPhotoDropsEveryDecodedFormOfTheOldOne)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, photo(10)));
    auto student = lastStudent(*user);
    const CG::Size tile { 8, 8 };
    auto shade = [](const CG::ImagePtr& image) { return image ? int(image->pixels().at(0)) : -1; };
    using Ask = std::function<void(Student::ImageCallback)>;
    struct Case {
        const char* name;
        Ask ask;
    } cases[] = {
        { "whole", [&](Student::ImageCallback done) { student->image(std::move(done)); } },
        { "sized", [&](Student::ImageCallback done) { student->image(tile, std::move(done)); } },
    };
    std::uint8_t next = 10;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        student->setImage(nullptr);
        Answer<CG::ImagePtr> before;
        c.ask(before.callback());
        waitUntil([&] { return before.calls > 0; });
        ASSERT_TRUE(before.value && *before.value);
        EXPECT_EQ(shade(*before.value) > 128, next > 128);

        // Kept: the next ask is answered at once. Then the photo changes.
        Answer<CG::ImagePtr> kept;
        c.ask(kept.callback());
        ASSERT_EQ(kept.calls, 1);
        next = next == 10 ? 240 : 10;
        bool saved = false;
        student->updateStudentInfo(
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, photo(next), [&](bool ok) { saved = ok; });
        waitUntil([&] { return saved; });

        Answer<CG::ImagePtr> after;
        c.ask(after.callback());
        EXPECT_EQ(after.calls, 0) << "answered from the old photo";
        waitUntil([&] { return after.calls > 0; });
        ASSERT_TRUE(after.value && *after.value);
        EXPECT_EQ(shade(*after.value) > 128, next > 128);
    }

    // An ask of the old photo still under way when the photo changes.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        student->setImage(nullptr);
        Cloud::testing::holdCompletions(true);
        Answer<CG::ImagePtr> late;
        c.ask(late.callback());
        waitUntil([] { return Cloud::testing::heldCompletionCount() >= 1; });
        Cloud::testing::holdCompletions(false);
        next = next == 10 ? 240 : 10;
        student->updateStudentInfo(std::nullopt, std::nullopt, std::nullopt, std::nullopt, photo(next));
        Cloud::testing::releaseAllCompletions();
        waitUntil([&] { return late.calls > 0; });
        Answer<CG::ImagePtr> fresh;
        c.ask(fresh.callback());
        waitUntil([&] { return fresh.calls > 0; });
        ASSERT_TRUE(fresh.value && *fresh.value);
        EXPECT_EQ(shade(*fresh.value) > 128, next > 128);
    }
}

TEST_F(RecordTest, StudentPhotoIsDownloadedOnceThenCached)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, photo()));
    auto student = lastStudent(*user);

    Answer<CG::ImagePtr> first;
    student->image(first.callback());
    EXPECT_EQ(first.calls, 0);
    waitUntil([&] { return first.calls > 0; });
    ASSERT_TRUE(first.value && *first.value);
    EXPECT_EQ((*first.value)->pixelWidth(), 8);

    Answer<CG::ImagePtr> cached;
    student->image(cached.callback());
    EXPECT_EQ(cached.calls, 1);
    EXPECT_EQ(cached.value, first.value);

    // No photo: nothing, at once.
    ASSERT_TRUE(Student::addStudent("Cy", "Dee", std::nullopt, std::nullopt, nullptr));
    Answer<CG::ImagePtr> none;
    lastStudent(*user)->image(none.callback());
    EXPECT_EQ(none.calls, 1);
    EXPECT_EQ(*none.value, nullptr);
}

TEST_F(RecordTest, StudentMomentsComeFromTheOfflineStoreWhenOffline)
{
    auto user = signUp();
    auto student = Student::create();
    ASSERT_TRUE(student->save());

    // No list: an empty answer at once.
    Answer<std::vector<std::shared_ptr<Moment>>> empty;
    student->moments(empty.callback());
    EXPECT_EQ(empty.calls, 1);
    EXPECT_TRUE(empty.value && empty.value->empty());

    ASSERT_TRUE(Moment::createMoment(
        true, Moment::StudentList { student }, std::nullopt, "first", photo(), std::nullopt, std::nullopt));
    Answer<std::vector<std::shared_ptr<Moment>>> online;
    student->moments(online.callback());
    waitUntil([&] { return online.calls > 0; });
    ASSERT_EQ(online.value->size(), 1u);

    Cloud::testing::setReachable(false);
    Answer<std::vector<std::shared_ptr<Moment>>> offline;
    student->moments(offline.callback());
    waitUntil([&] { return offline.calls > 0; });
    ASSERT_EQ(offline.value->size(), 1u);
    EXPECT_EQ(offline.value->at(0), online.value->at(0));
}

// A failed download caches nothing, so the next image: downloads again; two calls made before the first download
// ended both download and both get the photo.
TEST_F(RecordTest, StudentPhotoDownloadIsRetriedAndNotShared)
{
    auto user = signUp();
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, photo()));
    auto student = lastStudent(*user);

    Cloud::testing::failNext(Operation::Download);
    Answer<CG::ImagePtr> failed;
    student->image(failed.callback());
    waitUntil([&] { return failed.calls > 0; });
    EXPECT_EQ(*failed.value, nullptr);
    EXPECT_FALSE(student->image());

    Cloud::testing::holdCompletions(true);
    Answer<CG::ImagePtr> first, second;
    student->image(first.callback());
    student->image(second.callback());
    waitUntil([] { return Cloud::testing::heldCompletionCount() == 2; }); // two downloads
    Cloud::testing::releaseAllCompletions();
    Cloud::testing::holdCompletions(false);
    waitUntil([&] { return first.calls > 0 && second.calls > 0; });
    ASSERT_TRUE(*first.value && *second.value);
    EXPECT_EQ((*second.value)->pixelWidth(), 8);
    EXPECT_EQ(student->image(), *second.value);
}

// addMoment: prints the outcome of its eventual save, true or false, and refreshes the child's moments after it
// either way.
TEST_F(RecordTest, AddMomentReportsItsEventualSaveThenRefreshes)
{
    signUp();
    struct Case {
        const char* name;
        bool signedIn;
        std::string line;
    } cases[] = {
        { "applied", true, "DONE saveEventually:  true\n" },
        { "cannot be queued (nobody signed in)", false, "DONE saveEventually:  false\n" },
    };
    for (auto& c : cases) {
        if (!User::currentUser())
            User::login("teacher@example.com", "correct horse battery", {});
        waitUntil([] { return User::currentUser() != nullptr; });
        auto student = Student::create();
        ASSERT_TRUE(student->save());
        auto moment = Moment::create();
        ASSERT_TRUE(moment->save());
        if (!c.signedIn)
            Cloud::User::logOut();
        NS::LogCapture log;
        student->addMoment(moment);
        waitUntil([&] { return log.out().find("\nMoment\n") != std::string::npos; });
        auto out = log.out();
        EXPECT_EQ(out.rfind(c.line + "Fetching  moments  :  [\"" + *moment->objectId() + "\"]\nMoment\n", 0), 0u)
            << c.name << ": " << out;
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().runUntilIdle();
    }
}

namespace {

class ChildMomentsTest : public RecordTest {
protected:
    // A saved child with two moments, its list settled: the eventual save of its list and the refresh after it
    // are done, so nothing else asks the client while a test counts.
    static std::shared_ptr<Student> childWithTwoMoments();
};

std::shared_ptr<Student> ChildMomentsTest::childWithTwoMoments()
{
    auto student = Student::create();
    EXPECT_TRUE(student->save());
    NS::LogCapture settling;
    for (auto notes : { "first", "second" })
        EXPECT_TRUE(Moment::createMoment(
            true, Moment::StudentList { student }, std::nullopt, notes, photo(), std::nullopt, std::nullopt));
    EXPECT_TRUE(NS::RunLoop::main().runUntil([&] { return Cloud::testing::queuedSaveCount() == 0; }));
    for (int i = 0; i < 3; ++i) {
        NS::waitForBackgroundIdle();
        NS::RunLoop::main().runUntilIdle();
    }
    return student;
}

}

// The screen and its header ask for a child's moments while the list loads. Asks made while one is under way
// share it: each step (the find on the backend, the pin, the find on the device) reaches the client once, and
// every caller, one that joined half-way included, is called once with the same list. An ask made after that
// answer arrived fetches again.
TEST_F(ChildMomentsTest, OverlappingAsksShareOneFetch)
{
    signUp();
    auto student = childWithTwoMoments();
    using List = std::vector<std::shared_ptr<Moment>>;
    std::vector<Answer<List>> answers(4);

    Cloud::testing::holdCompletions(true);
    student->moments(answers[0].callback());
    student->moments(answers[1].callback());
    student->moments(answers[2].callback());
    for (int step = 0; step < 3; ++step) {
        waitUntil([] { return Cloud::testing::heldCompletionCount() > 0; });
        NS::waitForBackgroundIdle();
        EXPECT_EQ(Cloud::testing::heldCompletionCount(), 1u) << "requests of step " << step;
        if (step == 1)
            student->moments(answers[3].callback());
        EXPECT_EQ(answers[0].calls + answers[3].calls, 0) << step;
        Cloud::testing::releaseCompletion(0);
    }
    waitUntil([&] { return answers[0].calls > 0; });
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(Cloud::testing::heldCompletionCount(), 0u);
    ASSERT_TRUE(answers[0].value);
    EXPECT_EQ(answers[0].value->size(), 2u);
    for (auto& answer : answers) {
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.value, answers[0].value);
    }

    // Afterwards: a new fetch, whose answer the earlier callers never get.
    Answer<List> later;
    student->moments(later.callback());
    waitUntil([] { return Cloud::testing::heldCompletionCount() == 1; });
    Cloud::testing::holdCompletions(false);
    Cloud::testing::releaseAllCompletions();
    waitUntil([&] { return later.calls > 0; });
    EXPECT_EQ(later.value->size(), 2u);
    NS::RunLoop::main().runUntilIdle();
    for (auto& answer : answers)
        EXPECT_EQ(answer.calls, 1);
}

// A shared fetch that fails reaches every caller that waited for it: the list then comes from the device, and when
// the device cannot be read either, each caller is called once with the empty list.
TEST_F(ChildMomentsTest, AFailedSharedFetchReachesEveryWaitingCaller)
{
    signUp();
    auto student = childWithTwoMoments();
    using List = std::vector<std::shared_ptr<Moment>>;
    struct Case {
        const char* name;
        int failedFinds; // the find on the backend, then the one on the device
        std::size_t listed;
    } cases[] = { { "backend fails", 1, 2u }, { "backend and device fail", 2, 0u } };
    for (auto& c : cases) {
        Cloud::testing::failNext(Operation::Find, {}, {}, c.failedFinds);
        Cloud::testing::holdCompletions(true);
        std::vector<Answer<List>> answers(3);
        for (auto& answer : answers)
            student->moments(answer.callback());
        waitUntil([] { return Cloud::testing::heldCompletionCount() > 0; });
        NS::waitForBackgroundIdle();
        EXPECT_EQ(Cloud::testing::heldCompletionCount(), 1u) << c.name;
        Cloud::testing::holdCompletions(false);
        Cloud::testing::releaseAllCompletions();
        waitUntil([&] { return answers.back().calls > 0; });
        NS::RunLoop::main().runUntilIdle();
        for (auto& answer : answers) {
            EXPECT_EQ(answer.calls, 1) << c.name;
            ASSERT_TRUE(answer.value) << c.name;
            EXPECT_EQ(answer.value->size(), c.listed) << c.name;
        }
        Cloud::testing::clearFaults();
    }
}
