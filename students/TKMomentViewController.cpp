/*
 * Shows one moment full screen: its photo, or its movie in a player layer, with a caption band, a
 * voice-note player, a bottom bar and a blur behind the navigation bar as overlays that a tap
 * hides or shows. viewDidLoad asks the moment for its picture or movie and for its voice note, and
 * the callbacks fill the screen as the files arrive. The movie's status is observed only while the
 * screen is shown, and the movie plays once it is ready. Leaving pauses the movie, and appearing
 * again resumes it.
 */
#include "students/TKMomentViewController.h"

#include "ui/common/UIViewController+Helpers.h"

#include <AV/Time.h>
#include <NS/Log.h>
#include <NS/URL.h>
#include <UI/ClassRegistry.h>
#include <UI/GestureRecognizer.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationController.h>
#include <UI/Screen.h>

#include <algorithm>

namespace {

// The action texts are the ones the scene sends; sendMomentPressed: is defined with the mail code.
UI::ClassRegistration<TKMomentViewController> registration("TKMomentViewController", [](auto& builder) {
    builder.inherits("ViewController")
        .outlet("imageView", &TKMomentViewController::imageView)
        .outlet("captionLabel", &TKMomentViewController::captionLabel)
        .outlet("audioView", &TKMomentViewController::audioView)
        .outlet("bottomBar", &TKMomentViewController::bottomBar)
        .outlet("muteButton", &TKMomentViewController::muteButton)
        .outlet("audioBlur", &TKMomentViewController::audioBlur)
        .outlet("textBlur", &TKMomentViewController::textBlur)
        .action("playButton:", &TKMomentViewController::playButton)
        .action("muteButtonPressed:", &TKMomentViewController::muteButtonPressed)
        .action("screenTapped:", &TKMomentViewController::screenTapped)
        .action("sendMomentPressed:", &TKMomentViewController::sendMomentPressed);
});

} // namespace

TKMomentViewController::~TKMomentViewController()
{
    // The observations go with the screen: nothing is delivered to a screen that no longer exists.
    NS::NotificationCenter::defaultCenter().removeObserver(this);
    // Status is removed only while it is observed, matching the single registration observeStatus
    // makes.
    if (videoPlayer && m_observingStatus)
        videoPlayer->removeObserver(this, "status");
}

void TKMomentViewController::viewDidLoad()
{
    UI::ViewController::viewDidLoad();
    // Hidden unless a player already exists; videoCallback reveals the button once a movie's
    // player is made.
    muteButton->setHidden(!videoPlayer);

    // Added to the photo first, then to the root view: a recogniser belongs to one view, so it ends on the
    // root view and a tap anywhere toggles the overlays.
    auto tap = UI::TapGestureRecognizer::create(self(), "screenTapped:");
    imageView->addGestureRecognizer(tap);
    view()->addGestureRecognizer(tap);

    // moment must be set before the view loads, since it is used here without a check.
    auto notes = moment->objectForKey("notes");
    auto* text = notes ? notes->stringValue() : nullptr;
    // Only non-empty text counts as a caption; textExists records it so that showViews reveals the
    // band again later.
    if (text && !text->empty()) {
        captionLabel->setText(*text);
        captionLabel->setHidden(false);
        textBlur->setHidden(false);
        textExists = true;
        fitCaption();
    } else {
        // The placeholder caption is set but stays hidden, and textExists stays false, so a tap
        // never reveals it.
        captionLabel->setText(std::string(noNotesCaption));
        captionLabel->setHidden(true);
        textBlur->setHidden(true);
    }

    auto self = this->self<TKMomentViewController>();
    // Photo or movie, never both; the voice note is asked for in either case, and each completion
    // holds the screen through `self`.
    if (!moment->isVideo())
        moment->image([self](CG::ImagePtr image) { self->imageCallback(image); });
    else
        moment->video([self](std::shared_ptr<Cloud::File> file) { self->videoCallback(file); });
    moment->getFileNamed("voiceData", [self](std::optional<NS::Data> data) { self->voiceCallback(data); });

    addStatusBarStyle(*this);
    addBlurEffect();
}

void TKMomentViewController::fitCaption()
{
    const auto band = textBlur->frame();
    const auto label = captionLabel->frame();
    const double textHeight
        = CG::measureText(captionLabel->text().value_or(""), captionLabel->font(), label.width()).height;
    if (textHeight <= label.height())
        return; // it fits as laid out
    captionLabel->setNumberOfLines(0);
    // Eight points above and below the text inside the band.
    const double bandHeight = std::min(textHeight + 16, maximumCaptionBand);
    // The band grows upward from its current bottom edge. Example: a 100-point text gets a
    // 116-point band when the cap allows, leaving a 100-point caption area, so the label is only
    // moved into it.
    const double top = band.maxY() - bandHeight;
    textBlur->setFrame({ band.x(), top, band.width(), bandHeight });
    const CG::Rect caption { label.x(), top + 8, label.width(), bandHeight - 16 };
    if (textHeight <= caption.height()) {
        captionLabel->setFrame(caption);
        return;
    }
    // Text taller than the capped area scrolls: the label moves into a clipped scroll view with
    // the caption's frame, whose content height is the full text height.
    captionScroll = UI::ScrollView::create(caption);
    captionScroll->setAccessibilityIdentifier("captionScroll");
    captionScroll->setClipsToBounds(true);
    captionScroll->setAutoresizingMask(captionLabel->autoresizingMask());
    captionScroll->setContentSize({ caption.width(), textHeight });
    // The label is held here before it leaves its superview, so it still exists to be added to the
    // scroll view.
    auto keep = captionLabel.get();
    // The scroll view takes the label's place in the stacking order.
    view()->insertSubviewAboveSubview(captionScroll, keep.get());
    captionLabel->removeFromSuperview();
    captionLabel->setFrame({ 0, 0, caption.width(), textHeight });
    captionScroll->addSubview(keep);
}

