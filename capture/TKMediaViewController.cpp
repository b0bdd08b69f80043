/*
 * Drives the compose screen for one moment: the appearance callbacks pull the photo or movie from
 * the shared moment state and show it behind the voice and text bars, the bar actions record, play
 * and edit the notes, and Save or the segue to tagging write the notes back into that shared
 * state. Every action that can change what would be stored ends in enableDisableSaveTagButtons,
 * which recomputes Save and Tag from this screen's fields and the shared state together. Saving,
 * tagging, closing the voice bar and disappearing all go through stopVoiceTakeIfNeeded, so none of
 * them leaves a recording running, and m_leaving makes Save and Delete act once.
 */
#include "capture/TKMediaViewController.h"

#include "capture/MomentSaving.h"
#include "capture/TKTagStudentViewController.h"
#include "model/MomentSingleton.h"
#include "model/User.h"
#include "ui/common/UIViewController+Helpers.h"

#include <AV/AudioSession.h>
#include <NS/Log.h>
#include <UI/ClassRegistry.h>
#include <UI/Keyboard.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/NavigationItem.h>
#include <UI/Screen.h>

#include <algorithm>
#include <cctype>

namespace {

// Binds the storyboard's outlet and action names to members; each string has to match the
// storyboard's name exactly, while the member pointers follow any rename of the members
// themselves.
UI::ClassRegistration<TKMediaViewController> registration("TKMediaViewController", [](auto& c) {
    using T = TKMediaViewController;
    c.inherits("ViewController")
        .outlet("audioViewContainer", &T::audioViewContainer)
        .outlet("audioCloseButton", &T::audioCloseButton)
        .outlet("audioImageView", &T::audioImageView)
        .outlet("audioPlayButton", &T::audioPlayButton)
        .outlet("audioRecordingLabel", &T::audioRecordingLabel)
        .outlet("textViewContainer", &T::textViewContainer)
        .outlet("textCloseButton", &T::textCloseButton)
        .outlet("textView", &T::textView)
        .outlet("textButtonContainer", &T::textButtonContainer)
        .outlet("audioButtonContainer", &T::audioButtonContainer)
        .outlet("tagButtonContainer", &T::tagButtonContainer)
        .outlet("saveButtonContainer", &T::saveButtonContainer)
        .outlet("audioButton", &T::audioButton)
        .outlet("textButton", &T::textButton)
        .outlet("saveButton", &T::saveButton)
        .outlet("tagButton", &T::tagButton)
        .outlet("textViewDistanceToBottomOfAudioView", &T::textViewDistanceToBottomOfAudioView)
        .action("deleteButtonPressed:", &T::deleteButtonPressed)
        .action("saveButtonPressed:", &T::saveButtonPressed)
        .action("tagButtonPressed:", &T::tagButtonPressed)
        .action("recordButtonPressed:", &T::recordButtonPressed)
        .action("audioPlayButtonPressed:", &T::audioPlayButtonPressed)
        .action("audioCloseButtonPressed:", &T::audioCloseButtonPressed)
        .action("textButtonPressed:", &T::textButtonPressed)
        .action("textCloseButtonPressed:", &T::textCloseButtonPressed)
        .action("viewWasTapped:", &T::viewWasTapped);
});

// True when at least one character is not whitespace, so an empty string or a note of only spaces
// and newlines gives false. The lambda takes unsigned char because std::isspace is undefined for
// negative char values.
bool hasVisibleCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
}

}

// The only way to build the screen, as the constructor is protected; the shared moment state is
// cleared after construction, so whatever the caller wants shown has to be put into that state
// after create returns.
std::shared_ptr<TKMediaViewController> TKMediaViewController::create()
{
    auto controller = std::shared_ptr<TKMediaViewController>(new TKMediaViewController);
    MomentSingleton::sharedInstance().clear();
    return controller;
}

// screenRect is const and fixed here from the main screen's bounds; the movie layer is later
// framed to it rather than to the view.
TKMediaViewController::TKMediaViewController()
    : screenRect(UI::Screen::mainScreen().bounds())
{
}

// Removes this object as an observer and stops a recording still in progress, so the recorder does
// not keep writing once the screen is gone.
TKMediaViewController::~TKMediaViewController()
{
    NS::NotificationCenter::defaultCenter().removeObserver(this);
    if (recorder && recorder->isRecording())
        recorder->stop();
}

void TKMediaViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    auto self = this->self<TKMediaViewController>();
    textView->setDelegate(self);
    NS::NotificationCenter::defaultCenter().addObserver(
        self, &TKMediaViewController::keyboardWillBeHidden, UI::KeyboardWillHideNotification);
    textView->setReturnKeyType(UI::ReturnKeyType::Done);
    // With the voice bar hidden, a constant of minus its height lets the text bar take the voice
    // bar's place, e.g. a 60-point bar gives -60; showAudioContainer sets 4 and hideAudioContainer
    // restores this value.
    textViewDistanceToBottomOfAudioView->setConstant(-audioViewContainer->frame().height());
    navigationItem()->setHidesBackButton(true, false);
    setTitle(std::string());
    // When no recorder is made, recordButtonPressed still switches the bar into its recording
    // look, but record() is never called, so no take starts.
    if (!player)
        setupAudioSession();
    addStatusBarStyle(*this);
    setUpButtons();
}

void TKMediaViewController::setUpButtons()
{
    // Rounds each of the four panels from its height at load time: divisor 2 makes a pill or
    // circle for voice and text (a 44-point panel gets radius 22), divisor 8 gives gently rounded
    // corners for Save and Tag (radius 5.5). Masking to bounds keeps each panel's content inside
    // the rounded shape.
    for (auto [panel, divisor] : { std::pair { saveButtonContainer.get(), 8.0 }, { audioButtonContainer.get(), 2.0 },
             { tagButtonContainer.get(), 8.0 }, { textButtonContainer.get(), 2.0 } }) {
        panel->layer()->setCornerRadius(panel->frame().height() / divisor);
        panel->layer()->setMasksToBounds(true);
    }
}

void TKMediaViewController::viewWillAppear(bool animated)
{
    UI::ViewController::viewWillAppear(animated);
    // mediaType 0 is the photo case, as Save also treats it; any other value takes the movie path,
    // which only acts for type 1 with a URL.
    if (MomentSingleton::sharedInstance().mediaType() == 0)
        updateWithImage();
    else
        updateWithVideoData();
}

void TKMediaViewController::viewDidAppear(bool animated)
{
    UI::ViewController::viewDidAppear(animated);
    // A screen opened for a voice note starts recording once: coming back from tagging never starts a new take
    // over the recorded one.
    if (initWithRecording && !m_recordingStarted) {
        m_recordingStarted = true;
        // Calling the action directly reuses the whole record path (bar, labels, button image);
        // the return skips the text-bar setup below for a screen opened for voice.
        recordButtonPressed(this);
        return;
    }
    auto& notes = MomentSingleton::sharedInstance().notes();
    // A note already in the shared state opens the text bar even when the screen was not opened
    // for text, and its text goes back into the editor so the teacher edits rather than retypes
    // it.
    if (initWithText || notes) {
        textButtonPressed(this);
        if (notes)
            textView->setText(*notes);
    }
}

void TKMediaViewController::viewWillDisappear(bool animated)
{
    UI::ViewController::viewWillDisappear(animated);
    // The movie and voice players are paused, not torn down, so coming back keeps them;
    // updateWithVideoData keeps the player for the same URL and calls play again.
    if (videoPlayer)
        videoPlayer->pause();
    // The microphone never goes on recording behind a screen the teacher has left; the take is kept.
    stopVoiceTakeIfNeeded();
    if (player)
        player->pause();
}

void TKMediaViewController::viewDidLayoutSubviews() { UI::ViewController::viewDidLayoutSubviews(); }

void TKMediaViewController::animateNoteBars()
{
    // The animation holds only a weak reference, so a pending animation does not keep a dismissed
    // screen alive.
    auto weak = weakSelf<TKMediaViewController>();
    UI::View::animateWithDuration(0.3, [weak] {
        // The text bar hangs under the voice bar by a constraint of the root view: its changed constant moves it.
        if (auto self = weak.lock())
            self->view()->layoutIfNeeded();
    });
}

void TKMediaViewController::deleteButtonPressed(NS::Object*)
{
    // m_leaving is set before the pop and not reset here, so a second tap during the pop does
    // nothing, and the recomputed buttons turn Save and Tag off at once.
    if (m_leaving)
        return;
    m_leaving = true;
    enableDisableSaveTagButtons();
    if (auto navigation = navigationController())
        navigation->popViewControllerAnimated(false);
}

