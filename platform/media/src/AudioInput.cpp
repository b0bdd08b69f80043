/*
 * Supplies audio samples on demand for recording and decodes sound files held in memory.
 * decodeSound reads bytes through libsndfile's virtual I/O over a MemoryFile, with limits on
 * format and length. openMicrophone picks a source from a denied flag and a global source string:
 * a capture device, a generated sine tone, or a decoded file played in a loop. Each source fills
 * interleaved float frames through read.
 */
#include "AV/AudioInput.h"

#include "AV/Errors.h"
#include "SoundDevice.h"

#include <NS/Data.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace AV {

namespace {
    // Process-wide microphone state: the denied flag is atomic, and the source string is read and
    // written under s_sourceMutex.
    std::atomic<bool> s_microphoneDenied { false };
    std::mutex s_sourceMutex;
    std::string s_microphoneSource;

    // Longest sound accepted from outside bytes; more is refused instead of allocated.
    constexpr sf_count_t MaxSamples = sf_count_t(48000) * 2 * 60 * 30;

    // A read-only cursor over bytes the caller owns; they must outlive the SNDFILE opened on them.
    struct MemoryFile {
        const std::uint8_t* bytes;
        sf_count_t length;
        sf_count_t position { 0 };
    };

    sf_count_t memLength(void* user) { return static_cast<MemoryFile*>(user)->length; }
    sf_count_t memSeek(sf_count_t offset, int whence, void* user)
    {
        auto* f = static_cast<MemoryFile*>(user);
        // Any whence other than SEEK_CUR or SEEK_END counts from the start; a target outside 0 to
        // length is refused with -1 and the position stays put.
        sf_count_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->length : 0;
        sf_count_t target = base + offset;
        if (target < 0 || target > f->length)
            return -1;
        f->position = target;
        return f->position;
    }
    sf_count_t memRead(void* out, sf_count_t count, void* user)
    {
        auto* f = static_cast<MemoryFile*>(user);
        // Copies at most what is left, so a read at the end returns 0.
        sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->length - f->position));
        std::memcpy(out, f->bytes + f->position, size_t(n));
        f->position += n;
        return n;
    }
    // Writes are refused by reporting nothing written; the file is only ever opened for reading.
    sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
    sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

    class ToneInput final : public AudioInput {
    public:
        // m_step is the phase advance per frame, in radians.
        ToneInput(int rate, int channels, double hertz)
            : AudioInput(rate, channels)
            , m_step(2 * std::numbers::pi * hertz / rate)
        {
        }
        void read(float* out, int frames) override
        {
            for (int i = 0; i < frames; ++i, ++m_index) {
                // The index wraps every sampleRate frames, so the sine's argument stays small; for
                // a whole-number frequency the wave is at the same phase at each wrap. Every
                // channel gets the same sample at 0.2 amplitude.
                float v = 0.2f * float(std::sin(m_step * double(m_index % sampleRate())));
                for (int c = 0; c < channels(); ++c)
                    *out++ = v;
            }
        }

    private:
        double m_step;
        std::int64_t m_index { 0 };
    };

    // A decoded sound played in a loop, resampled (linear) and mapped to the wanted channels.
    class LoopInput final : public AudioInput {
    public:
        // m_step is source frames per output frame: a 22050 Hz sound read at 44100 Hz steps 0.5,
        // so each source frame spans two output frames. At least one frame is needed, which
        // soundFile checks.
        LoopInput(DecodedSound sound, int rate, int channels)
            : AudioInput(rate, channels)
            , m_sound(std::move(sound))
            , m_frames(m_sound.samples.size() / m_sound.channels)
            , m_step(double(m_sound.sampleRate) / rate)
        {
        }
        void read(float* out, int frames) override
        {
            for (int i = 0; i < frames; ++i) {
                auto index = std::size_t(m_position);
                double frac = m_position - double(index);
                // The neighbour wraps to frame 0 so the end of the loop blends into its start.
                std::size_t nextIndex = (index + 1) % m_frames;
                for (int c = 0; c < channels(); ++c) {
                    // Output channels beyond the sound's reuse its last channel, so mono fills
                    // both sides of stereo; extra sound channels are dropped.
                    int sc = std::min(c, m_sound.channels - 1);
                    float a = m_sound.samples[index * m_sound.channels + sc];
                    float b = m_sound.samples[nextIndex * m_sound.channels + sc];
                    *out++ = float(a + (b - a) * frac);
                }
                m_position += m_step;
                if (m_position >= double(m_frames))
                    m_position -= double(m_frames);
            }
        }

    private:
        DecodedSound m_sound;
        std::size_t m_frames;
        double m_step;
        double m_position { 0 };
    };
}

