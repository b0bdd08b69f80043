/*
 * Makes blank RGBA frames and rotated copies of them. make packs width × height pixels of four
 * bytes each, row after row, and rotatedClockwise copies each pixel to its turned place.
 */
#include "AV/VideoFrame.h"

#include <cstring>

namespace AV {

VideoFrame VideoFrame::make(int width, int height)
{
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    // Every byte starts at zero and every alpha byte is then set to 255: opaque black.
    frame.pixels.assign(std::size_t(width) * height * 4, 0);
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4)
        frame.pixels[i] = 255;
    return frame;
}

VideoFrame VideoFrame::rotatedClockwise(int degrees) const
{
    // Normalized into 0..359: -90 becomes 270 and 450 becomes 90.
    degrees = ((degrees % 360) + 360) % 360;
    // Any other angle returns an unchanged copy.
    if (degrees != 90 && degrees != 180 && degrees != 270)
        return *this;
    bool swap = degrees != 180;
    VideoFrame out; // every pixel is written below
    out.width = swap ? height : width;
    out.height = swap ? width : height;
    out.pixels.resize(pixels.size());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = row(y);
        for (int x = 0; x < width; ++x) {
            int dx, dy;
            if (degrees == 90) {
                // In a 4×2 frame turned 90, pixel (0,0) goes to (1,0) of the 2×4 result: top left
                // to top right.
                dx = height - 1 - y;
                dy = x;
            } else if (degrees == 180) {
                dx = width - 1 - x;
                dy = height - 1 - y;
            } else {
                dx = y;
                dy = width - 1 - x;
            }
            std::memcpy(out.row(dy) + dx * 4, src + x * 4, 4);
        }
    }
    return out;
}

} // namespace AV
