/*
 * Wraps FFmpeg for reading and writing media. Decoder opens a file or a named input device, picks
 * the best video and audio streams, and next() interleaves demuxing with decoding to hand back one
 * frame at a time, flushing the decoders at the end of input. Encoder writes a QuickTime movie
 * with H.264 video and AAC audio. It scales pictures to the encoder size, resamples sound into a
 * fifo and cuts it into encoder-sized frames; finish() flushes everything and closes the file.
 * toRGBA turns a decoded picture into packed RGBA, and errors are reported as text.
 */
#include "Codec.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace AV::codec {

namespace {
    // Runs its setup once per process; both open functions call it before any other libav use.
    void initialize()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            av_log_set_level(AV_LOG_FATAL); // failures are reported through our own errors
            avdevice_register_all();
        });
    }

    // Returns the frame's own layout when it has a known order and channels, or else a default
    // layout for the frame's channel count (or the context's). For example, two channels with
    // unspecified order give default stereo. The caller must uninit the result.
    AVChannelLayout layoutOf(const AVFrame* frame, const AVCodecContext* ctx)
    {
        AVChannelLayout layout {};
        int channels = frame->ch_layout.nb_channels ? frame->ch_layout.nb_channels
            : ctx                                   ? ctx->ch_layout.nb_channels
                                                    : 0;
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels)
            av_channel_layout_copy(&layout, &frame->ch_layout);
        else
            av_channel_layout_default(&layout, channels);
        return layout;
    }
}

FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }

// The buffer starts zeroed, so the text is terminated even if av_strerror writes nothing.
std::string errorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// ---- Decoder -------------------------------------------------------------------------------------------

std::unique_ptr<Decoder> Decoder::open(const std::string& url, std::string& error, Options options)
{
    // The decoder owns every libav object it opens, so each early return below frees them through
    // the destructor.
    initialize();
    std::unique_ptr<Decoder> decoder(new Decoder);
    const AVInputFormat* format = options.format ? av_find_input_format(options.format) : nullptr;
    // A named format that libav does not know is an error, not a fallback to probing.
    if (options.format && !format) {
        error = std::string("no input format ") + options.format;
        return nullptr;
    }
    AVDictionary* settings = nullptr;
    if (!format) {
        // A file of ours: read through the file protocol only, and only as one of the containers our media
        // come in. A playlist or any other format that refers to further files or addresses is refused, so a
        // file in the data folder can never make the media layer read another.
        av_dict_set(&settings, "protocol_whitelist", "file", 0);
        av_dict_set(&settings, "format_whitelist", AllowedFileFormats, 0);
    }
    int status = avformat_open_input(&decoder->m_format, url.c_str(), format, &settings);
    // Frees any entries the demuxer did not consume.
    av_dict_free(&settings);
    if (status < 0) {
        error = errorText(status);
        return nullptr;
    }
    // Reads ahead to fill in codec parameters, which stream picking and the picture size check
    // rely on.
    status = avformat_find_stream_info(decoder->m_format, nullptr);
    if (status < 0) {
        error = errorText(status);
        return nullptr;
    }
    std::string videoError, audioError;
    // Both streams are tried and either may be missing. Opening fails only when neither opened,
    // reporting the video error first, then the audio error, then a generic message.
    decoder->openStream(decoder->m_video, AVMEDIA_TYPE_VIDEO, options.threads, videoError);
    decoder->openStream(decoder->m_audio, AVMEDIA_TYPE_AUDIO, options.threads, audioError);
    if (!decoder->hasVideo() && !decoder->hasAudio()) {
        error = !videoError.empty() ? videoError : !audioError.empty() ? audioError : "no audio or video stream";
        return nullptr;
    }
    decoder->m_packet = av_packet_alloc();
    // By default every opened stream is wanted; callers narrow this with
    // setWantsVideo/setWantsAudio.
    decoder->m_wantsVideo = decoder->hasVideo();
    decoder->m_wantsAudio = decoder->hasAudio();
    return decoder;
}

