#include <UI/ImagePickerController.h>

#include <UI/Button.h>
#include <UI/Screen.h>

#include <NS/RunLoop.h>

#include <unistd.h>

namespace UI {

namespace {
    std::optional<bool> s_cameraForTesting;
    ImagePickerController::StillSource s_stillSource;
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker)
{
    picker.dismissViewControllerAnimated(true);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type)
{
    if (type != ImagePickerControllerSourceType::Camera)
        return false;
    if (s_cameraForTesting)
        return *s_cameraForTesting;
    return ::access("/dev/video0", R_OK) == 0;
}

void ImagePickerController::setCameraAvailableForTesting(std::optional<bool> available) { s_cameraForTesting = available; }
void ImagePickerController::setStillSource(StillSource source) { s_stillSource = std::move(source); }

void ImagePickerController::pickImage(const CG::ImagePtr& image)
{
    NS::assertMainThread("ImagePickerController::pickImage");
    auto keep = self<ImagePickerController>();
    if (auto delegate = m_delegate.lock())
        delegate->didFinishPickingImage(*this, image, {});
}

void ImagePickerController::cancel()
{
    NS::assertMainThread("ImagePickerController::cancel");
    auto keep = self<ImagePickerController>();
    if (auto delegate = m_delegate.lock())
        delegate->imagePickerControllerDidCancel(*this);
    else
        dismissViewControllerAnimated(true);
}

void ImagePickerController::shutterPressed()
{
    if (auto image = s_stillSource ? s_stillSource() : nullptr)
        pickImage(image);
}

void ImagePickerController::loadView()
{
    auto bounds = Screen::mainScreen().bounds();
    auto root = View::create(bounds);
    root->setBackgroundColor(CG::Color::blackColor());
    std::weak_ptr<ImagePickerController> weak = self<ImagePickerController>();

    auto cancelButton = Button::create(ButtonType::System, { 10, bounds.height() - 60, 80, 44 });
    cancelButton->setTitle("Cancel");
    cancelButton->setTitleColor(CG::Color::whiteColor());
    cancelButton->setAccessibilityIdentifier("imagePickerCancel");
    cancelButton->addHandler([weak](NS::Object*) {
        if (auto picker = weak.lock())
            picker->cancel();
    }, ControlEvents::TouchUpInside);

    auto shutter = Button::create(ButtonType::Custom, { bounds.width() / 2 - 33, bounds.height() - 80, 66, 66 });
    shutter->setBackgroundColor(CG::Color::whiteColor());
    shutter->layer()->setCornerRadius(33);
    shutter->setAccessibilityIdentifier("imagePickerShutter");
    shutter->addHandler([weak](NS::Object*) {
        if (auto picker = weak.lock())
            picker->shutterPressed();
    }, ControlEvents::TouchUpInside);

    root->addSubview(cancelButton);
    root->addSubview(shutter);
    setView(root);
}

} // namespace UI
