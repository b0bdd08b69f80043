/*
 * Tests CG::Image: building from RGBA bytes, PNG and JPEG round trips, EXIF orientation and
 * normalising to upright, lookup by name in the main bundle, solid-colour and scaled images, JPEG
 * handed out in pieces, and decoding down to a requested size. Helpers at the top make the test
 * pictures: solid fills, a gradient of distinct pixels, four flat quadrants that survive JPEG
 * loss, and JPEG bytes with an EXIF segment inserted. PNG results and whole encodings are compared
 * exactly. Lossy JPEG pixels are compared within a tolerance through expectNear.
 */
#include <CG/Image.h>
#include <NS/Bundle.h>

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using CG::Color;
using CG::Image;
using CG::ImageOrientation;

// w × h pixels of four bytes each; i % 4 picks the channel from rgba.
std::vector<std::uint8_t> solid(int w, int h, std::array<std::uint8_t, 4> rgba)
{
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = rgba[i % 4];
    return out;
}

// A picture whose every pixel is distinct: red = x, green = y.
std::shared_ptr<Image> gradient(int w, int h, ImageOrientation orientation = ImageOrientation::Up)
{
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), { std::uint8_t(x * 10), std::uint8_t(y * 10), 99, 255 });
    return Image::createWithPixels(w, h, std::move(px), 1.0, orientation);
}

// Inserts an EXIF segment carrying `orientation` right after the start-of-image marker.
NS::Data withExifOrientation(const NS::Data& jpeg, int orientation, bool bigEndian = true)
{
    std::vector<std::uint8_t> tiff = bigEndian
        ? std::vector<std::uint8_t> { 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
              std::uint8_t(orientation), 0, 0, 0, 0, 0, 0 }
        : std::vector<std::uint8_t> { 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
              std::uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0 };
    std::vector<std::uint8_t> segment { 'E', 'x', 'i', 'f', 0, 0 };
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two length bytes but not the marker, hence the +2.
    std::size_t length = segment.size() + 2;
    std::vector<std::uint8_t> out { 0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length) };
    out.insert(out.end(), segment.begin(), segment.end());
    // Skips the source's first two bytes, the start-of-image marker already written at the front
    // of out.
    out.insert(out.end(), jpeg.vector().begin() + 2, jpeg.vector().end());
    return NS::Data(std::move(out));
}

// Each channel is checked on its own against one tolerance, since lossy encoding shifts every
// channel a little.
void expectNear(Color actual, Color expected, double tolerance)
{
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

TEST(Image, EmptyImageHasNoBitmapAndNoEncodings)
{
    auto empty = Image::create();
    EXPECT_FALSE(empty->hasBitmap());
    EXPECT_EQ(empty->size(), (CG::Size { 0, 0 }));
    EXPECT_FALSE(empty->JPEGRepresentation(0.9));
    EXPECT_FALSE(empty->PNGRepresentation());
    // pixelAt on an image without a bitmap gives the clear colour.
    EXPECT_EQ(empty->pixelAt(0, 0), Color::clearColor());
}

TEST(Image, PixelsMustMatchTheSize)
{
    struct Case {
        int w, h;
        std::size_t bytes;
        bool ok;
    };
    // Only 2 × 2 × 4 = 16 bytes matches. A byte short or over, a zero or negative size, and an
    // oversized picture are all refused.
    for (auto c : { Case { 2, 2, 16, true }, Case { 2, 2, 15, false }, Case { 2, 2, 17, false },
             Case { 0, 2, 0, false }, Case { -1, 2, 8, false }, Case { 100000, 100000, 0, false } }) {
        auto image = Image::createWithPixels(c.w, c.h, std::vector<std::uint8_t>(c.bytes), 1.0);
        EXPECT_EQ(bool(image), c.ok) << c.w << "x" << c.h << " " << c.bytes;
    }
}

TEST(Image, PNGRoundTripKeepsEveryPixelAndAlpha)
{
    auto pixels = solid(3, 2, { 10, 20, 30, 40 });
    // Pixel 4 is column 1 of row 1 (four bytes per pixel, byte 3 being alpha). It becomes opaque
    // while the rest keep alpha 40.
    pixels[4 * 4 + 3] = 255; // one opaque pixel
    auto image = Image::createWithPixels(3, 2, pixels, 2.0);
    auto png = image->PNGRepresentation();
    ASSERT_TRUE(png);
    auto decoded = Image::imageWithData(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels(), pixels);
    // The decoded image is at scale 1, so its size equals its 3 × 2 pixels, while the original at
    // scale 2 is 1.5 × 1 points.
    EXPECT_EQ(decoded->scale(), 1.0);
    EXPECT_EQ(decoded->size(), (CG::Size { 3, 2 }));
    EXPECT_EQ(image->size(), (CG::Size { 1.5, 1 }));
}

TEST(Image, JPEGRoundTripIsCloseAndQualityChangesTheSize)
{
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            px.insert(px.end(), { std::uint8_t(x * 4), std::uint8_t((x * y) & 0xFF), std::uint8_t(y * 4), 255 });
    auto image = Image::createWithPixels(64, 64, px);
    auto high = image->JPEGRepresentation(0.9), low = image->JPEGRepresentation(0.1);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->length(), high->length());
    auto decoded = Image::imageWithData(*high);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 64);
    expectNear(decoded->pixelAt(40, 8), image->pixelAt(40, 8), 0.1);
    // Qualities out of range, and NaN, still produce an encoding.
    for (double odd : { -1.0, 0.0, 2.0, std::nan("") })
        EXPECT_TRUE(image->JPEGRepresentation(odd)) << odd;
}