// Finds the best stream of the type and opens a decoder for it, filling `s` only on success. A
// missing stream leaves `error` empty; only a stream without a decoder gets a message.
bool Decoder::openStream(Stream& s, AVMediaType type, Options::Threads threads, std::string& error)
{
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(m_format, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        error = index == AVERROR_DECODER_NOT_FOUND ? "no decoder for the stream" : "";
        return false;
    }
    AVStream* stream = m_format->streams[index];
    // Rejects pictures with a non-positive side, a side over MaxPictureSide, or an area over
    // MaxPicturePixels. The area is multiplied in 64 bits so large sides cannot overflow.
    if (type == AVMEDIA_TYPE_VIDEO
        && (stream->codecpar->width <= 0 || stream->codecpar->height <= 0 || stream->codecpar->width > MaxPictureSide
            || stream->codecpar->height > MaxPictureSide
            || std::int64_t(stream->codecpar->width) * stream->codecpar->height > MaxPicturePixels)) {
        error = "picture size out of range";
        return false;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        error = "cannot set up the decoder";
        return false;
    }
    // Gives the decoder the stream's packet time base so frame timestamps stay in stream units.
    ctx->pkt_timebase = stream->time_base;
    // A thread count of 0 lets libav choose; Single forces one thread. Frame mode adds frame
    // threading to slice threading.
    ctx->thread_count = threads == Options::Threads::Single ? 1 : 0;
    ctx->thread_type = threads == Options::Threads::Frame ? (FF_THREAD_FRAME | FF_THREAD_SLICE) : FF_THREAD_SLICE;
    int status = avcodec_open2(ctx, codec, nullptr);
    if (status < 0) {
        avcodec_free_context(&ctx);
        error = errorText(status);
        return false;
    }
    s.stream = stream;
    s.ctx = ctx;
    return true;
}

// Each free call tolerates a null or never-opened member, so a partly opened decoder is released
// too.
Decoder::~Decoder()
{
    avcodec_free_context(&m_video.ctx);
    avcodec_free_context(&m_audio.ctx);
    av_packet_free(&m_packet);
    avformat_close_input(&m_format);
}

// Returns the display matrix's rotation as a clockwise quarter turn: 0, 90, 180 or 270.
int Decoder::rotationClockwise() const
{
    if (!m_video.stream)
        return 0;
    const std::uint8_t* matrix = av_stream_get_side_data(m_video.stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // The matrix angle is counterclockwise, so it is negated. For example, 90 becomes -90.
    double theta = -std::round(av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix)));
    if (std::isnan(theta))
        return 0;
    // Wraps into [0, 360): -90 gives floor(-0.2475) = -1, so theta becomes 270; 360 gives 0.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    // Rounds to the nearest quarter; 270/90 = 3 returns 270.
    int quarter = int(std::lround(theta / 90.0)) % 4;
    return quarter * 90;
}

// Prefers the container duration, which is in AV_TIME_BASE units. Otherwise it takes the longest
// stream duration in seconds, or 0 if none is known.
double Decoder::durationSeconds() const
{
    if (m_format->duration > 0)
        return double(m_format->duration) / AV_TIME_BASE;
    double longest = 0;
    for (const Stream* s : { &m_video, &m_audio })
        if (s->stream && s->stream->duration > 0)
            longest = std::max(longest, s->stream->duration * av_q2d(s->stream->time_base));
    return longest;
}

AVRational Decoder::frameRate() const
{
    if (!m_video.stream)
        return { 30, 1 };
    AVRational rate = av_guess_frame_rate(m_format, m_video.stream, nullptr);
    // Unknown, invalid or implausible rates over 240 fall back to 30.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 240)
        return { 30, 1 };
    return rate;
}

// Pulls one decoded frame from a stream that has been fed. EAGAIN or any error clears `pending`,
// so next() reads more packets; EOF also marks the stream done.
bool Decoder::receive(Stream& s, AVFrame* frame)
{
    if (!s.pending || s.done)
        return false;
    int status = avcodec_receive_frame(s.ctx, frame);
    if (status == 0)
        return true;
    s.pending = false;
    if (status == AVERROR_EOF)
        s.done = true;
    return false;
}

