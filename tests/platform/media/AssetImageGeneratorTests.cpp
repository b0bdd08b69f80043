/*
 * Checks the stills AV::AssetImageGenerator takes from movies made by writeMovie. It tests which
 * frame a time picks, that rows come out whole for any width, how the preferred track rotation
 * turns the still, and that unreadable sources and foreign URL schemes give an error.
 * thumbnailGenerator makes a generator that applies the track transform and allows no time
 * tolerance, so each request returns the frame at exactly that time.
 * StoreURLsAreReadThroughTheResolver installs a process-wide URL resolver, which TearDown clears
 * so that no other test sees it.
 */
#include "MediaFixtures.h"
#include "support/TempHome.h"

#include <AV/AssetImageGenerator.h>
#include <CG/Image.h>
#include <gtest/gtest.h>

using namespace media_test;

namespace {

const RGB Red { 255, 0, 0 }, Green { 0, 255, 0 }, Blue { 0, 0, 255 };

std::shared_ptr<AV::AssetImageGenerator> thumbnailGenerator(const NS::URL& url)
{
    auto generator = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(url));
    generator->setAppliesPreferredTrackTransform(true);
    // Zero tolerance on both sides means no nearby frame may stand in for the one at the asked
    // time.
    generator->setRequestedTimeToleranceBefore(AV::TimeZero);
    generator->setRequestedTimeToleranceAfter(AV::TimeZero);
    return generator;
}

class AssetImageGeneratorTest : public ::testing::Test {
protected:
    void TearDown() override { AV::Asset::setURLResolver(nullptr); }
};

TEST_F(AssetImageGeneratorTest, ExactFrameAtTheTimeAsked)
{
    MovieRecipe recipe;
    recipe.frames = 60;
    recipe.colors = { Red, Green, Blue }; // frame i has colour i % 3
    auto url = NS::URL::fileURLWithPath(writeMovie("colours.mov", recipe));
    auto generator = thumbnailGenerator(url);
    struct Case {
        double seconds;
        RGB expected;
    };
    // At 30 frames a second, 1/30 s is frame 1 (Green) and 1.0 s is frame 30 (30 % 3 = 0, Red).
    // 32.5/30 s falls inside frame 32 (32 % 3 = 2, Blue), so a time between frames gets the frame
    // showing then.
    for (auto c : { Case { 0.0, Red }, Case { 1.0 / 30, Green }, Case { 1.0, Red }, Case { 32.5 / 30, Blue } }) {
        SCOPED_TRACE(c.seconds);
        auto copied = generator->copyCGImageAtTime(AV::TimeMakeWithSeconds(c.seconds, 600));
        // The message after << is built only when the assertion fails, which is when error is
        // expected to be set.
        ASSERT_TRUE(copied.image) << copied.error->localizedDescription;
        // The recipe's default picture is expected back unscaled, at 64x48 and scale 1.
        EXPECT_EQ(copied.image->pixelWidth(), 64);
        EXPECT_EQ(copied.image->pixelHeight(), 48);
        EXPECT_EQ(copied.image->scale(), 1.0);
        EXPECT_TRUE(near(colorAt(copied.image->pixels(), 64, 30, 20), c.expected));
    }
}

TEST_F(AssetImageGeneratorTest, EveryRowWholeWhateverTheWidth)
{
    // Rows taken out of the scaler's padded picture one by one (70, 102 pixels) or at once (64 pixels: 256 bytes,
    // no padding): each row's first and last pixels, and the last row, carry the frame's colour; all opaque.
    for (int width : { 70, 102, 64 }) {
        SCOPED_TRACE(width);
        MovieRecipe recipe;
        recipe.width = width;
        recipe.height = 36;
        recipe.frames = 2;
        recipe.colors = { Blue };
        auto copied = thumbnailGenerator(NS::URL::fileURLWithPath(writeMovie("odd.mov", recipe)))
                          ->copyCGImageAtTime(AV::TimeZero);
        ASSERT_TRUE(copied.image);
        ASSERT_EQ(copied.image->pixelWidth(), width);
        const auto& pixels = copied.image->pixels();
        // Pixels are tightly packed RGBA; 70 wide gives 70 * 36 * 4 = 10080 bytes, with no scaler
        // padding left in.
        ASSERT_EQ(pixels.size(), std::size_t(width) * 36 * 4);
        // Rows 0, 5, ..., 35 are sampled at both ends.
        for (int y = 0; y < 36; y += 5) {
            EXPECT_TRUE(near(colorAt(pixels, width, 0, y, 1, 1), Blue)) << "row " << y;
            EXPECT_TRUE(near(colorAt(pixels, width, width - 1, y, 1, 1), Blue)) << "row " << y;
        }
        EXPECT_TRUE(near(colorAt(pixels, width, width / 2, 35, 1, 1), Blue));
        // Every fourth byte, starting at index 3, is alpha.
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            ASSERT_EQ(pixels[i], 255) << "pixel " << i / 4;
    }
}

