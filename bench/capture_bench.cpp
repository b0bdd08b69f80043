// The capture and tagging screens' two hot paths beside their floors, in the same run:
//   save: a 12-megapixel photo moment from the compose screen's Save until it is durable, against the same
//         durability by hand (a libjpeg-turbo encode, the file written and synced, its folder synced, one synced
//         SQLite commit), in interleaved rounds, by processor time (the process's and the calling thread's) and by
//         wall time. No camera runs: the compose screen is shown over a plain screen, so no preview pictures are
//         made on either side, and each side starts once the work of the other has ended (the background queue
//         too);
//   grid: laying out and drawing a frame of the tag-students grid with 2,000 children, against 20 (only the
//         visible tiles exist, so both cost the same).
#include "app_fixture.h"
#include "rounds.h"

#include "app/AppDelegate.h"
#include "capture/TKMediaViewController.h"
#include "capture/TKTagStudentViewController.h"
#include "model/Class.h"
#include "model/Moment.h"
#include "model/MomentSingleton.h"
#include "model/Student.h"
#include "model/User.h"

#include <CA/Animation.h>
#include <Cloud/Cloud.h>
#include <Cloud/Testing.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <Render/Renderer.h>
#include <UI/Application.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int PhotoWidth = 4000, PhotoHeight = 3000;
std::string g_folder;
constexpr int SaveRoundCount = 9;
bench::Series g_save, g_floor;
std::vector<double> g_saveThread, g_floorThread; // processor time of the calling thread
double g_gridSeconds[2] = {}; // grid of 2,000, grid of 20 (per frame)
std::size_t g_tiles[2] = {};

std::vector<std::uint8_t> photoPixels(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t((x ^ y) & 0xFF);
            p[2] = std::uint8_t(y * 255 / h);
            p[3] = 255;
        }
    return px;
}

void prepare() { g_folder = bench::startWithSignedUpTeacher("capture", 'C'); }

double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Nothing left to run: neither on the main loop nor on the background queue.
void settle(UI::Window& window)
{
    do {
        NS::waitForBackgroundIdle();
    } while (NS::RunLoop::main().runUntilIdle() > 0);
    window.layoutIfNeeded();
}

// Times `body` as one round of `series`, with the calling thread's processor time beside it.
template <class F> void timeRound(bench::Series& series, std::vector<double>& threadTimes, F&& body)
{
    double thread = 0;
    series.time([&](bench::Stopwatch& watch) {
        watch.restart();
        thread = threadSeconds();
        body();
        thread = threadSeconds() - thread;
    });
    threadTimes.push_back(thread);
}

// The compose screen's Save of a new 12 MP photo moment: from the press until the moment and the teacher's list
// naming it are durable (the press returns then).
void saveFromComposeScreen(const CG::ImagePtr& photo, const std::shared_ptr<UI::Storyboard>& storyboard,
    UI::NavigationController& navigation, UI::Window& window, bench::Series& series, std::vector<double>& threadTimes)
{
    auto screen = std::dynamic_pointer_cast<TKMediaViewController>(
        storyboard->instantiateViewControllerWithIdentifier("TKMediaViewController").value());
    auto& moment = MomentSingleton::sharedInstance();
    moment.setMediaType(0);
    moment.setImage(photo);
    screen->image = photo;
    navigation.pushViewController(screen, false);
    settle(window);
    timeRound(series, threadTimes, [&] { screen->saveButtonPressed(nullptr); });
    settle(window);
}

// The floor: the same durability by hand. The picture compressed by libjpeg-turbo, written to a new owner-only
// file that is synced, its folder synced, and one row committed by a synced SQLite transaction. The compressed
// bytes go to one buffer kept from save to save (written over each time), so the floor pays no fresh memory.
struct Floor {
    tjhandle tj { tjInitCompress() };
    unsigned long capacity { tjBufSize(PhotoWidth, PhotoHeight, TJSAMP_420) };
    unsigned char* out { tjAlloc(int(capacity)) };
    sqlite3* db { nullptr };
    std::string folder;
    int files { 0 };

    Floor()
    {
        folder = g_folder + "/floor";
        std::filesystem::create_directories(folder);
        sqlite3_open((folder + "/floor.sqlite").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(v TEXT)",
            nullptr, nullptr, nullptr);
    }
    ~Floor()
    {
        sqlite3_close(db);
        tjFree(out);
        tjDestroy(tj);
    }