TEST(Image, JPEGFlattensTransparencyOntoBlack)
{
    auto image = Image::createWithPixels(8, 8, solid(8, 8, { 255, 255, 255, 0 }));
    // White with alpha 0 must flatten onto black, within 0.02.
    auto decoded = Image::imageWithData(*image->JPEGRepresentation(1.0));
    ASSERT_TRUE(decoded);
    expectNear(decoded->pixelAt(4, 4), Color::blackColor(), 0.02);
}

// Translucent pixels anywhere in a large picture (rows are compressed a strip at a time) are flattened, and only
// they: the encoding is byte for byte that of the picture flattened beforehand.
TEST(Image, JPEGFlattensOnlyTheTranslucentPixelsOfALargePicture)
{
    constexpr int w = 40, h = 200;
    // Translucent pixels are tried at the start, at the end, in the middle and in the adjacent
    // rows 63 and 64.
    for (int row : { 0, 63, 64, 130, h - 1 }) {
        auto px = gradient(w, h)->pixels();
        auto flattened = px;
        // Every third pixel of the row gets alpha 128.
        for (int x = 0; x < w; x += 3) {
            auto* p = &px[(std::size_t(row) * w + x) * 4];
            p[3] = 128;
            auto* q = &flattened[(std::size_t(row) * w + x) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = std::uint8_t((q[c] * 128 + 127) / 255);
        }
        auto translucent = Image::createWithPixels(w, h, std::move(px))->JPEGRepresentation(0.9);
        auto opaque = Image::createWithPixels(w, h, std::move(flattened))->JPEGRepresentation(0.9);
        ASSERT_TRUE(translucent && opaque);
        // Compared as Data, so the two encodings must match byte for byte.
        EXPECT_TRUE(*translucent == *opaque) << "translucent pixels in row " << row;
    }
}

// Expected result of normalising a 3 × 2 gradient stored with one orientation: the upright size
// and where two stored corner pixels land.
struct OrientationCase {
    ImageOrientation orientation;
    int uprightWidth, uprightHeight;
    int topLeftX, topLeftY; // where the stored top-left pixel ends up
    int topRightX, topRightY; // where the stored top-right pixel ends up
};

TEST(Image, NormalizingTurnsAndMirrorsThePixels)
{
    using O = ImageOrientation;
    // For example, with Right the stored top row becomes the right column read downwards: (0,0)
    // goes to (1,0) and (2,0) goes to (1,2).
    const OrientationCase cases[] = {
        { O::Up, 3, 2, 0, 0, 2, 0 },
        { O::Down, 3, 2, 2, 1, 0, 1 },
        { O::Right, 2, 3, 1, 0, 1, 2 },
        { O::Left, 2, 3, 0, 2, 0, 0 },
        { O::UpMirrored, 3, 2, 2, 0, 0, 0 },
        { O::DownMirrored, 3, 2, 0, 1, 2, 1 },
        { O::LeftMirrored, 2, 3, 0, 0, 0, 2 },
        { O::RightMirrored, 2, 3, 1, 2, 1, 0 },
    };
    for (const auto& c : cases) {
        // Stored 3 × 2; the orientations with a quarter turn report a size of 2 × 3.
        auto image = gradient(3, 2, c.orientation);
        EXPECT_EQ(image->size(), (CG::Size { double(c.uprightWidth), double(c.uprightHeight) }));
        auto upright = image->normalized();
        EXPECT_EQ(upright->orientation(), O::Up);
        EXPECT_EQ(upright->pixelWidth(), c.uprightWidth);
        EXPECT_EQ(upright->pixelAt(c.topLeftX, c.topLeftY), image->pixelAt(0, 0)) << int(c.orientation);
        EXPECT_EQ(upright->pixelAt(c.topRightX, c.topRightY), image->pixelAt(2, 0)) << int(c.orientation);
        // Encodings hold the upright picture.
        auto again = Image::imageWithData(*image->PNGRepresentation());
        EXPECT_EQ(again->pixels(), upright->pixels());
    }
}

TEST(Image, JPEGOrientationComesFromExif)
{
    auto jpeg = *gradient(16, 8)->JPEGRepresentation(0.9);
    using O = ImageOrientation;
    // EXIF values 1 to 8 map to the eight orientations; 0 and 9 are out of range and give Up.
    const std::pair<int, O> cases[] = { { 1, O::Up }, { 2, O::UpMirrored }, { 3, O::Down }, { 4, O::DownMirrored },
        { 5, O::LeftMirrored }, { 6, O::Right }, { 7, O::RightMirrored }, { 8, O::Left }, { 0, O::Up }, { 9, O::Up } };
    for (auto [exif, expected] : cases) {
        // The orientation must be read in both TIFF byte orders.
        for (bool bigEndian : { true, false }) {
            auto image = Image::imageWithData(withExifOrientation(jpeg, exif, bigEndian));
            ASSERT_TRUE(image) << exif;
            EXPECT_EQ(image->orientation(), expected) << exif;
            // The pixel width stays the stored 16. Only size() reflects the turn, which the 8 × 16
            // check for value 6 below confirms.
            EXPECT_EQ(image->pixelWidth(), 16);
        }
    }
    auto turned = Image::imageWithData(withExifOrientation(jpeg, 6));
    EXPECT_EQ(turned->size(), (CG::Size { 8, 16 }));
}

TEST(Image, ImageNamedLooksInTheBundleAndKeepsOneObjectPerName)
{
    auto& bundle = NS::Bundle::mainBundle();
    auto previous = bundle.resourcePath();
    auto folder = keepsake::testing::makeTempDir("images");
    std::filesystem::create_directories(folder + "/images");
    // One PNG is written under two names, one with @2x, next to a file that is not a picture.
    auto png = *Image::createWithPixels(4, 2, solid(4, 2, { 1, 2, 3, 255 }))->PNGRepresentation();
    ASSERT_TRUE(png.writeToFile(folder + "/images/testStar.png"));
    ASSERT_TRUE(png.writeToFile(folder + "/images/testMoon@2x.png"));
    ASSERT_TRUE(NS::Data::fromString("not a picture").writeToFile(folder + "/images/testBroken.png"));
    bundle.setResourcePath(folder);

    auto star = Image::imageNamed("testStar");
    ASSERT_TRUE(star);
    // The same shared_ptr comes back with and without ".png", so one object is kept per name.
    EXPECT_EQ(star, Image::imageNamed("testStar.png"));
    EXPECT_EQ(star->name(), "testStar");
    EXPECT_EQ(star->size(), (CG::Size { 4, 2 }));
    auto moon = Image::imageNamed("testMoon");
    ASSERT_TRUE(moon);
    EXPECT_EQ(moon->scale(), 2.0);
    // The @2x file is read at scale 2, so its 4 × 2 pixels are 2 × 1 points.
    EXPECT_EQ(moon->size(), (CG::Size { 2, 1 }));
    // The empty name, a bare extension, a path leaving the folder, a missing name and an
    // undecodable file all give nothing.
    for (const char* missing : { "testNothing", "", ".png", "../images/testStar", "testBroken" })
        EXPECT_FALSE(Image::imageNamed(missing)) << missing;
    // Restores the bundle path so later tests see the usual resources.
    bundle.setResourcePath(previous);
}

TEST(Image, ColourImageIsTheSizeTimesTheScreenScaleAtScaleOne)
{
    auto image = Image::imageWithColor(Color::blackColor().withAlpha(0.3));
    ASSERT_TRUE(image);
    // With no size given, the pixel count follows the main screen scale while the image keeps
    // scale 1, so its point size equals its pixel size.
    EXPECT_EQ(image->pixelWidth(), 2); // main screen scale 2
    EXPECT_EQ(image->scale(), 1.0);
    EXPECT_EQ(image->size(), (CG::Size { 2, 2 }));
    expectNear(image->pixelAt(1, 1), Color::blackColor().withAlpha(0.3), 0.01);

    auto wide = Image::imageWithColor(Color::redColor(), { 3, 1 }, 1.0);
    EXPECT_EQ(wide->pixelWidth(), 3);
    expectNear(wide->pixelAt(2, 0), Color::redColor(), 0.01);
    // A zero width is refused.
    EXPECT_FALSE(Image::imageWithColor(Color::redColor(), { 0, 1 }));
}

TEST(Image, ScalingDrawsIntoANewBitmap)
{
    auto big = Image::createWithPixels(8, 4, solid(8, 4, { 0, 0, 255, 255 }));
    // 2 × 1 points at scale 2 gives 4 × 2 pixels.
    auto small = big->scaledToSize({ 2, 1 }, 2.0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 4);
    EXPECT_EQ(small->pixelHeight(), 2);
    EXPECT_EQ(small->scale(), 2.0);
    expectNear(small->pixelAt(3, 1), Color::rgba(0, 0, 1), 0.01);
    // withScale keeps the 8 × 4 pixels and divides them by 4 for the point size.
    EXPECT_EQ(big->withScale(4)->size(), (CG::Size { 2, 1 }));
}

// A picture of four flat quadrants (red, green, blue, white from the top left, clockwise), which JPEG keeps
// close even after turning and scaling.
std::shared_ptr<Image> quadrants(int w, int h, ImageOrientation orientation = ImageOrientation::Up)
{
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The halves split at w / 2 and h / 2, so each quadrant is one flat colour.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            std::array<std::uint8_t, 4> c = !bottom ? (right ? std::array<std::uint8_t, 4> { 0, 255, 0, 255 }
                                                             : std::array<std::uint8_t, 4> { 255, 0, 0, 255 })
                                                    : (right ? std::array<std::uint8_t, 4> { 0, 0, 255, 255 }
                                                             : std::array<std::uint8_t, 4> { 255, 255, 255, 255 });
            px.insert(px.end(), c.begin(), c.end());
        }
    return Image::createWithPixels(w, h, std::move(px), 1.0, orientation);
}

