/*
 * Shows a picker screen in one of two forms: a grid of the PNG and JPEG files in a library folder,
 * or a camera screen with a shutter. Where pictures come from is set through static hooks: an
 * availability override for tests, a still-picture source, and a camera availability check with a
 * camera factory. Choosing a file or taking a picture ends in the delegate's
 * didFinishPickingImage. Cancel goes to the delegate, or dismisses the picker when there is none.
 * The library grid decodes previews in the background and keeps a bounded cache of the most recent
 * ones.
 */
#include <UI/ImagePickerController.h>

#include <UI/Button.h>
#include <UI/CollectionView.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Screen.h>

#include <NS/Data.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <set>
#include <unordered_map>

namespace UI {

namespace {
    // When set, it decides camera availability before any other check.
    std::optional<bool> s_cameraForTesting;
    // When set, the shutter takes its picture from here instead of a camera, and the camera counts
    // as available.
    ImagePickerController::StillSource s_stillSource;
    // Both this check and the factory below must be set before a real camera counts as available.
    std::function<bool()> s_cameraAvailable;
    std::function<std::shared_ptr<ImagePickerCamera>()> s_makeCamera;

    // Every source type other than Camera is treated as the library.
    bool isLibrary(ImagePickerControllerSourceType type) { return type != ImagePickerControllerSourceType::Camera; }

    // Hidden names and names without an extension are rejected. The extension is compared without
    // regard to case, so "Beach.JPG" is taken while ".x.png" and "a.gif" are not.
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

    constexpr const char* cellIdentifier = "ImagePickerLibraryCell";

    // The grid: three columns of square previews, each with its file's name under it.
    constexpr double gridMargin = 8;
    constexpr double nameHeight = 20;
    constexpr int gridColumns = 3;
    // Previews kept for pictures scrolled away (the most recently shown).
    constexpr std::size_t keptPreviews = 90;

    // A picture of the library: a small preview over the file's name.
    class LibraryCell : public CollectionViewCell {
    public:
        static std::shared_ptr<LibraryCell> create() { return adopt(new LibraryCell); }
        std::shared_ptr<ImageView> preview;
        std::shared_ptr<Label> name;
        // The file whose preview the cell waits for or shows.
        std::string file;
        // Clearing file keeps a late preview for the old file off the reused cell, since
        // previewMade checks it.
        void prepareForReuse() override
        {
            preview->setImage(nullptr);
            file.clear();
        }

    private:
        // The starting size is only a placeholder: the autoresizing masks keep the square preview
        // and the name under it in place when the grid gives the cell its real size.
        LibraryCell()
            : CollectionViewCell({ 0, 0, 100, 100 + nameHeight })
        {
            const auto size = bounds().size;
            preview = ImageView::create(CG::Rect { 0, 0, size.width, size.width });
            preview->setContentMode(ContentMode::ScaleAspectFill);
            preview->setClipsToBounds(true);
            preview->setBackgroundColor(CG::Color::white(0.93));
            preview->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
            name = Label::create(CG::Rect { 0, size.width, size.width, nameHeight });
            name->setFont(CG::Font::systemFont(11));
            name->setTextColor(CG::Color::darkGrayColor());
            name->setTextAlignment(CG::TextAlignment::Center);
            name->setLineBreakMode(CG::LineBreakMode::TruncatingMiddle);
            // The flexible top margin keeps the name at the bottom as the cell's height changes.
            name->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleTopMargin);
            contentView()->addSubview(preview);
            contentView()->addSubview(name);
        }
    };
}

// The library's grid: one cell per picture file, tapped to choose it. Previews are read and decoded on the
// background queue at the size they are shown (as the tiles' pictures are), and handed to the cells on the
// main thread; the last few are kept for cells that come back.
class ImagePickerController::Library : public CollectionViewDataSource,
                                       public CollectionViewDelegate,
                                       public std::enable_shared_from_this<Library> {
public:
    std::string folder;
    std::vector<std::string> files;
    std::weak_ptr<ImagePickerController> picker;
    // Pixels of a preview: the preview's points at the screen's scale.
    CG::Size previewPixels;
    // Multiplies the preview's points into pixels, as set by loadView from the screen.
    double scale { 1 };

    int numberOfItemsInSection(CollectionView&, int) override { return int(files.size()); }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& grid, const NS::IndexPath& path) override
    {
        // The static cast depends on this identifier being registered for LibraryCell, as loadView
        // does.
        auto cell
            = std::static_pointer_cast<LibraryCell>(grid.dequeueReusableCellWithReuseIdentifier(cellIdentifier, path));
        // at throws for an item beyond the file list.
        const auto& file = files.at(std::size_t(path.item()));
        cell->name->setText(file);
        cell->file = file;
        // The preview is null while it is still being decoded, which leaves the empty square
        // showing.
        cell->preview->setImage(preview(file, cell));
        return cell;
    }
    void didSelectItemAtIndexPath(CollectionView& grid, const NS::IndexPath& path) override
    {
        // Deselected at once, so the grid never keeps a selection.
        grid.deselectItemAtIndexPath(path, true);
        // pickFile shows a message itself when the file cannot be opened.
        if (auto shown = picker.lock())
            shown->pickFile(folder + "/" + files.at(std::size_t(path.item())));
    }

