#pragma once

#include <NS/Error.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AV {

// A source of sound at a fixed rate and channel count: the machine's microphone or its stand-in.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // Fills `frames` interleaved frames (frames × channels floats).
    virtual void read(float* interleaved, int frames) = 0;

    // Where the microphone's sound comes from, handed over by start-up (which reads it from the settings):
    // "none" means there is none; a path names a sound file that is played in a loop; "tone" gives a
    // generated tone; empty (until start-up says otherwise) takes the machine's sound card when it has a
    // capture device, else the tone.
    static void setMicrophoneSource(std::string source);
    static std::string microphoneSource();
    // The microphone from that source. Nothing (and an error) when there is no microphone, the source
    // cannot be read, the card's capture device cannot be opened, or access to it is denied.
    static std::unique_ptr<AudioInput> openMicrophone(int sampleRate, int channels, NS::OptionalError& error);
    static std::unique_ptr<AudioInput> tone(int sampleRate, int channels, double hertz = 440.0);
    static std::unique_ptr<AudioInput> soundFile(
        const std::string& path, int sampleRate, int channels, NS::OptionalError& error);

    // Tests: the user denies access to the microphone.
    static void setMicrophoneDeniedForTesting(bool denied);

protected:
    AudioInput(int sampleRate, int channels)
        : m_sampleRate(sampleRate)
        , m_channels(channels)
    {
    }

private:
    int m_sampleRate;
    int m_channels;
};

// Sound decoded from a file or from bytes (any format libsndfile reads), as interleaved floats.
struct DecodedSound {
    int sampleRate { 0 };
    int channels { 0 };
    std::vector<float> samples;
    double duration() const { return sampleRate && channels ? double(samples.size()) / channels / sampleRate : 0; }
};
// Nothing (and an error) for bytes that are not sound, or that claim impossible sizes.
std::optional<DecodedSound> decodeSound(const std::uint8_t* bytes, std::size_t length, NS::OptionalError& error);

} // namespace AV
