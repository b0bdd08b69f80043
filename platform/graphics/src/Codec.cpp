#include "Codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace CG::codec {

namespace {

    bool sizeAcceptable(std::uint64_t width, std::uint64_t height)
    {
        return width > 0 && height > 0 && width * height <= maxPixels;
    }

    struct TjHandle {
        tjhandle handle;
        explicit TjHandle(tjhandle h)
            : handle(h)
        {
        }
        ~TjHandle()
        {
            if (handle)
                tjDestroy(handle);
        }
        TjHandle(const TjHandle&) = delete;
        TjHandle& operator=(const TjHandle&) = delete;
    };

    std::uint16_t read16(const std::uint8_t* p, bool bigEndian)
    {
        return bigEndian ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t((p[1] << 8) | p[0]);
    }
    std::uint32_t read32(const std::uint8_t* p, bool bigEndian)
    {
        return bigEndian
            ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
            : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }

    // The orientation tag of a TIFF block (the body of an EXIF segment after "Exif\0\0").
    int tiffOrientation(std::span<const std::uint8_t> tiff)
    {
        if (tiff.size() < 8)
            return 1;
        bool bigEndian;
        if (tiff[0] == 'M' && tiff[1] == 'M')
            bigEndian = true;
        else if (tiff[0] == 'I' && tiff[1] == 'I')
            bigEndian = false;
        else
            return 1;
        if (read16(tiff.data() + 2, bigEndian) != 42)
            return 1;
        std::uint64_t ifd = read32(tiff.data() + 4, bigEndian);
        if (ifd + 2 > tiff.size())
            return 1;
        unsigned count = read16(tiff.data() + ifd, bigEndian);
        for (unsigned i = 0; i < count; ++i) {
            std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
            if (entry + 12 > tiff.size())
                return 1;
            const std::uint8_t* e = tiff.data() + entry;
            if (read16(e, bigEndian) != 0x0112)
                continue;
            if (read16(e + 2, bigEndian) != 3) // SHORT
                return 1;
            int value = read16(e + 8, bigEndian);
            return value >= 1 && value <= 8 ? value : 1;
        }
        return 1;
    }

    // Deflate turns one byte into at most 1032: a PNG cannot hold more picture data than that many times its
    // own size. Checked from the header, before the picture is allocated, so a tiny file that claims a huge
    // picture costs nothing.
    bool pngDataFits(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
            return false;
        std::uint64_t width = read32(bytes.data() + 16, true);
        std::uint64_t height = read32(bytes.data() + 20, true);
        unsigned depth = bytes[24];
        unsigned channels = bytes[25] == 0 ? 1 : bytes[25] == 2 ? 3 : bytes[25] == 3 ? 1 : bytes[25] == 4 ? 2 : 4;
        if (width == 0 || height == 0 || width > maxPixels || height > maxPixels)
            return false;
        std::uint64_t rowBytes = (width * depth * channels + 7) / 8 + 1;
        return rowBytes * height <= std::uint64_t(bytes.size()) * 1032 + 1024;
    }

    // Progressive pictures are decoded scan by scan, each over the whole picture: a small file with thousands of
    // scans costs seconds. Counts the start-of-scan markers, walking segment by segment.
    constexpr int MaxJPEGScans = 100;
    bool jpegScansWithinLimit(std::span<const std::uint8_t> bytes)
    {
        int scans = 0;
        std::size_t i = 2;
        while (i + 4 <= bytes.size()) {
            if (bytes[i] != 0xFF) {
                ++i; // inside entropy-coded data: look for the next marker
                continue;
            }
            std::uint8_t marker = bytes[i + 1];
            if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
                i += marker == 0xFF ? 1 : 2; // stuffed byte, fill byte or restart marker
                continue;
            }
            if (marker == 0xD9)
                break; // end of picture
            std::size_t length = (std::size_t(bytes[i + 2]) << 8) | bytes[i + 3];
            if (marker == 0xDA && ++scans > MaxJPEGScans)
                return false;
            i += 2 + length; // entropy-coded data follows a start of scan; the loop walks through it
        }
        return true;
    }

} // namespace

bool looksLikePNG(std::span<const std::uint8_t> bytes)
{
    static const std::uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

bool looksLikeJPEG(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<Bitmap> decodePNG(std::span<const std::uint8_t> bytes)
{
    if (!looksLikePNG(bytes) || !pngDataFits(bytes))
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    if (!sizeAcceptable(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap;
    bitmap.width = int(image.width);
    bitmap.height = int(image.height);
    bitmap.rgba.resize(std::size_t(image.width) * image.height * 4);
    // A failed read frees the image itself.
    if (!png_image_finish_read(&image, nullptr, bitmap.rgba.data(), 0, nullptr))
        return std::nullopt;
    return bitmap;
}

std::optional<Bitmap> decodeJPEG(std::span<const std::uint8_t> bytes)
{
    if (!looksLikeJPEG(bytes))
        return std::nullopt;
    TjHandle tj(tjInitDecompress());
    if (!tj.handle)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
            &subsampling, &colorspace)
        != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0 || !sizeAcceptable(std::uint64_t(width), std::uint64_t(height)))
        return std::nullopt;
    if (!jpegScansWithinLimit(bytes))
        return std::nullopt;
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(std::size_t(width) * height * 4);
    // Stop on warnings too: a truncated or damaged stream otherwise yields a partly grey picture.
    if (tjDecompress2(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), bitmap.rgba.data(), width,
            width * 4, height, TJPF_RGBA, TJFLAG_STOPONWARNING)
        != 0)
        return std::nullopt;
    bitmap.exifOrientation = exifOrientation(bytes);
    return bitmap;
}

std::optional<std::vector<std::uint8_t>> encodePNG(int width, int height, const std::uint8_t* rgba)
{
    if (width <= 0 || height <= 0 || !rgba)
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, rgba, 0, nullptr))
        return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::vector<std::uint8_t>> encodeJPEG(int width, int height, const std::uint8_t* rgba, int quality)
{
    if (width <= 0 || height <= 0 || !rgba)
        return std::nullopt;
    const std::size_t count = std::size_t(width) * height;
    bool opaque = true;
    for (std::size_t i = 0; i < count && opaque; ++i)
        opaque = rgba[i * 4 + 3] == 255;
    // An opaque picture is compressed as it is; otherwise its colours are flattened onto black first.
    std::vector<std::uint8_t> flattened;
    if (!opaque) {
        flattened.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            unsigned a = rgba[i * 4 + 3];
            for (int c = 0; c < 3; ++c)
                flattened[i * 4 + c] = std::uint8_t((rgba[i * 4 + c] * a + 127) / 255);
            flattened[i * 4 + 3] = 255;
        }
    }
    TjHandle tj(tjInitCompress());
    if (!tj.handle)
        return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int result = tjCompress2(tj.handle, opaque ? rgba : flattened.data(), width, width * 4, height, TJPF_RGBA, &buffer,
        &size, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(buffer, [](unsigned char* p) { tjFree(p); });
    if (result != 0 || !buffer)
        return std::nullopt;
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

int exifOrientation(std::span<const std::uint8_t> jpeg)
{
    if (!looksLikeJPEG(jpeg))
        return 1;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF)
            return 1;
        std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan / end of image: no more metadata
            return 1;
        std::size_t length = (std::size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size())
            return 1;
        auto body = jpeg.subspan(at + 4, length - 2);
        if (marker == 0xE1 && body.size() >= 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0)
            return tiffOrientation(body.subspan(6));
        at += 2 + length;
    }
    return 1;
}

} // namespace CG::codec