void TKMediaViewController::addBackgroundImageView()
{
    // The earlier image view is removed first, so repeated calls leave a single background image
    // view.
    if (imageView)
        imageView->removeFromSuperview();
    imageView = UI::ImageView::create(image);
    imageView->setContentMode(UI::ContentMode::ScaleAspectFill);
    imageView->setClipsToBounds(true);
    // Framed to the view at call time and sent behind the bars and buttons; the navigation bar is
    // made clear so the picture shows under it.
    imageView->setFrame(view()->frame());
    view()->addSubview(imageView);
    view()->sendSubviewToBack(imageView.get());
    if (auto navigation = navigationController())
        navigation->navigationBar()->setBackgroundColor(CG::Color::clearColor());
}

void TKMediaViewController::addBackgroundVideoView()
{
    if (videoView)
        videoView->removeFromSuperview();
    videoView = UI::View::create(view()->frame());
    videoView->setBackgroundColor(CG::Color::blackColor());
    // videoPlayerLayer has to exist already; updateWithVideoData creates the layer before it calls
    // this.
    videoView->layer()->addSublayer(videoPlayerLayer);
    view()->addSubview(videoView);
    view()->sendSubviewToBack(videoView.get());
}

void TKMediaViewController::updateWithImage()
{
    loadViewIfNeeded();
    auto& state = MomentSingleton::sharedInstance();
    if (state.mediaType() == 0) {
        // The image view is rebuilt on every photo call; with no photo in the shared state it
        // shows the placeholder named applicationBackground.
        addBackgroundImageView();
        if (state.image()) {
            if (videoPlayerLayer)
                videoPlayerLayer->setHidden(true);
            imageView->setHidden(false);
            // The member image is copied from the state so enableDisableSaveTagButtons sees both
            // set and counts a photo.
            image = state.image();
            if (videoView)
                view()->sendSubviewToBack(videoView.get());
            imageView->setImage(image);
        } else {
            imageView->setImage(CG::Image::imageNamed("applicationBackground"));
        }
    }
    enableDisableSaveTagButtons();
}

void TKMediaViewController::stopObservingItemEnd()
{
    // Removes only the end-of-item registration for the tracked item, leaving the keyboard
    // observer in place; resetting m_observedItem makes a second call a no-op.
    if (m_observedItem)
        NS::NotificationCenter::defaultCenter().removeObserver(
            this, AV::PlayerItemDidPlayToEndTimeNotification, m_observedItem);
    m_observedItem.reset();
}

void TKMediaViewController::updateWithVideoData()
{
    loadViewIfNeeded();
    auto& state = MomentSingleton::sharedInstance();
    // A movie moment without a URL changes nothing on screen but still reaches the button update
    // below.
    if (state.mediaType() == 1 && state.videoUrl()) {
        if (imageView)
            imageView->setHidden(true);
        if (videoPlayerLayer)
            videoPlayerLayer->setHidden(false);
        if (videoPlayer && videoUrl == state.videoUrl()) {
            // The same movie: its player and layer stay.
        } else {
            // Another movie: the old player stops and its layer goes, so only one player ever shows.
            if (videoPlayer)
                videoPlayer->pause();
            stopObservingItemEnd();
            if (videoPlayerLayer)
                videoPlayerLayer->removeFromSuperlayer();
            // The URL is stored before the new player is made so the next call can recognise the
            // same movie and skip this rebuild.
            videoUrl = state.videoUrl();
            videoPlayer = AV::Player::create(*videoUrl);
            // With no action at item end the player keeps its item and rate; playerItemDidReachEnd
            // seeks back to zero and playback carries on from the start.
            videoPlayer->setActionAtItemEnd(AV::PlayerActionAtItemEnd::None);
            // The item is kept so that exactly this registration can be removed when the movie is
            // replaced.
            m_observedItem = videoPlayer->currentItem();
            NS::NotificationCenter::defaultCenter().addObserver(self<TKMediaViewController>(),
                &TKMediaViewController::playerItemDidReachEnd, AV::PlayerItemDidPlayToEndTimeNotification,
                m_observedItem);
            // When no video view exists yet, addBackgroundVideoView creates one holding this
            // layer; otherwise the layer joins the existing view.
            videoPlayerLayer = AV::PlayerLayer::playerLayerWithPlayer(videoPlayer);
            videoPlayerLayer->setFrame(screenRect);
            if (!videoView)
                addBackgroundVideoView();
            else
                videoView->layer()->addSublayer(videoPlayerLayer);
        }
        if (imageView)
            view()->sendSubviewToBack(imageView.get());
        // play runs on every call, so reappearing resumes a paused movie.
        videoPlayer->play();
    }
    enableDisableSaveTagButtons();
}

