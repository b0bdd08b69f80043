#include "UIKitTestSupport.h"

#include <UI/ImagePickerController.h>

using namespace uikit_testing;

namespace {

// A screen that presents the picker and dismisses it when a picture arrives, as the screens do.
class PhotoScreen : public UI::ViewController, public UI::ImagePickerControllerDelegate {
public:
    static std::shared_ptr<PhotoScreen> create() { return std::shared_ptr<PhotoScreen>(new PhotoScreen); }
    std::vector<std::string> journal;
    CG::ImagePtr picked;
    void viewWillAppear(bool) override { journal.push_back("willAppear"); }
    void viewWillDisappear(bool) override { journal.push_back("willDisappear"); }
    void didFinishPickingImage(UI::ImagePickerController& picker, const CG::ImagePtr& image, const std::map<std::string, std::string>& info) override
    {
        journal.push_back(info.empty() ? "picked" : "picked with info");
        picked = image;
        picker.dismissViewControllerAnimated(true);
    }

private:
    PhotoScreen() = default;
};

std::shared_ptr<UI::View> subviewWithIdentifier(const UI::View& view, const std::string& identifier)
{
    for (auto& subview : view.subviews()) {
        if (subview->accessibilityIdentifier() == identifier)
            return subview;
    }
    return nullptr;
}

struct ImagePicker : UIKitTest {
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<PhotoScreen> screen = PhotoScreen::create();
    std::shared_ptr<UI::ImagePickerController> picker = UI::ImagePickerController::create();
    void SetUp() override
    {
        UIKitTest::SetUp();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        picker->setSourceType(UI::ImagePickerControllerSourceType::Camera);
        picker->setDelegate(screen);
        screen->presentViewController(picker, true);
    }
    void TearDown() override
    {
        UI::ImagePickerController::setCameraAvailableForTesting(std::nullopt);
        UI::ImagePickerController::setStillSource(nullptr);
        UIKitTest::TearDown();
    }
    std::vector<std::string> take() { return std::exchange(screen->journal, {}); }
    using Strings = std::vector<std::string>;
};

TEST_F(ImagePicker, CameraIsAvailableOnlyWithADevice)
{
    using Source = UI::ImagePickerControllerSourceType;
    UI::ImagePickerController::setCameraAvailableForTesting(false);
    EXPECT_FALSE(UI::ImagePickerController::isSourceTypeAvailable(Source::Camera));
    UI::ImagePickerController::setCameraAvailableForTesting(true);
    EXPECT_TRUE(UI::ImagePickerController::isSourceTypeAvailable(Source::Camera));
    EXPECT_FALSE(UI::ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary));
}

TEST_F(ImagePicker, PickedImageGoesToTheDelegateWhichDismisses)
{
    EXPECT_EQ(take(), (Strings { "willAppear", "willDisappear" })); // shown, then covered by the picker
    auto image = CG::Image::imageWithColor(CG::Color::redColor(), { 4, 3 }, 1);
    picker->pickImage(image);
    EXPECT_EQ(take(), (Strings { "picked", "willAppear" }));
    EXPECT_EQ(screen->picked, image);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(ImagePicker, CancelDismissesThePickerWithoutACallback)
{
    take();
    auto cancel = subviewWithIdentifier(*picker->view(), "imagePickerCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->visibleText(), "Cancel");
    ASSERT_NE(window->sendTapOnView(*cancel), nullptr);
    EXPECT_EQ(take(), (Strings { "willAppear" }));
    EXPECT_EQ(screen->picked, nullptr);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(ImagePicker, ShutterTakesAPictureFromTheStillSource)
{
    take();
    auto shutter = subviewWithIdentifier(*picker->view(), "imagePickerShutter");
    ASSERT_NE(shutter, nullptr);
    window->sendTapOnView(*shutter); // no source: nothing happens
    EXPECT_TRUE(take().empty());
    auto image = CG::Image::imageWithColor(CG::Color::whiteColor(), { 2, 2 }, 1);
    UI::ImagePickerController::setStillSource([image] { return image; });
    window->sendTapOnView(*shutter);
    EXPECT_EQ(take(), (Strings { "picked", "willAppear" }));
    EXPECT_EQ(screen->picked, image);
}

} // namespace
