#include <UI/ImagePickerController.h>

#include <UI/Button.h>
#include <UI/Label.h>
#include <UI/Screen.h>
#include <UI/TableView.h>

#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace UI {

namespace {
    std::optional<bool> s_cameraForTesting;
    ImagePickerController::StillSource s_stillSource;
    std::function<bool()> s_cameraAvailable;
    std::function<std::shared_ptr<ImagePickerCamera>()> s_makeCamera;

    bool isLibrary(ImagePickerControllerSourceType type) { return type != ImagePickerControllerSourceType::Camera; }

    bool isPictureName(const std::string& name)
    {
        if (name.empty() || name.front() == '.')
            return false;
        auto dot = name.rfind('.');
        if (dot == std::string::npos)
            return false;
        std::string extension = name.substr(dot + 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return extension == "png" || extension == "jpg" || extension == "jpeg";
    }

    constexpr const char* rowIdentifier = "ImagePickerLibraryRow";
}

// The library's list: one row per picture file, tapped to choose it.
class ImagePickerController::Library : public TableViewDataSource, public TableViewDelegate {
public:
    std::string folder;
    std::vector<std::string> files;
    std::weak_ptr<ImagePickerController> picker;

    int numberOfRowsInSection(TableView&, int) override { return int(files.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const NS::IndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier(rowIdentifier, path);
        cell->textLabel()->setText(files.at(std::size_t(path.row)));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView& table, const NS::IndexPath& path) override
    {
        table.deselectRowAtIndexPath(path, true);
        if (auto shown = picker.lock())
            shown->pickFile(folder + "/" + files.at(std::size_t(path.row)));
    }
};

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker)
{
    picker.dismissViewControllerAnimated(true);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type)
{
    if (isLibrary(type)) {
        std::error_code ec;
        return std::filesystem::is_directory(photoLibraryFolder(), ec);
    }
    if (s_cameraForTesting)
        return *s_cameraForTesting;
    if (s_stillSource)
        return true;
    return s_cameraAvailable && s_makeCamera && s_cameraAvailable();
}

void ImagePickerController::setCamera(
    std::function<bool()> isAvailable, std::function<std::shared_ptr<ImagePickerCamera>()> make)
{
    s_cameraAvailable = std::move(isAvailable);
    s_makeCamera = std::move(make);
}

void ImagePickerController::setCameraAvailableForTesting(std::optional<bool> available)
{
    s_cameraForTesting = available;
}
void ImagePickerController::setStillSource(StillSource source) { s_stillSource = std::move(source); }

std::string ImagePickerController::photoLibraryFolder()
{
    if (auto configured = NS::Settings::shared().value("photo_library"); configured && !configured->empty())
        return *configured;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/Pictures";
}

std::vector<std::string> ImagePickerController::photoLibraryFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        auto name = it->path().filename().string();
        if (isPictureName(name) && it->is_regular_file(typeError))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

ImagePickerController::~ImagePickerController()
{
    if (m_camera)
        m_camera->stop();
}

void ImagePickerController::pickImage(const CG::ImagePtr& image)
{
    NS::assertMainThread("ImagePickerController::pickImage");
    auto keep = self<ImagePickerController>();
    if (auto delegate = m_delegate.lock())
        delegate->didFinishPickingImage(*this, image, {});
}

bool ImagePickerController::pickFile(const std::string& path)
{
    NS::assertMainThread("ImagePickerController::pickFile");
    auto image = CG::Image::imageWithContentsOfFile(path);
    if (!image) {
        showMessage("This file cannot be opened as a picture.");
        return false;
    }
    pickImage(image);
    return true;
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
    if (s_stillSource) {
        if (auto image = s_stillSource())
            pickImage(image);
        return;
    }
    if (!m_camera)
        return;
    std::weak_ptr<ImagePickerController> weak = self<ImagePickerController>();
    m_camera->capture([weak](CG::ImagePtr image) {
        auto picker = weak.lock();
        if (!picker)
            return;
        if (image)
            picker->pickImage(image);
        else
            picker->showMessage("The camera could not take a picture.");
    });
}

void ImagePickerController::showMessage(const std::string& text)
{
    if (auto label = m_message.lock()) {
        label->setText(text);
        label->setHidden(false);
    }
}

void ImagePickerController::loadView()
{
    auto bounds = Screen::mainScreen().bounds();
    auto root = View::create(bounds);
    std::weak_ptr<ImagePickerController> weak = self<ImagePickerController>();
    const bool library = isLibrary(m_sourceType);
    const bool available = isSourceTypeAvailable(m_sourceType);
    root->setBackgroundColor(library ? CG::Color::whiteColor() : CG::Color::blackColor());

    auto cancelButton = Button::create(ButtonType::System);
    cancelButton->setTitle("Cancel");
    cancelButton->setAccessibilityIdentifier("imagePickerCancel");
    cancelButton->addHandler(
        [weak](NS::Object*) {
            if (auto picker = weak.lock())
                picker->cancel();
        },
        ControlEvents::TouchUpInside);

    auto message = Label::create(CG::Rect { 20, bounds.height() / 2 - 40, bounds.width() - 40, 80 });
    message->setNumberOfLines(0);
    message->setTextAlignment(CG::TextAlignment::Center);
    message->setAccessibilityIdentifier("imagePickerMessage");
    message->setHidden(true);
    m_message = message;

    if (library) {
        // A bar with the title and "Cancel", the list of pictures under it.
        auto title = Label::create(CG::Rect { 0, 20, bounds.width(), 44 });
        title->setText("Photos");
        title->setFont(CG::Font::boldSystemFont(17));
        title->setTextAlignment(CG::TextAlignment::Center);
        cancelButton->setFrame({ 8, 20, 70, 44 });
        auto list = TableView::create(CG::Rect { 0, 64, bounds.width(), bounds.height() - 64 });
        list->setAccessibilityIdentifier("imagePickerLibrary");
        list->setClipsToBounds(true);
        auto hairline = View::create(CG::Rect { 0, 63.5, bounds.width(), 0.5 });
        hairline->setBackgroundColor(CG::Color::white(0, 0.3));
        m_library = std::make_shared<Library>();
        m_library->folder = photoLibraryFolder();
        m_library->files = available ? photoLibraryFiles(m_library->folder) : std::vector<std::string> {};
        m_library->picker = weak;
        list->registerClass<TableViewCell>(rowIdentifier);
        list->setDataSource(m_library);
        list->setDelegate(m_library);
        root->addSubview(list);
        root->addSubview(hairline);
        root->addSubview(title);
        root->addSubview(cancelButton);
        message->setTextColor(CG::Color::darkGrayColor());
        root->addSubview(message);
        if (!available)
            showMessage("There is no photo library folder (" + m_library->folder + ").");
        else if (m_library->files.empty())
            showMessage("There are no pictures in " + m_library->folder + ".");
    } else {
        cancelButton->setFrame({ 10, bounds.height() - 60, 80, 44 });
        cancelButton->setTitleColor(CG::Color::whiteColor());
        root->addSubview(cancelButton);
        message->setTextColor(CG::Color::whiteColor());
        root->addSubview(message);
        if (available) {
            auto shutter
                = Button::create(ButtonType::Custom, { bounds.width() / 2 - 33, bounds.height() - 80, 66, 66 });
            shutter->setBackgroundColor(CG::Color::whiteColor());
            shutter->layer()->setCornerRadius(33);
            shutter->setAccessibilityIdentifier("imagePickerShutter");
            shutter->addHandler(
                [weak](NS::Object*) {
                    if (auto picker = weak.lock())
                        picker->shutterPressed();
                },
                ControlEvents::TouchUpInside);
            root->addSubview(shutter);
        } else {
            showMessage("There is no camera on this device.");
        }
    }
    setView(root);
}

void ImagePickerController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The live picture goes behind the controls; tests that script the shutter need no camera.
    if (m_sourceType == ImagePickerControllerSourceType::Camera && !s_stillSource && s_makeCamera
        && isSourceTypeAvailable(m_sourceType)) {
        m_camera = s_makeCamera();
        if (m_camera) {
            auto bounds = view()->bounds();
            m_camera->attach(*this, { 0, 0, bounds.width(), bounds.height() - 100 });
        }
    }
}

void ImagePickerController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (m_camera)
        m_camera->start();
}

void ImagePickerController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    if (m_camera)
        m_camera->stop();
}

} // namespace UI
