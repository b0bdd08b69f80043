/*
 * Tests the image picker's camera when its picture comes from a configured camera source rather
 * than a capture device. The fixture installs the picker camera before each test and afterwards
 * clears the picker's camera, the camera source, the shared application and the main run loop, so
 * that no test inherits global state. A camera picker is presented with a screen as its delegate,
 * and its shutter is tapped. The test then checks the picture's size and the dismissal.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <Camera/ImagePickerCamera.h>
#include <Camera/VideoSource.h>
#include <UI/Button.h>
#include <UI/ImagePickerController.h>
#include <UI/UIKit.h>

#include <gtest/gtest.h>

using namespace media_test;

namespace {

// A screen that keeps the photo its picker hands over and dismisses the picker, as the screens do.
class PhotoScreen : public UI::ViewController, public UI::ImagePickerControllerDelegate {
public:
    // The constructor is private, so a screen exists only behind a shared_ptr, which is the form
    // `setDelegate` takes.
    static std::shared_ptr<PhotoScreen> create() { return std::shared_ptr<PhotoScreen>(new PhotoScreen); }
    CG::ImagePtr picked;
    void didFinishPickingImage(UI::ImagePickerController& picker, const CG::ImagePtr& image,
        const std::map<std::string, std::string>&) override
    {
        picked = image;
        // Dismissing here is what the test sees as `presentedViewController()` becoming null.
        picker.dismissViewControllerAnimated(true);
    }

private:
    PhotoScreen() = default;
};

class ImagePickerCameraTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    ManualTime time;
    void SetUp() override { Camera::installImagePickerCamera(); }
    void TearDown() override
    {
        UI::ImagePickerController::setCamera(nullptr, nullptr);
        Camera::VideoSource::setCameraSource("");
        UI::Application::sharedApplication().reset();
        NS::RunLoop::main().reset();
    }
};

TEST_F(ImagePickerCameraTest, AMachineWithoutACaptureDeviceTakesThePhotoFromTheConfiguredSource)
{
    // The configured source: a 90 × 70 picture.
    const std::string still = home.path() + "/child.png";
    ASSERT_TRUE(
        CG::Image::imageWithColor(CG::Color::redColor(), { 90, 70 }, 1)->PNGRepresentation()->writeToFile(still));
    Camera::VideoSource::setCameraSource(still);
    ASSERT_TRUE(UI::ImagePickerController::isSourceTypeAvailable(UI::ImagePickerControllerSourceType::Camera));

    auto window = UI::Window::create();
    auto screen = PhotoScreen::create();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto picker = UI::ImagePickerController::create();
    picker->setSourceType(UI::ImagePickerControllerSourceType::Camera);
    picker->setDelegate(screen);
    screen->presentViewController(picker, true);
    // The picker is presented animated, so the manual clock is moved on before its views are
    // inspected.
    time.advance(500);

    // The viewfinder shows the source's picture behind the controls.
    auto preview = std::dynamic_pointer_cast<UI::ImageView>(picker->view()->subviews().front());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->image());
    EXPECT_EQ(preview->image()->pixelWidth(), 90);

    std::shared_ptr<UI::View> shutter;
    // The shutter is found by its accessibility identifier rather than its position; if several
    // views match, the last one wins.
    for (auto& view : picker->view()->subviews())
        if (view->accessibilityIdentifier() == "imagePickerShutter")
            shutter = view;
    ASSERT_TRUE(shutter);
    window->sendTapOnView(*shutter);
    time.advance(500);
    ASSERT_TRUE(screen->picked);
    EXPECT_EQ(screen->picked->pixelWidth(), 90);
    EXPECT_EQ(screen->picked->pixelHeight(), 70);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(ImagePickerCameraTest, NoCameraWhenTheSourceIsNoneOrUnreadable)
{
    // Each source is checked on its own, and streaming `source` names the one that failed.
    for (const char* source : { "none", "/nonexistent/child.png" }) {
        Camera::VideoSource::setCameraSource(source);
        EXPECT_FALSE(UI::ImagePickerController::isSourceTypeAvailable(UI::ImagePickerControllerSourceType::Camera))
            << source;
    }
    Camera::VideoSource::setCameraSource("test"); // the capture device, else the generated scene
    EXPECT_TRUE(UI::ImagePickerController::isSourceTypeAvailable(UI::ImagePickerControllerSourceType::Camera));
}

} // namespace
