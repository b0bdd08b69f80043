/*
 * Converts a recording held in memory into MP3 bytes. The input is written to a private temporary
 * file, which the Decoder opens for audio only. Each decoded frame is resampled to the encoder's
 * layout, sample format and 44.1 kHz rate. The samples are queued in a fifo and encoded in whole
 * encoder frames into an MP3 muxer that writes a second temporary file, which is then read back.
 * Output owns every encoder-side libav object and TempFile unlinks both files, so every early
 * return releases everything.
 */
#include "AV/AudioTranscode.h"

#include "Codec.h"

#include <NS/PrivateFile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace AV {

namespace {

    // A private temporary file (0600) that goes with the object.
    struct TempFile {
        // Stays empty when the private file could not be made; the destructor then unlinks nothing
        // and the caller treats it as failure.
        std::string path;
        explicit TempFile(const char* suffix)
        {
            // A failed creation becomes an empty path, which transcodeToMP3 checks before using
            // either file.
            path = NS::makePrivateFile(std::filesystem::temp_directory_path().string(), "keepsake-audio", suffix)
                       .value_or(std::string());
        }
        ~TempFile()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    };

    // Owns the encoder, muxer, resampler, fifo and packet for one transcode; the destructor frees
    // whichever were set and closes the output file if it was opened.
    struct Output {
        AVFormatContext* format { nullptr };
        AVCodecContext* codec { nullptr };
        AVStream* stream { nullptr };
        SwrContext* resampler { nullptr };
        AVAudioFifo* fifo { nullptr };
        AVPacket* packet { nullptr };
        std::int64_t pts { 0 };
        ~Output()
        {
            if (packet)
                av_packet_free(&packet);
            if (fifo)
                av_audio_fifo_free(fifo);
            if (resampler)
                swr_free(&resampler);
            if (codec)
                avcodec_free_context(&codec);
            if (format) {
                if (format->pb)
                    avio_closep(&format->pb);
                avformat_free_context(format);
            }
        }

        // A null frame flushes the encoder. EAGAIN (more input needed) and EOF (flush finished)
        // both end the packet loop with success.
        bool write(const AVFrame* frame)
        {
            if (avcodec_send_frame(codec, frame) < 0)
                return false;
            while (true) {
                int result = avcodec_receive_packet(codec, packet);
                if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                    return true;
                if (result < 0)
                    return false;
                // Rescaling is needed because the muxer may change the stream time base when it
                // writes the header.
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                if (av_interleaved_write_frame(format, packet) < 0)
                    return false;
            }
        }

        // Encodes whole encoder frames from the fifo (and the rest when `all`).
        bool drain(bool all)
        {
            // Fallback frame size for an encoder that reports none.
            int size = codec->frame_size > 0 ? codec->frame_size : 1152;
            // Example: with size 1152 and 3000 queued samples, two frames of 1152 are encoded and
            // 696 stay queued; with `all` set, a third frame of 696 follows.
            while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
                int n = std::min(size, av_audio_fifo_size(fifo));
                auto frame = codec::makeFrame();
                frame->nb_samples = n;
                frame->format = codec->sample_fmt;
                frame->sample_rate = codec->sample_rate;
                av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
                if (av_frame_get_buffer(frame.get(), 0) < 0)
                    return false;
                // A short read means the fifo held fewer samples than it reported, so the frame is
                // not encoded.
                if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) < n)
                    return false;
                // Timestamps count samples, which matches the encoder time base of 1/44100.
                frame->pts = pts;
                pts += n;
                if (!write(frame.get()))
                    return false;
            }
            return true;
        }
    };

} // namespace

