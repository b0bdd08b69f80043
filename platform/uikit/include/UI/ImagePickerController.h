#pragma once

#include <CG/Image.h>
#include <UI/ViewController.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace UI {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // imagePickerController:didFinishPickingImage:editingInfo: — on the main thread; the delegate dismisses
    // the picker.
    virtual void didFinishPickingImage(ImagePickerController&, const CG::ImagePtr& image, const std::map<std::string, std::string>& editingInfo)
    {
        (void)image;
        (void)editingInfo;
    }
    // imagePickerControllerDidCancel: — unless answered, the picker dismisses itself.
    virtual void imagePickerControllerDidCancel(ImagePickerController&);
};

// A screen that takes a picture. There is no photo library on this system; the camera source is available
// only on a machine with a capture device. Whatever the source, the picture a person takes can be scripted
// (tests, the headless driver): pickImage() answers the delegate with an image, cancel() dismisses.
// On screen it shows a dark viewfinder with a "Cancel" button and a shutter button, which takes a picture
// from the still source when one is set.
class ImagePickerController : public ViewController {
public:
    static std::shared_ptr<ImagePickerController> create() { return std::shared_ptr<ImagePickerController>(new ImagePickerController); }

    // isSourceTypeAvailable:
    static bool isSourceTypeAvailable(ImagePickerControllerSourceType);
    // Tests decide whether the machine has a camera (nullopt: look for a capture device).
    static void setCameraAvailableForTesting(std::optional<bool> available);
    // Where the shutter button takes its picture from (the camera module or a test sets it); null: none.
    using StillSource = std::function<CG::ImagePtr()>;
    static void setStillSource(StillSource source);

    ImagePickerControllerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerControllerSourceType type) { m_sourceType = type; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ImagePickerControllerDelegate>& delegate) { m_delegate = delegate; }

    // A person took `image`: the delegate hears of it (with empty editing information).
    void pickImage(const CG::ImagePtr& image);
    // A person cancelled.
    void cancel();

    void loadView() override;

protected:
    ImagePickerController() = default;

private:
    void shutterPressed();

    ImagePickerControllerSourceType m_sourceType { ImagePickerControllerSourceType::PhotoLibrary };
    bool m_allowsEditing { false };
    std::weak_ptr<ImagePickerControllerDelegate> m_delegate;
};

} // namespace UI
