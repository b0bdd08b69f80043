// Times the program's start to its first drawn frame, for a teacher signed in on a data folder with 1,000, 10,000
// and 100,000 moments. Each start is a process of its own, run as the program runs headless (the data folder
// claimed, the settings read, the application and its delegate started: stores opened, the teacher restored, the
// first screen chosen), timed from its main() to the first frame of its window drawn into a frame buffer, as the
// window host draws one. The sizes take turns, round after round:
//   clean: the stores as the last run closed them (the usual start);
//   changed: the same stores after their main files were written from outside (or after a kill), which reads
//            every page to check them.
// Prints the median of the rounds with the least and the most beside it, in CPU time (every thread of the start)
// and wall time, and the ratio of the largest history to the smallest, round by round.
#include "rounds.h"
#include "store_fixture.h"

#include "app/Installation.h"
#include "model/User.h"

#include <Camera/ImagePickerCamera.h>
#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <UI/Application.h>
#include <UI/Window.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Counts[] = { 1000, 10000, 100000 };
constexpr int Rounds = 15;
const char* const Marker = "first frame:";

struct Home {
    int moments;
    std::string folder;
    bench::Series starts[2]; // clean, changed
};

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The program's own start-up, as main() runs it headless; false when it did not start.
bool startProgram(int argc, char** argv)
{
    NS::RunLoop::main().bindToCurrentThread();
    if (claimDataFolder() || !initializeInstallation())
        return false;
    Camera::installImagePickerCamera();
    UI::MainOptions options;
    options.runMainLoop = false;
    return UI::Application::main(argc, argv, "AppDelegate", options) == 0;
}

// A process of its own (argv: --prepare <moments>, in the data folder KEEPSAKE_HOME): the program installed and
// started once, a teacher signed up on it, the program ended; then the teacher's moments are written straight into
// both stores (the backend's records and the device's pinned copies), as years of work would have left them.
int prepareHome(int argc, char** argv, int moments)
{
    if (!startProgram(argc, argv))
        return 1;
    bool done = false, signedUp = false;
    User::registerPassword("start@example.org", "start password", "Start", "Teacher", [&](bool succeeded) {
        signedUp = succeeded;
        done = true;
    });
    NS::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(60));
    auto owner = Cloud::User::currentUser() ? Cloud::User::currentUser()->objectId().value_or("") : "";
    auto backend = Cloud::testing::backendStorePath(), device = Cloud::testing::deviceStorePath();
    UI::Application::sharedApplication().terminate();
    if (!signedUp || owner.empty())
        return 1;
    bench::writeMoments(backend,
        "INSERT INTO objects(class, id, owner, created_at, updated_at, data) VALUES('Moment', ?1, ?2, ?3, ?3, ?4)",
        owner, moments, 'M');
    bench::writeMoments(device,
        "INSERT INTO pinned(class, id, owner, created_at, data) VALUES('Moment', ?1, ?2, ?3, ?4)", owner, moments, 'M');
    return 0;
}

// A process of its own (argv: --start, in the data folder KEEPSAKE_HOME): the program started and its first frame
// drawn; prints the marker, the CPU and wall seconds from main() to that frame, and whether the teacher was signed
// in. Then the program ends as it does, closing the stores.
int startToFirstFrame(int argc, char** argv, bench::Stopwatch& watch)
{
    if (!startProgram(argc, argv))
        return 1;
    auto& application = UI::Application::sharedApplication();
    NS::RunLoop::main().runUntilIdle();
    auto window = application.keyWindow();
    if (!window)
        return 1;
    window->layoutPass();
    Render::FrameBuffer frames;
    bool drawn = frames.update(*window).has_value();
    watch.stop();
    bool signedIn = Cloud::User::currentUser() != nullptr;
    application.terminate();
    std::printf("%s %.6f %.6f %d\n", Marker, watch.cpuSeconds(), watch.wallSeconds(), drawn && signedIn ? 1 : 0);
    return 0;
}

