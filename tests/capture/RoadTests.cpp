// The teacher's main road through the real screens, from the camera to "Moment Saved", checked in the stores
// and the Documents folder afterwards.
#include "ScreenFixture.h"

#include "capture/TKCaptureViewController.h"
#include "capture/TKMediaViewController.h"
#include "capture/TKTagCategoryViewController.h"
#include "capture/TKTagStudentViewController.h"

#include <AV/AssetExportSession.h>
#include <Cloud/File.h>
#include <Cloud/Testing.h>
#include <NS/FileManager.h>

using Cloud::testing::Operation;

namespace {

// Drives the real screens after three saved children, Ada, Ben and Cleo, are added to the
// signed-up teacher and the storyboard is opened. The tests index `children` in that order, so
// children[1] is Ben.
class RoadTest : public ScreenTest {
protected:
    std::vector<std::shared_ptr<Student>> children;

    void SetUp() override
    {
        ScreenTest::SetUp();
        // The children are saved and added to the teacher before openApp, so they are already
        // stored when the first screen appears.
        children = addChildren({ "Ada", "Ben", "Cleo" });
        openApp();
    }

    // From the compose screen: a voice note of a second, a typed note, two children, two categories, Done.
    void composeAndTag(const std::vector<std::string>& childNames)
    {
        // An ASSERT failure returns only from this helper, not from the test. The calling test
        // keeps running, so later checks may fail as well.
        ASSERT_TRUE(topAs<TKMediaViewController>());
        ASSERT_TRUE(driver().tap("record"));
        // The manual clock moves one second between the two taps on record; that second is the
        // voice note whose byte count the photo test checks.
        advance(1.0);
        ASSERT_TRUE(driver().tap("record"));
        ASSERT_TRUE(driver().tap("text"));
        // The trailing newline ends the typing, and the stored note is expected without it.
        ASSERT_TRUE(driver().type("Sorting shells by size\n"));
        ASSERT_TRUE(driver().tap("tag"));
        ASSERT_TRUE(topAs<TKTagStudentViewController>());
        // The child grid fills `students` asynchronously, and tapping a name before the tiles
        // exist would fail; `settle` then lets the grid lay its tiles out.
        waitUntil([&] { return !topAs<TKTagStudentViewController>()->students.empty(); });
        settle();
        // Children are tapped in the order given, and `studentsTagged` is later compared in that
        // same order.
        for (auto& name : childNames)
            ASSERT_TRUE(driver().tap(name));
        ASSERT_TRUE(driver().tap("tagCategory"));
        ASSERT_TRUE(topAs<TKTagCategoryViewController>());
        ASSERT_TRUE(driver().tap("Arts"));
        ASSERT_TRUE(driver().tap("Math & Science"));
    }

    void takePhoto()
    {
        advance(0.1);
        ASSERT_TRUE(driver().tap("capture"));
        // The shutter hands over to the compose screen asynchronously, so the loop runs until that
        // screen is on top of the navigation stack.
        waitUntil([&] { return topAs<TKMediaViewController>() != nullptr; });
        settle();
    }

    void recordMovie(double seconds)
    {
        // The toggle comes before capture, so the next two capture taps start and stop a
        // recording; the test then expects media type 1.
        ASSERT_TRUE(driver().tap("cameraToggle"));
        ASSERT_TRUE(driver().tap("capture"));
        // Time moves in 0.1-second steps, each followed by a settle, rather than in one jump, so
        // work due during the recording runs as the clock passes it.
        for (double t = 0; t < seconds; t += 0.1)
            advance(0.1);
        ASSERT_TRUE(driver().tap("capture"));
        waitUntil([&] { return topAs<TKMediaViewController>() != nullptr; });
        settle();
    }

    // Expects exactly one Moment row in the backend. With none, it returns an empty JSON value
    // instead of indexing an empty vector.
    nlohmann::json onlyMoment()
    {
        auto rows = Cloud::testing::backendRecords("Moment");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? nlohmann::json {} : rows[0];
    }
    static bool startsWith(const std::optional<NS::Data>& data, std::string_view prefix)
    {
        // `substr` stops at the end of the data, so data shorter than the prefix compares unequal;
        // absent data gives false.
        return data && data->stringView().substr(0, prefix.size()) == prefix;
    }
};

}

