#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace CG::codec {

// Pictures larger than this are refused rather than decoded (a hostile header could ask for gigabytes).
constexpr std::uint64_t maxPixels = 50'000'000;

struct Bitmap {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba; // not premultiplied, rows top to bottom
    int exifOrientation { 1 };
};

bool looksLikePNG(std::span<const std::uint8_t>);
bool looksLikeJPEG(std::span<const std::uint8_t>);

std::optional<Bitmap> decodePNG(std::span<const std::uint8_t>);
std::optional<Bitmap> decodeJPEG(std::span<const std::uint8_t>);
std::optional<std::vector<std::uint8_t>> encodePNG(int width, int height, const std::uint8_t* rgba);
// quality 1…100; the alpha channel is flattened onto black.
std::optional<std::vector<std::uint8_t>> encodeJPEG(int width, int height, const std::uint8_t* rgba, int quality);

// The EXIF orientation tag (1…8) of a JPEG file, or 1 when it has none or the data is malformed.
int exifOrientation(std::span<const std::uint8_t> jpeg);

} // namespace CG::codec