void TKMediaViewController::playerItemDidReachEnd(const NS::Notification& notification)
{
    // Only a notification whose object is a player item is handled; that item rewinds to the
    // start.
    if (auto item = std::dynamic_pointer_cast<AV::PlayerItem>(notification.object))
        item->seekToTime(AV::TimeZero);
}

bool TKMediaViewController::hasFinishedVoiceNote() const
{
    // A take finished on this screen or voice data already in the shared state counts; a file
    // merely left on disk does not.
    return m_hasTake || MomentSingleton::sharedInstance().voiceData();
}

void TKMediaViewController::enableDisableSaveTagButtons()
{
    auto& state = MomentSingleton::sharedInstance();
    // voice holds while the bar is open, not recording and a note is finished, or whenever the
    // shared state has voice data even with the bar closed. photo and movie need both this
    // screen's field and the shared state. Example: bar open and recording, no stored voice, empty
    // editor, no photo or movie: every flag is false and Save and Tag are disabled.
    bool voice = (audioViewContainer && !audioViewContainer->isHidden() && !isRecording && hasFinishedVoiceNote())
        || state.voiceData().has_value();
    bool text = (textView && hasVisibleCharacters(textView->text()))
        || (state.notes() && hasVisibleCharacters(*state.notes()));
    bool photo = image && state.image();
    bool movie = videoUrl && state.videoUrl();
    bool enabled = (text || voice || photo || movie) && !m_leaving;
    // Before the outlets are connected the buttons are left alone, so calls made before the view
    // loads change nothing.
    if (saveButton && tagButton) {
        saveButton->setEnabled(enabled);
        tagButton->setEnabled(enabled);
    }
}

void TKMediaViewController::returnToCaptureIfNeeded()
{
    auto& state = MomentSingleton::sharedInstance();
    // Any photo or movie, here or in the shared state, keeps the screen; with none, closing the
    // last open bar pops back without saving.
    bool hasMedia = image || videoUrl || state.image() || state.videoUrl();
    if (hasMedia || !audioViewContainer->isHidden() || !textViewContainer->isHidden())
        return;
    if (auto navigation = navigationController())
        navigation->popViewControllerAnimated(false);
}

void TKMediaViewController::saveButtonPressed(NS::Object*)
{
    if (m_leaving)
        return;
    // The take is stopped first so its file is complete before updateMomentSingleton records it,
    // and m_leaving is set before the save so a second tap during it returns at once.
    stopVoiceTakeIfNeeded();
    updateMomentSingleton();
    m_leaving = true;
    enableDisableSaveTagButtons();
    auto& state = MomentSingleton::sharedInstance();
    bool isImage = state.mediaType() == 0;
    // Saves with no students and no categories, that is untagged; on failure m_leaving is cleared
    // and the buttons recomputed so the teacher can try again.
    if (!saveSharedMoment(isImage, std::nullopt, std::nullopt)) {
        m_leaving = false;
        enableDisableSaveTagButtons();
        presentAlertWithTitle(*this, "Save failed.",
            "There was an error connecting to the server, and changes couldn't be saved. To save changes, try again.");
        return;
    }
    if (auto user = User::currentUser())
        user->refreshUntaggedMoments();
    auto self = this->self<TKMediaViewController>();
    // Shrinks the image view, or the movie layer when there is no image view, to a 50 by 50 box at
    // the left just below the view's bottom edge; the strong capture keeps the screen alive until
    // the completion pops it.
    UI::View::animateWithDuration(
        0.5,
        [self] {
            CG::Rect target { 0, self->view()->frame().height(), 50, 50 };
            if (self->imageView)
                self->imageView->setFrame(target);
            else if (self->videoPlayerLayer)
                self->videoPlayerLayer->setFrame(target);
        },
        [self](bool) {
            if (auto navigation = self->navigationController())
                navigation->popViewControllerAnimated(false);
        });
}

void TKMediaViewController::tagButtonPressed(NS::Object*)
{
    // The segue of the Tag button follows this action: a take still running is finished first.
    stopVoiceTakeIfNeeded();
}

void TKMediaViewController::updateMomentSingleton()
{
    auto& state = MomentSingleton::sharedInstance();
    // The voice field is only written while the bar is open; with the bar closed the shared voice
    // file is left as it was.
    if (!audioViewContainer->isHidden()) {
        // Only a voice note this screen recorded or loaded is handed on, never whatever an earlier moment left
        // in the file.
        if (hasFinishedVoiceNote())
            state.setVoiceFile(getSoundFile());
        else
            state.setVoiceFile(std::nullopt);
    }
    // An open bar with any text, even only spaces, stores the editor's text; a closed bar or an
    // empty editor clears the notes.
    if (!textViewContainer->isHidden() && !textView->text().empty())
        state.setNotes(textView->text());
    else
        state.setNotes(std::nullopt);
}

