/*
 * Drives the capture screen through the view lifecycle and the shutter. Each appearance starts the
 * preview and clears the last media, and each shutter press, by the current mode, takes a photo or
 * starts or stops a movie. Results leave through the segue "toMediaViewController", where
 * prepareForSegue copies the image, movie URL and media type into the shared moment state. A
 * movie's end is passed to the main thread before it acts. The counter m_take, raised at each
 * start and each forced stop, lets only the current take's end act, and m_stopPending blocks
 * presses until it does.
 */
#include "capture/TKCaptureViewController.h"

#include "capture/TKMediaViewController.h"
#include "model/MomentSingleton.h"
#include "ui/common/UIViewController+Helpers.h"

#include <NS/FileManager.h>
#include <NS/Log.h>
#include <NS/RunLoop.h>
#include <NS/UserDefaults.h>
#include <UI/ClassRegistry.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/NavigationItem.h>
#include <UI/Screen.h>

namespace {

// Binds the nib's outlet and action names to members; the action cameraToggle: goes to
// cameraToggleAction, as the member cameraToggle is the toggle's outlet.
UI::ClassRegistration<TKCaptureViewController> registration("TKCaptureViewController", [](auto& c) {
    using T = TKCaptureViewController;
    c.inherits("ViewController")
        .outlet("toggleWidthConstraint", &T::toggleWidthConstraint)
        .outlet("toggleHeightConstraint", &T::toggleHeightConstraint)
        .outlet("captureButton", &T::captureButton)
        .outlet("visualVoiceBlur", &T::visualVoiceBlur)
        .outlet("captureBlur", &T::captureBlur)
        .outlet("visualArchiveBlur", &T::visualArchiveBlur)
        .outlet("visualTextBlur", &T::visualTextBlur)
        .outlet("cameraToggle", &T::cameraToggle)
        .outlet("voiceNoteButton", &T::voiceNoteButton)
        .outlet("textNoteButton", &T::textNoteButton)
        .outlet("archiveButton", &T::archiveButton)
        .outlet("settingsButton", &T::settingsButton)
        .action("captureButtonPressed:", &T::captureButtonPressed)
        .action("cameraToggle:", &T::cameraToggleAction)
        .action("skipButtonPressed:", &T::skipButtonPressed)
        .action("settingsButtonPressed:", &T::settingsButtonPressed);
});

void setButtonImage(UI::Button& button, const char* name) { button.setBackgroundImage(CG::Image::imageNamed(name)); }

}

// Takes the last Documents URL the file manager gives for the user domain and appends "recording"
// and "mov", so every take writes the same file, which startVideoRecord removes first.
NS::URL TKCaptureViewController::recordingURL()
{
    NS::URL documents = NS::FileManager::defaultManager()
                            .URLsForDirectory(NS::SearchPathDirectory::Document, NS::SearchPathDomainMask::User)
                            .back();
    return documents.URLByAppendingPathComponent("recording").URLByAppendingPathExtension("mov");
}

void TKCaptureViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    auto screen = UI::Screen::mainScreen().bounds();
    // A corner radius of half the height rounds the voice, text and capture panels into pills or
    // circles; the archive panel, at an eighth, stays a rounded rectangle.
    visualVoiceBlur->layer()->setCornerRadius(visualVoiceBlur->frame().height() / 2);
    visualVoiceBlur->layer()->setMasksToBounds(true);
    visualTextBlur->layer()->setCornerRadius(visualTextBlur->frame().height() / 2);
    visualTextBlur->layer()->setMasksToBounds(true);
    visualArchiveBlur->layer()->setCornerRadius(visualArchiveBlur->frame().height() / 8);
    visualArchiveBlur->layer()->setMasksToBounds(true);
    captureBlur->layer()->setCornerRadius(captureBlur->frame().height() / 2);
    captureBlur->layer()->setMasksToBounds(true);
    camera = Camera::CameraViewController::create(Camera::Quality::High, Camera::Position::Rear, true);
    camera->attachToViewController(*this, { 0, 0, screen.width(), screen.height() });
    // The preview fills the screen's bounds. Each bringSubviewToFront then puts its view above all
    // the others, so the camera toggle, raised last, ends topmost.
    auto& root = view();
    root->bringSubviewToFront(visualArchiveBlur.get().get());
    root->bringSubviewToFront(visualVoiceBlur.get().get());
    root->bringSubviewToFront(visualTextBlur.get().get());
    root->bringSubviewToFront(captureBlur.get().get());
    // The settings button floats over the preview as the panels do.
    if (settingsButton)
        root->bringSubviewToFront(settingsButton.get().get());
    root->bringSubviewToFront(cameraToggle.get().get());
}