void TKMomentViewController::imageCallback(const CG::ImagePtr& image)
{
    // Without a picture the photo view is hidden.
    if (image)
        imageView->setImage(image);
    else
        imageView->setHidden(true);
}

void TKMomentViewController::videoCallback(const std::shared_ptr<Cloud::File>& file)
{
    // A missing file, a missing URL text or an unparseable URL leaves the screen without a player,
    // and the mute button stays hidden.
    if (!file)
        return;
    auto text = file->url();
    if (!text)
        return;
    // A text that does not form a URL names no movie. The player opens a stored movie only through the
    // client's checked mapping of its own file URLs.
    auto url = NS::URL::URLWithString(*text);
    if (!url)
        return;
    videoPlayer = AV::Player::create(*url);
    // The player does not stop at the item's end; playerItemDidReachEnd then seeks back to zero,
    // so the movie loops.
    videoPlayer->setActionAtItemEnd(AV::PlayerActionAtItemEnd::None);
    if (muteButton)
        muteButton->setHidden(false);
    // Only the end of this player's current item is observed; the destructor's
    // removeObserver(this) ends the observation.
    NS::NotificationCenter::defaultCenter().addObserver(self<TKMomentViewController>(),
        &TKMomentViewController::playerItemDidReachEnd, AV::PlayerItemDidPlayToEndTimeNotification,
        videoPlayer->currentItem());
    videoPlayerLayer = AV::PlayerLayer::playerLayerWithPlayer(videoPlayer);
    // The next layout pass puts the layer on screen.
    if (isViewLoaded())
        viewIfLoaded()->setNeedsLayout();
    // A movie that arrives while the screen is away waits for it to show again.
    if (!m_offScreen)
        observeStatus();
}

void TKMomentViewController::voiceCallback(const std::optional<NS::Data>& data)
{
    // Without a voice note both audio overlays are hidden, and audioExists stays false, so
    // showViews leaves them hidden.
    if (!data) {
        audioView->setHidden(true);
        audioBlur->setHidden(true);
        return;
    }
    audioExists = true;
    auto made = AV::AudioPlayer::create(*data);
    if (!made.value) {
        NS::print("ERROR with setting up player", made.error ? made.error->localizedDescription : std::string());
        return;
    }
    player = made.value;
    // The player reports to the screen through a weak reference, so it does not keep the screen
    // alive.
    player->setDelegate(weakSelf());
    player->prepareToPlay();
}

void TKMomentViewController::observeStatus()
{
    // The flag keeps the status observation to one registration, however often this runs.
    if (!videoPlayer || m_observingStatus)
        return;
    // The closure holds the screen weakly, so the observation does not keep it alive.
    std::weak_ptr<TKMomentViewController> weak = self<TKMomentViewController>();
    videoPlayer->addObserver(self(), "status", [weak](const std::string& keyPath, AV::Player& object) {
        if (auto screen = weak.lock())
            screen->observeValueForKeyPath(keyPath, object);
    });
    m_observingStatus = true;
}

void TKMomentViewController::stopObservingStatus()
{
    if (!videoPlayer || !m_observingStatus)
        return;
    // Clearing the flag also tells the destructor that nothing is left to remove.
    videoPlayer->removeObserver(this, "status");
    m_observingStatus = false;
}

void TKMomentViewController::viewWillAppear(bool animated)
{
    UI::ViewController::viewWillAppear(animated);
    // Playback resumes only on a return after viewWillDisappear; before that, the status
    // observation started in videoCallback starts the movie.
    bool wasOffScreen = m_offScreen;
    m_offScreen = false;
    if (!wasOffScreen || !videoPlayer)
        return;
    // Back from being covered: a movie paused when the screen went away plays again.
    observeStatus();
    // A player that is already ready sends no further status change, so it is started here
    // directly.
    if (videoPlayer->status() == AV::PlayerStatus::ReadyToPlay)
        videoPlayer->play();
}

