/*
 * Records the chosen microphone source into a 16-bit CAF or WAV file. create checks the settings
 * and the folder and fixes format, channels and rate. record opens an AudioInput and a libsndfile
 * writer, and a repeating 100 ms main-run-loop timer then calls pump, which writes as many frames
 * as the clock says are due. stop writes the last frames, cancels the timer and closes the file,
 * and the Testing calls force one creation error or make record fail.
 */
#include "AV/AudioRecorder.h"

#include "AV/AudioInput.h"

#include <NS/FileManager.h>

#include <sndfile.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace AV {

namespace {
    std::mutex s_hooksMutex;
    NS::OptionalError s_nextCreationFailure;
    std::atomic<bool> s_recordFails { false };

    // A missing key gives nullopt without flagging, and a value of another type sets wrongType. A
    // double setting also takes a long, so a rate of 48000 given as long reads as 48000.0.
    template <class T> std::optional<T> numberAt(const AudioSettings& settings, const char* key, bool& wrongType)
    {
        auto it = settings.find(key);
        if (it == settings.end())
            return std::nullopt;
        if (auto* v = std::get_if<T>(&it->second))
            return *v;
        if constexpr (std::is_same_v<T, double>) {
            if (auto* l = std::get_if<long>(&it->second))
                return double(*l);
        }
        wrongType = true;
        return std::nullopt;
    }
}

void AudioRecorder::Testing::failNextCreation(NS::Error error)
{
    std::lock_guard lock(s_hooksMutex);
    s_nextCreationFailure = std::move(error);
}

void AudioRecorder::Testing::setRecordFails(bool fails) { s_recordFails = fails; }

AudioRecorder::AudioRecorder(NS::URL url, std::string path, int format, int channels, int sampleRate)
    : m_url(std::move(url))
    , m_path(std::move(path))
    , m_format(format)
    , m_channels(channels)
    , m_sampleRate(sampleRate)
{
}

Result<AudioRecorder> AudioRecorder::create(const NS::URL& url, const AudioSettings& settings)
{
    Result<AudioRecorder> result;
    {
        std::lock_guard lock(s_hooksMutex);
        // A forced error is used once: exchange clears it as it is returned.
        if (s_nextCreationFailure) {
            result.error = std::exchange(s_nextCreationFailure, std::nullopt);
            return result;
        }
    }
    auto invalid = [&](const std::string& text) {
        result.error = mediaError(MediaErrorCode::InvalidSettings, text);
        return result;
    };
    for (auto& [key, value] : settings) {
        if (key != EncoderAudioQualityKey && key != EncoderBitRateKey && key != NumberOfChannelsKey
            && key != SampleRateKey)
            return invalid("The recorder setting " + key + " is not supported.");
    }
    bool wrongType = false;
    auto channels = numberAt<long>(settings, NumberOfChannelsKey, wrongType).value_or(1);
    auto rate = numberAt<double>(settings, SampleRateKey, wrongType).value_or(44100.0);
    auto quality = numberAt<long>(settings, EncoderAudioQualityKey, wrongType).value_or(long(AudioQuality::High));
    auto bitRate = numberAt<long>(settings, EncoderBitRateKey, wrongType).value_or(128000);
    if (wrongType)
        return invalid("A recorder setting has a value of the wrong type.");
    // The rate must be a whole number, so 44100.5 is refused even though it is in range.
    if (channels < 1 || channels > 2 || rate < 8000 || rate > 192000 || rate != double(long(rate)) || quality < 0
        || quality > 127 || bitRate <= 0)
        return invalid("A recorder setting is out of range.");

    if (!url.isFileURL())
        return invalid("A recorder writes only to a file.");
    std::string ext = url.pathExtension();
    int format;
    if (ext == "caf")
        format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    else if (ext == "wav")
        format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    else
        return invalid("The recorder cannot write files of type \"" + ext + "\".");
    std::string path = url.path();
    // The recording's parent folder must already exist; nothing creates it here.
    if (!NS::FileManager::defaultManager().fileExistsAtPath(url.URLByDeletingLastPathComponent().path())) {
        result.error = mediaError(MediaErrorCode::CannotWrite, "The recording's folder does not exist.");
        return result;
    }
    result.value = std::shared_ptr<AudioRecorder>(new AudioRecorder(url, path, format, int(channels), int(rate)));
    return result;
}

// Destruction stops the recording, so a recorder that is let go still has its file written out and
// closed.
AudioRecorder::~AudioRecorder() { stop(); }

bool AudioRecorder::prepareToRecord()
{
    // Creates the file if needed without truncating it; a new file gets owner-only permissions.
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool AudioRecorder::record()
{
    if (isRecording())
        return true;
    if (s_recordFails)
        return false;
    NS::OptionalError error;
    m_input = AudioInput::openMicrophone(m_sampleRate, m_channels, error);
    if (!m_input)
        return false;
    // Truncates any earlier recording. libsndfile is given fd with SF_TRUE and closes it with the
    // file, so it is closed by hand only when opening fails.
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_input.reset();
        return false;
    }
    SF_INFO info {};
    info.samplerate = m_sampleRate;
    info.channels = m_channels;
    info.format = m_format;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        ::close(fd);
        m_input.reset();
        return false;
    }
    m_file = file;
    m_framesWritten = 0;
    m_startedAt = NS::RunLoop::main().now();
    // The timer holds a weak pointer so it does not keep the recorder alive; once the recorder is
    // gone each tick does nothing.
    std::weak_ptr<AudioRecorder> weak = self<AudioRecorder>();
    m_timer = NS::RunLoop::main().scheduleTimer(NS::Duration(100), true, [weak] {
        if (auto recorder = weak.lock())
            recorder->pump();
    });
    return true;
}

void AudioRecorder::pump()
{
    if (!m_file)
        return;
    auto elapsed = NS::RunLoop::main().now() - m_startedAt;
    // Frames due since the start, less those written: at 44100 Hz after 250 ms, 11025 are due;
    // with 4410 written, 6615 go out as chunks of 4096 and 2519.
    long long due = elapsed.count() * m_sampleRate / 1000 - m_framesWritten;
    std::vector<float> buffer(std::size_t(4096) * m_channels);
    while (due > 0) {
        int n = int(std::min<long long>(due, 4096));
        m_input->read(buffer.data(), n);
        sf_writef_float(static_cast<SNDFILE*>(m_file), buffer.data(), n);
        m_framesWritten += n;
        due -= n;
    }
}

void AudioRecorder::stop()
{
    if (!m_file)
        return;
    // A last pump writes the frames due up to now before the file is closed, which finishes its
    // header.
    pump();
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    sf_close(static_cast<SNDFILE*>(m_file));
    m_file = nullptr;
    m_input.reset();
}

double AudioRecorder::currentTime() const
{
    if (!m_file)
        return 0;
    return std::chrono::duration<double>(NS::RunLoop::main().now() - m_startedAt).count();
}

} // namespace AV