// The colours a quarter in from each corner of the upright picture.
std::array<Color, 4> cornerColours(const Image& image)
{
    auto upright = image.normalized();
    const int w = upright->pixelWidth(), h = upright->pixelHeight();
    // Samples a quarter in from each corner, away from the quadrant boundaries, in the order top
    // left, top right, bottom right, bottom left.
    return { upright->pixelAt(w / 4, h / 4), upright->pixelAt(w * 3 / 4, h / 4), upright->pixelAt(w * 3 / 4, h * 3 / 4),
        upright->pixelAt(w / 4, h * 3 / 4) };
}

TEST(Image, JPEGEncodingTurnsThePictureUpright)
{
    using O = ImageOrientation;
    for (auto orientation :
        { O::Up, O::Down, O::Left, O::Right, O::UpMirrored, O::DownMirrored, O::LeftMirrored, O::RightMirrored }) {
        auto image = quadrants(64, 32, orientation);
        // The decoded JPEG is always Up, so the encoder must have turned the pixels. Its size
        // matching the oriented original confirms this.
        auto decoded = Image::imageWithData(*image->JPEGRepresentation(0.9));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->orientation(), O::Up);
        EXPECT_EQ(decoded->size(), image->size()) << int(orientation);
        auto expected = cornerColours(*image), actual = cornerColours(*decoded);
        for (int i = 0; i < 4; ++i)
            expectNear(actual[std::size_t(i)], expected[std::size_t(i)], 0.05);
    }
}

