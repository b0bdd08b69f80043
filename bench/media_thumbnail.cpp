// First-frame thumbnail of a 1080p movie: our image generator beside the bare FFmpeg calls that give the same
// picture (open the file, decode its first frame, convert it to RGBA), timed in interleaved rounds.
#include "media_fixture.h"
#include "rounds.h"

#include <AV/AssetImageGenerator.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// With 21 rounds and alternating order, our generator goes first in 11 rounds and the bare calls
// go first in 10.
constexpr int Rounds = 21;
bench::Series s_ours, s_bare;

// Zero tolerance on both sides asks for the frame at exactly time 0 (0 seconds at timescale 600).
void ourThumbnail(const std::string& input, benchmark::State& state)
{
    auto generator = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(input)));
    generator->setAppliesPreferredTrackTransform(true);
    generator->setRequestedTimeToleranceBefore(AV::TimeZero);
    generator->setRequestedTimeToleranceAfter(AV::TimeZero);
    auto image = generator->copyCGImageAtTime(AV::TimeMakeWithSeconds(0, 600)).image;
    // A width other than 1920 counts as a failure, so a scaled-down picture is not compared with
    // the full-size one.
    if (!image || image->pixelWidth() != 1920)
        state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(image);
}

// What a person would write with FFmpeg alone for the first picture as RGBA.
void bareThumbnail(const std::string& input, benchmark::State& state)
{
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, input.c_str(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    // Gives the video stream's index and sets `codec` to its decoder.
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    // Reads packets until the decoder returns a frame; packets of other streams are dropped, and
    // every packet is unreferenced before the next read.
    while (!got && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
            got = avcodec_receive_frame(ctx, frame) == 0;
        av_packet_unref(packet);
    }
    // If the file ended first, a null packet puts the decoder into draining mode so it hands back
    // a frame it still holds.
    if (!got) {
        avcodec_send_packet(ctx, nullptr);
        got = avcodec_receive_frame(ctx, frame) == 0;
    }
    if (got) {
        // Source and target sizes are the same, so only the pixel format changes, to RGBA.
        SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
            frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        av_image_alloc(planes, strides, frame->width, frame->height, AV_PIX_FMT_RGBA, 64);
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        benchmark::DoNotOptimize(planes[0][0]);
        av_freep(&planes[0]);
        sws_freeContext(scaler);
    } else {
        state.SkipWithError("no frame");
    }
    // Freed frame first and format context last, the reverse of the order they were made in.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
}

void ThumbnailRounds(benchmark::State& state)
{
    // The movie already exists from main, so this only returns its path.
    std::string input = media_bench::makeTestMovie(2);
    // Once each before the rounds, so that neither pays for the first touch of the file and the libraries.
    ourThumbnail(input, state);
    bareThumbnail(input, state);
    for (auto _ : state)
        for (int round = 0; round < Rounds; ++round) {
            // Turns about, so neither always runs right after the other.
            if (round % 2) {
                s_bare.time([&](bench::Stopwatch&) { bareThumbnail(input, state); });
                s_ours.time([&](bench::Stopwatch&) { ourThumbnail(input, state); });
            } else {
                s_ours.time([&](bench::Stopwatch&) { ourThumbnail(input, state); });
                s_bare.time([&](bench::Stopwatch&) { bareThumbnail(input, state); });
            }
        }
}

}

// A single iteration, since the rounds loop inside it does the repeating.
BENCHMARK(ThumbnailRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Writing the movie happens here, before any timing, so no round pays for it.
    media_bench::makeTestMovie(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The series stays empty when ThumbnailRounds was filtered out, and nothing is printed.
    if (s_bare.wall.empty())
        return 0;
    bench::printRatio("1080p movie thumbnail / bare FFmpeg decode + RGBA conversion, wall (target <= 1.5)",
        bench::ratioByRound(s_ours.wall, s_bare.wall));
    bench::printRatio("1080p movie thumbnail / bare FFmpeg decode + RGBA conversion, processor",
        bench::ratioByRound(s_ours.cpu, s_bare.cpu));
    bench::printTime("thumbnail", s_ours.wallSpread());
    bench::printTime("bare decode + RGBA", s_bare.wallSpread());
    return 0;
}
