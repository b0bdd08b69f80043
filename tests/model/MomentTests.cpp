/*
 * Tests the Moment record model on the record fixture: the category names, class registration, and
 * how createMoment, updateMomentInfo and addTagging write a moment's keys. They also check how
 * each call links the moment's id into the signed-in user's "untaggedMoments" list or into the
 * tagged students' "moments" lists. Failures are forced with Cloud::testing::failNext for the next
 * matching save, log lines are read back through NS::LogCapture, and
 * Cloud::testing::backendRecords shows what the backend holds. Two local helpers write a file into
 * Documents and save a bare student so its objectId can be listed.
 */
#include "RecordFixture.h"

#include "model/Moment.h"
#include "model/MomentCategories.h"
#include "model/Student.h"

#include <NS/FileManager.h>

using Cloud::testing::Operation;

namespace {

// Writes contents to name under the first Documents URL the file manager lists. EXPECT_TRUE
// records a failed write, but the URL is still returned.
NS::URL documentsFile(const std::string& name, const std::string& contents)
{
    auto url = NS::FileManager::defaultManager()
                   .URLsForDirectory(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User)
                   .at(0)
                   .URLByAppendingPathComponent(name);
    EXPECT_TRUE(NS::Data::fromString(contents).writeToURL(url));
    return url;
}

std::shared_ptr<Student> savedStudent()
{
    // Saved so that it has an objectId, which the id lists compared below need.
    auto student = Student::create();
    EXPECT_TRUE(student->save());
    return student;
}

}

TEST_F(RecordTest, CategoryListHasTheSevenNamesInOrder)
{
    auto& names = momentCategories();
    // Only the first, second and last names are checked by value; the count fixes the list at
    // seven.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), "Self Regulation");
    EXPECT_EQ(names[1], "Social & Emotional");
    EXPECT_EQ(names.back(), "Arts");
    // Moment::momentCategories must return the very same list object, not a copy.
    EXPECT_EQ(&Moment::momentCategories(), &names);
}

TEST_F(RecordTest, RecordClassesRegisterThemselves)
{
    Student::initialize();
    // Calling initialize twice is expected to be harmless.
    Student::initialize();
    Moment::create();
    // After these calls all three names, "Class" included, are expected to be registered.
    for (auto name : { "Student", "Moment", "Class" })
        EXPECT_TRUE(Cloud::Client::isRegistered(name)) << name;
    // A record created by class name comes back as a Student, not as a plain Cloud::Object.
    EXPECT_TRUE(std::dynamic_pointer_cast<Student>(Cloud::Object::objectWithClassName("Student")));
}

