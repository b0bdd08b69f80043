// The compose screen, its voice note and its text note, driven as a teacher taps them; the decided faults as
// tap sequences, each checked in the stores and the Documents folder afterwards.
#include "ScreenFixture.h"

#include "capture/TKCaptureViewController.h"
#include "capture/TKMediaViewController.h"
#include "capture/TKTagStudentViewController.h"

#include <AV/AudioRecorder.h>
#include <Cloud/File.h>
#include <Cloud/Testing.h>
#include <NS/FileManager.h>

#include <functional>

using Cloud::testing::Operation;

namespace {

// Fixture for the compose screen: every test starts with the app opened on the camera, and the
// helpers below drive the camera the way a teacher would until the compose screen is on top.
class ComposeTest : public ScreenTest {
public:
    void SetUp() override
    {
        ScreenTest::SetUp();
        openApp();
    }
    // Null whenever another screen is on top, so the tests use it both as the condition to wait
    // for the compose screen and as the check that they are still on it.
    std::shared_ptr<TKMediaViewController> media() const { return topAs<TKMediaViewController>(); }

    // The 0.1 second step before the capture tap matches the photo rows of the camera tests; the
    // helper returns only once the compose screen is on top and the run loop has settled.
    void takePhoto()
    {
        advance(0.1);
        ASSERT_TRUE(driver().tap("capture"));
        waitUntil([&] { return media() != nullptr; });
        settle();
    }
    // Assumes the camera is in photo mode: the toggle flips modes, so calling this in video mode
    // would take a photo instead. Five steps of 0.1 seconds give a take of about half a second
    // before the second capture tap ends it.
    void recordMovie()
    {
        ASSERT_TRUE(driver().tap("cameraToggle"));
        ASSERT_TRUE(driver().tap("capture"));
        for (int i = 0; i < 5; ++i)
            advance(0.1);
        ASSERT_TRUE(driver().tap("capture"));
        waitUntil([&] { return media() != nullptr; });
        settle();
    }
    // Waits for at least the given number of stored moments rather than exactly that many, so rows
    // left by earlier steps cannot make the wait hang.
    void waitForSavedCount(std::size_t count)
    {
        waitUntil([&] { return Cloud::testing::backendRecords("Moment").size() >= count; });
        settle();
    }
    // Reads every stored Moment row from the test backend, not just the ones a single row added;
    // the loop below slices off the new ones.
    static std::vector<nlohmann::json> moments() { return Cloud::testing::backendRecords("Moment"); }
};

// The moments a row stored, as rows of the backend. A row's check reads them by value: a key that is missing
// reads as null and fails that row, rather than stopping the program.
struct FaultCase {
    const char* name;
    std::function<void(ComposeTest&)> taps;
    // The saved vector holds only the rows added while this case's taps ran, worked out from the
    // counts before and after.
    std::function<void(ComposeTest&, std::vector<nlohmann::json> saved)> check;
};

}

