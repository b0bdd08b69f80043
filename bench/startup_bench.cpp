// Times the program's start to its first drawn frame, for a teacher signed in on a data folder with 1,000, 10,000
// and 100,000 moments, listed in the teacher's records as the program lists them: half under a child (the child's
// "moments"), half as the teacher's untagged moments. Each start is a process of its own, run as the program runs
// headless (the data folder claimed, the settings read, the application and its delegate started: stores opened,
// the teacher restored, the first screen chosen), timed from the process's start (before its exec: loading the
// program and its libraries counts) to the first frame of its window drawn into a frame buffer, as the window host
// draws one. The sizes take turns, round after round:
//   clean: the stores as the last run closed them (the usual start);
//   changed: the same stores after their main files were written from outside (or after a kill), which reads
//            every page to check them.
// Prints the median of the rounds with the least and the most beside it, in CPU time (every thread of the process,
// from its start) and wall time, and the ratio of the largest history to the smallest, round by round, against
// the same goal for both. The check of every page is timed inside each start (SQLite's own trace of the check's
// statement, in the processor time of the thread that runs it): its share of the start, and of what the start
// grows by from the smallest history to the largest.
#include "rounds.h"
#include "store_fixture.h"

#include "app/Installation.h"
#include "model/Student.h"
#include "model/User.h"

#include <Camera/ImagePickerCamera.h>
#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <Render/Renderer.h>
#include <UI/Application.h>
#include <UI/Window.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Counts[] = { 1000, 10000, 100000 };
constexpr int Rounds = 15;
constexpr double Goal = 1.2;
const char* const Marker = "first frame:";

struct Home {
    int moments;
    std::string folder;
    bench::Series starts[2]; // clean, changed
    bench::Series checks[2]; // the check of every page within each start
};

// The check of every page within this process's start: SQLite tells each statement's start and end on the
// thread that runs it, and the check is the quick check's statement (on the store's connection, or on the main
// file alone).
struct PageCheckClock {
    std::mutex mutex;
    sqlite3_stmt* running { nullptr };
    double cpuAtStart { 0 }, wallAtStart { 0 };
    double cpu { 0 }, wall { 0 };

    static double threadCpuNow()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    static double wallNow()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};
PageCheckClock s_pageCheck;

int tracePageCheck(unsigned event, void*, void* statement, void*)
{
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    std::lock_guard lock(s_pageCheck.mutex);
    if (event == SQLITE_TRACE_STMT && !s_pageCheck.running) {
        const char* sql = sqlite3_sql(stmt);
        if (sql && std::strncmp(sql, "PRAGMA quick_check", 18) == 0) {
            s_pageCheck.running = stmt;
            s_pageCheck.cpuAtStart = PageCheckClock::threadCpuNow();
            s_pageCheck.wallAtStart = PageCheckClock::wallNow();
        }
    } else if (event == SQLITE_TRACE_PROFILE && stmt == s_pageCheck.running) {
        s_pageCheck.cpu += PageCheckClock::threadCpuNow() - s_pageCheck.cpuAtStart;
        s_pageCheck.wall += PageCheckClock::wallNow() - s_pageCheck.wallAtStart;
        s_pageCheck.running = nullptr;
    }
    return 0;
}

int watchConnection(sqlite3* db, const char**, const void*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, tracePageCheck, nullptr);
    return SQLITE_OK;
}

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

// The ids the i-th moment is written under (as bench::writeMoments names them).
std::vector<std::string> momentIds(int from, int to)
{
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "M%09d", i);
        ids.emplace_back(id);
    }
    return ids;
}

// A process of its own (argv: --prepare <moments>, in the data folder KEEPSAKE_HOME): the program installed and
// started once, a teacher signed up on it with a child, the teacher's records listing the moments as the program
// lists them (the first half under the child, the rest untagged), the program ended; then the moments are written
// straight into both stores (the backend's records and the device's pinned copies), as years of work would have
// left them.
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
    auto teacher = User::currentUser();
    auto owner = teacher ? teacher->objectId().value_or("") : "";
    const int tagged = moments / 2;
    std::string childId;
    if (signedUp && teacher) {
        auto child = Student::create();
        child->setObject("Sam", "firstName");
        child->setObject("Reed", "lastName");
        child->setObject(momentIds(0, tagged), "moments");
        if (child->save() && teacher->addStudent(child)) {
            childId = child->objectId().value_or("");
            teacher->setObject(momentIds(tagged, moments), "untaggedMoments");
            if (!teacher->save())
                childId.clear();
        }
    }
    auto backend = Cloud::testing::backendStorePath(), device = Cloud::testing::deviceStorePath();
    UI::Application::sharedApplication().terminate();
    if (!signedUp || owner.empty() || childId.empty())
        return 1;
    // A moment under the child names it; the others are untagged.
    auto record = [&](int i) {
        std::string json = "{\"categoriesTagged\":[\"Math & Science\"],\"mediaType\":" + std::to_string(i % 2)
            + ",\"notes\":\"Played with blocks and counted to " + std::to_string(i) + "\",\"studentsTagged\":[";
        json += i < tagged ? "\"" + childId + "\"],\"untagged\":false}" : std::string("],\"untagged\":true}");
        return json;
    };
    bench::writeMoments(backend,
        "INSERT INTO objects(class, id, owner, created_at, updated_at, data) VALUES('Moment', ?1, ?2, ?3, ?3, ?4)",
        owner, moments, 'M', record);
    bench::writeMoments(device,
        "INSERT INTO pinned(class, id, owner, created_at, data) VALUES('Moment', ?1, ?2, ?3, ?4)", owner, moments, 'M',
        record);
    return 0;
}

