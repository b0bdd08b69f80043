#pragma once

#include <AV/VideoFrame.h>
#include <CG/Image.h>
#include <NS/Error.h>

#include <memory>
#include <string>

namespace Camera {

// Picture size of a capture: High 1280 × 720, Medium 640 × 480, Low 320 × 240 (a generated scene; a
// device or a configured source keeps its own size).
enum class Quality { High, Medium, Low };
enum class Position { Rear, Front };

// Where the camera's pictures come from, one picture per call.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual AV::VideoFrame nextFrame() = 0;
    virtual std::string description() const = 0;
    // A still source's whole picture (what a capture takes); null for a source whose pictures change. A still
    // gives the same picture on every call, scaled to fit its quality's longer side (never scaled up).
    virtual CG::ImagePtr stillPicture() const { return nullptr; }

    // Where the camera's pictures come from, handed over by start-up (which reads it from the settings):
    // "none" means there is none; a path names a still image or a movie, shown in a loop (never an address:
    // open refuses one); empty (until start-up says otherwise) or "test" takes the machine's capture device
    // (/dev/video0) when it has one, else a generated test scene.
    static void setCameraSource(std::string source);
    static std::string cameraSource();
    // The camera from that source; nothing (and an error) when there is none or it cannot be read. A configured
    // path must name a regular file (anything else is refused without being opened, so a FIFO never blocks).
    // A PNG or JPEG still is decoded as the photo library decodes it, under the same size limits, and only once
    // while the file stays the same; other stills and movies are read by the media layer, under its limits.
    static std::unique_ptr<VideoSource> open(Quality, Position, NS::OptionalError& error);
    // Whether open would give a camera (a still already decoded is not decoded again).
    static bool isAvailable();
    // Colour bars with a square that moves one step per picture.
    static std::unique_ptr<VideoSource> testScene(int width, int height);
};

} // namespace Camera
