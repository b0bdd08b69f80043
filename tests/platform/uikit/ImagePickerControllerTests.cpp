/*
 * Tests the image picker: camera availability, handing a picked image to the delegate, cancel, the
 * shutter, the photo library's listing and previews, refusing a file replaced by a FIFO, messages
 * for sources that are unavailable, and an injected camera. `PhotoScreen` presents the picker,
 * records its own appearance callbacks and any pick, and dismisses the picker when a picture
 * arrives. The `ImagePicker` fixture presents a camera picker during setup, with the camera forced
 * available. `PickerSources` points the photo-library environment variable at a fresh temporary
 * folder and presents pickers on demand. The camera, still-source and availability hooks are
 * static, so each fixture's `TearDown` resets them; otherwise they would carry into later tests.
 */
#include "UIKitTestSupport.h"

#include <UI/ImagePickerController.h>
#include <UI/ImageView.h>
#include <UI/Screen.h>

#include "support/TempHome.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    void didFinishPickingImage(UI::ImagePickerController& picker, const CG::ImagePtr& image,
        const std::map<std::string, std::string>& info) override
    {
        // An empty `info` map is recorded as "picked". The dismissal here is what later produces
        // the screen's "willAppear".
        journal.push_back(info.empty() ? "picked" : "picked with info");
        picked = image;
        picker.dismissViewControllerAnimated(true);
    }

private:
    PhotoScreen() = default;
};

// Searches only the direct subviews of `view` and returns the first whose accessibility identifier
// matches. Deeper views are not found.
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
        // The forced availability and the source type are set before presentation, so the picker
        // is built as a camera picker.
        UI::ImagePickerController::setCameraAvailableForTesting(true);
        picker->setSourceType(UI::ImagePickerControllerSourceType::Camera);
        picker->setDelegate(screen);
        screen->presentViewController(picker, true);
    }
    void TearDown() override
    {
        // `std::nullopt` clears the forced answer, and a null still source leaves the shutter with
        // nothing to capture.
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
    ::setenv("KEEPSAKE_PHOTO_LIBRARY", "/nonexistent/pictures", 1);
    EXPECT_FALSE(UI::ImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary));
    ::unsetenv("KEEPSAKE_PHOTO_LIBRARY");
}

TEST_F(ImagePicker, PickedImageGoesToTheDelegateWhichDismisses)
{
    // Making the window visible shows the screen, and presenting the picker then covers it.
    EXPECT_EQ(take(), (Strings { "willAppear", "willDisappear" })); // shown, then covered by the picker
    auto image = CG::Image::imageWithColor(CG::Color::redColor(), { 4, 3 }, 1);
    picker->pickImage(image);
    // The pick reaches the delegate first. The delegate's dismissal then uncovers the screen,
    // which appears again.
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
    // Cancel dismisses without calling the delegate, so only the screen's reappearance is recorded
    // and `picked` stays null.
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
    // No still source has been installed, so the tap neither picks nor dismisses.
    window->sendTapOnView(*shutter); // no source: nothing happens
    EXPECT_TRUE(take().empty());
    auto image = CG::Image::imageWithColor(CG::Color::whiteColor(), { 2, 2 }, 1);
    UI::ImagePickerController::setStillSource([image] { return image; });
    window->sendTapOnView(*shutter);
    EXPECT_EQ(take(), (Strings { "picked", "willAppear" }));
    EXPECT_EQ(screen->picked, image);
}

// The view showing exactly `text` (a cell rather than its label), or null.
std::shared_ptr<UI::View> viewShowing(const std::shared_ptr<UI::View>& view, const std::string& text)
{
    for (auto& subview : view->subviews()) {
        if (subview->visibleText() == text && !subview->isHidden())
            return subview;
        if (auto found = viewShowing(subview, text))
            return found;
    }
    return nullptr;
}

