/*
 * Puts the media front ends on the FFmpeg layer in Codec.h. MovieWriter turns its settings into
 * optional video and audio encodings, opens an Encoder, passes frames and the final flush to it,
 * and reports encoder failures as NS errors. MovieReader opens a Decoder with slice threading and
 * audio off, converts each decoded picture to RGBA and turns it upright by the stream's rotation.
 * Sources opened with an image demuxer are decoded once and kept as a still. Otherwise nextFrame
 * plays forward and may loop, while frameAt walks forward one frame ahead and seeks back only for
 * an earlier time.
 */
#include "AV/MovieWriter.h"

#include "AV/Errors.h"
#include "Codec.h"

namespace AV {

struct MovieWriter::Impl {
    std::unique_ptr<codec::Encoder> encoder;
    NS::OptionalError error;
};

std::unique_ptr<MovieWriter> MovieWriter::create(
    const std::string& path, const Settings& settings, NS::OptionalError& error)
{
    std::optional<codec::VideoEncoding> video;
    // A video stream is encoded when either side is positive; with both zero only the audio
    // encoding, if any, reaches the encoder.
    if (settings.width > 0 || settings.height > 0) {
        codec::VideoEncoding v;
        v.width = settings.width;
        v.height = settings.height;
        // One tick per frame, so the frame index given to appendVideo is the pts as it stands: at
        // 30 fps, index 45 lands at 1.5 s.
        v.timeBase = { 1, settings.framesPerSecond };
        v.frameRate = { settings.framesPerSecond, 1 };
        v.bitRate = settings.videoBitRate;
        v.rotationClockwise = settings.rotationClockwise;
        video = v;
    }
    std::optional<codec::AudioEncoding> audio;
    if (settings.audio)
        audio = codec::AudioEncoding { settings.sampleRate, settings.channels, settings.audioBitRate };
    // Checked after the encodings are built but before Encoder::open, so a rate of 0 or above 240
    // never creates a file.
    if (settings.framesPerSecond <= 0 || settings.framesPerSecond > 240) {
        error = mediaError(MediaErrorCode::InvalidSettings, "The frame rate is out of range.");
        return nullptr;
    }
    std::string why;
    auto encoder = codec::Encoder::open(path, video, audio, why);
    if (!encoder) {
        // The encoder's own reason is kept inside the message in parentheses.
        error = mediaError(MediaErrorCode::CannotWrite, "The movie could not be written (" + why + ").");
        return nullptr;
    }
    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    writer->m_impl = std::make_unique<Impl>();
    writer->m_impl->encoder = std::move(encoder);
    // The settings are kept because appendAudio takes its channel count and rate from them.
    writer->m_settings = settings;
    return writer;
}

MovieWriter::~MovieWriter() = default;

bool MovieWriter::appendVideo(const VideoFrame& frame, std::int64_t frameIndex)
{
    // The index is used as the pts in the 1/framesPerSecond time base set in create.
    return m_impl->encoder->addVideo(frame, frameIndex);
}

bool MovieWriter::appendAudio(const float* interleaved, int frames)
{
    // The buffer is taken to hold frames × settings.channels floats at settings.sampleRate.
    return m_impl->encoder->addAudio(interleaved, frames, m_settings.channels, m_settings.sampleRate);
}

// The movie file is complete only when this returns true.
bool MovieWriter::finish() { return m_impl->encoder->finish(); }

NS::OptionalError MovieWriter::error() const
{
    // Built fresh from the encoder's message on each call; empty text means nothing has failed.
    if (m_impl->encoder->error().empty())
        return std::nullopt;
    return mediaError(
        MediaErrorCode::CannotWrite, "The movie could not be written (" + m_impl->encoder->error() + ").");
}

// ---- MovieReader ---------------------------------------------------------------------------------------

struct MovieReader::Impl {
    std::unique_ptr<codec::Decoder> decoder;
    codec::FramePtr frame = codec::makeFrame();
    SwsContext* scaler { nullptr };
    int rotation { 0 };
    // Set once nextFrame has returned a decoded picture; looping is tried only after that.
    bool hadFrame { false };
    std::optional<VideoFrame> held; // decoded but not yet shown (frameAt)
    double heldSeconds { 0 };
    // -1 means nothing shown yet, so a request for 0 or later does not seek.
    double lastSeconds { -1 };
    // The picture frameAt returned last; it is given again while the next decoded one lies past
    // the requested time.
    std::optional<VideoFrame> last;
    std::optional<VideoFrame> still; // a still image is shown for ever
    // toRGBA keeps its scaler in this cache, so the reader frees it.
    ~Impl() { sws_freeContext(scaler); }

