// Medium-quality export of a 10-second 1080p movie beside the ffmpeg command line doing the same transcode (same
// size, codecs, bit rates and encoder preset), like with like, timed in interleaved rounds:
//   each a fresh process (the headline): our export in this program started again in a mode that does one export
//     and ends, against the command line's process; both made straight from the benchmark (no shell between) and
//     timed from before the process is made until it has been waited for, in wall time and in the processor time
//     of every thread of that process. Each side pays for loading its libraries, its first touch of its memory
//     and the set-up of its codecs, as the command line does every time.
//   later in a running process: our export again in the benchmark's own process, once one has run there (as the
//     application's later exports). The command line has no such form, so it is printed beside our fresh export,
//     never as a ratio to the command line.
// The movie and both programs are in the system's file cache for every side: none of them reads from the disk.
#include "media_fixture.h"
#include "rounds.h"

#include <AV/AssetExportSession.h>
#include <NS/RunLoop.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Rounds = 7;
const char* const ExportOnce = "--export-once";

// A side's times and the page faults (minor) of each round.
struct Side {
    bench::Series times;
    std::vector<double> faults;
};
Side s_fresh, s_cli, s_running;

bool ourExport(const std::string& input, const std::string& output)
{
    std::filesystem::remove(output);
    auto session = AV::AssetExportSession::create(
        AV::Asset::assetWithURL(NS::URL::fileURLWithPath(input)), AV::AssetExportPresetMediumQuality);
    if (!session)
        return false;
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

// A process of its own (argv: --export-once <input> <output>, in the Keepsake home KEEPSAKE_HOME): one export,
// then the process ends.
int exportOnce(const char* input, const char* output)
{
    NS::RunLoop::main().bindToCurrentThread();
    return ourExport(input, output) ? 0 : 1;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Makes a process of `arguments` (the first found on the PATH unless it is a path) and waits for it; its wall time
// from before it was made, and the processor time and page faults of the process alone, go to `side`.
bool runProcess(std::vector<std::string> arguments, Side& side)
{
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    bool ok = false;
    rusage usage {};
    side.times.time([&](bench::Stopwatch& watch) {
        pid_t pid = 0;
        int status = 0;
        ok = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0
            && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        watch.stop();
    });
    posix_spawn_file_actions_destroy(&actions);
    side.times.cpu.back() = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    side.faults.push_back(double(usage.ru_minflt));
    return ok;
}

long selfFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void ExportRounds(benchmark::State& state)
{
    const std::string input = media_bench::makeTestMovie(10);
    const std::string home = media_bench::homeFolder();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> fresh = { self, ExportOnce, input, home + "/fresh.mov" };
    const std::vector<std::string> cli = { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-vf",
        "scale=640:360:flags=bilinear", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "1000k", "-maxrate", "1500k",
        "-bufsize", "2000k", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-ar", "44100", "-ac",
        "2", "-f", "mov", home + "/cli.mov" };
    const std::string output = home + "/tempVideo.mov";
    // Once each before the rounds: the running process has exported once, and the file and both programs are in
    // the system's file cache.
    if (!ourExport(input, output) || !runProcess(fresh, s_fresh) || !runProcess(cli, s_cli)) {
        state.SkipWithError("an export failed");
        return;
    }
    s_fresh = {};
    s_cli = {};
    for (auto _ : state)
        for (int round = 0; round < Rounds; ++round) {
            bool ok = true;
            auto running = [&] {
                const long faults = selfFaults();
                s_running.times.time([&](bench::Stopwatch&) { ok = ourExport(input, output) && ok; });
                s_running.faults.push_back(double(selfFaults() - faults));
            };
            // Takes turns, so that no side always runs right after another.
            for (int turn = 0; turn < 3; ++turn)
                switch ((round + turn) % 3) {
                case 0:
                    ok = runProcess(fresh, s_fresh) && ok;
                    break;
                case 1:
                    ok = runProcess(cli, s_cli) && ok;
                    break;
                default:
                    running();
                }
            if (!ok)
                state.SkipWithError("an export failed");
        }
}

void printSide(const char* label, const Side& side)
{
    auto wall = side.times.wallSpread(), cpu = side.times.cpuSpread();
    std::printf("  %s: wall %.0f ms (min %.0f, max %.0f), processor %.0f ms (min %.0f, max %.0f), %.0f page "
                "faults\n",
        label, wall.median * 1e3, wall.min * 1e3, wall.max * 1e3, cpu.median * 1e3, cpu.min * 1e3, cpu.max * 1e3,
        bench::Spread::of(side.faults).median);
}

}

BENCHMARK(ExportRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], ExportOnce) == 0)
        return exportOnce(argv[2], argv[3]);
    media_bench::makeTestMovie(10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_cli.times.wall.empty())
        return 0;
    std::printf("Headline, each a fresh process (goal at most 1.00):\n");
    bench::printRatio(
        "1080p export / ffmpeg command line, wall", bench::ratioByRound(s_fresh.times.wall, s_cli.times.wall));
    bench::printRatio(
        "1080p export / ffmpeg command line, processor", bench::ratioByRound(s_fresh.times.cpu, s_cli.times.cpu));
    printSide("export, a fresh process", s_fresh);
    printSide("ffmpeg command line", s_cli);
    std::printf("Later in a running process (the command line has no such form: no ratio to it):\n");
    printSide("export, later in a running process", s_running);
    bench::printRatio("later in a running process / a fresh process, wall",
        bench::ratioByRound(s_running.times.wall, s_fresh.times.wall));
    bench::printRatio("later in a running process / a fresh process, processor",
        bench::ratioByRound(s_running.times.cpu, s_fresh.times.cpu));
    return 0;
}
