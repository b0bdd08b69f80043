// The frame buffer repaints only what changed, and the picture cache keeps pictures at their drawn size.

#include <Render/Renderer.h>

#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/View.h>
#include <UI/Window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using CG::Color;

// Pixels of two pictures of one size that differ by more than a rounding step.
int differingPixels(const CG::Image& a, const CG::Image& b)
{
    // Returns -1 for pictures of different sizes, so a size mismatch can never pass an
    // `EXPECT_EQ(..., 0)`.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return -1;
    int count = 0;
    const auto &pa = a.pixels(), &pb = b.pixels();
    // Steps one RGBA pixel (four bytes) at a time. The `break` counts a pixel once however many of
    // its channels differ, and a channel must be off by more than 2 of 255 to count.
    for (std::size_t i = 0; i < pa.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(int(pa[i + c]) - int(pb[i + c])) > 2) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Opaque test picture with 8×8 squares that alternate the red channel between 20 and 230. Green
// ramps with x and blue with y, so a scaled or shifted copy differs from the source in almost
// every pixel.
CG::ImagePtr checkerboard(int width, int height)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &rgba[(std::size_t(y) * width + x) * 4];
            // For example, x 9 and y 3 give (1 + 0) % 2 = 1, a dark square.
            const bool dark = ((x / 8) + (y / 8)) % 2;
            p[0] = dark ? 20 : 230;
            // x is below width, so x * 255 / width stays below 255 and fits a byte.
            p[1] = std::uint8_t(x * 255 / width);
            p[2] = std::uint8_t(y * 255 / height);
            p[3] = 255;
        }
    }
    return CG::Image::createWithPixels(width, height, std::move(rgba));
}

// A window of four tiles: plain, labelled, a picture, and one that moves about.
struct Screen {
    std::shared_ptr<UI::Window> window = UI::Window::create({ 0, 0, 120, 120 });
    std::shared_ptr<UI::View> plain = UI::View::create({ 10, 10, 40, 40 });
    std::shared_ptr<UI::Label> label = UI::Label::create({ 60, 10, 50, 20 });
    // The 400×400 source only gets its 40×40 frame in the constructor, so it is much larger than
    // it is drawn.
    std::shared_ptr<UI::ImageView> picture = UI::ImageView::create(checkerboard(400, 400));
    std::shared_ptr<UI::View> mover = UI::View::create({ 60, 60, 20, 20 });

    Screen()
    {
        window->setBackgroundColor(Color::whiteColor());
        plain->setBackgroundColor(Color::redColor());
        label->setText("one");
        picture->setFrame({ 10, 60, 40, 40 });
        mover->setBackgroundColor(Color::rgba(0, 0, 1));
        // Added in this order, so `mover` is the last subview and is drawn above the others.
        for (auto& view : std::initializer_list<std::shared_ptr<UI::View>> { plain, label, picture, mover })
            window->addSubview(view);
    }
};