private:
    // The kept preview of `file`, or null after asking for it to be made (the cell gets it when it comes, if
    // it still shows that file). A file that gives no picture keeps the empty square.
    CG::ImagePtr preview(const std::string& file, const std::shared_ptr<LibraryCell>& cell)
    {
        // A hit moves the file to the front of the recency list. splice relinks the node, so the
        // iterator stored in m_previews stays valid.
        if (auto kept = m_previews.find(file); kept != m_previews.end()) {
            m_recent.splice(m_recent.begin(), m_recent, kept->second.second);
            return kept->second.first;
        }
        // The cell is recorded even while a decode is already running, so several cells can wait
        // for one file.
        m_waiting[file].push_back(cell);
        // Each file is decoded at most once at a time.
        if (m_decoding.count(file))
            return nullptr;
        m_decoding.insert(file);
        std::weak_ptr<Library> weak = weak_from_this();
        // The path, size and scale are copied into the task, so the background work reads nothing
        // from the Library. The weak pointer lets a destroyed library simply drop the result.
        NS::dispatchBackground([weak, path = folder + "/" + file, file, pixels = previewPixels, scale = scale] {
            CG::ImagePtr image;
            // Decoded straight at the preview's pixel size. An unreadable or undecodable file
            // leaves the image null.
            if (auto data = NS::Data::dataWithContentsOfFile(path))
                image = CG::Image::decode(*data, pixels, scale);
            // The cache and the cells are touched only on the main thread.
            NS::dispatchMain([weak, file, image] {
                if (auto library = weak.lock())
                    library->previewMade(file, image);
            });
        });
        return nullptr;
    }

    void previewMade(const std::string& file, const CG::ImagePtr& image)
    {
        m_decoding.erase(file);
        // The waiting list is moved out before its entry is erased.
        auto waiting = std::move(m_waiting[file]);
        m_waiting.erase(file);
        m_recent.push_front(file);
        // A null image is cached as well, so a file that gives no picture is not decoded again
        // while it is kept.
        m_previews[file] = { image, m_recent.begin() };
        // Beyond the kept count, the least recently shown previews are evicted: the 91st made
        // drops the oldest.
        while (m_recent.size() > keptPreviews) {
            m_previews.erase(m_recent.back());
            m_recent.pop_back();
        }
        for (auto& weakCell : waiting) {
            // Only cells still showing this file get the picture; cells reused for another file
            // are skipped.
            if (auto cell = weakCell.lock(); cell && cell->file == file)
                cell->preview->setImage(image);
        }
    }

    // Each kept file maps to its preview and its node in m_recent, whose front is the most
    // recently shown.
    std::unordered_map<std::string, std::pair<CG::ImagePtr, std::list<std::string>::iterator>> m_previews;
    std::list<std::string> m_recent;
    std::set<std::string> m_decoding;
    // The waiting cells are held weakly, so waiting keeps no cell alive.
    std::unordered_map<std::string, std::vector<std::weak_ptr<LibraryCell>>> m_waiting;
};

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker)
{
    // Unless a delegate overrides it, cancelling just dismisses the picker.
    picker.dismissViewControllerAnimated(true);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type)
{
    // The library is available only if its folder is a directory. With the error code, a failure
    // gives false instead of throwing.
    if (isLibrary(type)) {
        std::error_code ec;
        return std::filesystem::is_directory(photoLibraryFolder(), ec);
    }
    if (s_cameraForTesting)
        return *s_cameraForTesting;
    if (s_stillSource)
        return true;
    // The checks go in order: the test override, then the still source, then the camera hooks.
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
    // A non-empty "photo_library" setting wins. Otherwise the folder is Pictures under HOME, or
    // ./Pictures when HOME is unset or empty.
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
    // Stops at the first error and keeps what was gathered so far, so a missing folder gives an
    // empty list.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        auto name = it->path().filename().string();
        // is_regular_file with its own error code gives false on failure, so such an entry is left
        // out.
        if (isPictureName(name) && it->is_regular_file(typeError))
            names.push_back(std::move(name));
    }
    // Sorted by byte value, so uppercase names come before lowercase ones.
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
    // keep holds the picker while the delegate runs, since the delegate may dismiss it. The info
    // passed is empty.
    if (auto delegate = m_delegate.lock())
        delegate->didFinishPickingImage(*this, image, {});
}

