// The camera screen: its modes, its ways to the compose screen, and how a movie recording ends.
#include "ScreenFixture.h"

#include "../platform/media/MediaFixtures.h"

#include "capture/TKCaptureViewController.h"
#include "capture/TKMediaViewController.h"

#include <AV/AssetExportSession.h>
#include <Camera/CaptureEngine.h>
#include <Camera/VideoSource.h>
#include <Cloud/File.h>
#include <Cloud/Testing.h>
#include <NS/Log.h>
#include <NS/UserDefaults.h>

namespace {

class CaptureTest : public ScreenTest {
protected:
    std::shared_ptr<TKCaptureViewController> capture;

    void SetUp() override
    {
        ScreenTest::SetUp();
        openApp();
        capture = topAs<TKCaptureViewController>();
        ASSERT_TRUE(capture);
    }
    void TearDown() override
    {
        NS::UserDefaults::standardUserDefaults().removeObjectForKey("isSimulator");
        Camera::CaptureEngine::Testing::setAccessGranted(true);
        Camera::VideoSource::setCameraSource("");
        capture.reset();
        ScreenTest::TearDown();
    }
    std::shared_ptr<TKMediaViewController> media() const { return topAs<TKMediaViewController>(); }
    std::string captureImage() const
    {
        return capture->captureButton->backgroundImageForState(UI::ControlState::Normal)->name();
    }
    std::string toggleImage() const
    {
        return capture->cameraToggle->backgroundImageForState(UI::ControlState::Normal)->name();
    }
    void record(double seconds)
    {
        for (double t = 0; t < seconds - 1e-9; t += 0.1)
            advance(0.1);
    }
    void backToCamera()
    {
        navigation().popToRootViewControllerAnimated(false);
        settle();
    }
    // The program started again with `camera_source = none`.
    void openWithNoCamera()
    {
        m_window->setRootViewController(nullptr);
        settle();
        Camera::VideoSource::setCameraSource("none");
        openApp();
        capture = topAs<TKCaptureViewController>();
        ASSERT_TRUE(capture);
    }
};

}

TEST_F(CaptureTest, TheToggleSwitchesPhotoAndVideoModes)
{
    // The storyboard's first screen is the camera, alone at the bottom of its navigation stack.
    ASSERT_EQ(navigation().viewControllers().size(), 1u);
    EXPECT_TRUE(capture->isCamera);
    EXPECT_DOUBLE_EQ(
        capture->visualArchiveBlur->layer()->cornerRadius(), capture->visualArchiveBlur->frame().height() / 8);
    EXPECT_DOUBLE_EQ(capture->captureBlur->layer()->cornerRadius(), capture->captureBlur->frame().height() / 2);
    ASSERT_TRUE(driver().tap("cameraToggle"));
    EXPECT_FALSE(capture->isCamera);
    EXPECT_EQ(capture->toggleWidthConstraint->constant(), 30);
    EXPECT_EQ(capture->toggleHeightConstraint->constant(), 30);
    EXPECT_EQ(capture->cameraToggle->frame().size, (CG::Size { 30, 30 }));
    EXPECT_EQ(capture->cameraToggle->center(), (CG::Point { 187.5, 96 })) << "the toggle stays centred";
    EXPECT_EQ(captureImage(), "videoCaptureButton");
    EXPECT_EQ(toggleImage(), "cameraButton");
    ASSERT_TRUE(driver().tap("cameraToggle"));
    EXPECT_TRUE(capture->isCamera);
    EXPECT_EQ(capture->cameraToggle->frame().size, (CG::Size { 40, 23 }));
    EXPECT_EQ(capture->cameraToggle->center(), (CG::Point { 187.5, 96 }));
    EXPECT_EQ(captureImage(), "captureButton");
    EXPECT_EQ(toggleImage(), "videoIcon");
}