TEST(FrameBuffer, RepaintsOnlyWhatChangedAndMatchesAWholeSnapshot)
{
    Screen screen;
    Render::FrameBuffer frames;
    // The first update paints everything and reports the whole window as damage. A second update
    // with no change reports no damage and draws no frame.
    EXPECT_EQ(frames.update(*screen.window, 1), (CG::Rect { 0, 0, 120, 120 }));
    EXPECT_FALSE(frames.update(*screen.window, 1)) << "nothing changed";
    EXPECT_EQ(frames.framesDrawn(), 1u);

    struct Case {
        const char* what;
        std::function<void(Screen&)> change;
        CG::Rect damage;
    };
    // The cases run in order on one screen, each starting from the state the previous one left. A
    // repeated identical colour must give empty damage and no new frame.
    const Case cases[] = {
        { "a colour", [](Screen& s) { s.plain->setBackgroundColor(Color::rgba(0, 1, 0)); }, { 10, 10, 40, 40 } },
        { "the same colour again", [](Screen& s) { s.plain->setBackgroundColor(Color::rgba(0, 1, 0)); }, {} },
        { "a label's text", [](Screen& s) { s.label->setText("two"); }, { 60, 10, 50, 20 } },
        { "a picture", [](Screen& s) { s.picture->setImage(checkerboard(300, 200)); }, { 10, 60, 40, 40 } },
        { "a move: old and new place",
            [](Screen& s) {
                // Damage is the union of the old place {60, 60, 20, 20} and the new one {90, 90,
                // 20, 20}: x and y run from 60 to 110, giving {60, 60, 50, 50}.
                s.mover->setFrame({ 90, 90, 20, 20 });
            },
            { 60, 60, 50, 50 } },
        { "hidden", [](Screen& s) { s.mover->setHidden(true); }, { 90, 90, 20, 20 } },
        { "shown again", [](Screen& s) { s.mover->setHidden(false); }, { 90, 90, 20, 20 } },
        { "removed", [](Screen& s) { s.plain->removeFromSuperview(); }, { 10, 10, 40, 40 } },
        { "added", [](Screen& s) { s.window->addSubview(s.plain); }, { 10, 10, 40, 40 } },
        { "a child of a moved view moves along",
            [](Screen& s) {
                auto dot = UI::View::create({ 2, 2, 4, 4 });
                dot->setBackgroundColor(Color::blackColor());
                s.mover->addSubview(dot);
                // `mover` goes back from 90,90 to 60,60 and the dot lies inside it, so the damage
                // is the same 60–110 union as before.
                s.mover->setFrame({ 60, 60, 20, 20 });
            },
            { 60, 60, 50, 50 } },
    };
    for (const auto& c : cases) {
        const auto before = frames.framesDrawn();
        c.change(screen);
        // An update that repaints nothing gives an empty optional. `value_or` turns that into an
        // empty rect to compare with cases that expect `{}`.
        auto damage = frames.update(*screen.window, 1);
        EXPECT_EQ(damage.value_or(CG::Rect {}), c.damage) << c.what;
        // `framesDrawn` must grow by exactly one when there is damage and stay put otherwise.
        EXPECT_EQ(frames.framesDrawn(), before + (c.damage.isEmpty() ? 0 : 1)) << c.what;
        // The incrementally repainted buffer must match a full snapshot of the same window. This
        // catches regions that were left stale.
        auto whole = Render::Renderer::snapshot(*screen.window, 1);
        EXPECT_EQ(differingPixels(*frames.makeImage(), *whole), 0) << c.what;
    }
}

TEST(FrameBuffer, AnUnchangedScreenDrawsNoLayerAndOneChangedTileDrawsFewLayers)
{
    Screen screen;
    Render::FrameBuffer frames;
    frames.update(*screen.window, 2);
    // `layersDrawn` is a running total, so the test compares differences from this baseline.
    const auto all = frames.layersDrawn();
    EXPECT_FALSE(frames.update(*screen.window, 2));
    EXPECT_EQ(frames.layersDrawn(), all);
    screen.label->setTextColor(Color::redColor());
    ASSERT_TRUE(frames.update(*screen.window, 2));
    // The window under the label and the label itself.
    EXPECT_EQ(frames.layersDrawn() - all, 2u);
    // Another size draws everything again.
    screen.window->setFrame({ 0, 0, 100, 100 });
    // A new window size repaints everything, and the reported damage is the new bounds.
    EXPECT_EQ(frames.update(*screen.window, 2), (CG::Rect { 0, 0, 100, 100 }));
}

