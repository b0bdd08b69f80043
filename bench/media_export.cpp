// Medium-quality export of a 10-second 1080p movie: our export session beside the ffmpeg command line doing the
// same transcode (same size, codecs, bit rates and encoder preset), timed in interleaved rounds. Processor time is
// the export's threads for ours and the ffmpeg process's for the command line.
#include "media_fixture.h"
#include "rounds.h"

#include <AV/AssetExportSession.h>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>

namespace {

constexpr int Rounds = 7;
bench::Series s_ours, s_cli;

bool ourExport(const std::string& input, const std::string& output)
{
    std::filesystem::remove(output);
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
    return session->status() == AV::AssetExportSessionStatus::Completed;
}

double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The command line's transcode; its processor time is the ffmpeg process's (the children waited for).
bool commandLineExport(const std::string& command)
{
    const double before = childrenCpuSeconds();
    bool succeeded = false;
    s_cli.time([&](bench::Stopwatch& watch) {
        succeeded = std::system(command.c_str()) == 0;
        watch.stop();
    });
    s_cli.cpu.back() = childrenCpuSeconds() - before;
    return succeeded;
}

void ExportRounds(benchmark::State& state)
{
    std::string input = media_bench::makeTestMovie(10);
    std::string output = media_bench::homeFolder() + "/tempVideo.mov";
    std::string command = "ffmpeg -nostdin -v error -y -i '" + input
        + "' -vf scale=640:360:flags=bilinear -c:v libx264 -preset veryfast -b:v 1000k -maxrate 1500k -bufsize 2000k"
          " -g 60 -pix_fmt yuv420p -c:a aac -b:a 64k -ar 44100 -ac 2 -f mov '"
        + media_bench::homeFolder() + "/cli.mov'";
    // Once each before the rounds, so that neither pays for the first touch of the file and the libraries.
    if (!ourExport(input, output) || std::system(command.c_str()) != 0) {
        state.SkipWithError("an export failed");
        return;
    }
    for (auto _ : state)
        for (int round = 0; round < Rounds; ++round) {
            bool ok = true;
            auto ours = [&] { s_ours.time([&](bench::Stopwatch&) { ok = ourExport(input, output) && ok; }); };
            // Turns about, so neither always runs right after the other.
            if (round % 2) {
                ok = commandLineExport(command) && ok;
                ours();
            } else {
                ours();
                ok = commandLineExport(command) && ok;
            }
            if (!ok)
                state.SkipWithError("an export failed");
        }
}

}

BENCHMARK(ExportRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    media_bench::makeTestMovie(10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_cli.wall.empty())
        return 0;
    bench::printRatio("1080p export / ffmpeg command line, wall", bench::ratioByRound(s_ours.wall, s_cli.wall));
    bench::printRatio("1080p export / ffmpeg command line, processor", bench::ratioByRound(s_ours.cpu, s_cli.cpu));
    bench::printTime("export", s_ours.wallSpread());
    bench::printTime("command line", s_cli.wallSpread());
    return 0;
}