// What each way to the compose screen hands on.
TEST_F(CaptureTest, EachWayToTheComposeScreenHandsOnItsMedia)
{
    struct Case {
        const char* name;
        std::function<void()> go;
        bool recording, text;
        long mediaType;
        bool image, video;
    } cases[] = {
        { "voice note", [&] { ASSERT_TRUE(driver().tap("skipVoice")); }, true, false, 0, false, false },
        { "text note", [&] { ASSERT_TRUE(driver().tap("skipText")); }, false, true, 0, false, false },
        { "photo",
            [&] {
                advance(0.1);
                ASSERT_TRUE(driver().tap("capture"));
                waitUntil([&] { return media() != nullptr; });
            },
            false, false, 0, true, false },
        { "movie",
            [&] {
                ASSERT_TRUE(driver().tap("cameraToggle"));
                ASSERT_TRUE(driver().tap("capture"));
                record(0.5);
                ASSERT_TRUE(driver().tap("capture"));
                waitUntil([&] { return media() != nullptr; });
            },
            false, false, 1, false, true },
        { "photo after a movie",
            [&] {
                ASSERT_TRUE(driver().tap("cameraToggle"));
                advance(0.1);
                ASSERT_TRUE(driver().tap("capture"));
                waitUntil([&] { return media() != nullptr; });
            },
            false, false, 0, true, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.go();
        settle();
        auto screen = media();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->initWithRecording, c.recording);
        EXPECT_EQ(screen->initWithText, c.text);
        EXPECT_EQ(state.mediaType(), c.mediaType);
        EXPECT_EQ(state.image() != nullptr, c.image);
        EXPECT_EQ(screen->image, state.image());
        EXPECT_EQ(state.videoUrl().has_value(), c.video);
        if (c.video) {
            EXPECT_EQ(state.videoUrl(), TKCaptureViewController::recordingURL());
        }
        screen->deleteButtonPressed(nullptr);
        settle();
        ASSERT_EQ(top(), capture);
        EXPECT_FALSE(state.image()) << "the camera forgets what it took";
        EXPECT_TRUE(capture->camera->engine()->isRunning());
        EXPECT_FALSE(capture->cameraToggle->isHidden());
    }
}

// With "isSimulator" the capture button goes on with the placeholder photo, a photo whatever was taken before.
TEST_F(CaptureTest, TheSimulatorRoadHandsOnAPhoto)
{
    capture->mediaType = 1;
    NS::UserDefaults::standardUserDefaults().setBool(true, "isSimulator");
    auto& log = capture->camera->engine()->callLog();
    auto calls = log.size();
    ASSERT_TRUE(driver().tap("capture"));
    ASSERT_TRUE(media());
    EXPECT_EQ(state.mediaType(), 0);
    EXPECT_EQ(state.image(), CG::Image::imageNamed("applicationBackground"));
    for (auto i = calls; i < log.size(); ++i)
        EXPECT_TRUE(log[i] != "capture" && log[i] != "startRecording") << "the camera takes nothing: " << log[i];
}

// While a movie records the other ways off the screen are closed; a recording is asked to end before the
// preview stops, and the movie is whole.
TEST_F(CaptureTest, ARecordingBlocksTheOtherButtonsAndEndsWhole)
{
    ASSERT_TRUE(driver().tap("cameraToggle"));
    ASSERT_TRUE(driver().tap("capture"));
    EXPECT_TRUE(capture->isVideoRecording);
    EXPECT_TRUE(capture->cameraToggle->isHidden());
    EXPECT_EQ(captureImage(), "videoStopButton");
    for (auto* name : { "skipVoice", "skipText", "archive", "settings" })
        EXPECT_FALSE(std::static_pointer_cast<UI::Button>(driver().find(name))->isEnabled()) << name;
    record(1.0);
    auto& log = capture->camera->engine()->callLog();
    ASSERT_TRUE(driver().tap("capture"));
    EXPECT_EQ(captureImage(), "videoCaptureButton");
    waitUntil([&] { return media() != nullptr; });
    auto stopAt = std::find(log.begin(), log.end(), "stopRecording");
    ASSERT_NE(stopAt, log.end());
    EXPECT_EQ(std::find(stopAt, log.end(), "stop") != log.end(), true);
    EXPECT_EQ(std::count(log.begin(), stopAt, "stop"), 0) << "the preview stops only after the recording ended";
    auto movie = media_test::probe(TKCaptureViewController::recordingURL().path());
    EXPECT_EQ(movie.videoCodec, "h264");
    EXPECT_EQ(movie.audioCodec, "aac");
    EXPECT_NEAR(movie.duration, 1.0, 0.15);
}