// A camera that hands out what the test tells it to, and writes down what the picker asks of it.
struct FakeCamera : UI::ImagePickerCamera {
    std::vector<std::string> calls;
    CG::ImagePtr nextPicture;
    void attach(UI::ViewController& picker, const CG::Rect& frame) override
    {
        auto preview = UI::View::create(frame);
        preview->setAccessibilityIdentifier("preview");
        // Index 0 puts the preview behind the picker's controls.
        picker.view()->insertSubview(preview, 0);
        calls.push_back("attach");
    }
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void capture(std::function<void(CG::ImagePtr)> completion) override
    {
        calls.push_back("capture");
        // Completes asynchronously on the main queue, like a real capture. The picture is copied
        // when the capture is requested, so a later change to `nextPicture` does not affect a
        // capture already in flight.
        NS::dispatchMain([completion, picture = nextPicture] { completion(picture); });
    }
};

// Pickers on each source, presented by a screen that dismisses them on a pick.
struct PickerSources : UIKitTest {
    using Strings = std::vector<std::string>;
    std::shared_ptr<UI::Window> window = UI::Window::create();
    std::shared_ptr<PhotoScreen> screen = PhotoScreen::create();
    // Created once per fixture object. The `TearDown`/`SetUp` pair in
    // `UnavailableSourcesSaySoAndOfferOnlyCancel` therefore reuses the same folder.
    std::string pictures = keepsake::testing::makeTempDir("pictures");
    void SetUp() override
    {
        UIKitTest::SetUp();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        ::setenv("KEEPSAKE_PHOTO_LIBRARY", pictures.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KEEPSAKE_PHOTO_LIBRARY");
        // Removes any installed camera together with its availability probe, so the next test
        // starts with no camera.
        UI::ImagePickerController::setCamera(nullptr, nullptr);
        UI::ImagePickerController::setCameraAvailableForTesting(std::nullopt);
        UIKitTest::TearDown();
    }
    std::shared_ptr<UI::ImagePickerController> present(UI::ImagePickerControllerSourceType source)
    {
        auto picker = UI::ImagePickerController::create();
        picker->setSourceType(source);
        picker->setDelegate(screen);
        screen->presentViewController(picker, true);
        // Lets the presentation finish and runs a layout pass before the test looks at the
        // picker's views.
        advance(1);
        window->layoutPass();
        return picker;
    }
    std::string messageOf(UI::ImagePickerController& picker)
    {
        auto message = subviewWithIdentifier(*picker.view(), "imagePickerMessage");
        // Returns "" when there is no message view or when it is hidden, so "" means no message is
        // shown.
        return message && !message->isHidden() ? message->visibleText() : "";
    }
    void writePicture(const std::string& name, CG::Size size)
    {
        // Always writes PNG data, whatever extension the name has.
        ASSERT_TRUE(CG::Image::imageWithColor(CG::Color::redColor(), size, 1)
                        ->PNGRepresentation()
                        ->writeToFile(pictures + "/" + name));
    }
};

TEST_F(PickerSources, TheLibraryListsThePicturesOfItsFolderAndHandsOverTheOneTapped)
{
    writePicture("b.png", { 6, 4 });
    // The PNG data sits under a JPEG name, so the file must still decode on a tap.
    writePicture("a.JPG", { 2, 2 }); // a PNG under a JPEG name still opens
    writePicture(".hidden.png", { 2, 2 });
    std::ofstream(pictures + "/notes.txt") << "not a picture";
    std::ofstream(pictures + "/broken.jpeg") << "not a picture either";
    std::filesystem::create_directory(pictures + "/folder.png");
    // The listing is sorted by name. It matches extensions regardless of case, and leaves out
    // dot-files, names without an image extension and directories even when named like pictures.
    // `broken.jpeg` is listed because the check is by name; it fails only when it is opened.
    EXPECT_EQ(UI::ImagePickerController::photoLibraryFiles(pictures), (Strings { "a.JPG", "b.png", "broken.jpeg" }));

    auto picker = present(UI::ImagePickerControllerSourceType::PhotoLibrary);
    screen->journal.clear();
    EXPECT_EQ(messageOf(*picker), "");
    ASSERT_TRUE(viewShowing(picker->view(), "a.JPG"));
    EXPECT_FALSE(viewShowing(picker->view(), "notes.txt"));

    // A file that is not a picture: a message, nothing handed over, the list stays.
    window->sendTapOnView(*viewShowing(picker->view(), "broken.jpeg"));
    // A decode failure keeps the picker up with a message and does not call the delegate.
    EXPECT_EQ(messageOf(*picker), "This file cannot be opened as a picture.");
    EXPECT_TRUE(screen->journal.empty());
    EXPECT_EQ(screen->presentedViewController(), picker);

    window->sendTapOnView(*viewShowing(picker->view(), "b.png"));
    EXPECT_EQ(screen->journal, (Strings { "picked", "willAppear" }));
    ASSERT_TRUE(screen->picked);
    // The delegate receives the full-size picture (6 × 4), not a preview.
    EXPECT_EQ(screen->picked->size(), (CG::Size { 6, 4 }));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// The library is a grid of previews: each decoded on the background queue at the size it is shown, never the
// whole picture, with the file's name under it.
TEST_F(PickerSources, TheLibraryShowsPreviewsDecodedInTheBackgroundAtTheirSize)
{
    writePicture("wide.png", { 900, 600 });
    // Main-thread decodes are counted from here, so any preview decoded on the main thread would
    // change the count.
    const auto decodesBefore = CG::testing::mainThreadDecodes();
    auto picker = present(UI::ImagePickerControllerSourceType::PhotoLibrary);
    // Waits for the background decodes, then runs the main queue once so their results are
    // delivered, and lays out.
    NS::waitForBackgroundIdle();
    advance(0);
    window->layoutPass();
    auto name = viewShowing(picker->view(), "wide.png");
    ASSERT_TRUE(name && name->superview());
    // The first subview of the name's container is taken as the preview.
    auto preview = NS::as<UI::ImageView>(name->superview()->subviews().front());
    ASSERT_TRUE(preview && preview->image());
    EXPECT_LT(preview->frame().maxY(), name->frame().maxY()) << "the name is under the preview";
    const double shown = preview->bounds().height() * UI::Screen::mainScreen().scale();
    // Allows one pixel less than the displayed height in device pixels, for rounding. The height
    // must stay under the full 600 rows.
    EXPECT_GE(preview->image()->pixelHeight(), int(shown) - 1);
    EXPECT_LT(preview->image()->pixelHeight(), 600) << "not the whole picture";
    EXPECT_EQ(CG::testing::mainThreadDecodes(), decodesBefore);
}

// A listed picture replaced by a FIFO before the tap is refused without being opened. Were it opened, the open
// would wait for a writer: the helper thread comes as one (its non-blocking open succeeds only while a reader
// is there), which frees the tap and tells on it.
TEST_F(PickerSources, AFileTurnedIntoAFifoIsRefusedWithoutWaiting)
{
    writePicture("pipe.png", { 3, 3 });
    auto picker = present(UI::ImagePickerControllerSourceType::PhotoLibrary);
    // Once the background work is idle, the replacement below cannot race the preview decode.
    NS::waitForBackgroundIdle(); // its preview was read before the file is replaced
    screen->journal.clear();
    auto row = viewShowing(picker->view(), "pipe.png");
    ASSERT_TRUE(row);
    const std::string path = pictures + "/pipe.png";
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    std::atomic<bool> done { false }, readerWaited { false };
    std::thread writer([&] {
        while (!done.load()) {
            // Under POSIX, a non-blocking write-only open of a FIFO fails when no reader has it
            // open. `readerWaited` is therefore set only if the picker opened the FIFO for
            // reading.
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                readerWaited = true;
                ::close(fd);
            }
            std::this_thread::yield();
        }
    });
    window->sendTapOnView(*row);
    // The flag is set only after the tap has returned, so the writer keeps probing for the whole
    // time the tap is handled.
    done = true;
    writer.join();
    EXPECT_FALSE(readerWaited);
    EXPECT_EQ(messageOf(*picker), "This file cannot be opened as a picture.");
    EXPECT_TRUE(screen->journal.empty());
}

TEST_F(PickerSources, UnavailableSourcesSaySoAndOfferOnlyCancel)
{
    // A source, the setup that makes it unavailable, and the message the picker must show for it.
    struct Case {
        UI::ImagePickerControllerSourceType source;
        std::function<void(PickerSources&)> arrange;
        std::string message;
    };
    // The cases cover a camera forced unavailable, no camera installed at all, a camera whose
    // probe answers false, a library folder that does not exist, and a saved-photos source whose
    // folder is empty.
    const Case cases[] = {
        { UI::ImagePickerControllerSourceType::Camera,
            [](PickerSources&) { UI::ImagePickerController::setCameraAvailableForTesting(false); },
            "There is no camera on this device." },
        { UI::ImagePickerControllerSourceType::Camera, [](PickerSources&) {}, // no camera installed
            "There is no camera on this device." },
        { UI::ImagePickerControllerSourceType::Camera,
            [](PickerSources&) {
                UI::ImagePickerController::setCamera(
                    [] { return false; }, [] { return std::make_shared<FakeCamera>(); });
            },
            "There is no camera on this device." },
        { UI::ImagePickerControllerSourceType::PhotoLibrary,
            [](PickerSources& test) { ::setenv("KEEPSAKE_PHOTO_LIBRARY", (test.pictures + "/gone").c_str(), 1); },
            "There is no photo library folder (" + pictures + "/gone)." },
        { UI::ImagePickerControllerSourceType::SavedPhotosAlbum, [](PickerSources&) {},
            "There are no pictures in " + pictures + "." },
    };
    for (const auto& c : cases) {
        c.arrange(*this);
        // Only the camera cases check the static availability query; the folder sources are judged
        // by the message alone.
        if (c.source == UI::ImagePickerControllerSourceType::Camera) {
            EXPECT_FALSE(UI::ImagePickerController::isSourceTypeAvailable(c.source));
        }
        auto picker = present(c.source);
        EXPECT_EQ(messageOf(*picker), c.message);
        EXPECT_FALSE(subviewWithIdentifier(*picker->view(), "imagePickerShutter"));
        auto cancel = subviewWithIdentifier(*picker->view(), "imagePickerCancel");
        ASSERT_TRUE(cancel);
        window->sendTapOnView(*cancel);
        advance(1);
        EXPECT_EQ(screen->presentedViewController(), nullptr) << c.message;
        EXPECT_FALSE(screen->picked);
        // Resets the static hooks and the environment variable between cases, then rebuilds the
        // window, so each case starts fresh.
        TearDown();
        SetUp();
    }
}

TEST_F(PickerSources, TheInstalledCameraShowsItsPictureAndTakesThePhoto)
{
    std::vector<std::shared_ptr<FakeCamera>> cameras;
    // The factory is called once per camera presentation. Each camera it makes is kept in
    // `cameras` so the test can inspect what the picker asked of it.
    UI::ImagePickerController::setCamera([] { return true; },
        [&cameras] {
            cameras.push_back(std::make_shared<FakeCamera>());
            return cameras.back();
        });
    ASSERT_TRUE(UI::ImagePickerController::isSourceTypeAvailable(UI::ImagePickerControllerSourceType::Camera));
    auto picker = present(UI::ImagePickerControllerSourceType::Camera);
    ASSERT_EQ(cameras.size(), 1u);
    auto& camera = *cameras.front();
    // Presenting attaches the preview and then starts the camera.
    EXPECT_EQ(camera.calls, (Strings { "attach", "start" }));
    EXPECT_EQ(picker->view()->subviews().front()->accessibilityIdentifier(), "preview"); // behind the controls
    EXPECT_EQ(messageOf(*picker), "");

    // A capture that fails says so and keeps the picker up.
    auto shutter = subviewWithIdentifier(*picker->view(), "imagePickerShutter");
    ASSERT_TRUE(shutter);
    window->sendTapOnView(*shutter);
    // Runs the main queue once so the capture's completion, with a null picture, is delivered.
    advance(0);
    EXPECT_EQ(messageOf(*picker), "The camera could not take a picture.");
    EXPECT_FALSE(screen->picked);

    // Set before the second tap, because the picture is copied when the capture is requested.
    camera.nextPicture = CG::Image::imageWithColor(CG::Color::darkGrayColor(), { 8, 6 }, 1);
    window->sendTapOnView(*shutter);
    advance(1);
    EXPECT_EQ(screen->picked, camera.nextPicture);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // Each tap captures once. Dismissing after the successful pick stops the camera.
    EXPECT_EQ(camera.calls, (Strings { "attach", "start", "capture", "capture", "stop" }));
}

} // namespace
