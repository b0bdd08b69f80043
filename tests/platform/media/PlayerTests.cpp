/*
 * Exercises AV::Player under a manual main-loop clock. It covers status moving from Unknown to
 * ReadyToPlay or Failed, observers that are removed or destroyed, end-of-item actions, mute, and
 * the current image through a PlayerLayer. Each test owns a TempHome and a ManualTime, so playback
 * time moves only when time.advance turns the clock and drains the main loop. settled waits for
 * the status to leave Unknown. Watcher records every status reported through key-value observation
 * and whether each report came on the main thread.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/Player.h>
#include <NS/NotificationCenter.h>
#include <gtest/gtest.h>

using namespace media_test;

namespace {

class Watcher : public NS::Object {
public:
    // Made through shared_ptr because addObserver takes the observer as one.
    static std::shared_ptr<Watcher> create() { return std::shared_ptr<Watcher>(new Watcher); }
    std::vector<AV::PlayerStatus> seen;
    // Stays true only if every callback so far ran on the main thread.
    bool onMain { true };
};

class PlayerTest : public ::testing::Test {
protected:
    keepsake::testing::TempHome home;
    // Declared after home, so it is destroyed first and removes the manual clock from the main
    // loop before the home goes.
    ManualTime time;

    std::shared_ptr<AV::Player> playerFor(const std::string& path)
    {
        return AV::Player::create(NS::URL::fileURLWithPath(path));
    }
    static void watch(const std::shared_ptr<AV::Player>& player, const std::shared_ptr<Watcher>& watcher)
    {
        // The callback captures a raw pointer so it does not own the watcher. Capturing the
        // shared_ptr would keep a reset watcher alive and defeat the gone-observer test.
        Watcher* w = watcher.get();
        player->addObserver(watcher, "status", [w](const std::string& keyPath, AV::Player& p) {
            EXPECT_EQ(keyPath, "status");
            w->onMain = w->onMain && NS::isMainThread();
            w->seen.push_back(p.status());
        });
    }
    static bool settled(const std::shared_ptr<AV::Player>& player)
    {
        // True once the status has left Unknown; callers assert on it.
        return NS::RunLoop::main().runUntil([&] { return player->status() != AV::PlayerStatus::Unknown; });
    }
};

TEST_F(PlayerTest, StatusGoesFromUnknownToReadyOrFailedOnMain)
{
    MovieRecipe recipe;
    std::string good = writeMovie("recording.mov", recipe);
    writeBytes(documentsPath("bad.mov"), "not a movie");
    struct Case {
        std::string url;
        AV::PlayerStatus expected;
    };
    // The cases are a real movie, bytes that are no movie, a system file outside Documents, and a
    // non-file scheme; only the first may become ready.
    for (auto& c : { Case { NS::URL::fileURLWithPath(good).absoluteString(), AV::PlayerStatus::ReadyToPlay },
             Case { NS::URL::fileURLWithPath(documentsPath("bad.mov")).absoluteString(), AV::PlayerStatus::Failed },
             Case { "file:///etc/hostname", AV::PlayerStatus::Failed },
             Case { "ftp://elsewhere.invalid/movie.mov", AV::PlayerStatus::Failed } }) {
        SCOPED_TRACE(c.url);
        auto player = AV::Player::create(*NS::URL::URLWithString(c.url));
        // Loading is asynchronous, so right after creation the status is still Unknown.
        EXPECT_EQ(player->status(), AV::PlayerStatus::Unknown);
        auto watcher = Watcher::create();
        watch(player, watcher);
        ASSERT_TRUE(settled(player));
        // Exactly one change is reported: the final one, with no intermediate value.
        EXPECT_EQ(watcher->seen, std::vector { c.expected });
        EXPECT_TRUE(watcher->onMain);
        EXPECT_EQ(player->currentItem()->status(), c.expected);
    }
}

TEST_F(PlayerTest, ObserverThatIsGoneOrRemovedIsNotCalled)
{
    MovieRecipe recipe;
    std::string path = writeMovie("recording.mov", recipe);
    auto player = playerFor(path);
    auto removed = Watcher::create();
    watch(player, removed);
    player->removeObserver(removed.get(), "status");
    player->removeObserver(removed.get(), "status"); // again: harmless
    auto gone = Watcher::create();
    watch(player, gone);
    // Drops the only strong reference before the player settles.
    gone.reset(); // the screen went away
    ASSERT_TRUE(settled(player));
    EXPECT_TRUE(removed->seen.empty());

    // A player destroyed before it has loaded reports nothing at all.
    auto watcher = Watcher::create();
    {
        auto shortLived = playerFor(path);
        watch(shortLived, watcher);
    }
    // Lets background loading finish, then drains the main loop, so any report that was going to
    // arrive would have run by now.
    NS::waitForBackgroundIdle();
    NS::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(watcher->seen.empty());
}

TEST_F(PlayerTest, EndActionNoneLoopsBySeekingToZero)
{
    // The default recipe is 30 frames at 30 fps.
    MovieRecipe recipe; // one second
    auto player = playerFor(writeMovie("recording.mov", recipe));
    player->setActionAtItemEnd(AV::PlayerActionAtItemEnd::None);
    auto item = player->currentItem();
    int ends = 0;
    auto token = NS::NotificationCenter::defaultCenter().addObserverForName(
        AV::PlayerItemDidPlayToEndTimeNotification, item, [&](const NS::Notification& n) {
            EXPECT_TRUE(NS::isMainThread());
            auto ended = NS::as<AV::PlayerItem>(n.object);
            ASSERT_TRUE(ended);
            ++ends;
            // Seeking back to zero inside the end handler is what makes playback loop, since the
            // None action leaves the rate at 1.
            ended->seekToTime(AV::TimeZero);
        });
    ASSERT_TRUE(settled(player));
    EXPECT_NEAR(item->duration(), 1.0, 0.05);
    player->play();
    // 400 ms at rate 1 gives 0.4 s of movie time.
    time.advance(400);
    EXPECT_NEAR(item->currentTime().seconds(), 0.4, 0.01);
    time.advance(700); // the end came at 1.0 s and the item started over
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player->rate(), 1.0f);
    time.advance(250);
    EXPECT_NEAR(item->currentTime().seconds(), 0.25, 0.06);
    // A further second carries the restarted item past its end once more.
    time.advance(1000);
    EXPECT_EQ(ends, 2);
    player->pause();
    auto pausedAt = item->currentTime();
    // While paused, advancing the clock must not move the item's time or fire another end.
    time.advance(3000);
    EXPECT_EQ(item->currentTime(), pausedAt);
    EXPECT_EQ(ends, 2);
}

TEST_F(PlayerTest, EndActionPauseStopsAndMuteIsKept)
{
    MovieRecipe recipe;
    auto player = playerFor(writeMovie("recording.mov", recipe));
    ASSERT_TRUE(settled(player));
    EXPECT_FALSE(player->isMuted());
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());
    player->play();
    // Jumps to the item's end; with the default end action the player pauses, so the rate is 0 and
    // the time equals the duration.
    player->reachEndForTesting();
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_NEAR(player->currentItem()->currentTime().seconds(), player->currentItem()->duration(), 0.01);
}

TEST_F(PlayerTest, CurrentImageFollowsTheTime)
{
    const RGB red { 255, 0, 0 }, blue { 0, 0, 255 };
    MovieRecipe recipe;
    recipe.frames = 30;
    recipe.colors = std::vector<RGB>(15, red);
    // Frames 0..14 are red and 15..29 blue, so at 30 fps the movie turns blue at 0.5 s; 700 ms
    // falls on frame 21.
    recipe.colors.resize(30, blue); // first half red, second half blue
    auto player = playerFor(writeMovie("recording.mov", recipe));
    auto layer = AV::PlayerLayer::playerLayerWithPlayer(player);
    layer->setFrame({ 0, 0, 375, 667 });
    auto view = CA::Layer::create();
    view->addSublayer(layer);
    EXPECT_FALSE(layer->copyCurrentImage()); // not ready yet
    ASSERT_TRUE(settled(player));
    EXPECT_EQ(player->currentItem()->presentationSize(), (CG::Size { 64, 48 }));
    player->play();
    for (auto [ms, colour] : std::vector<std::pair<int, RGB>> { { 0, red }, { 700, blue } }) {
        // An advance of 0 still drains the main loop, so the first image is ready.
        time.advance(ms);
        auto image = layer->copyCurrentImage();
        ASSERT_TRUE(image);
        // The 4×4 box at (30, 20) sits near the middle of the 64×48 frame.
        EXPECT_TRUE(near(colorAt(image->pixels(), 64, 30, 20), colour)) << ms;
    }
    // What the renderer draws follows the player, fitted into the layer with the movie's shape; a picture set on
    // the layer itself keeps its shape too.
    EXPECT_EQ(layer->contentsGravity(), CA::Layer::ContentsGravity::Letterbox);
    auto picture = layer->pictureLayer();
    ASSERT_TRUE(picture->contents());
    EXPECT_TRUE(near(colorAt(picture->contents()->pixels(), 64, 30, 20), Blue));
    // The 64×48 movie has a 0.75 height-to-width ratio. Fitted into 375×667 it is 375 × 281.25
    // points, centred at y = (667 − 281.25) / 2 = 192.875.
    EXPECT_EQ(picture->frame(), (CG::Rect { 0, (667 - 375 * 0.75) / 2, 375, 375 * 0.75 }));
    player->currentItem()->seekToTime(AV::TimeZero); // backwards
    time.advance(40);
    EXPECT_TRUE(near(colorAt(picture->contents()->pixels(), 64, 30, 20), Red));
    layer->setFrame({ 0, 667, 50, 50 }); // the fly-out square
    // In a 50×50 layer the picture is 50 × 37.5 points, centred at y = 6.25.
    EXPECT_EQ(picture->frame(), (CG::Rect { 0, (50 - 37.5) / 2, 50, 37.5 }));
}

} // namespace