TEST_F(AssetImageGeneratorTest, PreferredRotationTurnsTheStill)
{
    // The white mark sits top-left in the stored picture; turned clockwise it lands top-right.
    struct Case {
        int rotation;
        bool applies;
        int width, height;
        int markX, markY;
    };
    // Each mark offset is the far edge less 8 (40 = 48 - 8, 56 = 64 - 8), and the sample is taken
    // 2 pixels inside it; with applies false the stored 64x48 picture comes back unturned.
    for (auto c : { Case { 90, true, 48, 64, 40, 0 }, Case { 90, false, 64, 48, 0, 0 },
             Case { 180, true, 64, 48, 56, 40 }, Case { 270, true, 48, 64, 0, 56 } }) {
        SCOPED_TRACE(c.rotation);
        MovieRecipe recipe;
        recipe.rotation = c.rotation;
        recipe.markTopLeft = true;
        recipe.frames = 2;
        auto generator = thumbnailGenerator(NS::URL::fileURLWithPath(writeMovie("turned.mov", recipe)));
        generator->setAppliesPreferredTrackTransform(c.applies);
        auto copied = generator->copyCGImageAtTime(AV::TimeZero);
        ASSERT_TRUE(copied.image);
        EXPECT_EQ(copied.image->pixelWidth(), c.width);
        EXPECT_EQ(copied.image->pixelHeight(), c.height);
        // White is matched with a wider tolerance of 60.
        EXPECT_TRUE(near(colorAt(copied.image->pixels(), c.width, c.markX + 2, c.markY + 2), { 255, 255, 255 }, 60));
    }
}

TEST_F(AssetImageGeneratorTest, UnreadableSourcesGiveAnErrorAndNoImage)
{
    MovieRecipe recipe;
    std::string movie = readBytes(writeMovie("good.mov", recipe));
    writeBytes(documentsPath("text.mov"), "not a movie at all");
    // Only the first third of a good movie is kept.
    writeBytes(documentsPath("truncated.mov"), movie.substr(0, movie.size() / 3));
    writeBytes(documentsPath("empty.mov"), "");
    // A photo is not a movie, whatever its name says.
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
    auto jpeg = CG::Image::createWithPixels(16, 16, std::move(pixels))->JPEGRepresentation(0.9);
    ASSERT_TRUE(jpeg);
    writeBytes(documentsPath("photo.mov"), std::string(jpeg->stringView()));
    // Each source must give an error with a message and no image. These are bad files, a missing
    // file, a system file, a web URL, and a store URL while no resolver is installed.
    for (const std::string& text : { NS::URL::fileURLWithPath(documentsPath("text.mov")).absoluteString(),
             NS::URL::fileURLWithPath(documentsPath("photo.mov")).absoluteString(),
             NS::URL::fileURLWithPath(documentsPath("truncated.mov")).absoluteString(),
             NS::URL::fileURLWithPath(documentsPath("empty.mov")).absoluteString(),
             NS::URL::fileURLWithPath(documentsPath("missing.mov")).absoluteString(),
             std::string("file:///etc/hostname"), std::string("https://example.invalid/movie.mov"),
             std::string("keepsake-file://store/abc") }) {
        SCOPED_TRACE(text);
        auto copied = thumbnailGenerator(*NS::URL::URLWithString(text))->copyCGImageAtTime(AV::TimeZero);
        EXPECT_FALSE(copied.image);
        ASSERT_TRUE(copied.error);
        EXPECT_FALSE(copied.error->localizedDescription.empty());
    }
}

TEST_F(AssetImageGeneratorTest, StoreURLsAreReadThroughTheResolver)
{
    MovieRecipe recipe;
    recipe.colors = { Blue };
    std::string path = writeMovie("stored.mov", recipe);
    // Maps any URL with the store scheme to the written movie and returns nullopt for the rest, so
    // the https URL below still yields no image.
    AV::Asset::setURLResolver([path](const NS::URL& url) -> std::optional<std::string> {
        if (url.scheme() == "keepsake-file")
            return path;
        return std::nullopt;
    });
    auto copied
        = thumbnailGenerator(*NS::URL::URLWithString("keepsake-file://store/abc"))->copyCGImageAtTime(AV::TimeZero);
    ASSERT_TRUE(copied.image);
    EXPECT_TRUE(near(colorAt(copied.image->pixels(), 64, 30, 20), Blue));
    EXPECT_FALSE(thumbnailGenerator(*NS::URL::URLWithString("https://elsewhere.invalid/x.mov"))
                     ->copyCGImageAtTime(AV::TimeZero)
                     .image);
}

} // namespace
