// The machine's sound card (ALSA through libavdevice): microphone capture and playback. Used only when the
// machine has such a device; everything falls back to the stand-ins otherwise.
#pragma once

#include "AV/AudioInput.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

struct AVFormatContext;

namespace AV::device {

bool hasCapture();
bool hasPlayback();

// The default capture device, resampled to `sampleRate` × `channels`; nothing when it cannot be opened.
std::unique_ptr<AudioInput> openCapture(int sampleRate, int channels);

// Plays interleaved float samples on the default playback device, paced by the device, on its own thread.
class Playback {
public:
    static std::unique_ptr<Playback> open(int sampleRate, int channels);
    ~Playback();
    // Plays samples[fromFrame…] until the end or stop(); `samples` must outlive the playing.
    void start(const float* samples, std::size_t frames, std::size_t fromFrame);
    void stop();

private:
    Playback() = default;
    AVFormatContext* m_format { nullptr };
    int m_channels { 0 };
    std::int64_t m_pts { 0 };
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
};

} // namespace AV::device