// A second press on stop while the recording is ending changes nothing: the take goes on to the compose screen.
TEST_F(CaptureTest, APressWhileTheStopIsPendingIsIgnored)
{
    ASSERT_TRUE(driver().tap("cameraToggle"));
    ASSERT_TRUE(driver().tap("capture"));
    record(0.5);
    capture->captureButtonPressed(nullptr);
    capture->captureButtonPressed(nullptr);
    waitUntil([&] { return !capture->isVideoRecording; });
    settle();
    ASSERT_TRUE(media());
    EXPECT_EQ(state.mediaType(), 1);
    EXPECT_EQ(state.videoUrl(), TKCaptureViewController::recordingURL());
}

// A recording that ends with an error returns the screen to video mode with the preview running.
TEST_F(CaptureTest, AFailedRecordingReturnsToVideoMode)
{
    NS::LogCapture logs;
    Camera::CaptureEngine::Testing::failNextRecording(NS::Error::make("test", 3, "disk full"));
    ASSERT_TRUE(driver().tap("cameraToggle"));
    ASSERT_TRUE(driver().tap("capture"));
    record(0.3);
    ASSERT_TRUE(driver().tap("capture"));
    waitUntil([&] { return !capture->isVideoRecording; });
    settle();
    EXPECT_EQ(top(), capture);
    EXPECT_EQ(captureImage(), "videoCaptureButton");
    EXPECT_FALSE(capture->cameraToggle->isHidden());
    EXPECT_TRUE(capture->camera->engine()->isRunning());
    EXPECT_TRUE(std::static_pointer_cast<UI::Button>(driver().find("archive"))->isEnabled());
    EXPECT_TRUE(logs.contains("disk full"));
    EXPECT_EQ(alertText(), "Cannot Record a Movie / disk full");
    ASSERT_TRUE(driver().answerAlert("Okay"));
    settle();
    // The teacher can record again.
    ASSERT_TRUE(driver().tap("capture"));
    EXPECT_TRUE(capture->isVideoRecording);
    record(0.3);
    ASSERT_TRUE(driver().tap("capture"));
    waitUntil([&] { return media() != nullptr; });
}

// Without a camera a movie is refused at the record press, and every press after: the teacher is told why at once,
// and the screen stays ready to record, nothing recording.
TEST_F(CaptureTest, AMovieWithNoCameraIsRefusedAtTheRecordPress)
{
    openWithNoCamera();
    ASSERT_TRUE(driver().tap("cameraToggle"));
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(driver().tap("capture"));
        settle();
        EXPECT_EQ(alertText(), "Cannot Record a Movie / There is no camera.");
        EXPECT_FALSE(capture->isVideoRecording);
        EXPECT_FALSE(capture->camera->engine()->isRecording());
        EXPECT_EQ(captureImage(), "videoCaptureButton");
        EXPECT_FALSE(capture->cameraToggle->isHidden());
        EXPECT_TRUE(std::static_pointer_cast<UI::Button>(driver().find("archive"))->isEnabled());
        ASSERT_TRUE(driver().answerAlert("Okay"));
        settle();
    }
    EXPECT_EQ(top(), capture);
}

// Without a camera the screen has nothing to show: no repeating timer runs, so the idle screen neither wakes nor
// draws for frames (one-time work, as a store's idle fold, may still come).
TEST_F(CaptureTest, WithNoCameraTheIdleScreenHasNoTimer)
{
    openWithNoCamera();
    settle();
    m_clock->advance(std::chrono::seconds(1));
    int repeating = 0;
    NS::RunLoop::main().runUntilIdle(repeating);
    EXPECT_EQ(repeating, 0);
    EXPECT_FALSE(capture->camera->previewView()->image());
}

