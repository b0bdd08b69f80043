#pragma once

#include <CG/Image.h>
#include <Camera/CameraViewController.h>
#include <NS/URL.h>
#include <UI/Button.h>
#include <UI/Outlet.h>
#include <UI/View.h>
#include <UI/ViewController.h>
#include <UI/VisualEffectView.h>

#include <memory>
#include <optional>

// The camera screen, where a moment begins: a live preview under floating panels for the shutter, a voice note,
// a typed note and the archive, with the photo/video toggle and the settings button. A photo, a movie or a note
// leads to the compose screen through the segue "toMediaViewController".
//
// While a movie records, the voice, text, archive and settings buttons are disabled. A recording is asked to
// stop before the preview stops, and presses of the capture button wait until it has; one that ends with an error
// returns the screen to video mode; one still running when the screen goes is stopped and its end discarded.
// When the camera cannot make a picture or a movie (no camera, a source it cannot show, a failed recording), an
// alert says so and why, and the screen stays; a movie that cannot start is told at the record press, and the
// record button stays.
class TKCaptureViewController : public UI::ViewController {
public:
    // initWithCoder:
    static std::shared_ptr<TKCaptureViewController> create()
    {
        return std::shared_ptr<TKCaptureViewController>(new TKCaptureViewController);
    }

    std::shared_ptr<Camera::CameraViewController> camera;
    CG::ImagePtr image;
    std::optional<NS::URL> videoUrl;
    bool isVideoRecording { false };
    bool isCamera { true };
    long mediaType { 0 };
    UI::Outlet<UI::LayoutConstraint> toggleWidthConstraint;
    UI::Outlet<UI::LayoutConstraint> toggleHeightConstraint;
    UI::Outlet<UI::Button> captureButton;
    UI::Outlet<UI::VisualEffectView> visualVoiceBlur;
    UI::Outlet<UI::VisualEffectView> captureBlur;
    UI::Outlet<UI::VisualEffectView> visualArchiveBlur;
    UI::Outlet<UI::VisualEffectView> visualTextBlur;
    UI::Outlet<UI::Button> cameraToggle;
    // The buttons that are disabled while a movie records.
    UI::Outlet<UI::Button> voiceNoteButton;
    UI::Outlet<UI::Button> textNoteButton;
    UI::Outlet<UI::Button> archiveButton;
    UI::Outlet<UI::Button> settingsButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // cameraToggle: — photo mode ↔ video mode.
    void cameraToggleAction(NS::Object* sender);
    // The mode switch behind the toggle.
    void setCaptureButton();
    void didReceiveMemoryWarning() override { UI::ViewController::didReceiveMemoryWarning(); }
    void settingsButtonPressed(NS::Object* sender);
    void takePhoto();
    void startVideoRecord();
    void endVideoRecord();
    void captureButtonPressed(NS::Object* sender);
    // skipButtonPressed: — a voice note (tag 0) or a typed note (tag 1) without media.
    void skipButtonPressed(NS::Object* sender);
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender) override;

    // The URL every movie is recorded to: "recording.mov" in the Documents folder.
    static NS::URL recordingURL();

protected:
    TKCaptureViewController() = default;

private:
    // The end of a recording, on the main thread; `take` tells whether it still belongs to this screen.
    void recordingFinished(unsigned long take, const std::optional<NS::URL>& url, const NS::OptionalError& error);
    void setRecordingControlsEnabled(bool enabled);
    // Capture made no picture or movie: says so in an alert (title, and the camera's reason as its message).
    void presentCaptureFailure(const std::string& title, const std::string& reason);

    unsigned long m_take { 0 };
    // From a press on stop until the recording has ended: further presses are ignored meanwhile.
    bool m_stopPending { false };
};
