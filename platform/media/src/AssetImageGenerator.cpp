/*
 * Produces a still RGBA image of a movie at a requested time. copyCGImageAtTime resolves the
 * asset's local file, opens a single-threaded decoder with audio off, seeks and picks one video
 * frame. It then converts the frame to RGBA, rotates it if transforms apply, wraps it as an image
 * and reports the frame's own time as actualTime.
 */
#include "AV/AssetImageGenerator.h"

#include "Codec.h"

namespace AV {

std::shared_ptr<AssetImageGenerator> AssetImageGenerator::create(std::shared_ptr<Asset> asset)
{
    return std::shared_ptr<AssetImageGenerator>(new AssetImageGenerator(std::move(asset)));
}

namespace {
    // Demuxers of single pictures ("jpeg_pipe", "png_pipe", "image2"): a photo is not a movie.
    bool isStillImageFormat(std::string_view name) { return name == "image2" || name.ends_with("_pipe"); }
}

AssetImageGenerator::CopiedImage AssetImageGenerator::copyCGImageAtTime(Time requested) const
{
    CopiedImage result;
    auto failed = [&](MediaErrorCode code, const std::string& text) {
        result.error = mediaError(code, text);
        return result;
    };
    if (!m_asset)
        return failed(MediaErrorCode::CannotOpen, "There is no movie.");
    NS::OptionalError why;
    auto path = m_asset->localPath(&why);
    if (!path) {
        result.error = why;
        return result;
    }
    std::string text;
    codec::Decoder::Options options;
    options.threads = codec::Decoder::Options::Threads::Single;
    auto decoder = codec::Decoder::open(*path, text, options);
    if (!decoder || !decoder->hasVideo() || isStillImageFormat(decoder->formatName()))
        return failed(MediaErrorCode::NotMedia, "The file is not a movie with pictures.");
    decoder->setWantsAudio(false);

    double at = std::max(0.0, requested.seconds());
    // Exact means both tolerances are zero; then the last frame at or before the requested time is
    // wanted, otherwise the first frame decoded after the seek is taken.
    bool exact = m_toleranceBefore == TimeZero && m_toleranceAfter == TimeZero;
    if (at > 0)
        decoder->seek(at);
    codec::FramePtr frame = codec::makeFrame();
    codec::FramePtr chosen;
    double chosenSeconds = 0;
    // Exact example at 1.05 s with frames at 1.0 and 1.1: 1.0 is taken, then 1.1 is past the time
    // with a frame already chosen, so the loop stops on 1.0. The 1e-9 slack lets a frame at
    // exactly the time count.
    while (decoder->next(frame.get()) == codec::Decoder::Kind::Video) {
        double seconds = decoder->seconds(frame.get(), codec::Decoder::Kind::Video);
        if (chosen && seconds > at + 1e-9)
            break;
        chosen = std::move(frame);
        chosenSeconds = seconds;
        frame = codec::makeFrame();
        if (!exact || seconds >= at - 1e-9)
            break; // no later picture can be shown at `at`
    }
    if (!chosen)
        return failed(MediaErrorCode::NotMedia, "The movie has no picture at that time.");
    // The scaler is made for this one conversion and freed right after it.
    SwsContext* scaler = nullptr;
    auto rgba = codec::toRGBA(chosen.get(), &scaler);
    sws_freeContext(scaler);
    if (!rgba)
        return failed(MediaErrorCode::NotMedia, "The movie's picture could not be converted.");
    if (const int turn = m_appliesTransform ? decoder->rotationClockwise() : 0)
        *rgba = rgba->rotatedClockwise(turn);
    result.image = CG::Image::createWithPixels(rgba->width, rgba->height, std::move(rgba->pixels));
    // actualTime keeps the requested timescale and is never negative.
    result.actualTime = TimeMakeWithSeconds(std::max(0.0, chosenSeconds), requested.timescale);
    if (!result.image)
        return failed(MediaErrorCode::NotMedia, "The movie's picture could not be made into an image.");
    return result;
}

} // namespace AV