void TKMediaViewController::prepareForSegue(UI::StoryboardSegue& segue, NS::Object*)
{
    // Only a segue to the student tagging screen writes into the shared state; tagButtonPressed
    // has already stopped any take by then.
    if (NS::isKindOf<TKTagStudentViewController>(segue.destinationViewController()))
        updateMomentSingleton();
}

void TKMediaViewController::addBlurEffect()
{
    // The blur is 20 points taller than the bar's bounds, e.g. a 44-point bar gets 64, and resizes
    // with the view.
    auto navigation = navigationController();
    if (!navigation)
        return;
    auto bounds = navigation->navigationBar()->bounds();
    navBlur = UI::VisualEffectView::create(UI::BlurEffect::effectWithStyle(UI::BlurEffectStyle::Light),
        { bounds.x(), bounds.y(), bounds.width(), bounds.height() + 20 });
    navBlur->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth | UI::AutoresizingMask::FlexibleHeight);
    view()->addSubview(navBlur);
}

// The voice note.

NS::URL TKMediaViewController::getSoundFile() { return MomentSingleton::soundFileURL(); }

void TKMediaViewController::setupAudioSession()
{
    auto url = getSoundFile();
    // When the category cannot be set, no recorder is made and the error is only printed.
    if (auto error = AV::AudioSession::sharedInstance().setCategory(AV::AudioSessionCategory::PlayAndRecord)) {
        NS::print("ERROR with setting up audio", error->localizedDescription);
        return;
    }
    AV::AudioSettings settings {
        { AV::EncoderAudioQualityKey, static_cast<long>(AV::AudioQuality::Min) },
        { AV::EncoderBitRateKey, 16L },
        { AV::NumberOfChannelsKey, 2L },
        { AV::SampleRateKey, 44100.0 },
    };
    auto made = AV::AudioRecorder::create(url, settings);
    if (!made) {
        NS::print("ERROR with setting up audio", made.error ? made.error->localizedDescription : std::string());
        return;
    }
    recorder = made.value;
    // A weak delegate, so the recorder does not keep the screen alive.
    recorder->setDelegate(weakSelf<TKMediaViewController>());
    // The file is made by the first take (record: creates it): preparing it here would leave an empty
    // "sound.caf" behind every moment saved without a voice note.
}

void TKMediaViewController::setupAudioPlayer()
{
    // The player reads the file as it is now, so it has to be made after a take is finished;
    // recordButtonPressed drops it on a new take so the next play rebuilds it.
    auto made = AV::AudioPlayer::create(getSoundFile());
    if (!made) {
        NS::print("ERROR with setting up player", made.error ? made.error->localizedDescription : std::string());
        return;
    }
    player = made.value;
    player->setDelegate(weakSelf<TKMediaViewController>());
    player->prepareToPlay();
}

void TKMediaViewController::setAudioButtonImage(const char* name)
{
    audioButton->setImage(CG::Image::imageNamed(name));
}

void TKMediaViewController::setTextButtonImage(const char* name) { textButton->setImage(CG::Image::imageNamed(name)); }

void TKMediaViewController::showAudioContainerInRecordState()
{
    setAudioButtonImage("recordStopButton");
    showAudioContainer();
}

void TKMediaViewController::showAudioContainer()
{
    // A constant of 4 puts the text bar four points under the now visible voice bar;
    // animateNoteBars animates the move.
    textViewDistanceToBottomOfAudioView->setConstant(4.0);
    audioViewContainer->setHidden(false);
    animateNoteBars();
}

void TKMediaViewController::hideAudioContainer()
{
    // Closing the bar restores the microphone image and the negative constant, then may leave the
    // screen when nothing else is left; the recorded file is not deleted.
    setAudioButtonImage("microphoneButton");
    audioButton->setHidden(false);
    audioViewContainer->setHidden(true);
    textViewDistanceToBottomOfAudioView->setConstant(-audioViewContainer->frame().height());
    animateNoteBars();
    returnToCaptureIfNeeded();
}

