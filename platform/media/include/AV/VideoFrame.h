#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AV {

// One picture: 8-bit RGBA, top row first, rows packed (stride = 4 * width).
struct VideoFrame {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> pixels;

    static VideoFrame make(int width, int height); // opaque black
    bool empty() const { return width <= 0 || height <= 0; }
    int stride() const { return width * 4; }
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * stride(); }
    // The picture turned clockwise by 0, 90, 180 or 270 degrees (other values: unchanged).
    VideoFrame rotatedClockwise(int degrees) const;
};

} // namespace AV