    void save(const std::vector<std::uint8_t>& px)
    {
        unsigned long size = capacity;
        tjCompress2(tj, px.data(), PhotoWidth, PhotoWidth * 4, PhotoHeight, TJPF_RGBA, &out, &size, TJSAMP_420, 90,
            TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC);
        const std::string path = folder + "/photo-" + std::to_string(files++) + ".jpg";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        for (unsigned long written = 0; fd >= 0 && written < size;) {
            ssize_t n = ::write(fd, out + written, size - written);
            if (n <= 0)
                break;
            written += std::size_t(n);
        }
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(v) VALUES(?)", -1, &insert, nullptr);
        const std::string row = "{\"mediaType\":0,\"notes\":\"\",\"momentData\":\"" + path + "\"}";
        sqlite3_bind_text(insert, 1, row.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
    }
};

void SaveRounds(benchmark::State& state)
{
    auto px = photoPixels(PhotoWidth, PhotoHeight);
    auto photo = CG::Image::createWithPixels(PhotoWidth, PhotoHeight, px);
    auto storyboard = UI::Storyboard::storyboardWithName("Main").value();
    auto window = UI::Window::create();
    // The compose screen goes back to a plain screen: the camera screen under it would start its preview when the
    // save pops back to it (inside the timed press, as animations complete at once here) and make pictures between
    // the rounds.
    auto navigation = UI::NavigationController::create(UI::ViewController::create());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    settle(*window);
    Floor floor;
    auto floorRound = [&] {
        timeRound(g_floor, g_floorThread, [&] { floor.save(px); });
        settle(*window);
    };
    // Once each before the rounds: the first save of a run opens what later ones find open.
    bench::Series warmUp;
    std::vector<double> warmUpThread;
    saveFromComposeScreen(photo, storyboard, *navigation, *window, warmUp, warmUpThread);
    timeRound(warmUp, warmUpThread, [&] { floor.save(px); });
    settle(*window);
    for (auto _ : state)
        for (int round = 0; round < SaveRoundCount; ++round) {
            if (round % 2) {
                floorRound();
                saveFromComposeScreen(photo, storyboard, *navigation, *window, g_save, g_saveThread);
            } else {
                saveFromComposeScreen(photo, storyboard, *navigation, *window, g_save, g_saveThread);
                floorRound();
            }
        }
    window->setRootViewController(nullptr);
}

// One frame of the tag-students grid: a layout pass and the drawing of the window.
void GridFrame(benchmark::State& state)
{
    int children = int(state.range(0));
    auto screen = std::dynamic_pointer_cast<TKTagStudentViewController>(
        UI::Storyboard::instantiateViewController("Main", "TKTagStudentViewController").value());
    for (int i = 0; i < children; ++i) {
        auto student = Student::create();
        student->setObject("Child " + std::to_string(i), "firstName");
        student->setObject("Example", "lastName");
        screen->students.push_back(student);
    }
    auto window = UI::Window::create();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    screen->refresh();
    settle(*window);
    double offset = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each frame scrolls a little, so tiles come and go as they would.
        offset = offset > 300 ? 0 : offset + 37;
        screen->collectionView->setContentOffset({ 0, offset });
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(Render::Renderer::snapshot(*window, 2));
    }
    double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    int slot = children >= 2000 ? 0 : 1;
    g_gridSeconds[slot] = seconds;
    g_tiles[slot] = screen->collectionView->visibleCells().size() + screen->collectionView->reusableCellCount();
    window->setRootViewController(nullptr);
}

}

BENCHMARK(SaveRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridFrame)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(GridFrame)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_floor.wall.empty()) {
        bench::printRatio("12 MP photo moment saved from the compose screen / encode + file write and sync + folder "
                          "sync + synced commit, processor (target <= 1.2)",
            bench::ratioByRound(g_save.cpu, g_floor.cpu));
        bench::printRatio(
            "  the same, processor of the calling thread", bench::ratioByRound(g_saveThread, g_floorThread));
        bench::printRatio("  the same, wall", bench::ratioByRound(g_save.wall, g_floor.wall));
        bench::printTime("save, wall", g_save.wallSpread());
        bench::printTime("floor, wall", g_floor.wallSpread());
        bench::printTime("save, processor", g_save.cpuSpread());
        bench::printTime("floor, processor", g_floor.cpuSpread());
    }
    if (g_gridSeconds[1] > 0)
        std::printf(
            "tag-students frame, 2,000 children / 20 children: %.2f (%.2f ms / %.2f ms; tiles alive %zu / %zu)\n",
            g_gridSeconds[0] / g_gridSeconds[1], g_gridSeconds[0] * 1e3, g_gridSeconds[1] * 1e3, g_tiles[0],
            g_tiles[1]);
    std::filesystem::remove_all(g_folder);
    return 0;
}
