// First-frame thumbnail of a 1080p movie: our image generator beside a bare FFmpeg decode of one frame.
#include "media_fixture.h"

#include <AV/AssetImageGenerator.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>

namespace {

double s_ours = 0, s_bare = 0;

void ImageGenerator(benchmark::State& state)
{
    std::string input = media_bench::makeTestMovie(2);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto generator = AV::AssetImageGenerator::create(AV::Asset::assetWithURL(NS::URL::fileURLWithPath(input)));
        generator->setAppliesPreferredTrackTransform(true);
        generator->setRequestedTimeToleranceBefore(AV::TimeZero);
        generator->setRequestedTimeToleranceAfter(AV::TimeZero);
        auto image = generator->copyCGImageAtTime(AV::TimeMakeWithSeconds(0, 600)).image;
        if (!image)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(image);
    }
    s_ours
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

void BareDecode(benchmark::State& state)
{
    std::string input = media_bench::makeTestMovie(2);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_open_input(&format, input.c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const AVCodec* codec = nullptr;
        int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, format->streams[index]->codecpar);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
                got = avcodec_receive_frame(ctx, frame) == 0;
            av_packet_unref(packet);
        }
        if (!got) {
            avcodec_send_packet(ctx, nullptr);
            got = avcodec_receive_frame(ctx, frame) == 0;
        }
        benchmark::DoNotOptimize(got);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
        avformat_close_input(&format);
    }
    s_bare
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

}

BENCHMARK(ImageGenerator)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BareDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    return media_bench::runAndPrintRatio(argc, argv, 2, "thumbnail / bare one-frame decode", s_ours, s_bare);
}
