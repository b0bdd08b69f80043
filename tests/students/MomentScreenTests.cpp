// The full-screen moment: overlays, the looping movie, the voice note, and what happens as the screen is covered
// and left.
#include "BrowsingFixture.h"

#include "students/TKMomentViewController.h"

#include <NS/Log.h>
#include <Render/Renderer.h>

#include <cmath>

namespace {

class MomentScreenTest : public BrowsingTest {
protected:
    // Pushes the moment screen for `moment` over a plain screen and lets its loading finish.
    std::shared_ptr<TKMomentViewController> open(const std::shared_ptr<Moment>& moment, bool waitForPlayer = false)
    {
        below = UI::ViewController::create();
        navigation = show(below);
        auto screen = std::dynamic_pointer_cast<TKMomentViewController>(scene("TKMomentViewController"));
        EXPECT_TRUE(screen);
        screen->moment = moment;
        screen->student = child;
        navigation->pushViewController(screen, false);
        settle();
        if (waitForPlayer) {
            waitUntil(
                [&] { return screen->videoPlayer && screen->videoPlayer->status() != AV::PlayerStatus::Unknown; });
            settle();
        }
        return screen;
    }
    void tapScreen()
    {
        window->sendTap({ 187, 300 });
        settle();
    }

    std::shared_ptr<Student> child;
    std::shared_ptr<UI::ViewController> below;
    std::shared_ptr<UI::NavigationController> navigation;
};

bool shown(const UI::Outlet<UI::View>& view) { return !view->isHidden(); }
template <class T> bool shown(const UI::Outlet<T>& view) { return !view->isHidden(); }

TEST_F(MomentScreenTest, NotesShowAsACaptionThatTapsHideAndShow)
{
    child = addStudent("Mia");
    struct Case {
        std::optional<std::string> notes;
        bool captionShown;
        std::string caption;
    };
    const Case cases[] = {
        { "Built a tower of twelve blocks", true, "Built a tower of twelve blocks" },
        { "", false, TKMomentViewController::noNotesCaption },
        { std::nullopt, false, TKMomentViewController::noNotesCaption },
    };
    for (const auto& c : cases) {
        auto moment = addMoment(child, { .notes = c.notes });
        if (!c.notes)
            moment->setObject(42, "notes"); // not text: read as no notes
        auto screen = open(moment);
        waitUntil([&] { return screen->imageView->image() != nullptr; });
        EXPECT_EQ(screen->captionLabel->text(), c.caption);
        EXPECT_EQ(shown(screen->captionLabel), c.captionShown);
        EXPECT_EQ(shown(screen->textBlur), c.captionShown);

        tapScreen();
        EXPECT_TRUE(screen->viewsAreHidden);
        EXPECT_FALSE(shown(screen->captionLabel));
        EXPECT_FALSE(shown(screen->bottomBar));
        EXPECT_TRUE(screen->navBlur->isHidden());
        EXPECT_TRUE(navigation->isNavigationBarHidden());

        tapScreen();
        EXPECT_FALSE(screen->viewsAreHidden);
        EXPECT_EQ(shown(screen->captionLabel), c.captionShown);
        EXPECT_EQ(shown(screen->textBlur), c.captionShown);
        EXPECT_TRUE(shown(screen->bottomBar));
        EXPECT_FALSE(screen->navBlur->isHidden());
        EXPECT_FALSE(navigation->isNavigationBarHidden());
    }
}

// A note of more than the band's four lines is not cut: the band grows upwards to hold it, and a note longer
// than the tallest band scrolls inside it down to its last line.
TEST_F(MomentScreenTest, ALongNoteIsShownWhole)
{
    child = addStudent("Mia");
    auto lines = [](int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) {
            if (i > 1)
                text += '\n';
            text += "Line ";
            text += std::to_string(i);
        }
        return text;
    };
    auto shortNote = open(addMoment(child, { .notes = lines(2) }));
    const auto band = shortNote->textBlur->frame();
    EXPECT_FALSE(shortNote->captionScroll);

    auto longer = open(addMoment(child, { .notes = lines(8) }));
    const double height
        = CG::measureText(lines(8), longer->captionLabel->font(), longer->captionLabel->frame().width()).height;
    EXPECT_FALSE(longer->captionScroll);
    EXPECT_GE(longer->captionLabel->frame().height(), height);
    EXPECT_EQ(longer->captionLabel->numberOfLines(), 0);
    EXPECT_EQ(longer->textBlur->frame().maxY(), band.maxY()) << "the band grows upwards";
    EXPECT_GT(longer->textBlur->frame().height(), band.height());
    EXPECT_TRUE(longer->textBlur->frame().contains(longer->captionLabel->frame().origin));

