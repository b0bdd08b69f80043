/*
 * Plays a decoded sound and tracks its position by the main run loop's clock rather than by the
 * device. settle, called by the queries, ends playback lazily once the elapsed time reaches the
 * duration and rewinds to 0. When there is playback hardware, the device output is only started
 * and stopped to match the clock.
 */
#include "AV/AudioPlayer.h"

#include "AV/Asset.h"
#include "AV/AudioInput.h"
#include "SoundDevice.h"

#include <chrono>
#include <cmath>

namespace AV {

namespace {
    // NS::Duration counts milliseconds here: 1.2345 s becomes 1235.
    NS::Duration toDuration(double seconds) { return NS::Duration(std::llround(seconds * 1000)); }
    double toSeconds(NS::Duration d) { return std::chrono::duration<double>(d).count(); }
}

AudioPlayer::AudioPlayer(NS::Data data, std::unique_ptr<DecodedSound> sound)
    : m_data(std::move(data))
    , m_sound(std::move(sound))
{
}

AudioPlayer::~AudioPlayer() = default;

Result<AudioPlayer> AudioPlayer::create(const NS::URL& url)
{
    Result<AudioPlayer> result;
    NS::OptionalError why;
    auto path = Asset::assetWithURL(url)->localPath(&why);
    if (!path) {
        result.error = why;
        return result;
    }
    auto data = NS::Data::dataWithContentsOfFile(*path);
    if (!data) {
        result.error = mediaError(MediaErrorCode::CannotOpen, "The sound file cannot be read.");
        return result;
    }
    return create(*data);
}

Result<AudioPlayer> AudioPlayer::create(const NS::Data& data)
{
    Result<AudioPlayer> result;
    auto sound = decodeSound(data.bytes(), data.length(), result.error);
    if (sound)
        result.value
            = std::shared_ptr<AudioPlayer>(new AudioPlayer(data, std::make_unique<DecodedSound>(std::move(*sound))));
    return result;
}

void AudioPlayer::settle() const
{
    if (m_playing && toSeconds(NS::RunLoop::main().now() - m_startedAt) >= duration()) {
        m_playing = false;
        m_position = 0;
    }
}

bool AudioPlayer::play()
{
    settle();
    if (m_playing)
        return true;
    // Playing from the end restarts at the beginning.
    if (m_position >= duration())
        m_position = 0;
    // Backdates the start by the position, so now minus m_startedAt reads the current position.
    m_startedAt = NS::RunLoop::main().now() - toDuration(m_position);
    m_playing = true;
    startOutput(m_position);
    return true;
}

void AudioPlayer::startOutput(double fromSeconds)
{
    if (!device::hasPlayback())
        return;
    // The output is opened once and reused; without it, timing still runs on the clock.
    if (!m_output)
        m_output = device::Playback::open(m_sound->sampleRate, m_sound->channels);
    if (m_output) {
        auto frames = m_sound->samples.size() / std::size_t(m_sound->channels);
        // The start frame comes from seconds: 1.5 s at 44100 Hz is frame 66150.
        m_output->start(m_sound->samples.data(), frames, std::size_t(fromSeconds * m_sound->sampleRate));
    }
}

void AudioPlayer::stopOutput()
{
    if (m_output)
        m_output->stop();
}

void AudioPlayer::pause()
{
    settle();
    if (!m_playing)
        return;
    m_position = toSeconds(NS::RunLoop::main().now() - m_startedAt);
    m_playing = false;
    stopOutput();
}

void AudioPlayer::stop()
{
    stopOutput();
    m_playing = false;
    m_position = 0;
}

bool AudioPlayer::isPlaying() const
{
    settle();
    return m_playing;
}

double AudioPlayer::currentTime() const
{
    settle();
    if (!m_playing)
        return m_position;
    return toSeconds(NS::RunLoop::main().now() - m_startedAt);
}

void AudioPlayer::setCurrentTime(double seconds)
{
    // While playing, the start is shifted and output restarts at the new place; while paused only
    // the stored position moves.
    seconds = std::clamp(seconds, 0.0, duration());
    if (m_playing) {
        m_startedAt = NS::RunLoop::main().now() - toDuration(seconds);
        startOutput(seconds);
    } else
        m_position = seconds;
}

double AudioPlayer::duration() const { return m_sound->duration(); }
int AudioPlayer::numberOfChannels() const { return m_sound->channels; }
double AudioPlayer::sampleRate() const { return m_sound->sampleRate; }

} // namespace AV