// Loops until a wanted stream yields a frame or input is over. Ready video frames are returned
// before audio ones, and End comes only after every wanted stream has been drained.
Decoder::Kind Decoder::next(AVFrame* frame)
{
    for (;;) {
        if (m_wantsVideo && receive(m_video, frame))
            return Kind::Video;
        if (m_wantsAudio && receive(m_audio, frame))
            return Kind::Audio;
        if (m_eof) {
            bool videoLeft = m_wantsVideo && m_video.pending && !m_video.done;
            bool audioLeft = m_wantsAudio && m_audio.pending && !m_audio.done;
            if (!videoLeft && !audioLeft)
                return Kind::End;
            // A wanted stream was flushed but not yet drained, so it is tried again.
            continue;
        }
        int status = av_read_frame(m_format, m_packet);
        if (status == AVERROR(EAGAIN))
            continue;
        // Any read error other than EAGAIN counts as end of input. Each opened decoder not yet
        // done, wanted or not, gets a null packet to flush its buffered frames.
        if (status < 0) {
            m_eof = true;
            for (Stream* s : { &m_video, &m_audio }) {
                if (s->ctx && !s->done) {
                    avcodec_send_packet(s->ctx, nullptr);
                    s->pending = true;
                }
            }
            continue;
        }
        // Packets for unwanted or unknown streams, and packets a decoder refuses, are dropped; the
        // packet is unreferenced in every case.
        Stream* target = nullptr;
        if (m_wantsVideo && m_video.stream && m_packet->stream_index == m_video.stream->index)
            target = &m_video;
        else if (m_wantsAudio && m_audio.stream && m_packet->stream_index == m_audio.stream->index)
            target = &m_audio;
        if (target && avcodec_send_packet(target->ctx, m_packet) >= 0)
            target->pending = true;
        av_packet_unref(m_packet);
    }
}