// Turning while encoding feeds the compressor exactly the pixels of the turned picture: the bytes equal those
// of the same picture turned first. Odd sizes leave partial blocks at every edge.
TEST(Image, JPEGEncodingTurnedEqualsEncodingTheTurnedPixels)
{
    using O = ImageOrientation;
    for (auto size : { std::pair { 64, 32 }, std::pair { 67, 37 }, std::pair { 5, 131 } }) {
        // Up is left out here.
        for (auto orientation :
            { O::Down, O::Left, O::Right, O::UpMirrored, O::DownMirrored, O::LeftMirrored, O::RightMirrored }) {
            std::vector<std::uint8_t> px;
            // Values come from the pixel index and wrap in the byte, so neighbouring pixels differ
            // and any misplaced pixel changes the encoding.
            for (int i = 0; i < size.first * size.second; ++i) {
                px.insert(px.end(), { std::uint8_t(i * 7), std::uint8_t(i / 3), std::uint8_t(i * 13 + 5), 255 });
            }
            auto image = Image::createWithPixels(size.first, size.second, std::move(px), 1.0, orientation);
            EXPECT_EQ(image->JPEGRepresentation(0.9), image->normalized()->JPEGRepresentation(0.9))
                << size.first << "x" << size.second << " " << int(orientation);
        }
    }
}