TEST_F(RoadTest, APhotoMomentWithVoiceNoteTextChildrenAndCategories)
{
    takePhoto();
    composeAndTag({ "Ada", "Cleo" });
    ASSERT_TRUE(driver().tap("done"));
    // `alertText` joins the title and message with " / ", so this is the success alert.
    EXPECT_EQ(alertText(), "Moment Saved / We successfully saved your moment!");
    // The camera is already back on top of the stack beneath the alert.
    EXPECT_TRUE(topAs<TKCaptureViewController>());
    ASSERT_TRUE(driver().answerAlert("Okay"));

    auto row = onlyMoment();
    auto id = row["id"].get<std::string>();
    auto& data = row["data"];
    EXPECT_EQ(data["mediaType"], 0);
    EXPECT_EQ(data["notes"], "Sorting shells by size");
    EXPECT_EQ(data["categoriesTagged"], nlohmann::json({ "Arts", "Math & Science" }));
    // `studentsTagged` holds the object ids of Ada (children[0]) and Cleo (children[2]) in tick
    // order.
    EXPECT_EQ(data["studentsTagged"], nlohmann::json({ *children[0]->objectId(), *children[2]->objectId() }));
    EXPECT_TRUE(startsWith(storedFile(data["momentData"]), "\xFF\xD8\xFF")) << "a JPEG";
    auto voice = storedFile(data["voiceData"]);
    EXPECT_TRUE(startsWith(voice, "caff")) << "a CAF file";
    // The stored voice note must be byte for byte the sound.caf file left in the Documents folder.
    EXPECT_EQ(voice, NS::Data::dataWithContentsOfFile(documentsPath("sound.caf")));
    // The threshold works out as 44100 × 2 × 2 / 2 = 88200 bytes.
    EXPECT_GT(voice->length(), 44100u * 2 * 2 / 2) << "about a second of two-channel sound";
    // Each tagged child lists the moment once, and the child's moments reach the device's store with the keys.
    Cloud::testing::drainEventualSaves();
    // Waits until the refresh callback has been called at least once, then checks that it reported
    // true.
    Answer<bool> refreshed;
    children[0]->refreshMoments(refreshed.callback());
    waitUntil([&] { return refreshed.calls > 0; });
    EXPECT_EQ(refreshed.value, true);
    // Looks for a device-store copy of this moment that carries its data, with notes; a copy
    // holding only the id does not count.
    auto pinnedCopy = [&]() -> std::optional<nlohmann::json> {
        for (auto& copy : Cloud::testing::pinnedRecords("Moment"))
            if (copy["id"] == id && copy["data"].is_object() && copy["data"].contains("notes"))
                return copy;
        return std::nullopt;
    };
    // Polls until the copy appears, then fetches it once more for the checks.
    waitUntil([&] { return pinnedCopy().has_value(); });
    auto pinned = pinnedCopy();
    ASSERT_TRUE(pinned);
    EXPECT_EQ((*pinned)["data"]["notes"], "Sorting shells by size");
    EXPECT_EQ((*pinned)["data"]["categoriesTagged"], data["categoriesTagged"]);
    EXPECT_EQ(storedIds("Student", *children[0]->objectId(), "moments"), std::vector<std::string> { id });
    EXPECT_EQ(storedIds("Student", *children[2]->objectId(), "moments"), std::vector<std::string> { id });
    // Ben (children[1]) was not tagged, so his stored record lists no moments.
    EXPECT_TRUE(storedIds("Student", *children[1]->objectId(), "moments").empty());
    EXPECT_EQ(children[0]->numberOfMoments(), 1);
    // The moment has children, so it is not counted as untagged.
    EXPECT_EQ(m_teacher->getNumberUntaggedMoments(), 0);
}

TEST_F(RoadTest, AMovieMoment)
{
    recordMovie(1.0);
    // `state` is the shared MomentSingleton. After recording it holds media type 1 and the capture
    // screen's recording URL.
    EXPECT_EQ(state.mediaType(), 1);
    EXPECT_EQ(state.videoUrl(), TKCaptureViewController::recordingURL());
    composeAndTag({ "Ben" });
    ASSERT_TRUE(driver().tap("done"));
    EXPECT_EQ(alertText(), "Moment Saved / We successfully saved your moment!");
    // Movie export runs on other threads; waiting until no export is pending and then settling
    // lets the save finish on the main loop.
    waitForExports();
    settle();
    auto row = onlyMoment();
    auto& data = row["data"];
    EXPECT_EQ(data["mediaType"], 1);
    ASSERT_TRUE(data.contains("momentData"));
    EXPECT_TRUE(data["momentData"]["name"].get<std::string>().ends_with("-video.mov"));
    auto movie = storedFile(data["momentData"]);
    ASSERT_TRUE(movie);
    // For the movie, the check reads the four bytes at offset 4 and expects the text "ftyp".
    EXPECT_EQ(movie->stringView().substr(4, 4), "ftyp");
    EXPECT_TRUE(startsWith(storedFile(data["voiceData"]), "caff"));
    Cloud::testing::drainEventualSaves();
    // children[1] is Ben, the only child tagged in this test.
    EXPECT_EQ(storedIds("Student", *children[1]->objectId(), "moments"),
        std::vector<std::string> { row["id"].get<std::string>() });
}