bool ImagePickerController::pickFile(const std::string& path)
{
    NS::assertMainThread("ImagePickerController::pickFile");
    // The full picture is loaded on the main thread.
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
    // The still source wins over the camera, and a null picture from it does nothing.
    if (s_stillSource) {
        if (auto image = s_stillSource())
            pickImage(image);
        return;
    }
    if (!m_camera)
        return;
    // The capture callback holds the picker weakly, so a picker that has gone by then drops the
    // result.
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
    // With no live message label, the text is dropped.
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
    // Availability is checked once, when the view is built.
    const bool available = isSourceTypeAvailable(m_sourceType);
    root->setBackgroundColor(library ? CG::Color::whiteColor() : CG::Color::blackColor());

    auto cancelButton = Button::create(ButtonType::System);
    cancelButton->setTitle("Cancel");
    cancelButton->setAccessibilityIdentifier("imagePickerCancel");
    // Sent to the picker as a screen's close control is, so that Escape in the desktop window finds it.
    cancelButton->addTarget(self(), "cancelPressed:", ControlEvents::TouchUpInside);

    // A centered label that stays hidden until showMessage is called.
    auto message = Label::create(CG::Rect { 20, bounds.height() / 2 - 40, bounds.width() - 40, 80 });
    message->setNumberOfLines(0);
    message->setTextAlignment(CG::TextAlignment::Center);
    message->setAccessibilityIdentifier("imagePickerMessage");
    message->setHidden(true);
    // Held weakly, so only the view tree owns the label.
    m_message = message;

    if (library) {
        // A bar with the title and "Cancel", the list of pictures under it.
        auto title = Label::create(CG::Rect { 0, 20, bounds.width(), 44 });
        title->setText("Photos");
        title->setFont(CG::Font::boldSystemFont(17));
        title->setTextAlignment(CG::TextAlignment::Center);
        cancelButton->setFrame({ 8, 20, 70, 44 });
        // For a 320-point width, floor((320 - 32) / 3) gives 96, and the flow layout then fits
        // exactly 3 per row in the 304 points inside the insets.
        const double side = std::floor((bounds.width() - gridMargin * (gridColumns + 1)) / gridColumns);
        auto layout = CollectionViewFlowLayout::create();
        layout->setItemSize({ side, side + nameHeight });
        layout->setMinimumInteritemSpacing(gridMargin);
        layout->setMinimumLineSpacing(gridMargin);
        layout->setSectionInset({ gridMargin, gridMargin, gridMargin, gridMargin });
        // The grid sits below a 64-point bar.
        auto list = CollectionView::create(CG::Rect { 0, 64, bounds.width(), bounds.height() - 64 }, layout);
        list->setAccessibilityIdentifier("imagePickerLibrary");
        list->setBackgroundColor(CG::Color::whiteColor());
        list->setClipsToBounds(true);
        // A half-point line along the bottom edge of the bar.
        auto hairline = View::create(CG::Rect { 0, 63.5, bounds.width(), 0.5 });
        hairline->setBackgroundColor(CG::Color::white(0, 0.3));
        m_library = std::make_shared<Library>();
        m_library->folder = photoLibraryFolder();
        // When the folder is unavailable, no files are listed.
        m_library->files = available ? photoLibraryFiles(m_library->folder) : std::vector<std::string> {};
        m_library->picker = weak;
        m_library->scale = Screen::mainScreen().scale();
        // The previews are decoded square at the screen's scale: 96 points at scale 2 gives 192
        // pixels.
        m_library->previewPixels = { side * m_library->scale, side * m_library->scale };
        // Registered before the data source is set, so the first tile can dequeue cells.
        list->registerClass<LibraryCell>(cellIdentifier);
        list->setDataSource(m_library);
        list->setDelegate(m_library);
        root->addSubview(list);
        // Views added later draw above earlier ones, so the message, added last, is on top.
        root->addSubview(hairline);
        root->addSubview(title);
        root->addSubview(cancelButton);
        message->setTextColor(CG::Color::darkGrayColor());
        root->addSubview(message);
        // A missing folder and an empty folder each get their own message.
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
        // The shutter appears only when the camera source is available.
        if (available) {
            auto shutter
                = Button::create(ButtonType::Custom, { bounds.width() / 2 - 33, bounds.height() - 80, 66, 66 });
            shutter->setBackgroundColor(CG::Color::whiteColor());
            shutter->layer()->setCornerRadius(33);
            shutter->setAccessibilityIdentifier("imagePickerShutter");
            // The handler holds the picker weakly, so the button does not keep the controller
            // alive.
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
        // A live camera is made only for the camera source when there is no still source, the
        // factory is set and the camera is available; the factory may still return null.
        m_camera = s_makeCamera();
        if (m_camera) {
            auto bounds = view()->bounds();
            // The live picture leaves the bottom 100 points for the controls.
            m_camera->attach(*this, { 0, 0, bounds.width(), bounds.height() - 100 });
        }
    }
}

void ImagePickerController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The camera starts on each appearance and stops on each disappearance, staying attached in
    // between.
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