void TKMediaViewController::recordButtonPressed(NS::Object*)
{
    // isRecording flips at the end of both branches, even when there is no recorder or record()
    // fails, so each press toggles the bar's look.
    if (!isRecording) {
        showAudioContainerInRecordState();
        audioPlayButton->setHidden(true);
        audioRecordingLabel->setHidden(false);
        audioImageView->setHidden(true);
        if (recorder && recorder->record()) {
            // The file now receives the new take: the earlier one is gone, and so is its player, so play
            // always plays the note Save will store.
            m_takeRunning = true;
            m_hasTake = false;
            player.reset();
        }
    } else {
        setAudioButtonImage("microphoneButtonSelected");
        audioPlayButton->setHidden(false);
        audioRecordingLabel->setHidden(true);
        audioImageView->setHidden(false);
        if (recorder)
            recorder->stop();
        // m_hasTake only becomes true when record() succeeded for this take, so stopping a take
        // that never started does not count as a voice note.
        if (m_takeRunning)
            m_hasTake = true;
        m_takeRunning = false;
    }
    isRecording = !isRecording;
    enableDisableSaveTagButtons();
}

void TKMediaViewController::stopVoiceTakeIfNeeded()
{
    // Going through the press handler keeps one stop path: labels, button image, m_hasTake and the
    // button update.
    if (isRecording)
        recordButtonPressed(this);
}

void TKMediaViewController::audioCloseButtonPressed(NS::Object*)
{
    // The take is closed before the bar goes, and hideAudioContainer may then pop the screen.
    stopVoiceTakeIfNeeded();
    hideAudioContainer();
    enableDisableSaveTagButtons();
}

void TKMediaViewController::audioPlayButtonPressed(NS::Object*)
{
    // The player is made on first play; when making it fails nothing plays and the next tap tries
    // again.
    if (!player)
        setupAudioPlayer();
    if (player)
        player->play();
}

void TKMediaViewController::updateWithVoiceData()
{
    auto& state = MomentSingleton::sharedInstance();
    // Builds the player from the stored voice data rather than the file and opens the bar in its
    // finished look; no take flags change, so hasFinishedVoiceNote counts this note through the
    // shared voice data.
    if (state.voiceData()) {
        loadViewIfNeeded();
        auto made = AV::AudioPlayer::create(*state.voiceData());
        if (!made) {
            NS::print("ERROR with setting up player", made.error ? made.error->localizedDescription : std::string());
        } else {
            player = made.value;
            player->setDelegate(weakSelf<TKMediaViewController>());
            player->prepareToPlay();
            showAudioContainer();
            audioRecordingLabel->setHidden(true);
            setAudioButtonImage("microphoneButtonSelected");
        }
    }
    enableDisableSaveTagButtons();
}

// The text note.

void TKMediaViewController::showTextContainer()
{
    setTextButtonImage("textButtonSelected");
    textViewContainer->setHidden(false);
    // Focus moves into the editor so the keyboard comes up at once.
    textView->becomeFirstResponder();
}

void TKMediaViewController::hideTextContainer()
{
    setTextButtonImage("textButton");
    // The text is discarded on close, so updateMomentSingleton stores no notes for it.
    textView->setText(std::string());
    textView->endEditing(true);
    textViewContainer->setHidden(true);
    returnToCaptureIfNeeded();
}

void TKMediaViewController::textButtonPressed(NS::Object*) { showTextContainer(); }

void TKMediaViewController::textCloseButtonPressed(NS::Object*)
{
    hideTextContainer();
    enableDisableSaveTagButtons();
}

void TKMediaViewController::viewWasTapped(NS::Object*)
{
    textView->endEditing(true);
    // A tap outside ends editing; an empty note also closes its bar, which may return to the
    // screen below.
    if (textView->text().empty())
        hideTextContainer();
}

bool TKMediaViewController::shouldChangeTextInRange(UI::TextView& editor, UI::TextRange, const std::string& replacement)
{
    if (replacement == "\n") {
        // The return key reads Done: it puts the keyboard away and is not part of the note.
        if (editor.text().empty())
            setTextButtonImage("textButton");
        editor.resignFirstResponder();
        return false;
    }
    return true;
}

void TKMediaViewController::textViewDidEndEditing(UI::TextView& editor)
{
    // Hides the bar without clearing text or calling returnToCaptureIfNeeded, unlike
    // hideTextContainer.
    if (editor.text().empty())
        textViewContainer->setHidden(true);
    enableDisableSaveTagButtons();
}

void TKMediaViewController::keyboardWillBeHidden(const NS::Notification&) { }