struct PictureCacheTest : ::testing::Test {
    void SetUp() override
    {
        // The picture cache is reached only through static calls, so its contents and budget are
        // reset before and after each test to keep tests independent.
        Render::PictureCache::clear();
        Render::PictureCache::setBudget(Render::PictureCache::defaultBudget);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(PictureCacheTest, ABigPictureIsScaledOnceToItsDrawnPixels)
{
    auto view = UI::ImageView::create(checkerboard(800, 600));
    view->setFrame({ 0, 0, 40, 30 });
    // `copiesMade` is cumulative, so the baseline is read before the two snapshots.
    const auto copies = Render::PictureCache::copiesMade();
    auto first = Render::Renderer::snapshot(*view, 2);
    auto second = Render::Renderer::snapshot(*view, 2);
    EXPECT_EQ(Render::PictureCache::copiesMade(), copies + 1) << "drawn again at the same size: no new copy";
    EXPECT_EQ(Render::PictureCache::count(), 1u);
    // 40×30 points at scale 2 are 80×60 pixels, and at 8 bytes a pixel that is 38,400 bytes for
    // the one copy.
    EXPECT_EQ(Render::PictureCache::bytesHeld(), 80u * 60 * 8) << "kept at 80×60 pixels";
    EXPECT_EQ(differingPixels(*first, *second), 0);
    // Looks like the picture drawn straight from the source.
    auto direct = CG::Context::createBitmap({ 40, 30 }, 2);
    direct->drawImage(*view->image(), { 0, 0, 40, 30 });
    // Allows fewer than 80 * 60 / 20 = 240 differing pixels (5 %) between the cached copy's
    // drawing and drawing straight from the source.
    EXPECT_LT(differingPixels(*first, *direct->makeImage()), 80 * 60 / 20);

    // Another size, a small picture, and a picture drawn larger than stored.
    struct Case {
        CG::Size points;
        CG::ImagePtr image;
        std::size_t bytes;
    };
    // 20×15 points at scale 2 are 40×30 pixels, or 9,600 bytes. The other two sources, 80×60 and
    // 60×90, are expected to leave no copy in the cache.
    const Case cases[] = {
        { { 20, 15 }, checkerboard(800, 600), 40u * 30 * 8 },
        { { 40, 30 }, checkerboard(80, 60), 0 },
        { { 40, 30 }, checkerboard(60, 90), 0 },
    };
    for (const auto& c : cases) {
        // Cleared per case so `bytesHeld` reflects only this case's draw.
        Render::PictureCache::clear();
        view->setImage(c.image);
        view->setFrame({ { 0, 0 }, c.points });
        Render::Renderer::snapshot(*view, 2);
        EXPECT_EQ(Render::PictureCache::bytesHeld(), c.bytes) << c.points.width << " " << c.image->pixelWidth();
    }
}

TEST_F(PictureCacheTest, StaysWithinItsBudgetAndLetsGoOfADiscardedLayer)
{
    std::vector<std::shared_ptr<UI::ImageView>> tiles;
    auto root = UI::View::create({ 0, 0, 200, 20 });
    for (int i = 0; i < 5; ++i) {
        auto tile = UI::ImageView::create(checkerboard(400, 400));
        // Tiles are 20 points wide, placed every 40 points, at x 0, 40, 80, 120 and 160. All five
        // lie inside the 200-point root.
        tile->setFrame({ i * 40.0, 0, 20, 20 });
        root->addSubview(tile);
        tiles.push_back(tile);
    }
    // Each 20×20-point tile at scale 2 is 40×40 pixels, or 12,800 bytes at 8 bytes a pixel.
    const std::size_t each = 40u * 40 * 8;
    // The budget holds three copies while five tiles are drawn, so the cache must drop two.
    Render::PictureCache::setBudget(3 * each);
    Render::Renderer::snapshot(*root, 2);
    EXPECT_EQ(Render::PictureCache::count(), 3u);
    EXPECT_EQ(Render::PictureCache::bytesHeld(), 3 * each);
    // The most recently drawn are kept: drawing the last tile again makes no copy.
    const auto copies = Render::PictureCache::copiesMade();
    // The last tile was drawn last in the root's snapshot, so its copy is among the three kept and
    // redrawing it makes no new copy.
    Render::Renderer::snapshot(*tiles.back(), 2);
    EXPECT_EQ(Render::PictureCache::copiesMade(), copies);

    // Called on the root, yet the count drops to zero, so this reaches the pictures of all the
    // tiles beneath it.
    root->layer()->discardCachedPictures();
    EXPECT_EQ(Render::PictureCache::count(), 0u);
    Render::PictureCache::setBudget(0);
    Render::Renderer::snapshot(*root, 2);
    EXPECT_EQ(Render::PictureCache::bytesHeld(), 0u) << "nothing fits a budget of 0";
}

} // namespace