// What a saved moment holds, and where it is linked, for the kinds of moment the screens make.
TEST_F(RecordTest, SavedMomentsFollowTheDataModel)
{
    auto user = signUp();
    auto first = savedStudent(), second = savedStudent();
    auto recording = documentsFile("recording.mov", "a movie");
    auto voice = documentsFile("sound.caf", "a voice");
    struct Case {
        const char* name;
        bool isImage;
        std::optional<Moment::StudentList> students;
        std::optional<std::string> notes;
        CG::ImagePtr image;
        std::optional<NS::URL> video, voice;
        std::int64_t mediaType;
        // Only the photo case expects "momentData"; the video case expects none even though a
        // recording URL is passed.
        bool hasMomentData;
    } cases[] = {
        { "photo, untagged, no note", true, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt, 0, true },
        { "video of two children", false, Moment::StudentList { first, second }, "a note", nullptr, recording,
            std::nullopt, 1, false },
        { "voice only", true, std::nullopt, "", nullptr, std::nullopt, voice, 0, false },
    };
    for (auto& c : cases) {
        // Counts are taken before each case so that the linking checks compare against a change of
        // one.
        auto untaggedBefore = user->getNumberUntaggedMoments();
        auto firstBefore = first->numberOfMoments();
        ASSERT_TRUE(Moment::createMoment(
            c.isImage, c.students, std::vector<std::string> { "Arts" }, c.notes, c.image, c.video, c.voice))
            << c.name;
        // Tagged moments are found at the end of the first student's "moments" list, untagged ones
        // at the end of the user's "untaggedMoments" list.
        auto id = c.students ? first->idListForKey("moments")->back() : user->idListForKey("untaggedMoments")->back();
        auto moment = momentById(id);
        ASSERT_TRUE(moment) << c.name;
        EXPECT_FALSE(moment->isDirty()) << c.name;
        EXPECT_EQ(moment->objectForKey("mediaType"), Cloud::Value(c.mediaType)) << c.name;
        // Absent notes are expected to be stored as an empty string, so the key exists in every
        // case.
        EXPECT_EQ(moment->objectForKey("notes"), Cloud::Value(c.notes.value_or(""))) << c.name;
        EXPECT_EQ(moment->categoriesTagged(), std::vector<std::string> { "Arts" }) << c.name;
        EXPECT_EQ(moment->objectForKey("teacher")->objectValue(), user) << c.name;
        EXPECT_TRUE(moment->getDate()) << c.name;
        // studentsTagged() is expected to be empty even for the tagged case, as it is for the id
        // strings in MomentQueries.
        EXPECT_TRUE(moment->studentsTagged().empty()) << c.name;
        auto media = moment->objectForKey("momentData");
        EXPECT_EQ(media.has_value(), c.hasMomentData) << c.name;
        if (media) {
            // The stored photo file carries no name.
            EXPECT_EQ(media->fileValue()->name(), "") << c.name;
        }
        // isVideo is false in every case, the video one included, which has mediaType 1 but no
        // "momentData".
        EXPECT_FALSE(moment->isVideo()) << c.name;
        EXPECT_EQ(moment->objectForKey("voiceData").has_value(), c.voice.has_value()) << c.name;
        if (c.voice) {
            // The voice file is named voice.caf, whatever the source file was called (here
            // sound.caf).
            EXPECT_EQ(moment->objectForKey("voiceData")->fileValue()->name(), "voice.caf");
        }
        if (c.students) {
            // Ids are listed in the order the children were given, and both children's lists end
            // with the moment.
            EXPECT_EQ(moment->idListForKey("studentsTagged"),
                (std::vector<std::string> { *first->objectId(), *second->objectId() }));
            EXPECT_EQ(second->idListForKey("moments")->back(), id);
            EXPECT_EQ(first->numberOfMoments(), firstBefore + 1);
            // A tagged moment leaves the untagged count unchanged; an untagged one raises it by
            // one.
            EXPECT_EQ(user->getNumberUntaggedMoments(), untaggedBefore);
        } else {
            EXPECT_FALSE(moment->objectForKey("studentsTagged")) << c.name;
            EXPECT_EQ(user->getNumberUntaggedMoments(), untaggedBefore + 1) << c.name;
        }
    }
}

TEST_F(RecordTest, MomentQueries)
{
    auto moment = Moment::create();
    // A fresh moment has no date and no categories.
    EXPECT_FALSE(moment->getDate());
    EXPECT_TRUE(moment->categoriesTagged().empty());
    moment->setObject(Cloud::Value::List { "Arts", 3 }, "categoriesTagged");
    // A list with any non-string entry reads as no categories at all, not as its string entries
    // alone.
    EXPECT_TRUE(moment->categoriesTagged().empty());
    moment->setObject(std::vector<std::string> { "id1" }, "studentsTagged");
    // Ids given as strings are not resolved into students; only a list of Student objects is
    // returned.
    EXPECT_TRUE(moment->studentsTagged().empty());
    auto student = Student::create();
    moment->setObject(Cloud::Value::List { student }, "studentsTagged");
    EXPECT_EQ(moment->studentsTagged(), Moment::StudentList { student });

    struct Case {
        std::optional<Cloud::Value> mediaType;
        bool hasData;
        // isVideo needs a mediaType equal to 1 and a "momentData" value. The boolean true is not
        // taken as 1, and a missing mediaType is not video.
        bool isVideo;
    } cases[] = {
        { Cloud::Value(1), false, false },
        { Cloud::Value(1), true, true },
        { Cloud::Value(0), true, false },
        { Cloud::Value(true), true, false },
        { std::nullopt, true, false },
    };
    for (auto& c : cases) {
        auto m = Moment::create();
        if (c.mediaType)
            m->setObject(*c.mediaType, "mediaType");
        if (c.hasData)
            m->setObject(Cloud::File::fileWithName("video.mov", NS::Data::fromString("x")), "momentData");
        EXPECT_EQ(m->isVideo(), c.isVideo);
    }
}