void TKCaptureViewController::viewWillAppear(bool animated)
{
    // Each appearance is a fresh start: the preview runs again, the shared image and this screen's
    // photo and movie are cleared, and the controls are enabled again, so nothing from a moment
    // already composed carries into the next.
    UI::ViewController::viewWillAppear(animated);
    camera->start();
    MomentSingleton::sharedInstance().setImage(nullptr);
    image.reset();
    videoUrl.reset();
    isVideoRecording = false;
    if (auto navigation = navigationController()) {
        navigation->navigationBar()->setBackgroundColor(CG::Color::clearColor());
        navigation->navigationBar()->setTintColor(CG::Color::whiteColor());
    }
    // An item with an empty title serves as the back button of screens pushed from here.
    navigationItem()->setBackBarButtonItem(UI::BarButtonItem::create(std::string(), UI::BarButtonItemStyle::Plain));
    cameraToggle->setHidden(false);
    setRecordingControlsEnabled(true);
}

void TKCaptureViewController::viewWillDisappear(bool animated)
{
    UI::ViewController::viewWillDisappear(animated);
    // Only a running recording needs undoing. Raising m_take below makes any end of this take,
    // even one already dispatched, fail the check in recordingFinished.
    if (!isVideoRecording)
        return;
    // The screen goes while a movie records: the recording stops, and its end leads nowhere.
    ++m_take;
    camera->stopRecording([](auto&, auto&, auto&) {});
    m_stopPending = false;
    isVideoRecording = false;
    setButtonImage(*captureButton, "videoCaptureButton.png");
    setRecordingControlsEnabled(true);
}

void TKCaptureViewController::viewDidDisappear(bool animated)
{
    UI::ViewController::viewDidDisappear(animated);
    // The camera does not run behind another screen; the next appearance starts it again.
    camera->stop();
}

void TKCaptureViewController::viewDidLayoutSubviews() { UI::ViewController::viewDidLayoutSubviews(); }

void TKCaptureViewController::cameraToggleAction(NS::Object*) { setCaptureButton(); }

// isCamera is the current mode, flipped here. Going to video (isCamera true) shows the video
// shutter and the camera icon at 30×30, which leads back; going to photo shows the photo shutter
// and the video icon at 40×23.
void TKCaptureViewController::setCaptureButton()
{
    if (isCamera) {
        toggleWidthConstraint->setConstant(30);
        toggleHeightConstraint->setConstant(30);
        setButtonImage(*captureButton, "videoCaptureButton.png");
        setButtonImage(*cameraToggle, "cameraButton.png");
        isCamera = false;
    } else {
        toggleWidthConstraint->setConstant(40);
        toggleHeightConstraint->setConstant(23);
        setButtonImage(*captureButton, "captureButton.png");
        setButtonImage(*cameraToggle, "videoIcon.png");
        isCamera = true;
    }
    // The toggle's size and centre are constraints of the root view: the changed constants lay it out again.
}

void TKCaptureViewController::settingsButtonPressed(NS::Object*) { NS::NSLog("Settings pressed!"); }

void TKCaptureViewController::captureButtonPressed(NS::Object*)
{
    // The recording is ending: its end decides what comes next, not another press.
    if (m_stopPending)
        return;
    // The order of the tests sets priority: a true "isSimulator" default answers every press with
    // the placeholder photo, whatever the mode. Otherwise photo mode shoots, and in video mode a
    // press stops a running recording or starts one.
    if (NS::UserDefaults::standardUserDefaults().boolForKey("isSimulator")) {
        image = CG::Image::imageNamed("applicationBackground");
        // The placeholder is a photo, whatever was taken before.
        mediaType = 0;
        performSegueWithIdentifier("toMediaViewController", this);
    } else if (isCamera) {
        takePhoto();
    } else if (isVideoRecording) {
        endVideoRecord();
    } else {
        startVideoRecord();
    }
}

void TKCaptureViewController::takePhoto()
{
    // The shutter stays disabled until the camera answers, so a second press cannot start a second
    // capture. The callback holds the screen weakly: if the screen is gone by then, nothing
    // happens.
    captureButton->setEnabled(false);
    camera->capture(
        [weak = weakSelf<TKCaptureViewController>()](auto&, CG::ImagePtr photo, auto&, const NS::OptionalError& error) {
            auto self = weak.lock();
            if (!self)
                return;
            self->captureButton->setEnabled(true);
            if (error || !photo) {
                // Nothing to compose: the preview runs on, and the teacher is told why.
                self->camera->start();
                self->presentCaptureFailure(
                    "Cannot Take a Picture", error ? error->localizedDescription : "The camera gave no picture.");
                return;
            }
            // The preview stops only once there is a photo to compose; on failure it was started
            // again above.
            self->camera->stop();
            self->image = std::move(photo);
            self->mediaType = 0;
            self->performSegueWithIdentifier("toMediaViewController", self.get());
        });
}

