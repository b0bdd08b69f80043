#pragma once

#include <CG/Image.h>
#include <UI/ViewController.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UI {

class ImagePickerController;
class Label;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // imagePickerController:didFinishPickingImage:editingInfo: — on the main thread; the delegate dismisses
    // the picker.
    virtual void didFinishPickingImage(
        ImagePickerController&, const CG::ImagePtr& image, const std::map<std::string, std::string>& editingInfo)
    {
        (void)image;
        (void)editingInfo;
    }
    // imagePickerControllerDidCancel: — unless answered, the picker dismisses itself.
    virtual void imagePickerControllerDidCancel(ImagePickerController&);
};

// The camera as a picker uses it, one per picker screen. The camera module supplies the machine's
// (Camera::installImagePickerCamera, called at start-up).
class ImagePickerCamera {
public:
    virtual ~ImagePickerCamera() = default;
    // Puts the live picture behind the picker's controls, filling `frame` of its view.
    virtual void attach(ViewController& picker, const CG::Rect& frame) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Takes a picture: the completion runs once, on the main thread, later; null when none could be taken.
    virtual void capture(std::function<void(CG::ImagePtr)> completion) = 0;
};

// A screen that takes or chooses a picture, by source type:
// - Camera: a viewfinder with the camera's live picture, a "Cancel" button and a shutter button that takes
//   the picture. The camera is whatever the installed camera offers (a capture device, or the configured
//   `camera_source` on a machine without one).
// - PhotoLibrary and SavedPhotosAlbum: a list of the pictures (PNG and JPEG files, by name) in the photo
//   library folder: the setting `photo_library`, else the Pictures folder of the user's home. Tapping a row
//   opens the picture and hands it over.
// A picker presented on a source that is not available shows that it is not, offers only "Cancel", and hands
// nothing over. Whatever the source, a picture can be scripted (tests, the headless driver): pickImage()
// answers the delegate with an image, cancel() dismisses.
class ImagePickerController : public ViewController {
public:
    static std::shared_ptr<ImagePickerController> create()
    {
        return std::shared_ptr<ImagePickerController>(new ImagePickerController);
    }

    // isSourceTypeAvailable: the camera when one is installed and can take pictures (or a still source is
    // set), the library when its folder can be read.
    static bool isSourceTypeAvailable(ImagePickerControllerSourceType);
    // The camera: whether this machine can take pictures, and a camera for one picker screen.
    static void setCamera(std::function<bool()> isAvailable, std::function<std::shared_ptr<ImagePickerCamera>()> make);
    // Tests decide whether the machine has a camera (nullopt: ask the installed camera).
    static void setCameraAvailableForTesting(std::optional<bool> available);
    // Tests: where the shutter button takes its picture from instead of the camera; null: the camera.
    using StillSource = std::function<CG::ImagePtr()>;
    static void setStillSource(StillSource source);
    // The folder the library lists: the setting "photo_library", else ~/Pictures.
    static std::string photoLibraryFolder();
    // The pictures the library lists: the PNG and JPEG files of the folder (not hidden, not in subfolders),
    // sorted by name.
    static std::vector<std::string> photoLibraryFiles(const std::string& folder);

    // The file a person chose from the library: the picture is opened and handed over; a file that is not a
    // picture it can read leaves the list on screen with a message, and hands nothing over.
    bool pickFile(const std::string& path);

    ImagePickerControllerSourceType sourceType() const { return m_sourceType; }
    void setSourceType(ImagePickerControllerSourceType type) { m_sourceType = type; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ImagePickerControllerDelegate>& delegate) { m_delegate = delegate; }

    // A person took `image`: the delegate hears of it (with empty editing information).
    void pickImage(const CG::ImagePtr& image);
    // A person cancelled: what "Cancel" does, sent to the picker as its action "cancelPressed:" (the action of
    // the screens' own close controls, which Escape presses in the desktop window).
    void cancel();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    ~ImagePickerController() override;

protected:
    ImagePickerController() = default;

private:
    class Library;
    void shutterPressed();
    void showMessage(const std::string&);
    std::shared_ptr<ImagePickerCamera> m_camera;
    std::shared_ptr<Library> m_library;
    std::weak_ptr<Label> m_message;

    ImagePickerControllerSourceType m_sourceType { ImagePickerControllerSourceType::PhotoLibrary };
    bool m_allowsEditing { false };
    std::weak_ptr<ImagePickerControllerDelegate> m_delegate;
};

} // namespace UI