// A photo the camera cannot take is said on screen, with the camera's reason; the teacher stays with the camera and
// can take the next one.
TEST_F(CaptureTest, APhotoThatCannotBeTakenIsSaidOnScreen)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string alert;
    } cases[] = {
        { "the camera fails",
            [] {
                Camera::CaptureEngine::Testing::failNextCapture(
                    NS::Error::make("test", 4, "The camera source is not a regular file."));
            },
            "Cannot Take a Picture / The camera source is not a regular file." },
        { "the camera gives no picture", [] { Camera::CaptureEngine::Testing::nextCaptureHasNoImage(); },
            "Cannot Take a Picture / The camera gave no picture." },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        advance(0.1);
        ASSERT_TRUE(driver().tap("capture"));
        settle();
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(top(), capture);
        EXPECT_FALSE(state.image());
        ASSERT_TRUE(driver().answerAlert("Okay"));
        settle();
        EXPECT_TRUE(capture->captureButton->isEnabled());
    }
    advance(0.1);
    ASSERT_TRUE(driver().tap("capture"));
    waitUntil([&] { return media() != nullptr; });
    EXPECT_TRUE(state.image());
}

// A screen that goes while a movie records stops the recording, and its end leads nowhere.
TEST_F(CaptureTest, LeavingWhileRecordingStopsTheRecordingAndGoesNowhere)
{
    ASSERT_TRUE(driver().tap("cameraToggle"));
    ASSERT_TRUE(driver().tap("capture"));
    record(0.3);
    auto other = UI::ViewController::create();
    navigation().pushViewController(other, false);
    settle();
    EXPECT_FALSE(capture->isVideoRecording);
    waitUntil([&] { return !capture->camera->engine()->isRecording(); });
    NS::waitForBackgroundIdle();
    settle();
    EXPECT_EQ(top(), other);
    EXPECT_FALSE(capture->camera->engine()->isRunning()) << "the camera does not run behind another screen";
    backToCamera();
    EXPECT_TRUE(capture->camera->engine()->isRunning());
}

// A saved movie is exported from a copy of its take: a new take recorded while the export waits does not change
// the stored movie.
TEST_F(CaptureTest, ASavedTakeIsNotChangedByTheNextTake)
{
    AV::AssetExportSession::Testing::holdCompletions(true);
    ASSERT_TRUE(driver().tap("cameraToggle"));
    ASSERT_TRUE(driver().tap("capture"));
    record(0.5);
    ASSERT_TRUE(driver().tap("capture"));
    waitUntil([&] { return media() != nullptr; });
    settle();
    ASSERT_TRUE(driver().tap("save"));
    settle();
    ASSERT_EQ(top(), capture);
    ASSERT_TRUE(driver().tap("capture"));
    record(1.5);
    ASSERT_TRUE(driver().tap("capture"));
    waitUntil([&] { return media() != nullptr; });
    AV::AssetExportSession::Testing::holdCompletions(false);
    waitForExports();
    settle();
    auto rows = Cloud::testing::backendRecords("Moment");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0]["data"]["momentData"].is_object()) << rows[0].dump();
    ASSERT_TRUE(rows[0]["data"]["momentData"]["name"].get<std::string>().ends_with("-video.mov"));
    auto movie = storedFile(rows[0]["data"]["momentData"]);
    ASSERT_TRUE(movie);
    auto copy = documentsPath("stored.mov");
    ASSERT_TRUE(movie->writeToFile(copy));
    EXPECT_NEAR(media_test::probe(copy).duration, 0.5, 0.15);
    EXPECT_NEAR(media_test::probe(TKCaptureViewController::recordingURL().path()).duration, 1.5, 0.15);
}

TEST_F(CaptureTest, SettingsIsLogged)
{
    NS::LogCapture logs;
    ASSERT_TRUE(driver().tap("settings"));
    EXPECT_TRUE(logs.contains("Settings pressed!"));
}