    auto longest = open(addMoment(child, { .notes = lines(60) }));
    ASSERT_TRUE(longest->captionScroll);
    EXPECT_EQ(longest->textBlur->frame().height(), TKMomentViewController::maximumCaptionBand);
    EXPECT_TRUE(driver->showsText(lines(60)));
    ASSERT_TRUE(driver->scroll("captionScroll", 100000));
    auto& scroll = *longest->captionScroll;
    EXPECT_GE(scroll.contentSize().height,
        CG::measureText(lines(60), longest->captionLabel->font(), scroll.bounds().width()).height);
    EXPECT_EQ(scroll.contentOffset().y, scroll.contentSize().height - scroll.bounds().height()) << "to the end";

    tapScreen();
    EXPECT_TRUE(scroll.isHidden());
    tapScreen();
    EXPECT_FALSE(scroll.isHidden());
}

// How far apart two colours read, 1 to 21 (text wants 4.5 at least): the relative luminances of sRGB colours.
double contrast(const CG::Color& a, const CG::Color& b)
{
    auto luminance = [](const CG::Color& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The caption reads as well at the bottom of a grown band as at its top, whatever lies behind it: a photo that
// fills the screen, or one with black above and below it.
TEST_F(MomentScreenTest, ALongNoteReadsWellDownToItsLastLine)
{
    child = addStudent("Mia");
    std::string note;
    for (int i = 1; i <= 9; ++i)
        note += "Line " + std::to_string(i) + " of what we did today\n";
    struct Photo {
        int width, height;
        std::uint8_t shade;
    };
    for (const Photo& photo : { Photo { 40, 30, 120 }, Photo { 45, 80, 230 }, Photo { 45, 80, 20 } }) {
        SCOPED_TRACE(std::to_string(photo.width) + "x" + std::to_string(photo.height));
        auto screen = open(
            addMoment(child, { .notes = note, .shade = photo.shade, .width = photo.width, .height = photo.height }));
        waitUntil([&] { return screen->imageView->image() != nullptr; });
        settle();
        auto picture = Render::Renderer::snapshot(*window, 1);
        ASSERT_TRUE(picture);
        const auto text = screen->captionLabel->textColor();
        const auto band = screen->textBlur->convertRectToView(screen->textBlur->bounds(), nullptr);
        ASSERT_GT(band.height(), 120) << "the band grew";
        // The band's colour beside the text, on every row of it.
        const int x = int(band.x() + 4);
        double worst = 21;
        for (int y = int(band.y()) + 1; y < int(band.maxY()) - 1; ++y) {
            const auto* pixel
                = &picture->pixels()[(std::size_t(y) * std::size_t(picture->pixelWidth()) + std::size_t(x)) * 4];
            worst = std::min(worst, contrast(text, CG::Color::rgb255(pixel[0], pixel[1], pixel[2])));
        }
        EXPECT_GE(worst, 4.5);
    }
}

TEST_F(MomentScreenTest, VoiceNotePlaysFromItsButton)
{
    child = addStudent("Mia");
    auto withVoice = open(addMoment(child, { .notes = "Sang", .voice = true }));
    waitUntil([&] { return withVoice->player != nullptr; });
    EXPECT_TRUE(withVoice->audioExists);
    EXPECT_TRUE(shown(withVoice->audioView));
    EXPECT_FALSE(withVoice->player->isPlaying());
    ASSERT_TRUE(driver->tap("play"));
    EXPECT_TRUE(withVoice->player->isPlaying());

    auto without = open(addMoment(child, { .notes = "Quiet" }));
    EXPECT_FALSE(without->audioExists);
    EXPECT_FALSE(shown(without->audioView));
    EXPECT_FALSE(shown(without->audioBlur));
    tapScreen();
    tapScreen();
    EXPECT_FALSE(shown(without->audioView)); // gone for good
    without->playButton(nullptr); // no player: nothing happens
    without->muteButtonPressed(nullptr); // no movie: nothing happens
    EXPECT_FALSE(without->muted);
}

TEST_F(MomentScreenTest, VoiceBytesNoPlayerAcceptsKeepTheAreaButPlayNothing)
{
    child = addStudent("Mia");
    auto moment = addMoment(child, {});
    moment->setObject(Cloud::File::fileWithName("voice.caf", NS::Data(std::vector<std::uint8_t>(64, 7))), "voiceData");
    ASSERT_TRUE(moment->save());
    NS::LogCapture log;
    auto screen = open(moment);
    waitUntil([&] { return screen->audioExists; });
    EXPECT_TRUE(log.contains("ERROR with setting up player")) << log.all();
    EXPECT_FALSE(screen->player);
    tapScreen();
    tapScreen();
    EXPECT_TRUE(shown(screen->audioView));
    EXPECT_TRUE(shown(screen->audioBlur));
    screen->playButton(nullptr);
}

TEST_F(MomentScreenTest, MovieLoopsWithAMuteButtonAboveIt)
{
    child = addStudent("Mia");
    auto moment = addMoment(child, { .notes = "Running", .video = true });
    auto screen = open(moment, true);
    ASSERT_TRUE(screen->videoPlayer);
    EXPECT_EQ(screen->videoPlayer->status(), AV::PlayerStatus::ReadyToPlay);
    EXPECT_EQ(screen->videoPlayer->rate(), 1.0f);
    EXPECT_TRUE(shown(screen->muteButton));
    EXPECT_TRUE(screen->imageView->isHidden());
    EXPECT_FALSE(screen->imageView->image()); // the photo is never asked for

    // The player layer sits under the overlays, above the picture.
    auto& root = screen->view();
    ASSERT_TRUE(screen->videoPlayerLayer->superlayer() == root->layer().get());
    auto& sublayers = root->layer()->sublayers();
    auto position = [&](const CA::Layer* layer) {
        return std::find_if(sublayers.begin(), sublayers.end(), [&](auto& l) { return l.get() == layer; })
            - sublayers.begin();
    };
    EXPECT_LT(position(screen->videoPlayerLayer.get()), position(screen->audioBlur->layer().get()));
    EXPECT_LT(position(screen->bottomBar->layer().get()), position(screen->navBlur->layer().get()));
    EXPECT_GT(position(screen->videoPlayerLayer.get()), position(screen->imageView->layer().get()));

    // At its end the item goes back to the start and keeps playing.
    screen->videoPlayer->reachEndForTesting();
    settle();
    EXPECT_EQ(screen->videoPlayer->currentItem()->currentTime().seconds(), 0.0);
    EXPECT_EQ(screen->videoPlayer->rate(), 1.0f);

    // Mute, twice.
    ASSERT_TRUE(driver->tap("mute"));
    EXPECT_TRUE(screen->muted);
    EXPECT_TRUE(screen->videoPlayer->isMuted());
    EXPECT_EQ(screen->muteButton->imageForState(UI::ControlState::Normal), CG::Image::imageNamed("muted"));
    ASSERT_TRUE(driver->tap("mute"));
    EXPECT_FALSE(screen->muted);
    EXPECT_FALSE(screen->videoPlayer->isMuted());
    EXPECT_EQ(screen->muteButton->imageForState(UI::ControlState::Normal), CG::Image::imageNamed("mute"));
}

TEST_F(MomentScreenTest, CoveredTheMoviePausesAndPlaysAgainLeftTheBarComesBack)
{
    child = addStudent("Mia");
    auto screen = open(addMoment(child, { .video = true }), true);
    ASSERT_TRUE(screen->videoPlayer);
    tapScreen();
    ASSERT_TRUE(navigation->isNavigationBarHidden());

    // Covered (as by the mail composer): paused, the bar stays hidden.
    auto cover = UI::ViewController::create();
    screen->presentViewController(cover, false);
    settle();
    EXPECT_EQ(screen->videoPlayer->rate(), 0.0f);
    EXPECT_FALSE(screen->isObservingStatus());
    EXPECT_TRUE(navigation->isNavigationBarHidden());

    // Uncovered: the movie plays again.
    screen->dismissViewControllerAnimated(false);
    settle();
    EXPECT_EQ(screen->videoPlayer->rate(), 1.0f);
    EXPECT_TRUE(screen->isObservingStatus());

    // Left while the overlays are hidden: the screen below gets its bar (and back button) again.
    std::weak_ptr<TKMomentViewController> gone = screen;
    auto player = screen->videoPlayer;
    screen.reset();
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_TRUE(gone.expired());
    // Nothing is delivered to the screen that went: the end of the item and status changes reach no one.
    player->reachEndForTesting();
    player->setStatusForTesting(AV::PlayerStatus::ReadyToPlay);
    settle();
    EXPECT_EQ(player->rate(), 0.0f);
}

TEST_F(MomentScreenTest, AMovieThatArrivesAfterTheScreenWentStartsNoPlayback)
{
    child = addStudent("Mia");
    auto moment = addMoment(child, { .video = true });
    below = UI::ViewController::create();
    navigation = show(below);
    auto screen = std::dynamic_pointer_cast<TKMomentViewController>(scene("TKMomentViewController"));
    screen->moment = moment;
    screen->student = child;
    navigation->pushViewController(screen, false); // asks for the movie; its thumbnail is still being drawn
    ASSERT_FALSE(screen->videoPlayer);
    navigation->popViewControllerAnimated(false);
    waitUntil([&] { return screen->videoPlayer && screen->videoPlayer->status() != AV::PlayerStatus::Unknown; });
    settle();
    EXPECT_FALSE(screen->isObservingStatus());
    EXPECT_EQ(screen->videoPlayer->rate(), 0.0f);
}

} // namespace
