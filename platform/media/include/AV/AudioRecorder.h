#pragma once

#include "AV/Errors.h"

#include <NS/Object.h>
#include <NS/RunLoop.h>
#include <NS/URL.h>

#include <map>
#include <string>
#include <variant>

namespace AV {

class AudioInput;

// Recorder settings: keys below, integer or floating-point values.
using AudioSettingValue = std::variant<long, double>;
using AudioSettings = std::map<std::string, AudioSettingValue>;

inline constexpr const char* EncoderAudioQualityKey = "EncoderAudioQuality"; // integer 0…127
inline constexpr const char* EncoderBitRateKey = "EncoderBitRate"; // integer, bits per second
inline constexpr const char* NumberOfChannelsKey = "NumberOfChannels"; // integer 1 or 2
inline constexpr const char* SampleRateKey = "SampleRate"; // 8000…192000 Hz

enum class AudioQuality : long { Min = 0, Low = 0x20, Medium = 0x40, High = 0x60, Max = 0x7F };

// Records the microphone into a sound file. The container follows the file's extension (".caf", ".wav");
// the encoding is 16-bit linear PCM at the settings' rate and channel count (defaults 44100 Hz, mono), so
// quality and bit rate do not change the file. Sound is taken from the microphone as the main loop's clock
// runs: a take of N seconds holds N seconds of sound.
class AudioRecorder : public NS::Object {
public:
    // initWithURL:settings:error:
    static Result<AudioRecorder> create(const NS::URL&, const AudioSettings&);
    ~AudioRecorder() override;

    void setDelegate(std::weak_ptr<NS::Object> delegate) { m_delegate = std::move(delegate); }
    // Makes sure the file can be written (creates it when missing; an existing file is left as it is).
    bool prepareToRecord();
    // A new take from the start of the file. False when the microphone is missing or denied.
    bool record();
    // Ends the take; the file is complete afterwards.
    void stop();

    bool isRecording() const { return m_file != nullptr; }
    double currentTime() const;
    const NS::URL& url() const { return m_url; }
    int numberOfChannels() const { return m_channels; }
    double sampleRate() const { return m_sampleRate; }

    // Tests: the next create fails with this error; record fails while set.
    struct Testing {
        static void failNextCreation(NS::Error);
        static void setRecordFails(bool);
    };

protected:
    AudioRecorder(NS::URL, std::string path, int format, int channels, int sampleRate);

private:
    void pump();

    NS::URL m_url;
    std::string m_path;
    int m_format;
    int m_channels;
    int m_sampleRate;
    std::weak_ptr<NS::Object> m_delegate;
    std::unique_ptr<AudioInput> m_input;
    void* m_file { nullptr }; // SNDFILE*
    NS::TimePoint m_startedAt {};
    long long m_framesWritten { 0 };
    std::shared_ptr<NS::Timer> m_timer;
};

} // namespace AV
