/*
 * Exercises CG::Context drawing into bitmaps: pixel size from point size and scale, starting
 * contents, rounded fills, strokes and clips, transparency layers, rectangle blur and text
 * placement. Each test draws into a fresh context, takes a snapshot with makeImage and reads it
 * back through pixelAt or the raw RGBA bytes. The last test draws text on four threads at once and
 * compares each result against a reference drawn on one thread first.
 */
#include <CG/Context.h>
#include <CG/Image.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using CG::Color;
using CG::Context;
using CG::Image;

// Alpha of one pixel, used where only coverage matters and not the colour.
double alphaAt(const CG::Image& image, int x, int y) { return image.pixelAt(x, y).alpha; }

TEST(Context, BitmapIsTheSizeTimesTheScale)
{
    // Pixel sizes are points times scale: 10.5 × 2 = 21 and 4 × 2 = 8. A non-opaque bitmap starts
    // fully transparent.
    auto context = Context::createBitmap({ 10.5, 4 }, 2);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->pixelWidth(), 21);
    EXPECT_EQ(context->pixelHeight(), 8);
    EXPECT_EQ(alphaAt(*context->makeImage(), 0, 0), 0);
    auto opaque = Context::createBitmap({ 1, 1 }, 1, true);
    EXPECT_EQ(opaque->makeImage()->pixelAt(0, 0), Color::blackColor());
    // A zero or negative size is refused, and so is one too large to allocate.
    for (CG::Size bad : { CG::Size { 0, 1 }, CG::Size { -1, 1 }, CG::Size { 100000, 100000 } })
        EXPECT_FALSE(Context::createBitmap(bad, 1)) << bad.width;
}

// Window-sized bitmaps reuse the memory of earlier frames and pictures: a new one still starts clear (black when
// opaque), and a picture taken earlier keeps its own pixels while later frames are drawn.
TEST(Context, ReusedFrameMemoryStartsClearAndPicturesKeepTheirPixels)
{
    // Pixels are four RGBA bytes. Clear means zero colour with alpha 0, or alpha 255 when the
    // bitmap is opaque.
    auto isClear = [](const Image& image, bool opaque) {
        const auto& px = image.pixels();
        for (std::size_t i = 0; i < px.size(); i += 4)
            if (px[i] != 0 || px[i + 1] != 0 || px[i + 2] != 0 || px[i + 3] != (opaque ? 255 : 0))
                return false;
        return true;
    };
    // Keeps the image of the very first frame so its pixels can be checked after five more
    // contexts have been made and filled.
    std::shared_ptr<Image> firstDrawn;
    for (bool opaque : { false, true })
        for (int frame = 0; frame < 3; ++frame) {
            auto context = Context::createBitmap({ 375, 667 }, 2, opaque);
            ASSERT_TRUE(context);
            EXPECT_TRUE(isClear(*context->makeImage(), opaque)) << opaque << " frame " << frame;
            context->fillRect({ 0, 0, 375, 667 }, Color::redColor());
            auto drawn = context->makeImage();
            if (!firstDrawn)
                firstDrawn = drawn;
        }
    // Every pixel of that first picture must still be opaque red, so later frames must not have
    // written into its memory.
    const auto& px = firstDrawn->pixels();
    for (std::size_t i = 0; i < px.size(); i += 4)
        ASSERT_TRUE(px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 0 && px[i + 3] == 255) << "pixel " << i / 4;
}

TEST(Context, RoundedShapesLeaveTheCornersAndBordersStayInside)
{
    auto context = Context::createBitmap({ 20, 20 }, 1);
    context->fillRoundedRect({ 0, 0, 20, 20 }, 10, Color::redColor());
    // Radius 0 and line width 2 give a square border whose two outermost pixels are blue.
    context->strokeRoundedRect({ 0, 0, 20, 20 }, 0, 2, Color::rgba(0, 0, 1));
    auto image = context->makeImage();
    EXPECT_EQ(image->pixelAt(10, 10), Color::redColor());
    EXPECT_EQ(image->pixelAt(1, 10), Color::rgba(0, 0, 1)); // the border covers the two outer pixels
    EXPECT_EQ(image->pixelAt(2, 10), Color::redColor());
    EXPECT_EQ(image->pixelAt(0, 0), Color::rgba(0, 0, 1)); // square border over the rounded corner
    auto clipped = Context::createBitmap({ 20, 20 }, 1);
    clipped->clipToRoundedRect({ 0, 0, 20, 20 }, 10);
    clipped->fillRect({ 0, 0, 20, 20 }, Color::redColor());
    // Pixel (1,1) lies outside the radius-10 corner of the 20-point square, so the clip leaves it
    // clear.
    EXPECT_EQ(alphaAt(*clipped->makeImage(), 1, 1), 0);
}

TEST(Context, TransparencyLayerCompositesOnce)
{
    auto context = Context::createBitmap({ 4, 4 }, 1);
    context->beginTransparencyLayer(0.5);
    context->fillRect({ 0, 0, 4, 4 }, Color::redColor());
    // Both fills go into the layer at full alpha, and the layer is composited once at 0.5. The
    // doubly covered left half therefore ends at the same 0.5 as the right.
    context->fillRect({ 0, 0, 2, 4 }, Color::redColor()); // overlap must not get darker
    context->endTransparencyLayer();
    auto image = context->makeImage();
    EXPECT_NEAR(alphaAt(*image, 0, 0), 0.5, 0.01);
    EXPECT_NEAR(alphaAt(*image, 3, 0), 0.5, 0.01);
}

TEST(Context, BlurSoftensEdgesOnlyInsideTheRect)
{
    auto context = Context::createBitmap({ 40, 10 }, 1);
    context->fillRect({ 0, 0, 40, 10 }, Color::whiteColor());
    context->fillRect({ 0, 0, 20, 10 }, Color::blackColor());
    // The blur covers x 10 to 30 with radius 6. Pixel 19 sits on the black–white edge and turns
    // grey; pixels 9 and 30 lie outside the rect and keep their colours.
    context->blurRect({ 10, 0, 20, 10 }, 6);
    auto image = context->makeImage();
    double atEdge = image->pixelAt(19, 5).red;
    EXPECT_GT(atEdge, 0.2);
    EXPECT_LT(atEdge, 0.8);
    EXPECT_EQ(image->pixelAt(9, 5), Color::blackColor());
    EXPECT_EQ(image->pixelAt(30, 5), Color::whiteColor());
}

TEST(Context, TextIsDrawnInsideItsRect)
{
    auto context = Context::createBitmap({ 60, 40 }, 2);
    context->drawText("Wednesday afternoon", { 10, 10, 40, 20 }, CG::Font::systemFont(14), Color::blackColor());
    auto image = context->makeImage();
    int inside = 0, outside = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x) {
            if (alphaAt(*image, x, y) > 0)
                ++(x >= 20 && x < 100 && y >= 20 && y < 60 ? inside : outside);
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

// Each thread lays text out with its own fonts: threads drawing at once draw what one thread alone draws.
TEST(Context, TextDrawnFromSeveralThreadsAtOnceAgrees)
{
    auto draw = [] {
        auto context = Context::createBitmap({ 80, 30 }, 2);
        context->drawText("Friday morning", { 0, 0, 80, 30 }, CG::Font::boldSystemFont(15), Color::blackColor());
        return context->makeImage()->pixels();
    };
    // Reference drawn on this thread before any worker starts.
    const auto expected = draw();
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                mismatches[t] += draw() != expected;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
