/*
 * Tests a camera screen controller attached under a parent screen. It checks the view's placement
 * and fill mode, a live preview driven by a manual clock, a capture that holds its photo in the
 * preview, and a recording whose length follows the clock. Completions must run on the main thread
 * and hand back the controller itself.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <Camera/CameraViewController.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace media_test;

namespace {

// Each test gets a temporary home for files such as the recording, and a manual clock that the
// test advances to produce preview frames.
class CameraViewControllerTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    ManualTime time;
};

TEST_F(CameraViewControllerTest, AttachedCameraShowsThePreviewAndHandsItselfToCompletions)
{
    auto screen = UI::ViewController::create();
    auto panel = UI::View::create({ 0, 600, 375, 67 });
    screen->view()->addSubview(panel);
    auto camera = Camera::CameraViewController::create(Camera::Quality::Low, Camera::Position::Rear, true);
    camera->attachToViewController(*screen, { 0, 0, 375, 667 });
    // The panel added earlier is brought to the front, so the camera's view must end up first
    // (backmost) of the two subviews.
    screen->view()->bringSubviewToFront(panel.get());

    EXPECT_EQ(camera->parentViewController(), screen.get());
    ASSERT_EQ(screen->view()->subviews().size(), 2u);
    EXPECT_EQ(screen->view()->subviews().front(), camera->view());
    EXPECT_EQ(camera->view()->frame(), (CG::Rect { 0, 0, 375, 667 }));
    EXPECT_EQ(camera->previewView()->contentMode(), UI::ContentMode::ScaleAspectFill);

    camera->start();
    // Each 100 ms step of the manual clock yields a new preview frame; low quality gives frames
    // 320 pixels wide.
    time.advance(100);
    auto first = camera->previewView()->image();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 320);
    time.advance(100);
    EXPECT_NE(camera->previewView()->image(), first); // the preview is live

    std::shared_ptr<Camera::CameraViewController> captured;
    CG::ImagePtr photo;
    camera->capture([&](const auto& cam, CG::ImagePtr image, const NS::UserInfo&, const NS::OptionalError& error) {
        EXPECT_TRUE(NS::isMainThread());
        EXPECT_FALSE(error);
        captured = cam;
        photo = image;
    });
    // The capture completion is delivered through the main run loop, so the loop is pumped before
    // the results are checked.
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(captured, camera);
    ASSERT_TRUE(photo);
    EXPECT_EQ(camera->previewView()->image(), photo); // the preview holds the photo

    // A capture holds its photo in the preview, so the preview is started again before recording.
    camera->start();
    std::string path = documentsPath("recording.mov");
    camera->startRecording(NS::URL::fileURLWithPath(path));
    time.advance(100);
    // Two 100 ms steps, so the file should last about 0.2 s (within 0.05 s).
    time.advance(100);
    camera->stop();
    // Atomics, because the check must not assume which thread runs the completion.
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMain { false };
    std::shared_ptr<Camera::CameraViewController> stopped;
    camera->stopRecording([&](const auto& cam, const std::optional<NS::URL>& url, const NS::OptionalError& error) {
        onMain = NS::isMainThread();
        EXPECT_FALSE(error);
        EXPECT_TRUE(url);
        stopped = cam;
        ++calls;
    });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(stopped, camera);
    EXPECT_NEAR(probe(path).duration, 0.2, 0.05);
}

} // namespace