NS::Result<NS::Data> transcodeToMP3(const NS::Data& input)
{
    auto fail = [](MediaErrorCode code, std::string what) -> NS::Result<NS::Data> {
        return mediaError(code, std::move(what));
    };
    // The source gets no suffix, so the Decoder must tell the container from the file's content
    // within its allowed formats.
    TempFile source("");
    TempFile target(".mp3");
    if (source.path.empty() || target.path.empty() || !input.writeToFile(source.path, false))
        return fail(MediaErrorCode::CannotWrite, "no room for a temporary file");

    std::string openError;
    // No input format is named, so the Decoder limits itself to plain files and its allowed
    // containers.
    auto decoder = codec::Decoder::open(source.path, openError, { nullptr, codec::DecoderOptions::Threads::Single });
    if (!decoder || !decoder->hasAudio())
        return fail(MediaErrorCode::NotMedia, decoder ? "no sound in the voice note" : openError);
    // Video packets are dropped by the Decoder, so next() yields only audio frames or End.
    decoder->setWantsAudio(true);
    decoder->setWantsVideo(false);

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!encoder)
        return fail(MediaErrorCode::ExportFailed, "no MP3 encoder");
    Output out;
    if (avformat_alloc_output_context2(&out.format, nullptr, "mp3", target.path.c_str()) < 0 || !out.format)
        return fail(MediaErrorCode::ExportFailed, "no MP3 writer");
    out.codec = avcodec_alloc_context3(encoder);
    out.packet = av_packet_alloc();
    if (!out.codec || !out.packet)
        return fail(MediaErrorCode::ExportFailed, "out of memory");
    // Clamps the channel count to one or two. For example, six input channels give stereo and a
    // reported zero gives mono.
    int channels = std::min(2, std::max(1, decoder->audioCodec()->ch_layout.nb_channels));
    av_channel_layout_default(&out.codec->ch_layout, channels);
    out.codec->sample_rate = 44100;
    out.codec->bit_rate = 128000;
    // Uses the encoder's first listed sample format, or planar 16-bit when it lists none. The fifo
    // and resampler follow this choice.
    out.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
    out.codec->time_base = { 1, 44100 };
    // Containers that want codec headers out of band need the flag set before the encoder opens.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.codec, encoder, nullptr) < 0)
        return fail(MediaErrorCode::ExportFailed, "the MP3 encoder would not start");
    out.stream = avformat_new_stream(out.format, nullptr);
    if (!out.stream || avcodec_parameters_from_context(out.stream->codecpar, out.codec) < 0)
        return fail(MediaErrorCode::ExportFailed, "no MP3 stream");
    // Set before the header is written; write() rescales in case the muxer changes it.
    out.stream->time_base = out.codec->time_base;
    if (avio_open(&out.format->pb, target.path.c_str(), AVIO_FLAG_WRITE) < 0
        || avformat_write_header(out.format, nullptr) < 0)
        return fail(MediaErrorCode::CannotWrite, "the MP3 file could not be written");
    // Starts with room for 4096 samples; av_audio_fifo_write grows it as needed.
    out.fifo = av_audio_fifo_alloc(out.codec->sample_fmt, channels, 4096);
    if (!out.fifo)
        return fail(MediaErrorCode::ExportFailed, "out of memory");

    // One frame is reused for every decode and unreferenced after each use.
    auto frame = codec::makeFrame();
    bool any = false;
    while (true) {
        auto kind = decoder->next(frame.get());
        if (kind == codec::Decoder::Kind::End)
            break;
        if (kind != codec::Decoder::Kind::Audio)
            continue;
        // Built once, from the first audio frame's layout, format and rate; later frames go
        // through the same resampler.
        if (!out.resampler) {
            if (swr_alloc_set_opts2(&out.resampler, &out.codec->ch_layout, out.codec->sample_fmt,
                    out.codec->sample_rate, &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                    frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init(out.resampler) < 0)
                return fail(MediaErrorCode::ExportFailed, "the sound could not be converted");
        }
        // Upper bound on output for this input plus what the resampler already buffers. With room
        // 0 nothing is allocated and the input is only buffered.
        int room = swr_get_out_samples(out.resampler, frame->nb_samples);
        auto converted = codec::makeFrame();
        converted->nb_samples = room;
        converted->format = out.codec->sample_fmt;
        converted->sample_rate = out.codec->sample_rate;
        av_channel_layout_copy(&converted->ch_layout, &out.codec->ch_layout);
        if (room > 0 && av_frame_get_buffer(converted.get(), 0) < 0)
            return fail(MediaErrorCode::ExportFailed, "out of memory");
        int made = swr_convert(out.resampler, converted->data, room,
            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (made < 0)
            return fail(MediaErrorCode::ExportFailed, "the sound could not be converted");
        if (made > 0 && av_audio_fifo_write(out.fifo, reinterpret_cast<void**>(converted->data), made) < made)
            return fail(MediaErrorCode::ExportFailed, "out of memory");
        // Set only by samples from decoded frames, not by the final resampler flush.
        any = any || made > 0;
        av_frame_unref(frame.get());
        // Encodes every whole frame now queued and keeps the remainder for the next input.
        if (!out.drain(false))
            return fail(MediaErrorCode::ExportFailed, "the MP3 encoder failed");
    }
    // Pulls the samples the resampler still holds by converting with no input, until it returns
    // none or a buffer cannot be made.
    if (out.resampler) {
        // What the resampler still holds.
        while (true) {
            auto rest = codec::makeFrame();
            rest->nb_samples = 4096;
            rest->format = out.codec->sample_fmt;
            rest->sample_rate = out.codec->sample_rate;
            av_channel_layout_copy(&rest->ch_layout, &out.codec->ch_layout);
            if (av_frame_get_buffer(rest.get(), 0) < 0)
                break;
            int made = swr_convert(out.resampler, rest->data, 4096, nullptr, 0);
            if (made <= 0)
                break;
            av_audio_fifo_write(out.fifo, reinterpret_cast<void**>(rest->data), made);
        }
    }
    // Checked after the flush, so a note whose frames all converted to zero samples is reported as
    // having no sound.
    if (!any)
        return fail(MediaErrorCode::NotMedia, "no sound in the voice note");
    // Order matters: queued samples including a short last frame, then the encoder flush, then the
    // trailer.
    if (!out.drain(true) || !out.write(nullptr) || av_write_trailer(out.format) < 0)
        return fail(MediaErrorCode::ExportFailed, "the MP3 encoder failed");
    // Closed before reading so every written byte is on disk; the Output destructor then finds no
    // open file.
    avio_closep(&out.format->pb);
    auto bytes = NS::Data::dataWithContentsOfFile(target.path);
    // An empty result counts as failure, as does an unreadable file.
    if (!bytes || bytes->empty())
        return fail(MediaErrorCode::CannotWrite, "the MP3 file could not be read");
    return *bytes;
}

} // namespace AV