// The JPEG handed out in pieces as it is encoded is the same JPEG: its pieces, in order, are byte for byte the
// whole encoding (of a picture turned, translucent, or large enough for several pieces), every piece but the last
// of one size. A sink that refuses a piece stops the encoding: no piece follows, and it fails.
TEST(Image, JPEGInPiecesIsTheWholeEncoding)
{
    using O = ImageOrientation;
    struct Case {
        int width, height;
        O orientation;
        bool translucent;
    };
    // The 1200 × 900 case is large enough for several pieces; the third case adds a turn and
    // translucent pixels.
    const Case cases[] = {
        { 7, 5, O::Up, false }, // one short piece
        { 1200, 900, O::Up, false }, // several
        { 900, 1200, O::Right, true },
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> px;
        px.reserve(std::size_t(c.width) * c.height * 4);
        for (int i = 0; i < c.width * c.height; ++i)
            px.insert(px.end(),
                { std::uint8_t(i * 7), std::uint8_t(i / 3), std::uint8_t(i * 13 + 5),
                    std::uint8_t(c.translucent && i % 5 == 0 ? 90 : 255) });
        auto image = Image::createWithPixels(c.width, c.height, std::move(px), 1.0, c.orientation);
        auto whole = image->JPEGRepresentation(0.9);
        ASSERT_TRUE(whole);
        std::vector<NS::Data> pieces;
        ASSERT_TRUE(image->JPEGRepresentation(0.9, [&](NS::Data piece) {
            pieces.push_back(std::move(piece));
            return true;
        }));
        std::vector<std::uint8_t> joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Every piece except the last must have the first piece's length.
            if (i + 1 < pieces.size()) {
                EXPECT_EQ(pieces[i].length(), pieces[0].length()) << "piece " << i;
            }
            joined.insert(joined.end(), pieces[i].bytes(), pieces[i].bytes() + pieces[i].length());
        }
        EXPECT_TRUE(NS::Data(std::move(joined)) == *whole) << c.width << "x" << c.height;
        if (c.width > 1000) {
            EXPECT_GT(pieces.size(), 1u);
        }

        int handed = 0;
        // The sink returns true only while handed < 1, so it refuses the very first piece. The
        // encoding must then stop with handed at 1 and report failure.
        EXPECT_FALSE(image->JPEGRepresentation(0.9, [&](NS::Data) { return ++handed < 1; }));
        EXPECT_EQ(handed, 1) << "nothing after a refused piece";
    }
    // An image without a bitmap fails even with a sink that accepts everything.
    EXPECT_FALSE(Image::create()->JPEGRepresentation(0.9, [](NS::Data) { return true; }));
}

