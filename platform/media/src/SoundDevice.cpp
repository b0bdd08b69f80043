/*
 * Reaches the ALSA sound card through the FFmpeg layer, with a device name that tests can
 * override. A device is taken to be present when a matching PCM node exists under /dev/snd, or
 * whenever a test name is set. Capture opens the device as an input Decoder and runs a thread that
 * resamples each audio frame to interleaved float at the requested rate and channel count into a
 * shared buffer; read() takes from that buffer under a mutex and pads with silence. Playback opens
 * an ALSA output and, on its own thread, converts float samples to 16-bit PCM packets whose writes
 * block at the device's pace.
 */
#include "SoundDevice.h"

#include "Codec.h"

#include "AV/SoundDevice.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>

namespace AV {

namespace {
    // Guards the override, which test code sets and which device opening reads.
    std::mutex s_deviceMutex;
    std::optional<std::string> s_deviceForTesting;

    std::optional<std::string> deviceForTesting()
    {
        std::lock_guard lock(s_deviceMutex);
        // Returns a copy, so the lock is held only for the read.
        return s_deviceForTesting;
    }
}

void setSoundDeviceForTesting(std::optional<std::string> alsaName)
{
    std::lock_guard lock(s_deviceMutex);
    s_deviceForTesting = std::move(alsaName);
}

} // namespace AV

namespace AV::device {

namespace {
    // ALSA's "default" unless a test set a name.
    std::string deviceName() { return deviceForTesting().value_or("default"); }

    // ALSA names its PCM devices pcmC<card>D<device><c|p>.
    bool hasPcm(char direction)
    {
        // A test device counts as present for both capture and playback.
        if (deviceForTesting())
            return true;
        // With the error code, a missing or unreadable /dev/snd gives an empty walk and so false.
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
            auto name = entry.path().filename().string();
            // For example pcmC0D0c is a capture node, pcmC0D0p a playback node.
            if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == direction)
                return true;
        }
        return false;
    }

    class DeviceInput final : public AudioInput {
    public:
        DeviceInput(std::unique_ptr<codec::Decoder> decoder, int rate, int channels)
            : AudioInput(rate, channels)
            , m_decoder(std::move(decoder))
        {
            // Started in the body, after the decoder, mutex, buffer and stop flag are all built.
            m_thread = std::thread([this] { capture(); });
        }
        ~DeviceInput() override
        {
            // The loop checks the flag only between frames, so destruction waits for the decoder's
            // current read to return.
            m_stop = true;
            m_thread.join();
        }
        // What the device delivered so far; silence for what it has not (yet).
        void read(float* out, int frames) override
        {
            // Counted in floats: 256 stereo frames are 512 values.
            std::size_t wanted = std::size_t(frames) * std::size_t(channels());
            std::lock_guard lock(m_mutex);
            std::size_t n = std::min(wanted, m_buffer.size());
            std::copy_n(m_buffer.begin(), n, out);
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(n));
            // Whatever the buffer could not supply is filled with zeros.
            std::fill(out + n, out + wanted, 0.0f);
        }

    private:
        void capture()
        {
            codec::FramePtr frame = codec::makeFrame();
            SwrContext* resampler = nullptr;
            AVChannelLayout outLayout {};
            // The output layout is the default one for the requested channel count.
            av_channel_layout_default(&outLayout, channels());
            std::vector<float> converted;
            // Ends on stop, or on the first result that is not audio (end of stream or failure).
            while (!m_stop && m_decoder->next(frame.get()) == codec::Decoder::Kind::Audio) {
                // Built from the first frame's format, rate and layout; later frames are converted
                // with the same settings.
                if (!resampler) {
                    if (swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate(), &frame->ch_layout,
                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                            < 0
                        || swr_init(resampler) < 0)
                        break;
                }
                // An upper bound on output frames for this input, including any the resampler
                // still holds.
                int capacity = swr_get_out_samples(resampler, frame->nb_samples);
                converted.resize(std::size_t(std::max(0, capacity)) * std::size_t(channels()));
                auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
                // `got` counts frames per channel, and the buffer is interleaved.
                int got = swr_convert(resampler, &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                    frame->nb_samples);
                av_frame_unref(frame.get());
                // Nothing came out (held back or failed): go on with the next frame.
                if (got <= 0)
                    continue;
                std::lock_guard lock(m_mutex);
                // Appends got × channels floats under the lock that read() also takes.
                m_buffer.insert(m_buffer.end(), converted.begin(), converted.begin() + got * channels());
                // Keep at most two seconds: a reader that stopped asking does not make this grow.
                std::size_t limit = std::size_t(sampleRate()) * std::size_t(channels()) * 2;
                // Drops the oldest samples: at 48 kHz stereo the cap is 192000 floats.
                if (m_buffer.size() > limit)
                    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_buffer.size() - limit));
            }
            // Reached on every way out of the loop, including a failed resampler setup.
            swr_free(&resampler);
            av_channel_layout_uninit(&outLayout);
        }

        std::unique_ptr<codec::Decoder> m_decoder;
        std::mutex m_mutex;
        std::deque<float> m_buffer;
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };
}