// The caller learns whether the moment was saved; a moment that was not is linked nowhere.
TEST_F(RecordTest, CreateMomentReportsAFailedSave)
{
    auto user = signUp();
    auto student = savedStudent();
    struct Case {
        const char* name;
        std::optional<Moment::StudentList> students;
    } cases[] = { { "untagged", std::nullopt }, { "tagged", Moment::StudentList { student } } };
    for (auto& c : cases) {
        // Set again in each case, since failNext covers only the next Moment save.
        Cloud::testing::failNext(Operation::Save, "Moment");
        NS::LogCapture log;
        EXPECT_FALSE(
            Moment::createMoment(true, c.students, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt))
            << c.name;
        // The whole log must be exactly this one line.
        EXPECT_EQ(log.out(), "ERROR SAVING\n") << c.name;
        // The link keys are expected to be absent, not merely empty, after a failed save.
        EXPECT_FALSE(user->objectForKey("untaggedMoments")) << c.name;
        EXPECT_FALSE(student->objectForKey("moments")) << c.name;
    }
    // Neither failed save may leave a Moment record in the backend.
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
}

// Absent values are never written: unusable voice notes and photos leave their keys alone; without a teacher nothing
// is saved.
TEST_F(RecordTest, UnusableInputsWriteNothing)
{
    auto user = signUp();
    // This first moment has a readable voice file, so "voiceData" is set; each case below must
    // leave that value unchanged.
    ASSERT_TRUE(Moment::createMoment(
        true, std::nullopt, std::nullopt, "kept", nullptr, std::nullopt, documentsFile("sound.caf", "voice")));
    auto moment = lastUntagged(*user);
    auto voice = moment->objectForKey("voiceData");
    ASSERT_TRUE(voice);

    struct Case {
        const char* name;
        CG::ImagePtr image;
        std::optional<NS::URL> voice;
        std::string line;
    } cases[] = {
        { "missing voice file", nullptr, NS::URL::fileURLWithPath("/nonexistent/sound.caf"),
            "Error reading voice note\n" },
        { "empty voice file", nullptr, documentsFile("empty.caf", ""), "Error reading voice note\n" },
        { "voice address that is no file", nullptr, NS::URL::URLWithString("https://example.com/sound.caf"),
            "Error reading voice note\n" },
        { "photo without pixels", CG::Image::create(), std::nullopt, "Error encoding photo\n" },
    };
    for (auto& c : cases) {
        NS::LogCapture log;
        // updateMomentInfo still reports success, because an unusable voice note or photo is
        // logged and skipped while the rest is saved.
        EXPECT_TRUE(moment->updateMomentInfo(true, std::nullopt, std::nullopt, "kept", c.image, std::nullopt, c.voice))
            << c.name;
        // The voice file saved first is kept rather than cleared, and no "momentData" appears from
        // an image without pixels.
        EXPECT_EQ(moment->objectForKey("voiceData"), voice) << c.name;
        EXPECT_FALSE(moment->objectForKey("momentData")) << c.name;
        // rfind with position 0 matches only at the start, so this checks that the log begins with
        // the expected line.
        EXPECT_EQ(log.out().rfind(c.line, 0), 0u) << c.name << ": " << log.out();
    }

    // After logout there is no teacher, so createMoment must fail with the save error and add no
    // backend record.
    User::logout();
    auto records = Cloud::testing::backendRecords("Moment").size();
    NS::LogCapture log;
    EXPECT_FALSE(Moment::createMoment(true, std::nullopt, std::nullopt, "x", photo(), std::nullopt, std::nullopt));
    EXPECT_EQ(log.out(), "ERROR SAVING\n");
    EXPECT_EQ(Cloud::testing::backendRecords("Moment").size(), records);
}

