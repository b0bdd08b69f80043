#pragma once

#include "AV/VideoFrame.h"

#include <NS/Error.h>

#include <cstdint>
#include <memory>
#include <string>

namespace AV {

// Writes a QuickTime movie (H.264 picture, AAC sound) from RGBA pictures and float samples.
class MovieWriter {
public:
    struct Settings {
        int width { 0 }; // even
        int height { 0 }; // even
        int framesPerSecond { 30 };
        std::int64_t videoBitRate { 0 }; // 0: constant quality
        int rotationClockwise { 0 }; // how a player turns the picture to show it upright
        bool audio { true };
        int sampleRate { 44100 };
        int channels { 2 };
        std::int64_t audioBitRate { 128000 };
    };

    static std::unique_ptr<MovieWriter> create(const std::string& path, const Settings&, NS::OptionalError& error);
    ~MovieWriter();

    // The picture shown from frameIndex / framesPerSecond seconds on (scaled to the movie's size).
    bool appendVideo(const VideoFrame&, std::int64_t frameIndex);
    // Interleaved samples at the movie's rate and channel count, laid end to end.
    bool appendAudio(const float* interleaved, int frames);
    // Completes the file; false (and error()) when anything failed on the way.
    bool finish();
    NS::OptionalError error() const;
    const Settings& settings() const { return m_settings; }

private:
    MovieWriter() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Settings m_settings;
};

// Reads the pictures of a movie, a still image or a capture device, upright, as RGBA.
class MovieReader {
public:
    // `deviceFormat`: an input format name for capture devices ("video4linux2"); null for files.
    static std::unique_ptr<MovieReader> open(
        const std::string& path, NS::OptionalError& error, const char* deviceFormat = nullptr);
    ~MovieReader();

    int width() const; // upright size
    int height() const;
    double framesPerSecond() const;
    double duration() const;
    // A still image (its one picture decoded when it was opened), not a movie or a device.
    bool isStill() const;
    // The next picture; at the end it starts over when `loop` is true, else gives nothing.
    std::optional<VideoFrame> nextFrame(bool loop = true);
    // The picture shown at `seconds` (the last one whose time is not later).
    std::optional<VideoFrame> frameAt(double seconds);

private:
    MovieReader() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace AV