// Seeks to the keyframe at or before `seconds` and resets decoding. Example: 2.5 s in a 1/90000
// video stream targets 225000 plus the start time; without video it seeks in AV_TIME_BASE units on
// the default stream.
bool Decoder::seek(double seconds)
{
    int status;
    if (m_video.stream) {
        auto ts = std::int64_t(seconds / av_q2d(m_video.stream->time_base));
        if (m_video.stream->start_time != AV_NOPTS_VALUE)
            ts += m_video.stream->start_time;
        status = av_seek_frame(m_format, m_video.stream->index, ts, AVSEEK_FLAG_BACKWARD);
    } else {
        status = av_seek_frame(m_format, -1, std::int64_t(seconds * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
    }
    // Decoders are flushed and flags reset even when the seek failed, so next() starts reading
    // again from wherever the demuxer is.
    for (Stream* s : { &m_video, &m_audio }) {
        if (s->ctx)
            avcodec_flush_buffers(s->ctx);
        s->pending = false;
        s->done = false;
    }
    m_eof = false;
    return status >= 0;
}

// Prefers the best-effort timestamp and measures from the stream's start time. Unknown streams or
// timestamps give 0.
double Decoder::seconds(const AVFrame* frame, Kind kind) const
{
    AVStream* stream = kind == Kind::Video ? m_video.stream : m_audio.stream;
    if (!stream)
        return 0;
    std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return 0;
    std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return (pts - start) * av_q2d(stream->time_base);
}

// The scaler in `*cache` is reused across calls and rebuilt by libav only when the input size or
// format changes.
std::optional<VideoFrame> toRGBA(const AVFrame* frame, SwsContext** cache)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->width > MaxPictureSide || frame->height > MaxPictureSide)
        return std::nullopt;
    *cache = sws_getCachedContext(*cache, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
        frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!*cache)
        return std::nullopt;
    // The scaler's vector code writes whole blocks and may pass the end of a row: it draws into an aligned,
    // padded picture, whose rows are then taken out (at once when they need no padding, as at 1920 or 1280
    // pixels). The picture is made from them directly, never cleared first.
    const int stride = frame->width * 4;
    // Example: width 1000 gives a 4000-byte row padded to 4032, while width 1920 gives 7680,
    // already a multiple of 64.
    const int paddedStride = FFALIGN(stride, 64);
    std::unique_ptr<std::uint8_t, decltype(&av_free)> padded(
        static_cast<std::uint8_t*>(av_malloc(std::size_t(paddedStride) * (frame->height + 1))), &av_free);
    if (!padded)
        return std::nullopt;
    std::uint8_t* planes[4] = { padded.get(), nullptr, nullptr, nullptr };
    int strides[4] = { paddedStride, 0, 0, 0 };
    if (sws_scale(*cache, frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
        return std::nullopt;
    VideoFrame out;
    out.width = frame->width;
    out.height = frame->height;
    const std::size_t bytes = std::size_t(stride) * std::size_t(frame->height);
    if (paddedStride == stride) {
        out.pixels.assign(padded.get(), padded.get() + bytes);
        return out;
    }
    out.pixels.resize(bytes);
    // Copies each row without its padding into the tightly packed result.
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(out.row(y), padded.get() + std::size_t(y) * paddedStride, std::size_t(stride));
    return out;
}

// ---- Encoder -------------------------------------------------------------------------------------------

std::unique_ptr<Encoder> Encoder::open(const std::string& path, const std::optional<VideoEncoding>& video,
    const std::optional<AudioEncoding>& audio, std::string& error)
{
    // The encoder owns everything it allocates, so each failed return below releases it through
    // the destructor.
    initialize();
    std::unique_ptr<Encoder> e(new Encoder);
    e->m_path = path;
    // Appends libav's error text when a status is given, and returns null so callers can return
    // its result.
    auto failed = [&](const std::string& what, int status = 0) -> std::unique_ptr<Encoder> {
        error = status ? what + ": " + errorText(status) : what;
        return nullptr;
    };
    if (!video && !audio)
        return failed("nothing to encode");
    // Owner-only from the first byte on.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("cannot create " + path);
    ::fchmod(fd, 0600);
    ::close(fd);

    // Uses the QuickTime muxer whatever the file's extension.
    int status = avformat_alloc_output_context2(&e->m_format, nullptr, "mov", path.c_str());
    if (status < 0 || !e->m_format)
        return failed("no QuickTime muxer", status);
    bool globalHeader = e->m_format->oformat->flags & AVFMT_GLOBALHEADER;

    if (video) {
        // Width and height must be even for 4:2:0 chroma subsampling.
        if (video->width <= 0 || video->height <= 0 || video->width % 2 || video->height % 2)
            return failed("picture size must be even and positive");
        // Prefers libx264 by name and falls back to any registered H.264 encoder.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            return failed("no H.264 encoder");
        e->m_videoCtx = avcodec_alloc_context3(codec);
        AVCodecContext* c = e->m_videoCtx;
        c->width = video->width;
        c->height = video->height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = video->timeBase;
        c->framerate = video->frameRate;
        // Zero lets the encoder choose its thread count.
        c->thread_count = 0;
        // A keyframe about every two seconds: 30 fps gives 60, and any rate below 0.5 fps gives 1.
        c->gop_size = std::max(1, int(av_q2d(video->frameRate) * 2));
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", video->preset, 0);
        // A positive bit rate selects rate-capped encoding; 4,000,000 gives a 6,000,000 peak and
        // an 8,000,000 buffer. Otherwise quality is set by crf.
        if (video->bitRate > 0) {
            c->bit_rate = video->bitRate;
            c->rc_max_rate = video->bitRate * 3 / 2;
            c->rc_buffer_size = int(video->bitRate * 2);
        } else {
            av_dict_set_int(&options, "crf", video->crf, 0);
        }
        status = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (status < 0)
            return failed("cannot open the H.264 encoder", status);
        // Set before the header is written; encode() rescales packets in case the muxer changes
        // it.
        e->m_videoStream = avformat_new_stream(e->m_format, nullptr);
        e->m_videoStream->time_base = c->time_base;
        avcodec_parameters_from_context(e->m_videoStream->codecpar, c);
        if (video->rotationClockwise % 360) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(e->m_videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
            if (matrix)
                av_display_rotation_set(matrix, double(video->rotationClockwise)); // clockwise
        }
        // A reusable YUV target that addVideo scales into for every frame.
        e->m_scaled = makeFrame();
        e->m_scaled->format = c->pix_fmt;
        e->m_scaled->width = c->width;
        e->m_scaled->height = c->height;
        if (av_frame_get_buffer(e->m_scaled.get(), 0) < 0)
            return failed("out of memory");
    }
    if (audio) {
        // Accepts only mono or stereo at 8 kHz to 192 kHz.
        if (audio->channels < 1 || audio->channels > 2 || audio->sampleRate < 8000 || audio->sampleRate > 192000)
            return failed("unsupported audio format");
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return failed("no AAC encoder");
        e->m_audioCtx = avcodec_alloc_context3(codec);
        AVCodecContext* c = e->m_audioCtx;
        // The sample format this AAC encoder is opened with; the resampler converts into it.
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = audio->sampleRate;
        av_channel_layout_default(&c->ch_layout, audio->channels);
        c->bit_rate = audio->bitRate;
        c->time_base = { 1, audio->sampleRate };
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        status = avcodec_open2(c, codec, nullptr);
        if (status < 0)
            return failed("cannot open the AAC encoder", status);
        e->m_audioStream = avformat_new_stream(e->m_format, nullptr);
        e->m_audioStream->time_base = c->time_base;
        avcodec_parameters_from_context(e->m_audioStream->codecpar, c);
        // Room for four encoder frames (or 4096 samples); the fifo grows on write when needed.
        e->m_fifo = av_audio_fifo_alloc(c->sample_fmt, audio->channels, c->frame_size > 0 ? c->frame_size * 4 : 4096);
    }
    status = avio_open(&e->m_format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0)
        return failed("cannot open " + path, status);
    status = avformat_write_header(e->m_format, nullptr);
    if (status < 0)
        return failed("cannot write the movie header", status);
    // Set only once the header is on disk.
    e->m_headerWritten = true;
    e->m_packet = av_packet_alloc();
    return e;
}

// Frees whatever was opened and closes the file. Without finish() no trailer is written, so the
// movie stays incomplete.
Encoder::~Encoder()
{
    avcodec_free_context(&m_videoCtx);
    avcodec_free_context(&m_audioCtx);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    swr_free(&m_resampler);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_channel_layout_uninit(&m_resamplerInLayout);
    if (m_format) {
        if (m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
    }
}

// Keeps only the first error, and always returns false so callers can return its result directly.
bool Encoder::fail(const std::string& what, int averror)
{
    if (m_error.empty())
        m_error = averror ? what + ": " + errorText(averror) : what;
    return false;
}

// A null frame flushes the encoder. EOF from send means it is already flushed, so the remaining
// packets are still collected.
bool Encoder::encode(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame)
{
    int status = avcodec_send_frame(ctx, frame);
    if (status < 0 && status != AVERROR_EOF)
        return fail("encoding failed", status);
    for (;;) {
        status = avcodec_receive_packet(ctx, m_packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return fail("encoding failed", status);
        av_packet_rescale_ts(m_packet, ctx->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        status = av_interleaved_write_frame(m_format, m_packet);
        if (status < 0)
            return fail("cannot write the movie", status);
    }
}

// Scales any input size and pixel format to the encoder's size and YUV format. The scaler is
// cached and rebuilt when the input changes, and `pts` is in the video time base.
bool Encoder::addVideo(const AVFrame* frame, std::int64_t pts)
{
    if (!m_videoCtx || m_finished || !m_error.empty())
        return false;
    if (frame->width <= 0 || frame->height <= 0)
        return fail("empty picture");
    m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format),
        m_videoCtx->width, m_videoCtx->height, m_videoCtx->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return fail("cannot scale the picture");
    // The encoder may still reference the previous frame's buffer, so a fresh one is made if
    // needed before overwriting.
    if (av_frame_make_writable(m_scaled.get()) < 0)
        return fail("out of memory");
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, m_scaled->data, m_scaled->linesize);
    m_scaled->pts = pts;
    return encode(m_videoCtx, m_videoStream, m_scaled.get());
}

// Wraps the RGBA pixels without copying; the picture must stay alive for the call, and the
// borrowed pointer is cleared afterwards.
bool Encoder::addVideo(const VideoFrame& picture, std::int64_t pts)
{
    if (picture.empty())
        return fail("empty picture");
    FramePtr frame = makeFrame();
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = picture.width;
    frame->height = picture.height;
    frame->data[0] = const_cast<std::uint8_t*>(picture.pixels.data());
    frame->linesize[0] = picture.stride();
    bool ok = addVideo(frame.get(), pts);
    frame->data[0] = nullptr;
    return ok;
}

// Rejects calls after finish() or after an error. The resampler is kept until the input rate,
// sample format or channel layout changes, and is then replaced by a new one.
bool Encoder::addAudio(const AVFrame* frame)
{
    if (!m_audioCtx || m_finished || !m_error.empty())
        return false;
    AVChannelLayout inLayout = layoutOf(frame, nullptr);
    if (inLayout.nb_channels <= 0 || frame->sample_rate <= 0) {
        av_channel_layout_uninit(&inLayout);
        return fail("sound without channels or rate");
    }
    if (!m_resampler || m_resamplerInRate != frame->sample_rate || m_resamplerInFormat != frame->format
        || av_channel_layout_compare(&m_resamplerInLayout, &inLayout) != 0) {
        swr_free(&m_resampler);
        int status = swr_alloc_set_opts2(&m_resampler, &m_audioCtx->ch_layout, m_audioCtx->sample_fmt,
            m_audioCtx->sample_rate, &inLayout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (status < 0 || swr_init(m_resampler) < 0) {
            av_channel_layout_uninit(&inLayout);
            return fail("cannot convert the sound", status);
        }
        m_resamplerInRate = frame->sample_rate;
        m_resamplerInFormat = frame->format;
        av_channel_layout_uninit(&m_resamplerInLayout);
        av_channel_layout_copy(&m_resamplerInLayout, &inLayout);
    }
    av_channel_layout_uninit(&inLayout);
    // Returns success without converting when the resampler reports no room.
    int capacity = swr_get_out_samples(m_resampler, frame->nb_samples);
    if (capacity <= 0)
        return true;
    FramePtr converted = makeFrame();
    converted->format = m_audioCtx->sample_fmt;
    av_channel_layout_copy(&converted->ch_layout, &m_audioCtx->ch_layout);
    converted->nb_samples = capacity;
    if (av_frame_get_buffer(converted.get(), 0) < 0)
        return fail("out of memory");
    int got = swr_convert(m_resampler, converted->data, capacity,
        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0)
        return fail("cannot convert the sound", got);
    if (av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(converted->data), got) < got)
        return fail("out of memory");
    // Encodes only whole encoder frames; the remainder waits for more sound or finish().
    return drainAudio(false);
}

// Wraps interleaved float samples without copying. For example, 480 stereo frames give one plane
// of 3840 bytes.
bool Encoder::addAudio(const float* interleaved, int frames, int channels, int sampleRate)
{
    if (frames <= 0)
        return true;
    FramePtr frame = makeFrame();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = sampleRate;
    av_channel_layout_default(&frame->ch_layout, channels);
    frame->nb_samples = frames;
    frame->data[0] = reinterpret_cast<std::uint8_t*>(const_cast<float*>(interleaved));
    frame->extended_data = frame->data;
    frame->linesize[0] = frames * channels * int(sizeof(float));
    bool ok = addAudio(frame.get());
    frame->data[0] = nullptr;
    return ok;
}

// Cuts queued samples into encoder frames of frame_size (1024 when unknown); with `all` set, a
// shorter last frame follows. Timestamps count samples in the 1/sampleRate time base.
bool Encoder::drainAudio(bool all)
{
    int frameSize = m_audioCtx->frame_size > 0 ? m_audioCtx->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (all && av_audio_fifo_size(m_fifo) > 0)) {
        int n = std::min(frameSize, av_audio_fifo_size(m_fifo));
        FramePtr chunk = makeFrame();
        chunk->format = m_audioCtx->sample_fmt;
        av_channel_layout_copy(&chunk->ch_layout, &m_audioCtx->ch_layout);
        chunk->sample_rate = m_audioCtx->sample_rate;
        chunk->nb_samples = n;
        if (av_frame_get_buffer(chunk.get(), 0) < 0)
            return fail("out of memory");
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(chunk->data), n);
        chunk->pts = m_audioPts;
        m_audioPts += n;
        if (!encode(m_audioCtx, m_audioStream, chunk.get()))
            return false;
    }
    return true;
}

// Runs once; later calls only report whether no error occurred. Order: resampler leftovers (one
// pull of up to 4096 samples), queued audio, audio encoder flush, video flush, trailer, then
// close.
bool Encoder::finish()
{
    if (m_finished)
        return m_error.empty();
    m_finished = true;
    if (!m_error.empty())
        return false;
    if (m_audioCtx) {
        if (m_resampler) {
            // What the resampler still holds.
            FramePtr rest = makeFrame();
            rest->format = m_audioCtx->sample_fmt;
            av_channel_layout_copy(&rest->ch_layout, &m_audioCtx->ch_layout);
            rest->nb_samples = 4096;
            if (av_frame_get_buffer(rest.get(), 0) >= 0) {
                int got = swr_convert(m_resampler, rest->data, rest->nb_samples, nullptr, 0);
                if (got > 0)
                    av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(rest->data), got);
            }
        }
        if (!drainAudio(true) || !encode(m_audioCtx, m_audioStream, nullptr))
            return false;
    }
    if (m_videoCtx && !encode(m_videoCtx, m_videoStream, nullptr))
        return false;
    int status = av_write_trailer(m_format);
    if (status < 0)
        return fail("cannot finish the movie", status);
    // Closing is checked because buffered bytes are written out only here.
    status = avio_closep(&m_format->pb);
    if (status < 0)
        return fail("cannot close the movie", status);
    return true;
}

} // namespace AV::codec