std::string inHome(const Home& home, const std::string& arguments)
{
    return "KEEPSAKE_HOME='" + home.folder + "' '" + self() + "' " + arguments + " 2>/dev/null";
}

// One start of the program on the home; false when it did not reach its first frame with the teacher signed in.
bool start(Home& home, int changed)
{
    std::FILE* out = ::popen(inHome(home, "--start").c_str(), "r");
    if (!out)
        return false;
    char line[512];
    double cpu = 0, wall = 0;
    int ok = 0;
    while (std::fgets(line, sizeof line, out))
        if (std::strncmp(line, Marker, std::strlen(Marker)) == 0)
            std::sscanf(line + std::strlen(Marker), "%lf %lf %d", &cpu, &wall, &ok);
    if (::pclose(out) != 0 || !ok) {
        std::fprintf(stderr, "the program with %d moments did not reach its first frame signed in\n", home.moments);
        return false;
    }
    home.starts[changed].cpu.push_back(cpu);
    home.starts[changed].wall.push_back(wall);
    return true;
}

// Writes the first byte of each store's main file back in place: the content is the same, but the file has been
// written since the last close.
void writeFromOutside(const Home& home)
{
    for (auto name : { "backend.sqlite", "device.sqlite" })
        for (auto& entry : std::filesystem::recursive_directory_iterator(home.folder))
            if (entry.path().filename() == name) {
                int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
                char byte = 0;
                if (fd >= 0 && ::pread(fd, &byte, 1, 0) == 1 && ::pwrite(fd, &byte, 1, 0) == 1)
                    ::fsync(fd);
                if (fd >= 0)
                    ::close(fd);
            }
}

}

int main(int argc, char** argv)
{
    bench::Stopwatch sinceMain;
    if (argc == 2 && std::strcmp(argv[1], "--start") == 0)
        return startToFirstFrame(argc, argv, sinceMain);
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0)
        return prepareHome(argc, argv, std::atoi(argv[2]));

    auto root = std::filesystem::temp_directory_path() / ("keepsake-startup-bench-" + std::to_string(::getpid()));
    std::vector<Home> homes;
    for (int count : Counts) {
        homes.push_back({ count, (root / std::to_string(count)).string(), {} });
        std::filesystem::create_directories(homes.back().folder);
        // Made, then started once: the first start after the moments were written checks the stores and closes
        // them cleanly, as a run of the program leaves them.
        if (std::system(inHome(homes.back(), "--prepare " + std::to_string(count)).c_str()) != 0
            || !start(homes.back(), 1)) {
            std::fprintf(stderr, "the data folder of %d moments cannot be made\n", count);
            return 1;
        }
        homes.back().starts[1] = {};
    }
    for (int round = 0; round < Rounds; ++round)
        for (int changed : { 0, 1 })
            for (auto& home : homes) {
                if (changed)
                    writeFromOutside(home);
                if (!start(home, changed))
                    return 1;
            }

    const char* names[] = { "clean start", "changed since closed" };
    for (int changed : { 0, 1 }) {
        for (auto& home : homes) {
            auto cpu = home.starts[changed].cpuSpread();
            auto wall = home.starts[changed].wallSpread();
            std::printf("start to first frame, %s, %7d moments: CPU %6.2f ms (%.2f-%.2f), wall %6.2f ms "
                        "(%.2f-%.2f)\n",
                names[changed], home.moments, cpu.median * 1e3, cpu.min * 1e3, cpu.max * 1e3, wall.median * 1e3,
                wall.min * 1e3, wall.max * 1e3);
        }
        auto ratio = bench::ratioByRound(homes.back().starts[changed].cpu, homes.front().starts[changed].cpu);
        std::printf("%s: start to first frame with 100,000 moments %.2fx 1,000 by CPU (median of %d interleaved "
                    "rounds; %.2f-%.2f)%s\n",
            names[changed], ratio.median, Rounds, ratio.min, ratio.max, changed ? "" : "; target at most 1.2x");
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