// Each row is a sequence of taps a teacher might make; what the stores and the Documents folder hold
// afterwards is what the teacher saw on screen, once.
TEST_F(ComposeTest, DecidedFaultsAsTapSequences)
{
    // The one sound file every voice take writes; the checks compare a stored voice note byte for
    // byte with its contents, so the stored note is the take on disk.
    auto sound = documentsPath("sound.caf");
    FaultCase cases[] = {
        { "a photo saved without a voice note leaves no sound file behind",
            [&](ComposeTest& t) {
                // Removing any earlier file first means the later check that no sound file exists
                // proves that this Save did not create one.
                NS::FileManager::defaultManager().removeItemAtPath(sound);
                t.takePhoto();
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [&](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_FALSE(saved[0]["data"].contains("voiceData"));
                EXPECT_FALSE(NS::FileManager::defaultManager().fileExistsAtPath(sound));
            } },
        { "double Save stores one moment",
            [](ComposeTest& t) {
                t.takePhoto();
                // Calling the handlers directly rather than tapping skips any waiting between
                // presses: two Saves, then Tag and Delete, all before the run loop settles, must
                // still store one moment and leave the camera on top.
                auto screen = t.media();
                screen->saveButtonPressed(nullptr);
                screen->saveButtonPressed(nullptr);
                screen->tagButtonPressed(nullptr);
                screen->deleteButtonPressed(nullptr);
                t.settle();
            },
            [](ComposeTest& t, std::vector<nlohmann::json> saved) {
                EXPECT_EQ(saved.size(), 1u);
                EXPECT_TRUE(t.topAs<TKCaptureViewController>());
            } },
        { "Back from tag-students, then Save, keeps the recorded voice note",
            [](ComposeTest& t) {
                // Skip-voice opens the compose screen with a take already running; the record tap
                // a second later ends it before Tag.
                ASSERT_TRUE(t.driver().tap("skipVoice"));
                ASSERT_TRUE(t.media());
                EXPECT_TRUE(t.media()->isRecording);
                t.advance(1.0);
                ASSERT_TRUE(t.driver().tap("record"));
                ASSERT_TRUE(t.driver().tap("tag"));
                ASSERT_TRUE(t.topAs<TKTagStudentViewController>());
                // Coming back from the tag grid must not start a fresh take that would overwrite
                // the finished note in the sound file.
                t.navigation().popViewControllerAnimated(false);
                t.settle();
                EXPECT_FALSE(t.media()->isRecording) << "no new take over the recorded note";
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [&](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                auto voice = storedFile(saved[0]["data"]["voiceData"]);
                ASSERT_TRUE(voice) << saved[0].dump();
                // A size floor shows the stored note holds real audio from the one-second take,
                // not an empty or header-only file.
                EXPECT_GT(voice->length(), 100000u);
                EXPECT_EQ(voice, NS::Data::dataWithContentsOfFile(sound));
            } },
        { "closing the note of a movie keeps the movie",
            [](ComposeTest& t) {
                t.recordMovie();
                ASSERT_TRUE(t.driver().tap("text"));
                ASSERT_TRUE(t.driver().type("x"));
                ASSERT_TRUE(t.driver().tap("textClose"));
                EXPECT_TRUE(t.media()) << "still on the compose screen";
                ASSERT_TRUE(t.driver().tap("save"));
                // The movie reaches the backend through an export, so the row is only there once
                // the exports have finished.
                t.waitForExports();
            },
            [](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_EQ(saved[0]["data"]["mediaType"], 1);
                // value with a default reads an empty name when the key is missing, so ends_with
                // fails the row instead of throwing.
                EXPECT_TRUE(saved[0]["data"]["momentData"].value("name", "").ends_with("-video.mov"));
            } },
        { "Save during a voice take stores the finished take",
            [](ComposeTest& t) {
                t.takePhoto();
                ASSERT_TRUE(t.driver().tap("record"));
                t.advance(1.0);
                auto screen = t.media();
                // Save is pressed while the microphone is still recording; both the screen flag
                // and the recorder must be off right after the tap.
                ASSERT_TRUE(t.driver().tap("save"));
                EXPECT_FALSE(screen->isRecording);
                EXPECT_FALSE(screen->recorder->isRecording());
            },
            [&](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                auto voice = storedFile(saved[0]["data"]["voiceData"]);
                ASSERT_TRUE(voice);
                EXPECT_EQ(voice, NS::Data::dataWithContentsOfFile(sound));
                EXPECT_GT(voice->length(), 100000u);
            } },
        { "closing the voice bar during a take stops the microphone",
            [](ComposeTest& t) {
                t.takePhoto();
                ASSERT_TRUE(t.driver().tap("record"));
                t.advance(0.5);
                // Closing the bar during a take both stops the recorder and drops the note, which
                // the check below shows as no voiceData.
                ASSERT_TRUE(t.driver().tap("audioClose"));
                EXPECT_FALSE(t.media()->isRecording);
                EXPECT_FALSE(t.media()->recorder->isRecording());
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_FALSE(saved[0]["data"].contains("voiceData")) << "the closed bar hands on no note";
            } },
        { "a failing backend: Save is reported, the screen stays, Save again stores one moment",
            [](ComposeTest& t) {
                t.takePhoto();
                // Only the next Moment save fails; the second Save goes through, and the check
                // shows the failed attempt left no duplicate id in the teacher's untagged list.
                Cloud::testing::failNext(Operation::Save, "Moment");
                ASSERT_TRUE(t.driver().tap("save"));
                EXPECT_EQ(t.alertText(),
                    "Save failed. / There was an error connecting to the server, and changes couldn't be saved. To "
                    "save "
                    "changes, try again.");
                ASSERT_TRUE(t.driver().answerAlert("Okay"));
                EXPECT_TRUE(t.media());
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [](ComposeTest& t, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                auto untagged = t.m_teacher->idListForKey("untaggedMoments").value();
                EXPECT_EQ(std::count(untagged.begin(), untagged.end(), saved[0]["id"].get<std::string>()), 1);
            } },
        { "no take of this screen: an earlier note left in sound.caf is never attached",
            [&](ComposeTest& t) {
                // Stale non-audio content in sound.caf, and no recorder on this screen because its
                // creation fails: the record taps do nothing to the file, yet the voice bar still
                // shows, and Save must not attach the stale file.
                NS::FileManager::defaultManager().createFileAtPath(
                    sound, NS::Data::fromString("an earlier child's note"));
                AV::AudioRecorder::Testing::failNextCreation(NS::Error::make("test", 1, "no recorder"));
                t.takePhoto();
                EXPECT_FALSE(t.media()->recorder);
                ASSERT_TRUE(t.driver().tap("record"));
                ASSERT_TRUE(t.driver().tap("record"));
                EXPECT_FALSE(t.driver().find("audioViewContainer")->isHidden());
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_FALSE(saved[0]["data"].contains("voiceData"));
            } },
        { "a new voice take drops the old player: play plays the note Save stores",
            [](ComposeTest& t) {
                // First take about 0.5 seconds, then a take of about 1.5 seconds; each player's
                // duration tells which take it plays, and starting a take must drop the player of
                // the one before.
                t.takePhoto();
                ASSERT_TRUE(t.driver().tap("record"));
                t.advance(0.5);
                ASSERT_TRUE(t.driver().tap("record"));
                ASSERT_TRUE(t.driver().tap("audioPlay"));
                auto screen = t.media();
                ASSERT_TRUE(screen->player);
                EXPECT_NEAR(screen->player->duration(), 0.5, 0.1);
                ASSERT_TRUE(t.driver().tap("record"));
                EXPECT_FALSE(screen->player) << "the earlier take's player goes with it";
                t.advance(1.5);
                ASSERT_TRUE(t.driver().tap("record"));
                ASSERT_TRUE(t.driver().tap("audioPlay"));
                ASSERT_TRUE(screen->player);
                EXPECT_NEAR(screen->player->duration(), 1.5, 0.1);
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [&](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                auto voice = storedFile(saved[0]["data"]["voiceData"]);
                ASSERT_TRUE(voice);
                EXPECT_EQ(voice, NS::Data::dataWithContentsOfFile(sound));
            } },
        { "Tag during a voice take hands the finished take on",
            [](ComposeTest& t) {
                t.takePhoto();
                ASSERT_TRUE(t.driver().tap("record"));
                t.advance(1.0);
                ASSERT_TRUE(t.driver().tap("tag"));
                ASSERT_TRUE(t.topAs<TKTagStudentViewController>());
                // The finished take is handed to the shared state as the sound file before the
                // grid saves anything.
                EXPECT_EQ(t.state.voiceFile(), MomentSingleton::soundFileURL());
                ASSERT_TRUE(t.driver().tap("tagCategory"));
                ASSERT_TRUE(t.driver().tap("done"));
                // Answering the alert after Done is what stores the moment, with the take
                // attached.
                ASSERT_TRUE(t.driver().answerAlert("Okay"));
            },
            [&](ComposeTest&, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                auto voice = storedFile(saved[0]["data"]["voiceData"]);
                ASSERT_TRUE(voice) << saved[0].dump();
                EXPECT_EQ(voice, NS::Data::dataWithContentsOfFile(sound));
                EXPECT_GT(voice->length(), 100000u);
            } },
        { "a failed Done, then Back, Back and Save, stores the moment untagged without that attempt's tags",
            [](ComposeTest& t) {
                t.addChildren({ "Rosa" });
                t.m_teacher->setHasFetchedStudents(false); // the grid fetches the new child
                t.takePhoto();
                ASSERT_TRUE(t.driver().tap("tag"));
                // The grid fetches students asynchronously, so the row waits for the new child to
                // appear before tapping her.
                t.waitUntil([&] {
                    auto grid = t.topAs<TKTagStudentViewController>();
                    return grid && !grid->students.empty();
                });
                t.settle();
                ASSERT_TRUE(t.driver().tap("Rosa"));
                ASSERT_TRUE(t.driver().tap("tagCategory"));
                ASSERT_TRUE(t.driver().tap("Arts"));
                // The failed Done leaves Rosa and Arts chosen on the grid; the two pops lead back
                // to the compose screen, whose Save must store the moment without those tags and
                // list it once as untagged.
                Cloud::testing::failNext(Operation::Save, "Moment");
                ASSERT_TRUE(t.driver().tap("done"));
                ASSERT_TRUE(t.driver().answerAlert("Okay"));
                t.navigation().popViewControllerAnimated(false);
                t.settle();
                t.navigation().popViewControllerAnimated(false);
                t.settle();
                ASSERT_TRUE(t.media());
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [](ComposeTest& t, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                EXPECT_FALSE(saved[0]["data"].contains("studentsTagged")) << saved[0].dump();
                EXPECT_FALSE(saved[0]["data"].contains("categoriesTagged")) << saved[0].dump();
                auto untagged = t.m_teacher->idListForKey("untaggedMoments").value();
                EXPECT_EQ(std::count(untagged.begin(), untagged.end(), saved[0]["id"].get<std::string>()), 1);
            } },
        { "the teacher's list not saved: Save is reported, and Save again stores one moment, listed once",
            [](ComposeTest& t) {
                t.takePhoto();
                // Here the moment row can be written but saving the teacher fails, so the check
                // reads both the in-memory list and the stored "@User" record: the second Save
                // must not list the id twice in either.
                Cloud::testing::failNext(Operation::Save, "@User");
                ASSERT_TRUE(t.driver().tap("save"));
                // alert() may be null, so its title is compared through an optional, and a missing
                // alert fails the check instead of crashing.
                EXPECT_EQ(t.alert() ? t.alert()->title() : std::nullopt, "Save failed.");
                ASSERT_TRUE(t.driver().answerAlert("Okay"));
                ASSERT_TRUE(t.media());
                ASSERT_TRUE(t.driver().tap("save"));
            },
            [](ComposeTest& t, std::vector<nlohmann::json> saved) {
                ASSERT_EQ(saved.size(), 1u);
                auto id = saved[0]["id"].get<std::string>();
                auto untagged = t.m_teacher->idListForKey("untaggedMoments").value();
                EXPECT_EQ(std::count(untagged.begin(), untagged.end(), id), 1);
                auto stored = storedIds("@User", *t.m_teacher->objectId(), "untaggedMoments");
                EXPECT_EQ(std::count(stored.begin(), stored.end(), id), 1);
            } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row reopens the app, so rows do not share a screen, only the backend and the
        // Documents folder.
        openApp();
        auto before = moments().size();
        c.taps(*this);
        settle();
        auto all = moments();
        // Rows stored before this case are skipped: with 2 rows before and 3 after, saved is the
        // one new row. std::min keeps the start within the vector if the backend ever holds fewer
        // rows than before.
        std::vector<nlohmann::json> saved(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
        c.check(*this, saved);
        // After every row, no compose screen may be left with a recorder still recording.
        EXPECT_FALSE(media() && media()->recorder && media()->recorder->isRecording());
    }
}

// The return key puts the keyboard away without a newline; blanks alone are no note for Save and Tag; a text
// note only moment becomes saveable once the keyboard goes away.
TEST_F(ComposeTest, TheTextNote)
{
    ASSERT_TRUE(driver().tap("skipText"));
    auto screen = media();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->textViewContainer->isHidden());
    EXPECT_EQ(screen->textViewContainer->frame().y(), screen->audioViewContainer->frame().y())
        << "with no voice bar the text bar takes its place";
    EXPECT_TRUE(screen->textView->isFirstResponder());
    EXPECT_FALSE(screen->saveButton->isEnabled());
    // The newline is the return key: it ends editing and is not added to the text, so the text
    // stays three blanks.
    ASSERT_TRUE(driver().type("   \n"));
    EXPECT_EQ(screen->textView->text(), "   ");
    EXPECT_FALSE(screen->textView->isFirstResponder());
    EXPECT_FALSE(screen->saveButton->isEnabled()) << "blanks are no note";
    EXPECT_FALSE(screen->tagButton->isEnabled());
    // Tapping the note gives it the keyboard again, and the new words are appended after the
    // blanks.
    ASSERT_TRUE(driver().tap("note"));
    ASSERT_TRUE(driver().type("Painted a rainbow\n"));
    EXPECT_EQ(screen->textView->text(), "   Painted a rainbow");
    EXPECT_TRUE(screen->saveButton->isEnabled());
    EXPECT_TRUE(screen->tagButton->isEnabled());
    // Closing the only thing on the screen clears the note and goes back to the camera, saving nothing.
    ASSERT_TRUE(driver().tap("textClose"));
    EXPECT_EQ(screen->textView->text(), "");
    EXPECT_TRUE(topAs<TKCaptureViewController>());
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
}

// The same movie keeps its one player; another movie replaces the player and its layer, and the old one stops.
TEST_F(ComposeTest, AMovieHasOnePlayer)
{
    auto first = writeMovie("first.mov", {});
    auto second = writeMovie("second.mov", {});
    // The screen comes from the storyboard, and the shared state is set before the push so that
    // loading the view finds the first movie.
    auto screen = std::dynamic_pointer_cast<TKMediaViewController>(instantiate("TKMediaViewController"));
    state.setMediaType(1);
    state.setVideoUrl(first);
    navigation().pushViewController(screen, false);
    settle();
    auto player = screen->videoPlayer;
    auto layer = screen->videoPlayerLayer;
    ASSERT_TRUE(player);
    EXPECT_EQ(player->rate(), 1);
    // Updating with the same URL must keep both the player and its layer.
    screen->updateWithVideoData();
    EXPECT_EQ(screen->videoPlayer, player);
    EXPECT_EQ(screen->videoPlayerLayer, layer);
    state.setVideoUrl(second);
    screen->updateWithVideoData();
    EXPECT_NE(screen->videoPlayer, player);
    EXPECT_EQ(player->rate(), 0) << "the old player stops";
    // Exactly one player layer under the video view shows that the old layer was removed, not left
    // stacked under the new one.
    int layers = 0;
    for (auto& sublayer : screen->videoView->layer()->sublayers())
        layers += std::dynamic_pointer_cast<AV::PlayerLayer>(sublayer) != nullptr;
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(screen->videoPlayerLayer->superlayer(), screen->videoView->layer().get());
    // The movie loops.
    screen->videoPlayer->reachEndForTesting();
    settle();
    EXPECT_EQ(screen->videoPlayer->currentItem()->currentTime().value, 0);
    EXPECT_EQ(screen->videoPlayer->rate(), 1);
}

// The edit road: the screen is created (emptying the shared state), the stored untagged moment is loaded into it
// with the three callbacks bound to the screen before its view exists, and Save updates that moment.
TEST_F(ComposeTest, EditingAnUntaggedMomentUpdatesIt)
{
    auto voiceFile = NS::URL::fileURLWithPath(documentsPath("take.caf"));
    {
        auto recorder = AV::AudioRecorder::create(voiceFile, {}).value;
        recorder->record();
        advance(0.5);
        recorder->stop();
    }
    ASSERT_TRUE(Moment::createMoment(
        true, std::nullopt, std::nullopt, std::string("At the sand table"), photo(150), std::nullopt, voiceFile));
    // The moment just created is the last id in the untagged list.
    auto id = m_teacher->idListForKey("untaggedMoments")->back();
    auto moment = momentById(id);
    ASSERT_TRUE(moment);

    auto screen = std::dynamic_pointer_cast<TKMediaViewController>(instantiate("TKMediaViewController"));
    EXPECT_FALSE(state.mediaType());
    int calls = 0;
    // Each callback counts its call, and the push is done only after loadMoment, so the callbacks
    // are bound before the view exists; the wait below needs all three.
    state.loadMoment(
        moment, [screen, &calls] { screen->updateWithImage(), ++calls; },
        [screen, &calls] { screen->updateWithVideoData(), ++calls; },
        [screen, &calls] { screen->updateWithVoiceData(), ++calls; });
    navigation().pushViewController(screen, false);
    waitUntil([&] { return calls == 3; });
    settle();
    EXPECT_TRUE(screen->isViewLoaded());
    EXPECT_FALSE(screen->audioViewContainer->isHidden());
    EXPECT_FALSE(screen->textViewContainer->isHidden());
    EXPECT_EQ(screen->textViewContainer->frame().y(), screen->audioViewContainer->frame().maxY() + 4)
        << "the text bar hangs 4 points under the voice bar";
    EXPECT_EQ(screen->textView->text(), "At the sand table");
    EXPECT_TRUE(screen->image);
    EXPECT_TRUE(screen->saveButton->isEnabled());
    ASSERT_TRUE(driver().tap("save"));
    settle();
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data"]["notes"], "At the sand table");
    EXPECT_TRUE(rows[0]["data"].contains("voiceData"));
    // After Save the untagged list still holds only this id, so the existing moment was updated
    // rather than a second one added.
    EXPECT_EQ(m_teacher->idListForKey("untaggedMoments"), std::vector<std::string> { id });
}

// Without a signed-in teacher an edit callback that comes before the view loads crashes nothing, and Save
// stores nothing and says so.
TEST_F(ComposeTest, WithoutATeacherNothingIsSaved)
{
    // Logging out first leaves no teacher for Save to attach the moment to.
    User::logout();
    auto screen = std::dynamic_pointer_cast<TKMediaViewController>(instantiate("TKMediaViewController"));
    state.setMediaType(0);
    state.setImage(photo());
    // Calling the update methods before the push loads the view, as the isViewLoaded check below
    // shows, instead of crashing on missing outlets.
    screen->updateWithImage();
    screen->updateWithVoiceData();
    EXPECT_TRUE(screen->isViewLoaded());
    navigation().pushViewController(screen, false);
    settle();
    ASSERT_TRUE(driver().tap("save"));
    // Save with no teacher must report the failure and write no Moment row.
    EXPECT_EQ(alert() ? alert()->title() : std::nullopt, "Save failed.");
    EXPECT_TRUE(Cloud::testing::backendRecords("Moment").empty());
}