TEST(Image, DecodingForASizeCoversItWithTheAspectKept)
{
    auto jpeg = *quadrants(64, 48)->JPEGRepresentation(0.9);
    auto png = *quadrants(64, 48)->PNGRepresentation();
    struct Case {
        CG::Size asked;
        int width, height;
    };
    // A size of 10 × 10 is covered at 4:3 by height 10, giving width 13.3, rounded up to 14. A
    // size of 30 × 5 is covered by width 30, giving height 22.5, rounded up to 23. An asked size
    // of zero gives the whole picture, and a larger one is capped at the stored 64 × 48.
    const Case cases[] = {
        { { 16, 12 }, 16, 12 }, // a DCT scale exactly
        { { 10, 10 }, 14, 10 }, // covers the taller side, width follows the aspect
        { { 30, 5 }, 30, 23 }, { { 0, 0 }, 64, 48 }, // whole
        { { 1000, 1000 }, 64, 48 }, // never larger than stored
    };
    // JPEG and PNG must give the same sizes and colours.
    for (const auto& data : { jpeg, png }) {
        for (const auto& c : cases) {
            auto image = Image::decode(data, c.asked, 2.0);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixelWidth(), c.width) << c.asked.width << "x" << c.asked.height;
            EXPECT_EQ(image->pixelHeight(), c.height) << c.asked.width << "x" << c.asked.height;
            // The result carries the scale passed in, not the file's.
            EXPECT_EQ(image->scale(), 2.0);
            auto expected = cornerColours(*quadrants(64, 48)), actual = cornerColours(*image);
            for (int i = 0; i < 4; ++i)
                expectNear(actual[std::size_t(i)], expected[std::size_t(i)], 0.06);
        }
    }
    EXPECT_FALSE(Image::decode(NS::Data::fromString("not a picture"), { 10, 10 }));
    // Half a JPEG is refused rather than decoded to a partial picture.
    EXPECT_FALSE(Image::decode(NS::Data(jpeg.vector().data(), jpeg.length() / 2), { 10, 10 }));
}

TEST(Image, DecodingForASizeKeepsTheOrientationAndAsksUpright)
{
    // Stored 64 × 48 and turned a quarter clockwise: upright 48 × 64.
    auto jpeg = withExifOrientation(*quadrants(64, 48)->JPEGRepresentation(0.9), 6);
    auto full = Image::imageWithData(jpeg);
    // The size is asked in upright terms, 12 × 16 for the 48 × 64 upright picture. The result
    // keeps orientation Right instead of being turned.
    auto small = Image::decode(jpeg, { 12, 16 });
    ASSERT_TRUE(small);
    EXPECT_EQ(small->orientation(), ImageOrientation::Right);
    EXPECT_EQ(small->size(), (CG::Size { 12, 16 }));
    auto expected = cornerColours(*full), actual = cornerColours(*small);
    for (int i = 0; i < 4; ++i)
        expectNear(actual[std::size_t(i)], expected[std::size_t(i)], 0.06);
}

TEST(Image, ScalingDownLendsNoColourFromClearPixels)
{
    // Opaque red beside clear black: the average is half-covered red, not a dark fringe.
    auto png = *Image::createWithPixels(2, 2, { 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0 })
                    ->PNGRepresentation();
    auto one = Image::decode(png, { 1, 1 });
    ASSERT_TRUE(one);
    ASSERT_EQ(one->pixelWidth(), 1);
    // Two opaque red and two clear pixels average to red at alpha 0.5. The clear pixels' black is
    // not mixed into the colour, which would halve the red.
    expectNear(one->pixelAt(0, 0), Color::rgba(1, 0, 0, 0.5), 0.01);
}

} // namespace