// Children given as an empty list are no children: the moment is still reachable, from the untagged list.
TEST_F(RecordTest, EmptyChildrenListMeansUntagged)
{
    auto user = signUp();
    // An empty StudentList, like std::nullopt, is treated as untagged.
    ASSERT_TRUE(Moment::createMoment(
        true, Moment::StudentList {}, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    ASSERT_EQ(user->getNumberUntaggedMoments(), 1);
    EXPECT_FALSE(lastUntagged(*user)->objectForKey("studentsTagged"));
}

// Once the untagged list has been fetched, a newly saved untagged moment is delivered from the offline store at once,
// in agreement with the count.
TEST_F(RecordTest, NewUntaggedMomentIsDeliveredWithoutARefresh)
{
    auto user = signUp();
    ASSERT_TRUE(
        Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    // The first fetch of the untagged list; the second request below must then be answered without
    // fetching again.
    Answer<std::vector<std::shared_ptr<Moment>>> before;
    user->untaggedMoments(before.callback());
    waitUntil([&] { return before.calls > 0; });
    ASSERT_EQ(before.value->size(), 1u);

    ASSERT_TRUE(
        Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    NS::LogCapture log;
    Answer<std::vector<std::shared_ptr<Moment>>> after;
    user->untaggedMoments(after.callback());
    waitUntil([&] { return after.calls > 0; });
    // No log line containing "Fetching" means the new moment came from the offline store.
    EXPECT_EQ(log.out().find("Fetching"), std::string::npos);
    // The delivered list must agree with the stored count.
    EXPECT_EQ(static_cast<long>(after.value->size()), user->getNumberUntaggedMoments());
    EXPECT_EQ(after.value->size(), 2u);
}

// Editing a stored moment moves it to the end of the untagged list, or into its children's lists.
TEST_F(RecordTest, EditingRelinksTheMoment)
{
    auto user = signUp();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    auto ids = user->idListForKey("untaggedMoments").value();
    // ids[0] is the first moment created, at the front of the untagged list.
    auto moment = momentById(ids[0]);

    ASSERT_TRUE(
        moment->updateMomentInfo(true, std::nullopt, std::nullopt, "again", nullptr, std::nullopt, std::nullopt));
    // Saving it untagged again moves its id to the end, giving {ids[1], ids[0]}.
    EXPECT_EQ(user->idListForKey("untaggedMoments"), (std::vector<std::string> { ids[1], ids[0] }));

    auto student = savedStudent();
    ASSERT_TRUE(moment->updateMomentInfo(true, Moment::StudentList { student }, std::vector<std::string> { "Arts" },
        std::nullopt, nullptr, std::nullopt, std::nullopt));
    // Tagging it with a child removes it from the untagged list and adds it to that child's
    // "moments" list.
    EXPECT_EQ(user->idListForKey("untaggedMoments"), (std::vector<std::string> { ids[1] }));
    EXPECT_EQ(student->idListForKey("moments"), (std::vector<std::string> { ids[0] }));
}

// Editing keeps the media the moment was loaded with: the screens hand back the moment's own picture (for a video,
// its thumbnail) and the address of its stored file. "mediaType" and "momentData" keep agreeing.
TEST_F(RecordTest, EditingNeverReplacesStoredMediaByAccident)
{
    auto user = signUp();
    struct Case {
        const char* name;
        bool isVideo;
        bool newPhoto;
        bool newRecording;
    } cases[] = {
        { "stored video, its thumbnail and address", true, false, false },
        { "stored photo, its picture and address", false, false, false },
        { "stored photo, a new photo", false, true, false },
        // Until the new movie is attached, the stored photo and its type stay together.
        { "stored photo, a new recording", false, false, true },
    };
    auto recording = documentsFile("recording.mov", "a movie");
    for (auto& c : cases) {
        auto moment = Moment::create();
        // Each case starts from a fresh saved moment with the case's media type and stored file.
        moment->setObject(c.isVideo ? 1 : 0, "mediaType");
        moment->setObject(c.isVideo ? Cloud::File::fileWithName("video.mov", NS::Data::fromString("movie"))
                                    : Cloud::File::fileWithData(photo()->JPEGRepresentation(0.9).value()),
            "momentData");
        ASSERT_TRUE(moment->save());
        auto stored = moment->objectForKey("momentData")->fileValue();
        auto address = NS::URL::URLWithString(stored->url().value());
        moment->setImage(photo(50)); // the picture shown while editing

        // Unless a new photo is taken, the image handed back is the moment's own cached picture
        // from setImage above.
        auto image = c.newPhoto ? photo(60) : moment->image();
        // Unless a new recording is given, the video is the stored file's own address.
        auto video = c.newRecording ? recording : address;
        // isImage is false for a stored video and for a new recording.
        bool isImage = !c.isVideo && !c.newRecording;
        ASSERT_TRUE(moment->updateMomentInfo(isImage, std::nullopt, std::nullopt, "edited", image, video, std::nullopt))
            << c.name;
        auto media = moment->objectForKey("momentData")->fileValue();
        // The stored file object is kept in every case except the new photo, the new recording
        // included.
        EXPECT_EQ(media == stored, !c.newPhoto) << c.name;
        // mediaType is never changed here, so a new recording does not turn the stored photo into
        // a video.
        EXPECT_EQ(moment->objectForKey("mediaType"), Cloud::Value(c.isVideo ? 1 : 0)) << c.name;
        EXPECT_EQ(moment->isVideo(), c.isVideo) << c.name;
        EXPECT_FALSE(moment->isDirty()) << c.name;
    }
}

TEST_F(RecordTest, AddTaggingTagsAndLeavesTheUntaggedList)
{
    auto user = signUp();
    ASSERT_TRUE(
        Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    auto moment = lastUntagged(*user);
    auto student = savedStudent();
    moment->addTagging({ student }, { "Arts", "Motor Skills" });
    // addTagging writes "untagged" as false and saves the moment, as the isDirty check shows.
    EXPECT_EQ(moment->objectForKey("untagged"), Cloud::Value(false));
    EXPECT_EQ(moment->idListForKey("studentsTagged"), std::vector<std::string> { *student->objectId() });
    EXPECT_EQ(moment->categoriesTagged(), (std::vector<std::string> { "Arts", "Motor Skills" }));
    EXPECT_FALSE(moment->isDirty());
    // The moment leaves the user's untagged list, yet addTagging does not write the child's
    // "moments" key.
    EXPECT_EQ(user->getNumberUntaggedMoments(), 0);
    EXPECT_FALSE(student->objectForKey("moments"));
}

// An edit whose save fails changes no list: the moment stays where it was, in the untagged list, and no child gets it.
TEST_F(RecordTest, FailedEditLeavesTheMomentWhereItWas)
{
    auto user = signUp();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, photo(), std::nullopt, std::nullopt));
    auto ids = user->idListForKey("untaggedMoments").value();
    auto moment = momentById(ids[0]);
    auto student = savedStudent();
    struct Case {
        const char* name;
        std::optional<Moment::StudentList> students;
    } cases[]
        = { { "saved untagged again", std::nullopt }, { "tagged with a child", Moment::StudentList { student } } };
    for (auto& c : cases) {
        // Fails only the next save of this particular moment, matched by class and id.
        Cloud::testing::failNext(Operation::Save, "Moment", ids[0]);
        NS::LogCapture log;
        EXPECT_FALSE(
            moment->updateMomentInfo(true, c.students, std::nullopt, "edited", nullptr, std::nullopt, std::nullopt))
            << c.name;
        EXPECT_EQ(log.out(), "ERROR SAVING\n") << c.name;
        // The local list keeps its order and contents.
        EXPECT_EQ(user->idListForKey("untaggedMoments"), ids) << c.name;
        EXPECT_FALSE(student->objectForKey("moments")) << c.name;
        // The user record as the backend holds it must also still list the same ids.
        auto stored = Cloud::testing::backendRecords("@User").at(0)["data"]["untaggedMoments"];
        EXPECT_EQ(stored, nlohmann::json(ids)) << c.name;
    }
    // The same for tagging that fails to save.
    Cloud::testing::failNext(Operation::Save, "Moment", ids[0]);
    moment->addTagging({ student }, { "Arts" });
    EXPECT_EQ(user->idListForKey("untaggedMoments"), ids);
}

// A moment's photo is stored as the JPEG of quality 0.9, a child's photo as the JPEG of quality 0.1.
TEST_F(RecordTest, PhotosAreStoredAtTheirQualities)
{
    auto user = signUp();
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7919) % 251); // detail that each quality keeps differently
    auto picture = CG::Image::createWithPixels(32, 32, std::move(pixels));

    ASSERT_TRUE(
        Moment::createMoment(true, std::nullopt, std::nullopt, std::nullopt, picture, std::nullopt, std::nullopt));
    // The same picture is stored as a child's photo through Student::addStudent.
    ASSERT_TRUE(Student::addStudent("Bo", "Lee", std::nullopt, std::nullopt, picture));
    auto query = Cloud::Query::queryWithClassName("Student");
    // The new child is found by the last id in the user's "students" list.
    query->whereKeyEqualTo("objectId", user->idListForKey("students")->back());
    auto student = query->findObjects().first.value().at(0);
    struct Case {
        const char* name;
        std::shared_ptr<Cloud::Object> record;
        const char* key;
        double quality;
    } cases[] = {
        { "moment", lastUntagged(*user), "momentData", 0.9 },
        { "child", student, "studentImage", 0.1 },
    };
    // The two qualities must yield different bytes, or the comparison below could not tell them
    // apart.
    ASSERT_NE(picture->JPEGRepresentation(0.9), picture->JPEGRepresentation(0.1));
    for (auto& c : cases) {
        // The stored bytes are compared with a fresh encoding at the expected quality.
        auto stored = c.record->objectForKey(c.key)->fileValue()->getData().first;
        EXPECT_EQ(stored, picture->JPEGRepresentation(c.quality)) << c.name;
    }
}