// A process of its own (argv: --start <the steady clock's nanoseconds right before the process was made>, in the
// data folder KEEPSAKE_HOME): the program started and its first frame drawn; prints the marker, the CPU seconds of
// the process so far and the wall seconds since it was made, whether the teacher was signed in, and the CPU and
// wall seconds of the check of every page among them. Then the program ends as it does, closing the stores.
int startToFirstFrame(int argc, char** argv, std::chrono::steady_clock::time_point made)
{
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection));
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
    const double cpu = bench::Stopwatch::cpuNow();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
    bool signedIn = Cloud::User::currentUser() != nullptr;
    double checkCpu = 0, checkWall = 0;
    {
        std::lock_guard lock(s_pageCheck.mutex);
        checkCpu = s_pageCheck.cpu;
        checkWall = s_pageCheck.wall;
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watchConnection));
    application.terminate();
    std::printf("%s %.6f %.6f %d %.6f %.6f\n", Marker, cpu, wall, drawn && signedIn ? 1 : 0, checkCpu, checkWall);
    return 0;
}

std::string inHome(const Home& home, const std::string& arguments)
{
    return "KEEPSAKE_HOME='" + home.folder + "' '" + self() + "' " + arguments + " 2>/dev/null";
}

// One start of the program on the home, a process made straight from this one (no shell between); false when it
// did not reach its first frame with the teacher signed in.
bool start(Home& home, int changed)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KEEPSAKE_HOME=", 14) != 0)
            environment.emplace_back(*e);
    environment.push_back("KEEPSAKE_HOME=" + home.folder);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = self(), mode = "--start";
    const auto made = std::chrono::steady_clock::now();
    std::string madeAt
        = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(made.time_since_epoch()).count());
    char* arguments[] = { program.data(), mode.data(), madeAt.data(), nullptr };
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            output.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    int status = 0;
    bool exited = spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double cpu = 0, wall = 0, checkCpu = 0, checkWall = 0;
    int ok = 0;
    if (auto at = output.find(Marker); at != std::string::npos
        && std::sscanf(
               output.c_str() + at + std::strlen(Marker), "%lf %lf %d %lf %lf", &cpu, &wall, &ok, &checkCpu, &checkWall)
            != 5)
        ok = 0;
    if (!exited || !ok) {
        std::fprintf(stderr, "the program with %d moments did not reach its first frame signed in\n", home.moments);
        return false;
    }
    home.starts[changed].cpu.push_back(cpu);
    home.starts[changed].wall.push_back(wall);
    home.checks[changed].cpu.push_back(checkCpu);
    home.checks[changed].wall.push_back(checkWall);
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
    if (argc == 3 && std::strcmp(argv[1], "--start") == 0)
        return startToFirstFrame(
            argc, argv, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::atoll(argv[2]))));
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0)
        return prepareHome(argc, argv, std::atoi(argv[2]));

    auto root = std::filesystem::temp_directory_path() / ("keepsake-startup-bench-" + std::to_string(::getpid()));
    std::vector<Home> homes;
    for (int count : Counts) {
        homes.push_back({ count, (root / std::to_string(count)).string(), {}, {} });
        std::filesystem::create_directories(homes.back().folder);
        // Made, then started once: the first start after the moments were written checks the stores and closes
        // them cleanly, as a run of the program leaves them.
        if (std::system(inHome(homes.back(), "--prepare " + std::to_string(count)).c_str()) != 0
            || !start(homes.back(), 1)) {
            std::fprintf(stderr, "the data folder of %d moments cannot be made\n", count);
            return 1;
        }
        homes.back().starts[1] = {};
        homes.back().checks[1] = {};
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
                    "rounds; %.2f-%.2f); goal at most %.1fx: %s\n",
            names[changed], ratio.median, Rounds, ratio.min, ratio.max, Goal, ratio.median <= Goal ? "met" : "missed");
        if (!changed)
            continue;
        // The check of every page: its share of each start, round by round, and of the growth between the
        // smallest history and the largest (medians).
        for (auto& home : homes) {
            auto check = home.checks[changed].cpuSpread();
            auto share = bench::ratioByRound(home.checks[changed].cpu, home.starts[changed].cpu);
            std::printf("  check of every page, %7d moments: CPU %6.2f ms (%.2f-%.2f), wall %6.2f ms; %.0f%% of the "
                        "start's CPU (%.0f-%.0f%%)\n",
                home.moments, check.median * 1e3, check.min * 1e3, check.max * 1e3,
                home.checks[changed].wallSpread().median * 1e3, share.median * 100, share.min * 100, share.max * 100);
        }
        const double grown
            = homes.back().starts[changed].cpuSpread().median - homes.front().starts[changed].cpuSpread().median;
        const double checkGrown
            = homes.back().checks[changed].cpuSpread().median - homes.front().checks[changed].cpuSpread().median;
        std::printf("  from 1,000 to 100,000 moments the start grows by %.2f ms of CPU, the check of every page by "
                    "%.2f ms (%.0f%% of the growth)\n",
            grown * 1e3, checkGrown * 1e3, grown > 0 ? checkGrown / grown * 100 : 0.0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
