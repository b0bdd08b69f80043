// The FFmpeg layer under the media services: demuxing and decoding of files and capture devices, and
// encoding of QuickTime movies (H.264 + AAC). Internal to the media and camera modules.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "AV/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace AV::codec {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
FramePtr makeFrame();

std::string errorText(int averror);

// Largest picture side accepted from outside files; bigger ones are refused rather than allocated.
inline constexpr int MaxPictureSide = 8192;
// The pixel cap of pictures, the same for movies as for images (checked from the header).
inline constexpr std::int64_t MaxPicturePixels = 50'000'000;
// The demuxers a file may be opened with: the QuickTime/MP4 family, Core Audio files, MP3 (mail attachments),
// and the still pictures a picture source may be.
inline constexpr const char* AllowedFileFormats = "mov,mp4,m4a,3gp,3g2,mj2,caf,mp3,image2,png_pipe,jpeg_pipe";

struct DecoderOptions {
    const char* format { nullptr }; // forced input format ("video4linux2", "alsa"); null = probe
    // Decoding threads: Frame for decoding a whole stream fast (adds a pipeline delay), Slice for pictures
    // wanted one by one as they come, Single for one picture.
    enum class Threads { Single, Slice, Frame } threads { Threads::Frame };
};

// Reads a media file or a capture device and decodes its first video and first audio stream.
class Decoder {
public:
    using Options = DecoderOptions;
    static std::unique_ptr<Decoder> open(const std::string& url, std::string& error, Options = {});
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool hasVideo() const { return m_video.ctx != nullptr; }
    bool hasAudio() const { return m_audio.ctx != nullptr; }
    AVStream* videoStream() const { return m_video.stream; }
    AVStream* audioStream() const { return m_audio.stream; }
    AVCodecContext* videoCodec() const { return m_video.ctx; }
    AVCodecContext* audioCodec() const { return m_audio.ctx; }
    // The clockwise turn (0, 90, 180, 270) that shows the video upright.
    int rotationClockwise() const;
    double durationSeconds() const;
    const char* formatName() const { return m_format->iformat->name; }
    // Frames per second of the video (a guess for streams that do not say; 30 when unknown).
    AVRational frameRate() const;

    void setWantsAudio(bool wants) { m_wantsAudio = wants && hasAudio(); }
    void setWantsVideo(bool wants) { m_wantsVideo = wants && hasVideo(); }

    enum class Kind { Video, Audio, End };
    // The next decoded frame of either stream, in file order. Damaged packets are skipped.
    Kind next(AVFrame* frame);
    // Back to the key frame at or before `seconds` (from the start of the video); decoders are flushed.
    bool seek(double seconds);
    // Seconds of a decoded frame from the start of its stream.
    double seconds(const AVFrame* frame, Kind kind) const;

private:
    Decoder() = default;
    struct Stream {
        AVStream* stream { nullptr };
        AVCodecContext* ctx { nullptr };
        bool pending { false };
        bool done { false };
    };
    bool openStream(Stream&, AVMediaType, Options::Threads, std::string& error);
    bool receive(Stream&, AVFrame*);

    AVFormatContext* m_format { nullptr };
    AVPacket* m_packet { nullptr };
    Stream m_video;
    Stream m_audio;
    bool m_wantsVideo { false };
    bool m_wantsAudio { false };
    bool m_eof { false };
};

// A decoded picture converted to RGBA (any size and pixel format); a scaler is cached in `cache`.
std::optional<VideoFrame> toRGBA(const AVFrame* frame, SwsContext** cache);

struct VideoEncoding {
    int width { 0 };
    int height { 0 };
    AVRational timeBase { 1, 30 };
    AVRational frameRate { 30, 1 };
    std::int64_t bitRate { 0 }; // 0: constant quality (crf)
    int crf { 23 };
    const char* preset { "veryfast" };
    int rotationClockwise { 0 }; // written as the stream's display matrix
};

struct AudioEncoding {
    int sampleRate { 44100 };
    int channels { 2 };
    std::int64_t bitRate { 96000 };
};

// Writes a QuickTime movie: H.264 video and AAC audio, each optional. The file is created owner-only.
class Encoder {
public:
    static std::unique_ptr<Encoder> open(const std::string& path, const std::optional<VideoEncoding>&,
        const std::optional<AudioEncoding>&, std::string& error);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // A picture of any size and format, scaled to the encoding's size; pts in the video time base.
    bool addVideo(const AVFrame* frame, std::int64_t pts);
    bool addVideo(const VideoFrame& frame, std::int64_t pts);
    // Sound of any format, rate and layout; resampled and laid end to end.
    bool addAudio(const AVFrame* frame);
    bool addAudio(const float* interleaved, int frames, int channels, int sampleRate);
    // Flushes the encoders and writes the index. The file is complete only after this returned true.
    bool finish();
    const std::string& error() const { return m_error; }

private:
    Encoder() = default;
    bool fail(const std::string& what, int averror = 0);
    bool encode(AVCodecContext*, AVStream*, const AVFrame*);
    bool drainAudio(bool all);

    std::string m_path;
    std::string m_error;
    AVFormatContext* m_format { nullptr };
    AVCodecContext* m_videoCtx { nullptr };
    AVCodecContext* m_audioCtx { nullptr };
    AVStream* m_videoStream { nullptr };
    AVStream* m_audioStream { nullptr };
    AVPacket* m_packet { nullptr };
    SwsContext* m_scaler { nullptr };
    SwrContext* m_resampler { nullptr };
    AVAudioFifo* m_fifo { nullptr };
    FramePtr m_scaled;
    std::int64_t m_audioPts { 0 };
    int m_resamplerInRate { 0 };
    int m_resamplerInFormat { -1 };
    AVChannelLayout m_resamplerInLayout {};
    bool m_headerWritten { false };
    bool m_finished { false };
};

} // namespace AV::codec