// The backend fails the moment's save: the teacher is told, nothing is stored or linked, and Done once the
// backend is back stores one moment, linked once.
TEST_F(RoadTest, AFailedSaveAndDoneAgain)
{
    takePhoto();
    composeAndTag({ "Ada" });
    // Only the next Save of a Moment fails; the second Done goes through normally.
    Cloud::testing::failNext(Operation::Save, "Moment");
    ASSERT_TRUE(driver().tap("done"));
    EXPECT_EQ(alertText(),
        "Save failed. / There was an error connecting to the server, and changes couldn't be saved. To save changes, "
        "try again.");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    // After the failure the category screen stays on top, so Done can be tapped again without
    // tagging again.
    EXPECT_TRUE(topAs<TKTagCategoryViewController>());
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
    EXPECT_EQ(children[0]->numberOfMoments(), 0);
    // The failed save leaves nothing queued for later sending either.
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);

    ASSERT_TRUE(driver().tap("done"));
    EXPECT_EQ(alertText(), "Moment Saved / We successfully saved your moment!");
    // `onlyMoment` also checks that the retry created exactly one row.
    auto id = onlyMoment()["id"].get<std::string>();
    Cloud::testing::drainEventualSaves();
    EXPECT_EQ(storedIds("Student", *children[0]->objectId(), "moments"), std::vector<std::string> { id });
}

// The children's lists are saved eventually. The connection goes as they are sent, so they wait on the device
// while the teacher is offline and across a restart; on reconnecting, their first sending reaches the backend but
// the answer is lost, and sending them again applies them once: each child lists the moment once.
TEST_F(RoadTest, ChildrenListsQueuedOfflineAreAppliedOnceAfterARestartAndALostAnswer)
{
    takePhoto();
    composeAndTag({ "Ada", "Ben" });
    // Student saves fail from here on, until `clearFaults`, so after Done the two children's lists
    // stay queued on the device.
    Cloud::testing::failNext(Operation::Save, "Student", {}, 1000);
    ASSERT_TRUE(driver().tap("done"));
    auto id = onlyMoment()["id"].get<std::string>();
    // Waits for background work to go idle so the queued-save count is stable before it is read.
    NS::waitForBackgroundIdle();
    // Offline. Clearing the faults switches the network back on without sending anything: off again at once.
    Cloud::testing::setReachable(false);
    Cloud::testing::clearFaults();
    Cloud::testing::setReachable(false);
    // One queued save per tagged child, Ada and Ben.
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 2u);
    EXPECT_TRUE(storedIds("Student", *children[0]->objectId(), "moments").empty());

    // A restart: the screens are torn down, the shared state cleared and the stores reopened; the
    // two queued saves must still be there afterwards.
    m_window->setRootViewController(nullptr);
    settle();
    state.clear();
    Cloud::testing::reopenStores();
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 2u);
    // The next Student save reaches the backend, but its reply is dropped, so the device still
    // holds the lists as unsent.
    Cloud::testing::loseNextReply(Operation::Save, "Student");
    Cloud::testing::setReachable(true);
    // Waits until the backend shows Ada's record listing the moment, which proves the first
    // sending arrived.
    waitUntil(
        [&] { return storedIds("Student", *children[0]->objectId(), "moments") == std::vector<std::string> { id }; });
    NS::waitForBackgroundIdle();
    EXPECT_GT(Cloud::testing::queuedSaveCount(), 0u) << "the lost answer left the lists queued";
    // Draining sends the lists again. The checks that follow require that the resend neither
    // leaves a save queued nor lists the moment twice.
    Cloud::testing::drainEventualSaves();
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(Cloud::testing::queuedSaveCount(), 0u);
    EXPECT_EQ(storedIds("Student", *children[0]->objectId(), "moments"), std::vector<std::string> { id });
    EXPECT_EQ(storedIds("Student", *children[1]->objectId(), "moments"), std::vector<std::string> { id });
}

// No child is tapped and no category is ticked before Done.
TEST_F(RoadTest, AMomentWithoutChildrenIsUntagged)
{
    takePhoto();
    ASSERT_TRUE(driver().tap("tag"));
    waitUntil(
        [&] { return topAs<TKTagStudentViewController>() && !topAs<TKTagStudentViewController>()->students.empty(); });
    ASSERT_TRUE(driver().tap("tagCategory"));
    ASSERT_TRUE(driver().tap("done"));
    auto id = onlyMoment()["id"].get<std::string>();
    // The moment is filed under `untaggedMoments`, both on the teacher's stored user record and on
    // the local teacher object.
    EXPECT_EQ(storedIds("@User", *m_teacher->objectId(), "untaggedMoments"), std::vector<std::string> { id });
    EXPECT_EQ(m_teacher->idListForKey("untaggedMoments"), std::vector<std::string> { id });
}