void TKMomentViewController::viewWillDisappear(bool animated)
{
    UI::ViewController::viewWillDisappear(animated);
    m_offScreen = true;
    if (videoPlayer) {
        // Observation stops before the pause, so a status change while the screen is away cannot
        // restart the movie.
        stopObservingStatus();
        videoPlayer->pause();
    }
    // Leaving the navigation stack (not being covered) with the overlays hidden: the bar comes back, so the
    // screen below keeps its back button.
    if (auto* navigation = navigationController()) {
        auto stack = navigation->viewControllers();
        // The screen is leaving when it is no longer in the navigation stack; a screen that is
        // only covered stays in it.
        bool leaving = std::none_of(stack.begin(), stack.end(), [this](auto& c) { return c.get() == this; });
        if (leaving && navigation->isNavigationBarHidden())
            navigation->setNavigationBarHidden(false, false);
    }
}

void TKMomentViewController::viewDidLayoutSubviews()
{
    auto screenBounds = UI::Screen::mainScreen().bounds();
    // Photo moments keep the storyboard layout as it is.
    if (!moment || !moment->isVideo())
        return;
    imageView->setHidden(true);
    auto& root = view();
    if (videoPlayerLayer) {
        // The layer covers the whole screen, not only the root view's bounds.
        videoPlayerLayer->setFrame(screenBounds);
        root->layer()->addSublayer(videoPlayerLayer);
    }
    // The overlays are brought to the front in this order, so the last one, the navigation blur,
    // ends on top; the scroll view stands in for the label once the caption scrolls, and absent
    // overlays are skipped.
    for (auto* overlay : { static_cast<UI::View*>(audioBlur.get().get()), static_cast<UI::View*>(audioView.get().get()),
             static_cast<UI::View*>(textBlur.get().get()),
             captionScroll ? static_cast<UI::View*>(captionScroll.get())
                           : static_cast<UI::View*>(captionLabel.get().get()),
             static_cast<UI::View*>(bottomBar.get().get()), static_cast<UI::View*>(navBlur.get()) }) {
        if (overlay)
            root->bringSubviewToFront(overlay);
    }
}

void TKMomentViewController::screenTapped(NS::Object*)
{
    if (viewsAreHidden)
        showViews();
    else
        hideViews();
}

void TKMomentViewController::hideViews()
{
    // Everything is hidden without animation, the bar together with the overlays.
    bottomBar->setHidden(true);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    captionLabel->setHidden(true);
    if (captionScroll)
        captionScroll->setHidden(true);
    textBlur->setHidden(true);
    audioBlur->setHidden(true);
    audioView->setHidden(true);
    if (navBlur)
        navBlur->setHidden(true);
    viewsAreHidden = true;
}

void TKMomentViewController::showViews()
{
    bottomBar->setHidden(false);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, false);
    if (navBlur)
        navBlur->setHidden(false);
    // The caption and voice overlays return only if the moment has them; the bottom bar,
    // navigation bar and blur always return.
    if (textExists) {
        textBlur->setHidden(false);
        captionLabel->setHidden(false);
        if (captionScroll)
            captionScroll->setHidden(false);
    }
    if (audioExists) {
        audioView->setHidden(false);
        audioBlur->setHidden(false);
    }
    viewsAreHidden = false;
}

void TKMomentViewController::playButton(NS::Object*)
{
    if (player)
        player->play();
}

void TKMomentViewController::muteButtonPressed(NS::Object*)
{
    if (!videoPlayer)
        return;
    videoPlayer->setMuted(!videoPlayer->isMuted());
    // The button's picture follows the muted flag, which flips with each press.
    if (muted) {
        muteButton->setImage(CG::Image::imageNamed("mute"), UI::ControlState::Normal);
        muted = false;
    } else {
        muteButton->setImage(CG::Image::imageNamed("muted"), UI::ControlState::Normal);
        muted = true;
    }
}

void TKMomentViewController::playerItemDidReachEnd(const NS::Notification& notification)
{
    // Only a notification whose object is a player item rewinds; others are ignored.
    if (auto item = std::dynamic_pointer_cast<AV::PlayerItem>(notification.object))
        item->seekToTime(AV::TimeZero);
}

void TKMomentViewController::observeValueForKeyPath(const std::string& keyPath, const AV::Player& object)
{
    // Only the status of this screen's own player is acted on.
    if (&object != videoPlayer.get() || keyPath != "status")
        return;
    // Any other status leaves the movie as it is.
    if (videoPlayer->status() == AV::PlayerStatus::ReadyToPlay)
        videoPlayer->play();
}

void TKMomentViewController::addBlurEffect()
{
    CG::Rect barBounds;
    if (auto* navigation = navigationController())
        barBounds = navigation->navigationBar()->bounds();
    // The blur covers the bar and the status bar above it, from the root view's top-left corner;
    // hideViews and showViews toggle it with the other overlays.
    CG::Rect frame { 0, 0, barBounds.width(), barBounds.height() + UI::Screen::statusBarHeight };
    navBlur = UI::VisualEffectView::create(UI::BlurEffect::effectWithStyle(UI::BlurEffectStyle::Light), frame);
    navBlur->setAutoresizingMask(UI::AutoresizingMask::FlexibleWidth | UI::AutoresizingMask::FlexibleHeight);
    view()->addSubview(navBlur);
}