bool hasCapture() { return hasPcm('c'); }
bool hasPlayback() { return hasPcm('p'); }

std::unique_ptr<AudioInput> openCapture(int sampleRate, int channels)
{
    std::string error;
    codec::Decoder::Options options;
    options.format = "alsa";
    auto decoder = codec::Decoder::open(deviceName(), error, options);
    // An input with no audio stream gives nothing.
    if (!decoder || !decoder->hasAudio())
        return nullptr;
    // Only audio is read from the device.
    decoder->setWantsVideo(false);
    return std::make_unique<DeviceInput>(std::move(decoder), sampleRate, channels);
}

std::unique_ptr<Playback> Playback::open(int sampleRate, int channels)
{
    std::unique_ptr<Playback> playback(new Playback);
    if (avformat_alloc_output_context2(&playback->m_format, nullptr, "alsa", deviceName().c_str()) < 0
        || !playback->m_format)
        return nullptr;
    AVStream* stream = avformat_new_stream(playback->m_format, nullptr);
    if (!stream)
        return nullptr;
    // Describes interleaved signed 16-bit little-endian PCM, the data start() writes.
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = sampleRate;
    av_channel_layout_default(&stream->codecpar->ch_layout, channels);
    // One tick per sample frame, so pts counts frames.
    stream->time_base = { 1, sampleRate };
    if (avformat_write_header(playback->m_format, nullptr) < 0)
        return nullptr;
    // Set only after the header is written; the destructor writes the trailer only when it is set.
    playback->m_channels = channels;
    return playback;
}

Playback::~Playback()
{
    // The playing thread is joined before the context it writes to is freed.
    stop();
    if (m_format) {
        if (m_channels)
            av_write_trailer(m_format); // closes the device
        avformat_free_context(m_format);
    }
}

void Playback::start(const float* samples, std::size_t frames, std::size_t fromFrame)
{
    // Any earlier play is stopped first; m_pts is not reset, so packet times keep increasing on
    // the open device.
    stop();
    m_stop = false;
    m_thread = std::thread([this, samples, frames, fromFrame] {
        AVPacket* packet = av_packet_alloc();
        constexpr std::size_t chunk = 1024;
        std::vector<std::int16_t> pcm;
        // A fromFrame at or past `frames` writes nothing.
        for (std::size_t at = fromFrame; at < frames && !m_stop; at += chunk) {
            std::size_t n = std::min(chunk, frames - at);
            pcm.resize(n * std::size_t(m_channels));
            for (std::size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = std::int16_t(std::clamp(samples[at * std::size_t(m_channels) + i], -1.0f, 1.0f) * 32767.0f);
            if (av_new_packet(packet, int(pcm.size() * sizeof(std::int16_t))) < 0)
                break;
            std::copy_n(reinterpret_cast<const std::uint8_t*>(pcm.data()), packet->size, packet->data);
            packet->pts = packet->dts = m_pts;
            packet->duration = std::int64_t(n);
            m_pts += std::int64_t(n);
            int status = av_write_frame(m_format, packet); // blocks as the device plays
            av_packet_unref(packet);
            // A write failure ends this playing.
            if (status < 0)
                break;
        }
        av_packet_free(&packet);
    });
}

void Playback::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace AV::device
