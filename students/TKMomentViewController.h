#pragma once

#include "model/Moment.h"
#include "model/Student.h"

#include <AV/AudioPlayer.h>
#include <AV/Player.h>
#include <MF/MailComposeViewController.h>
#include <NS/NotificationCenter.h>
#include <UI/ActivityIndicatorView.h>
#include <UI/Button.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/ScrollView.h>
#include <UI/ViewController.h>
#include <UI/VisualEffectView.h>

#include <memory>
#include <string>

// One stored moment on the whole screen: the photo, or the movie looping with a mute button; the notes as a
// caption on a blurred band; the voice note, played on request; a light blur behind the status and navigation
// bars. A tap hides these overlays together with the navigation bar, the next tap brings them back. The screen
// only reads: it changes no record and no file.
class TKMomentViewController : public UI::ViewController, public MF::MailComposeViewControllerDelegate {
public:
    static std::shared_ptr<TKMomentViewController> create()
    {
        return std::shared_ptr<TKMomentViewController>(new TKMomentViewController);
    }
    ~TKMomentViewController() override;

    std::shared_ptr<AV::AudioPlayer> player;
    UI::Outlet<UI::ImageView> imageView;
    UI::Outlet<UI::Label> captionLabel;
    UI::Outlet<UI::View> audioView;
    UI::Outlet<UI::VisualEffectView> bottomBar;
    std::shared_ptr<UI::VisualEffectView> navBlur;
    // A note longer than the band holds: the caption scrolls inside it (the label is its content).
    std::shared_ptr<UI::ScrollView> captionScroll;
    bool viewsAreHidden { false };
    bool audioExists { false };
    bool textExists { false };
    bool muted { false };
    UI::Outlet<UI::Button> muteButton;
    UI::Outlet<UI::VisualEffectView> audioBlur;
    UI::Outlet<UI::VisualEffectView> textBlur;
    std::shared_ptr<AV::Player> videoPlayer;
    std::shared_ptr<AV::PlayerLayer> videoPlayerLayer;
    std::shared_ptr<Moment> moment;
    std::shared_ptr<Student> student;

    // Caption of a moment without notes.
    static constexpr const char* noNotesCaption = "No notes were taken with this moment.";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // screenTapped: — toggles the overlays.
    void screenTapped(NS::Object* sender);
    void showViews();
    void hideViews();
    // playButton: — plays the voice note, from the start or on from where it stopped.
    void playButton(NS::Object* sender);
    // muteButtonPressed: — turns the movie's sound off or on.
    void muteButtonPressed(NS::Object* sender);
    // playerItemDidReachEnd: — puts the finished item back to the start, so the movie loops.
    void playerItemDidReachEnd(const NS::Notification& notification);
    // observeValueForKeyPath:ofObject:change:context: — starts the movie once its player is ready.
    void observeValueForKeyPath(const std::string& keyPath, const AV::Player& object);
    void addBlurEffect();
    // The band under the note grows upwards to show the whole note, up to `maximumCaptionBand` points; a longer
    // note scrolls within it.
    void fitCaption();
    static constexpr double maximumCaptionBand = 240;

    // E-mail to the child's parents (TKMomentViewController+Email.cpp).
    // sendMomentPressed: — checks the parents' address and the mail set-up, gathers the photo or movie and the
    // voice note, then shows the composer with them.
    void sendMomentPressed(NS::Object* sender);
    // A new composer filled in for this moment (recipient, subject, body); it also starts the downloads, and
    // the composer is presented once both have ended and their files are converted.
    std::shared_ptr<MF::MailComposeViewController> configuredMailComposeViewController();
    void showSendMailErrorAlert();
    // mailComposeController:didFinishWithResult:error:
    void didFinishWithResult(MF::MailComposeViewController&, MF::MailComposeResult, std::optional<NS::Error>) override;
    // Whether an e-mail is being put together (downloads or conversions still running).
    bool isPreparingMail() const { return m_preparingMail; }

    // Whether the screen observes its player's status now (tests).
    bool isObservingStatus() const { return m_observingStatus; }

protected:
    TKMomentViewController() = default;

private:
    void imageCallback(const CG::ImagePtr& image);
    void videoCallback(const std::shared_ptr<Cloud::File>& file);
    void voiceCallback(const std::optional<NS::Data>& data);
    void observeStatus();
    void stopObservingStatus();

    void finishMailPreparation(const std::shared_ptr<MF::MailComposeViewController>& composer);

    bool m_observingStatus { false };
    bool m_preparingMail { false };
    std::shared_ptr<UI::ActivityIndicatorView> m_mailSpinner;
    std::weak_ptr<UI::Control> m_mailButton;
    // Between viewWillDisappear and the next viewWillAppear: a movie that arrives then waits for the screen.
    bool m_offScreen { false };
};
