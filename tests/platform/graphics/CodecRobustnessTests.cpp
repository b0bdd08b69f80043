// Damaged and hostile picture bytes must give no image, never a crash or a huge allocation.
#include <CG/Image.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>
#include <random>
#include <sys/resource.h>

namespace {

using CG::Image;

std::vector<std::uint8_t> sample(bool jpeg)
{
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            px.insert(px.end(), { std::uint8_t(x * 8), std::uint8_t(y * 10), std::uint8_t(x ^ y), 200 });
    auto image = Image::createWithPixels(32, 24, px);
    return (jpeg ? *image->JPEGRepresentation(0.8) : *image->PNGRepresentation()).vector();
}

TEST(CodecRobustness, TruncatedFilesGiveNothingOrTheWholePicture)
{
    for (bool jpeg : { false, true }) {
        auto bytes = sample(jpeg);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            auto image = Image::imageWithData(NS::Data(bytes.data(), length));
            if (image) {
                EXPECT_EQ(image->pixelWidth(), 32) << (jpeg ? "jpeg " : "png ") << length;
            }
        }
        // Cut in the middle of the picture data: never a half-grey picture.
        EXPECT_FALSE(Image::imageWithData(NS::Data(bytes.data(), bytes.size() / 2))) << jpeg;
    }
}

TEST(CodecRobustness, FlippedBytesNeverCrash)
{
    std::mt19937 random(1234);
    for (bool jpeg : { false, true }) {
        auto original = sample(jpeg);
        for (int round = 0; round < 300; ++round) {
            auto bytes = original;
            int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] = std::uint8_t(random());
            auto image = Image::imageWithData(NS::Data(bytes));
            if (image) {
                EXPECT_EQ(image->pixels().size(), std::size_t(image->pixelWidth()) * image->pixelHeight() * 4);
            }
        }
    }
}

TEST(CodecRobustness, GarbageAndOtherFormatsGiveNothing)
{
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' },
        { 0xFF, 0xD8, 0xFF },
        { 0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xD9 },
        { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0 },
        std::vector<std::uint8_t>(4096, 0xFF),
    };
    for (const auto& bytes : inputs)
        EXPECT_FALSE(Image::imageWithData(NS::Data(bytes))) << bytes.size();
}

TEST(CodecRobustness, HugeDeclaredSizesAreRefused)
{
    // PNG: rewrite the header chunk to 60000 × 60000 with a correct checksum.
    auto png = sample(false);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    put32(16, 60000);
    put32(20, 60000);
    put32(29, std::uint32_t(crc32(0, png.data() + 12, 17)));
    EXPECT_FALSE(Image::imageWithData(NS::Data(png)));

    // JPEG: the frame header's height and width set to 65535.
    auto jpeg = sample(true);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
            break;
        }
    }
    EXPECT_FALSE(Image::imageWithData(NS::Data(jpeg)));
}

// A progressive JPEG of the sample picture with the given scans per component: one scan for the DC
// coefficients of all three, then the 63 AC coefficients of each component in `acScansPerComponent` bands.
std::vector<std::uint8_t> progressiveJPEG(int acScansPerComponent)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr err {};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 32;
    cinfo.image_height = 24;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    std::vector<jpeg_scan_info> scans;
    scans.push_back({ 3, { 0, 1, 2, 0 }, 0, 0, 0, 0 });
    for (int c = 0; c < 3; ++c)
        for (int band = 0; band < acScansPerComponent; ++band) {
            int first = 1 + band * 63 / acScansPerComponent, last = (band + 1) * 63 / acScansPerComponent;
            scans.push_back({ 1, { c, 0, 0, 0 }, first, last, 0, 0 });
        }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = int(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(32 * 3);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            row[x * 3] = std::uint8_t(x * 8);
            row[x * 3 + 1] = std::uint8_t(y * 10);
            row[x * 3 + 2] = std::uint8_t(x ^ y);
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Small files that would cost seconds or gigabytes are refused from what they declare: a JPEG with more scans
// than any camera writes, and a PNG whose compressed data cannot hold the picture it claims.
TEST(CodecRobustness, CostlySmallFilesAreRefusedUpFront)
{
    EXPECT_TRUE(Image::imageWithData(NS::Data(progressiveJPEG(3)))) << "an ordinary progressive picture";
    EXPECT_FALSE(Image::imageWithData(NS::Data(progressiveJPEG(63)))) << "190 scans";

    // 7000 × 7000 claimed by a JPEG of a few hundred bytes (its frame header rewritten).
    auto jpeg = sample(true);
    ASSERT_LT(jpeg.size(), 2000u);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 7000 >> 8;
            jpeg[i + 6] = jpeg[i + 8] = 7000 & 0xFF;
            break;
        }
    }
    rusage start {}, end {};
    ::getrusage(RUSAGE_SELF, &start);
    EXPECT_FALSE(Image::imageWithData(NS::Data(jpeg)));
    ::getrusage(RUSAGE_SELF, &end);
    EXPECT_LT(end.ru_maxrss - start.ru_maxrss, 64 * 1024) << "kilobytes of peak memory spent on a refused JPEG";

    // 7000 × 7000 claimed by a PNG of a few dozen bytes.
    auto png = sample(false);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    put32(16, 7000);
    put32(20, 7000);
    put32(29, std::uint32_t(crc32(0, png.data() + 12, 17)));
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(Image::imageWithData(NS::Data(png)));
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory spent on a refused picture";
}

// A picture of one grey shade, arithmetic-coded (well under a bit a block), then padded with a comment to `size`
// bytes: a sound file that decodes, of any size above its own.
std::vector<std::uint8_t> paddedGreyJPEG(bool colour, std::size_t size)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr err {};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long written = 0;
    jpeg_mem_dest(&cinfo, &out, &written);
    cinfo.image_width = 1024;
    cinfo.image_height = 1024;
    cinfo.input_components = colour ? 3 : 1;
    cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo); // colour: chroma at half the width and height
    cinfo.arith_code = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(1024 * std::size_t(cinfo.input_components), 128);
    for (int y = 0; y < 1024; ++y) {
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + written);
    std::free(out);
    const std::size_t comment = size - bytes.size(); // marker, length and text
    std::vector<std::uint8_t> segment { 0xFF, 0xFE, std::uint8_t((comment - 2) >> 8), std::uint8_t(comment - 2) };
    segment.resize(comment, 'x');
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    return bytes;
}

// A JPEG holding fewer bits than the blocks of its smallest component is refused before anything is allocated;
// one with exactly as many decodes. Grey: 128 × 128 blocks, so 2048 bytes; colour at 4:2:0: the chroma's
// 64 × 64 blocks, so 512 bytes.
TEST(CodecRobustness, AJPEGWithFewerBitsThanBlocksIsRefusedAtTheByte)
{
    struct Case {
        bool colour;
        std::size_t bound;
    };
    for (auto c : { Case { false, 2048 }, Case { true, 512 } }) {
        SCOPED_TRACE(c.colour ? "colour" : "grey");
        auto at = paddedGreyJPEG(c.colour, c.bound);
        ASSERT_EQ(at.size(), c.bound);
        auto image = Image::imageWithData(NS::Data(at));
        ASSERT_TRUE(image) << "exactly a bit a block";
        EXPECT_EQ(image->pixelWidth(), 1024);
        EXPECT_FALSE(Image::imageWithData(NS::Data(paddedGreyJPEG(c.colour, c.bound - 1)))) << "a byte under";
    }
}

} // namespace
