// Medium-quality export of a 10-second 1080p movie: our export session beside the ffmpeg command line doing
// the same transcode (same size, codecs, bit rates and encoder preset).
#include "media_fixture.h"

#include <AV/AssetExportSession.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

double s_ours = 0, s_cli = 0;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void ExportSession(benchmark::State& state)
{
    std::string input = media_bench::makeTestMovie(10);
    std::string output = media_bench::homeFolder() + "/tempVideo.mov";
    double total = 0;
    for (auto _ : state) {
        std::filesystem::remove(output);
        auto start = std::chrono::steady_clock::now();
        auto session = AV::AssetExportSession::create(
            AV::Asset::assetWithURL(NS::URL::fileURLWithPath(input)), AV::AssetExportPresetMediumQuality);
        session->setOutputURL(NS::URL::fileURLWithPath(output));
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        session->exportAsynchronouslyWithCompletionHandler([&] {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        total += seconds(std::chrono::steady_clock::now() - start);
        if (session->status() != AV::AssetExportSessionStatus::Completed)
            state.SkipWithError("export failed");
    }
    s_ours = total / double(state.iterations());
}

void FfmpegCommandLine(benchmark::State& state)
{
    std::string input = media_bench::makeTestMovie(10);
    std::string output = media_bench::homeFolder() + "/cli.mov";
    std::string command = "ffmpeg -nostdin -v error -y -i '" + input
        + "' -vf scale=640:360:flags=bilinear -c:v libx264 -preset veryfast -b:v 1000k -maxrate 1500k -bufsize 2000k"
          " -g 60 -pix_fmt yuv420p -c:a aac -b:a 64k -ar 44100 -ac 2 -f mov '"
        + output + "'";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
        total += seconds(std::chrono::steady_clock::now() - start);
    }
    s_cli = total / double(state.iterations());
}

}

BENCHMARK(ExportSession)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegCommandLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    return media_bench::runAndPrintRatio(argc, argv, 10, "export / ffmpeg command line", s_ours, s_cli);
}
