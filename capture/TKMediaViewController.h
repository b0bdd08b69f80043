#pragma once

#include <AV/AudioPlayer.h>
#include <AV/AudioRecorder.h>
#include <AV/Player.h>
#include <CG/Geometry.h>
#include <NS/Data.h>
#include <NS/NotificationCenter.h>
#include <NS/URL.h>
#include <UI/Button.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/Outlet.h>
#include <UI/TextView.h>
#include <UI/View.h>
#include <UI/ViewController.h>
#include <UI/VisualEffectView.h>

#include <memory>
#include <optional>

// The compose screen: the moment's photo, or its movie looping, full screen behind a voice bar, a text bar and
// the ways on (Delete, Save untagged, Tag). It takes the moment from the shared moment state and writes the
// voice note and the notes back before it saves or hands on. Creating it empties the shared state.
//
// What is stored is what the teacher saw: a voice take still running is finished before Save or Tag hand it
// on, only a voice note this screen recorded or loaded is handed on, the player plays the note Save stores,
// and Save, Tag and Delete act once.
class TKMediaViewController : public UI::ViewController, public UI::TextViewDelegate {
public:
    // initWithCoder: (the storyboard's way): empties the shared moment state.
    static std::shared_ptr<TKMediaViewController> create();
    ~TKMediaViewController() override;

    const CG::Rect screenRect;
    CG::ImagePtr image;
    std::shared_ptr<UI::ImageView> imageView;
    std::shared_ptr<UI::View> videoView;
    std::optional<NS::URL> videoUrl;
    std::optional<NS::Data> videoData;
    std::shared_ptr<AV::Player> videoPlayer;
    std::shared_ptr<AV::PlayerLayer> videoPlayerLayer;
    std::shared_ptr<AV::AudioRecorder> recorder;
    std::shared_ptr<AV::AudioPlayer> player;
    bool isRecording { false };
    bool initWithRecording { false };
    bool initWithText { false };
    std::shared_ptr<UI::VisualEffectView> navBlur;

    UI::Outlet<UI::View> audioViewContainer;
    UI::Outlet<UI::Button> audioCloseButton;
    UI::Outlet<UI::ImageView> audioImageView;
    UI::Outlet<UI::Button> audioPlayButton;
    UI::Outlet<UI::Label> audioRecordingLabel;
    UI::Outlet<UI::View> textViewContainer;
    UI::Outlet<UI::Button> textCloseButton;
    UI::Outlet<UI::TextView> textView;
    UI::Outlet<UI::VisualEffectView> textButtonContainer;
    UI::Outlet<UI::VisualEffectView> audioButtonContainer;
    UI::Outlet<UI::VisualEffectView> tagButtonContainer;
    UI::Outlet<UI::VisualEffectView> saveButtonContainer;
    UI::Outlet<UI::Button> audioButton;
    UI::Outlet<UI::Button> textButton;
    UI::Outlet<UI::Button> saveButton;
    UI::Outlet<UI::Button> tagButton;
    UI::Outlet<UI::LayoutConstraint> textViewDistanceToBottomOfAudioView;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // deleteButtonPressed: — back without saving.
    void deleteButtonPressed(NS::Object* sender);
    void addBackgroundImageView();
    void addBackgroundVideoView();
    void setUpButtons();
    // Shows the photo of the shared state (or the placeholder), then re-evaluates Save and Tag. Loads the view
    // first when it is not loaded yet (an edit callback can come that early).
    void updateWithImage();
    // Loops the movie of the shared state, then re-evaluates Save and Tag. The same movie keeps its player; a
    // new one replaces the player and its layer.
    void updateWithVideoData();
    // Shows a loaded voice note in the voice bar, then re-evaluates Save and Tag.
    void updateWithVoiceData();
    // Save and Tag are enabled together when the moment holds a finished voice note, a note that is not only
    // blanks, a photo or a movie; never while the screen is leaving.
    void enableDisableSaveTagButtons();
    bool canBecomeFirstResponder() const { return true; }
    // playerItemDidReachEnd: — back to the start: the movie loops.
    void playerItemDidReachEnd(const NS::Notification& notification);
    // The voice-note file "sound.caf" in the Documents folder.
    static NS::URL getSoundFile();
    void setupAudioSession();
    void setupAudioPlayer();
    void showAudioContainerInRecordState();
    void showAudioContainer();
    void hideAudioContainer();
    void showTextContainer();
    void hideTextContainer();
    // Leaves for the screen below when there is nothing left: no photo, no movie, both bars closed.
    void returnToCaptureIfNeeded();
    void textButtonPressed(NS::Object* sender);
    void textCloseButtonPressed(NS::Object* sender);
    void viewWasTapped(NS::Object* sender);
    void recordButtonPressed(NS::Object* sender);
    void audioCloseButtonPressed(NS::Object* sender);
    // saveButtonPressed: — stores the moment untagged; the picture flies out and the screen goes back. A
    // failed save is reported and the screen stays.
    void saveButtonPressed(NS::Object* sender);
    void tagButtonPressed(NS::Object* sender);
    void audioPlayButtonPressed(NS::Object* sender);
    void textViewDidEndEditing(UI::TextView& textView) override;
    void keyboardWillBeHidden(const NS::Notification& notification);
    // Writes the voice file and the notes into the shared moment state.
    void updateMomentSingleton();
    void prepareForSegue(UI::StoryboardSegue& segue, NS::Object* sender) override;
    // textView:shouldChangeTextInRange:replacementText: — the return key (Done) puts the keyboard away and
    // adds no newline.
    bool shouldChangeTextInRange(UI::TextView& textView, UI::TextRange range, const std::string& replacement) override;
    void addBlurEffect();

protected:
    TKMediaViewController();

private:
    // Finishes a running voice take as the microphone's stop press does.
    void stopVoiceTakeIfNeeded();
    void animateNoteBars();
    void setAudioButtonImage(const char* name);
    void setTextButtonImage(const char* name);
    void stopObservingItemEnd();
    bool hasFinishedVoiceNote() const;

    std::shared_ptr<AV::PlayerItem> m_observedItem;
    bool m_leaving { false };
    bool m_recordingStarted { false };
    bool m_takeRunning { false };
    bool m_hasTake { false };
};