std::optional<DecodedSound> decodeSound(const std::uint8_t* bytes, std::size_t length, NS::OptionalError& error)
{
    auto refuse = [&](const std::string& text) -> std::optional<DecodedSound> {
        error = mediaError(MediaErrorCode::NotMedia, text);
        return std::nullopt;
    };
    if (!bytes || length == 0)
        return refuse("There is no sound data.");
    MemoryFile file { bytes, sf_count_t(length) };
    SF_VIRTUAL_IO io { memLength, memSeek, memRead, memWrite, memTell };
    SF_INFO info {};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        return refuse("The data is not a sound file the player can read.");
    // Closes the SNDFILE on every return below.
    struct Closer {
        SNDFILE* sf;
        ~Closer() { sf_close(sf); }
    } closer { sf };
    // Channel counts and rates outside these ranges are refused before any samples are read.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 384000)
        return refuse("The sound file's format is not supported.");
    // A length the header declares is checked before anything is decoded: a small file of a long silence
    // would otherwise be decoded in full before it is found too long.
    if (info.frames > 0 && info.frames < SF_COUNT_MAX && info.frames > MaxSamples / info.channels)
        return refuse("The sound is too long.");
    DecodedSound sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;

    // The header's frame count is not trusted: read in chunks up to a fixed ceiling. The samples are held in
    // room for the declared length, grown (never past the ceiling) only when the file holds more.
    const bool declared = info.frames > 0 && info.frames < SF_COUNT_MAX;
    if (declared)
        sound.samples.reserve(std::size_t(info.frames) * std::size_t(info.channels));
    std::vector<float> chunk(std::size_t(4096) * info.channels);
    for (;;) {
        sf_count_t got = sf_readf_float(sf, chunk.data(), 4096);
        if (got <= 0)
            break;
        const sf_count_t needed = sf_count_t(sound.samples.size()) + got * info.channels;
        if (needed > MaxSamples)
            return refuse("The sound is too long.");
        // Capacity at least doubles but never passes MaxSamples: with capacity 10000 and 10100
        // needed, 20000 is reserved.
        if (std::size_t(needed) > sound.samples.capacity())
            sound.samples.reserve(
                std::size_t(std::min(std::max(needed, sf_count_t(sound.samples.capacity()) * 2), MaxSamples)));
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
    // A read error that ended the loop early is reported rather than returning a cut-short sound.
    if (sf_error(sf) != SF_ERR_NO_ERROR)
        return refuse("The sound file is damaged.");
    return sound;
}

std::unique_ptr<AudioInput> AudioInput::tone(int sampleRate, int channels, double hertz)
{
    return std::make_unique<ToneInput>(sampleRate, channels, hertz);
}

std::unique_ptr<AudioInput> AudioInput::soundFile(
    const std::string& path, int sampleRate, int channels, NS::OptionalError& error)
{
    auto data = NS::Data::dataWithContentsOfFile(path);
    if (!data) {
        error = mediaError(MediaErrorCode::CannotOpen, "The microphone's sound file cannot be read.");
        return nullptr;
    }
    auto sound = decodeSound(data->bytes(), data->length(), error);
    if (!sound)
        return nullptr;
    // An empty sound is refused because LoopInput needs at least one frame.
    if (sound->samples.empty()) {
        error = mediaError(MediaErrorCode::NotMedia, "The microphone's sound file is empty.");
        return nullptr;
    }
    return std::make_unique<LoopInput>(std::move(*sound), sampleRate, channels);
}

std::unique_ptr<AudioInput> AudioInput::openMicrophone(int sampleRate, int channels, NS::OptionalError& error)
{
    // Checked in this order: denied, the source none, an empty source with a capture device, an
    // empty source or tone, and then any other value as a sound file path.
    if (s_microphoneDenied) {
        error = mediaError(MediaErrorCode::DeviceUnavailable, "Access to the microphone was denied.");
        return nullptr;
    }
    std::string source = microphoneSource();
    if (source == "none") {
        error = mediaError(MediaErrorCode::DeviceUnavailable, "There is no microphone.");
        return nullptr;
    }
    if (source.empty() && device::hasCapture()) {
        // A card that is there but cannot be opened (busy, unplugged) is a failure, never a reason to
        // record the stand-in tone in place of the user's voice.
        if (auto input = device::openCapture(sampleRate, channels))
            return input;
        error = mediaError(MediaErrorCode::DeviceUnavailable, "The microphone cannot be opened.");
        return nullptr;
    }
    if (source.empty() || source == "tone")
        return tone(sampleRate, channels);
    return soundFile(source, sampleRate, channels, error);
}

void AudioInput::setMicrophoneDeniedForTesting(bool denied) { s_microphoneDenied = denied; }

void AudioInput::setMicrophoneSource(std::string source)
{
    std::lock_guard lock(s_sourceMutex);
    s_microphoneSource = std::move(source);
}

std::string AudioInput::microphoneSource()
{
    std::lock_guard lock(s_sourceMutex);
    return s_microphoneSource;
}

} // namespace AV