    // Decodes until a video frame gives an RGBA picture, skipping pictures toRGBA refuses; stops
    // at the first result other than Video.
    std::optional<std::pair<VideoFrame, double>> decodeNext()
    {
        while (decoder->next(frame.get()) == codec::Decoder::Kind::Video) {
            auto rgba = codec::toRGBA(frame.get(), &scaler);
            double seconds = decoder->seconds(frame.get(), codec::Decoder::Kind::Video);
            // Released once its picture and time were taken, so the same AVFrame can be filled on
            // the next call.
            av_frame_unref(frame.get());
            if (rgba)
                return std::make_pair(rotation ? rgba->rotatedClockwise(rotation) : std::move(*rgba), seconds);
        }
        return std::nullopt;
    }
};

std::unique_ptr<MovieReader> MovieReader::open(
    const std::string& path, NS::OptionalError& error, const char* deviceFormat)
{
    std::string why;
    codec::Decoder::Options options;
    options.format = deviceFormat;
    options.threads = codec::Decoder::Options::Threads::Slice; // pictures are wanted as they come
    auto decoder = codec::Decoder::open(path, why, options);
    if (!decoder || !decoder->hasVideo()) {
        // A decoder with no video stream counts as NotMedia, a failed open as CannotOpen; the
        // decoder's reason is added only when it gave one.
        error = mediaError(decoder ? MediaErrorCode::NotMedia : MediaErrorCode::CannotOpen,
            "The picture source could not be opened" + (why.empty() ? std::string(".") : " (" + why + ")."));
        return nullptr;
    }
    // Only pictures are read, so audio packets are not decoded.
    decoder->setWantsAudio(false);
    std::unique_ptr<MovieReader> reader(new MovieReader);
    reader->m_impl = std::make_unique<Impl>();
    // Read before the decoder is moved into the reader.
    reader->m_impl->rotation = decoder->rotationClockwise();
    reader->m_impl->decoder = std::move(decoder);
    auto* format = reader->m_impl->decoder->formatName();
    // Image demuxers (image2 and the *_pipe picture formats) make a still source: its one picture
    // is decoded now and returned for every request.
    if (std::string_view(format).find("image2") != std::string_view::npos
        || std::string_view(format).find("_pipe") != std::string_view::npos) {
        auto first = reader->m_impl->decodeNext();
        // A picture source that decodes no picture fails the open.
        if (!first) {
            error = mediaError(MediaErrorCode::NotMedia, "The picture source holds no picture.");
            return nullptr;
        }
        reader->m_impl->still = std::move(first->first);
    }
    return reader;
}

MovieReader::~MovieReader() = default;

int MovieReader::width() const
{
    auto* c = m_impl->decoder->videoCodec();
    // A quarter turn swaps the sides: a 1920×1080 stream turned 90 reports a width of 1080.
    return m_impl->rotation % 180 ? c->height : c->width;
}

int MovieReader::height() const
{
    auto* c = m_impl->decoder->videoCodec();
    return m_impl->rotation % 180 ? c->width : c->height;
}

double MovieReader::framesPerSecond() const { return av_q2d(m_impl->decoder->frameRate()); }

double MovieReader::duration() const { return m_impl->decoder->durationSeconds(); }

bool MovieReader::isStill() const { return m_impl->still.has_value(); }

std::optional<VideoFrame> MovieReader::nextFrame(bool loop)
{
    auto& d = *m_impl;
    // A still is returned on every call, whatever `loop` says.
    if (d.still)
        return d.still;
    // A frame frameAt decoded ahead is given first, so mixing the two calls drops no picture.
    if (d.held) {
        auto out = std::move(d.held);
        d.held.reset();
        return out;
    }
    if (auto next = d.decodeNext()) {
        d.hadFrame = true;
        return std::move(next->first);
    }
    // Loops only when asked, only after at least one picture was returned, and only if seeking to
    // the start works; an empty decode after the seek ends the stream.
    if (!loop || !d.hadFrame || !d.decoder->seek(0))
        return std::nullopt;
    if (auto next = d.decodeNext())
        return std::move(next->first);
    return std::nullopt;
}

std::optional<VideoFrame> MovieReader::frameAt(double seconds)
{
    auto& d = *m_impl;
    if (d.still)
        return d.still;
    // Going back seeks to the key frame at or before the target and forgets both kept frames;
    // going forward simply continues decoding.
    if (seconds < d.lastSeconds) {
        d.decoder->seek(seconds);
        d.held.reset();
        d.last.reset();
        d.lastSeconds = -1;
    }
    // Each frame at or before the target becomes `last`; the first later one stays held for the
    // next call. At 30 fps with target 0.1 s, the frames at 0, 0.033, 0.067 and 0.1 become last in
    // turn, the one at 0.133 is held, and the 0.1 picture is returned.
    for (;;) {
        if (!d.held) {
            auto next = d.decodeNext();
            if (!next)
                break;
            d.held = std::move(next->first);
            d.heldSeconds = next->second;
        }
        // With nothing shown yet, the first frame is taken even if it is later, so a time before
        // the first frame still gets a picture; the 1e-6 slack accepts a frame stamped just past
        // the target.
        if (d.last && d.heldSeconds > seconds + 1e-6)
            break;
        d.last = std::move(d.held);
        d.lastSeconds = d.heldSeconds;
        d.held.reset();
    }
    // At the end of the stream the last picture stays the answer.
    return d.last;
}

} // namespace AV