void TKCaptureViewController::startVideoRecord()
{
    // Every start gets a new take number, so an end still in flight from an earlier take no longer
    // matches and is dropped in recordingFinished.
    ++m_take;
    auto url = recordingURL();
    // Every take gets the file to itself: what an earlier take left there goes first.
    NS::FileManager::defaultManager().removeItemAtURL(url);
    // startRecording answers with an error when it refuses. An empty answer means recording has
    // begun, and only then do the controls change to their recording state.
    if (auto refused = camera->startRecording(url)) {
        // Nothing records: the screen stays ready to record, and the teacher learns why now, not at the stop.
        presentCaptureFailure("Cannot Record a Movie", refused->localizedDescription);
        return;
    }
    isVideoRecording = true;
    setButtonImage(*captureButton, "videoStopButton.png");
    cameraToggle->setHidden(true);
    setRecordingControlsEnabled(false);
}

void TKCaptureViewController::endVideoRecord()
{
    // The recording is asked to end first and the preview stops once it has: stopping the preview never cuts a
    // running recording short.
    auto take = m_take;
    // Set before stopRecording, so every press that comes before the end, even one right away,
    // returns early in captureButtonPressed.
    m_stopPending = true;
    // The end is passed to the main thread before it touches the screen. The take captured above
    // tells recordingFinished whether a newer take or a departure from the screen has superseded
    // it since.
    camera->stopRecording([weak = weakSelf<TKCaptureViewController>(), take](
                              auto&, const std::optional<NS::URL>& url, const NS::OptionalError& error) {
        NS::dispatchMain([weak, take, url, error] {
            if (auto self = weak.lock())
                self->recordingFinished(take, url, error);
        });
    });
    // Only the button image goes back now; isVideoRecording stays true until recordingFinished,
    // which needs it to accept the end.
    setButtonImage(*captureButton, "videoCaptureButton.png");
}

void TKCaptureViewController::recordingFinished(
    unsigned long take, const std::optional<NS::URL>& url, const NS::OptionalError& error)
{
    // Example: take 3 is stopped, then the screen disappears, which raises m_take to 4 and clears
    // isVideoRecording; the end of take 3 then returns here without acting.
    if (take != m_take || !isVideoRecording)
        return;
    m_stopPending = false;
    isVideoRecording = false;
    setRecordingControlsEnabled(true);
    if (error || !url) {
        // Back to video mode with the preview running, so the teacher can record again.
        NS::NSLog("Recording failed: " + (error ? error->localizedDescription : std::string("no movie")));
        setButtonImage(*captureButton, "videoCaptureButton.png");
        cameraToggle->setHidden(false);
        camera->start();
        presentCaptureFailure(
            "Cannot Record a Movie", error ? error->localizedDescription : "The camera gave no movie.");
        return;
    }
    // On success the preview stops, and the movie's URL and media type 1 go with the segue, where
    // prepareForSegue copies them into the shared state.
    camera->stop();
    videoUrl = url;
    mediaType = 1;
    performSegueWithIdentifier("toMediaViewController", this);
}

void TKCaptureViewController::presentCaptureFailure(const std::string& title, const std::string& reason)
{
    NS::NSLog(title + ": " + reason);
    // Only while this screen is the one shown: a failure that ends after the teacher left says nothing there.
    if (!isViewLoaded() || !view()->window() || presentedViewController())
        return;
    presentAlertWithTitle(*this, title, reason);
}

void TKCaptureViewController::setRecordingControlsEnabled(bool enabled)
{
    // Loops over the outlets themselves, so an outlet the nib left unset is skipped.
    for (auto* button : { &voiceNoteButton, &textNoteButton, &archiveButton, &settingsButton })
        if (*button)
            (*button)->setEnabled(enabled);
}

void TKCaptureViewController::skipButtonPressed(NS::Object* sender)
{
    // Media type 0 with no image or movie marks a note without media. The sender goes on to
    // prepareForSegue, whose button tag picks a voice note or a typed note. The capture button is
    // disabled only while the segue is performed.
    mediaType = 0;
    captureButton->setEnabled(false);
    image.reset();
    videoUrl.reset();
    performSegueWithIdentifier("toMediaViewController", sender);
    captureButton->setEnabled(true);
}

void TKCaptureViewController::prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender)
{
    if (segue.identifier() != "toMediaViewController")
        return;
    // With any other destination nothing is written, and the shared state keeps what it had.
    auto destination = std::dynamic_pointer_cast<TKMediaViewController>(segue.destinationViewController());
    if (!destination)
        return;
    // The destination's flags are cleared first, so only this segue's sender can set one. Example:
    // a skip press from the button tagged 1 arrives with no image or movie and sets initWithText.
    // The capture paths pass this screen as sender, which is no button, so neither flag is set.
    destination->initWithRecording = false;
    destination->initWithText = false;
    destination->image = image;
    auto& state = MomentSingleton::sharedInstance();
    // The shared moment state takes the media type, photo and movie URL; saveSharedMoment reads
    // the image and movie URL from there when it stores the moment.
    state.setMediaType(mediaType);
    state.setImage(image);
    state.setVideoUrl(videoUrl);
    auto* button = dynamic_cast<UI::Button*>(sender);
    if (!image && !videoUrl && button) {
        if (button->tag() == 0)
            destination->initWithRecording = true;
        else if (button->tag() == 1)
            destination->initWithText = true;
    }
}
