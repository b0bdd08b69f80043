#pragma once

#include <cstdint>
#include <functional>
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
// With a minimum size, the picture is decoded at the smallest of libjpeg-turbo's DCT scales (1/8 … 1) whose
// stored pixels still cover minWidth × minHeight; 0 × 0 decodes it whole.
std::optional<Bitmap> decodeJPEG(std::span<const std::uint8_t>, int minWidth = 0, int minHeight = 0);
// The stored size a JPEG's header declares; false when it cannot be read.
bool jpegSize(std::span<const std::uint8_t>, int& width, int& height);
std::optional<std::vector<std::uint8_t>> encodePNG(int width, int height, const std::uint8_t* rgba);
// quality 1…100; the alpha channel is flattened onto black. `exifOrientation` (1…8) says how the stored pixels
// turn upright: the rows are turned a strip at a time as they are compressed, never as a whole second copy.
std::optional<std::vector<std::uint8_t>> encodeJPEG(
    int width, int height, const std::uint8_t* rgba, int quality, int exifOrientation = 1);
// The same encoding handed out in pieces as it is made, in order (every piece but the last of the same size):
// false when the picture cannot be encoded or `sink` refuses a piece (no piece follows then).
using JPEGPieceSink = std::function<bool(std::vector<std::uint8_t> piece)>;
bool encodeJPEG(
    int width, int height, const std::uint8_t* rgba, int quality, int exifOrientation, const JPEGPieceSink& sink);

// The pixels area-averaged down to width × height (alpha-weighted, so clear pixels lend no colour).
std::vector<std::uint8_t> downscale(const std::uint8_t* rgba, int width, int height, int toWidth, int toHeight);

// The EXIF orientation tag (1…8) of a JPEG file, or 1 when it has none or the data is malformed.
int exifOrientation(std::span<const std::uint8_t> jpeg);

} // namespace CG::codec
