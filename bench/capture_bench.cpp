// The capture and tagging screens' two hot paths beside their floors, in the same run:
//   save: a 12-megapixel photo moment from the compose screen's Save until the record is committed, against a
//         bare libjpeg-turbo encode of the same picture plus one synced SQLite commit;
//   grid: laying out and drawing a frame of the tag-students grid with 2,000 children, against 20 (only the
//         visible tiles exist, so both cost the same).
#include "app_fixture.h"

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
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int PhotoWidth = 4000, PhotoHeight = 3000;
std::string g_folder;
double g_seconds[4] = {}; // save, raw encode + commit, grid of 2,000, grid of 20 (per iteration)
// The saves and floors of every repetition, so that the printed ratio is that of their means.
double g_total[2] = {};
std::int64_t g_runs[2] = {};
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

void settle(UI::Window& window)
{
    while (NS::RunLoop::main().runUntilIdle() > 0) { }
    window.layoutIfNeeded();
}

void SaveFromComposeScreen(benchmark::State& state)
{
    auto photo = CG::Image::createWithPixels(PhotoWidth, PhotoHeight, photoPixels(PhotoWidth, PhotoHeight));
    auto storyboard = UI::Storyboard::storyboardWithName("Main").value();
    auto window = UI::Window::create();
    auto navigation
        = std::dynamic_pointer_cast<UI::NavigationController>(storyboard->instantiateInitialViewController().value());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    settle(*window);
    double total = 0;
    for (auto _ : state) {
        auto screen = std::dynamic_pointer_cast<TKMediaViewController>(
            storyboard->instantiateViewControllerWithIdentifier("TKMediaViewController").value());
        auto& moment = MomentSingleton::sharedInstance();
        moment.setMediaType(0);
        moment.setImage(photo);
        screen->image = photo;
        navigation->pushViewController(screen, false);
        settle(*window);
        auto start = std::chrono::steady_clock::now();
        screen->saveButtonPressed(nullptr);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        settle(*window);
    }
    g_total[0] += total;
    g_runs[0] += state.iterations();
    g_seconds[0] = g_total[0] / double(g_runs[0]);
    window->setRootViewController(nullptr);
}

void RawEncodeAndCommit(benchmark::State& state)
{
    auto px = photoPixels(PhotoWidth, PhotoHeight);
    tjhandle tj = tjInitCompress();
    sqlite3* db = nullptr;
    sqlite3_open((g_folder + "/floor.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(v BLOB)", nullptr,
        nullptr, nullptr);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, px.data(), PhotoWidth, PhotoWidth * 4, PhotoHeight, TJPF_RGBA, &out, &size, TJSAMP_420, 90,
            TJFLAG_ACCURATEDCT);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(v) VALUES(?)", -1, &insert, nullptr);
        sqlite3_bind_text(insert, 1, "{\"mediaType\":0,\"notes\":\"\"}", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
        tjFree(out);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_total[1] += total;
    g_runs[1] += state.iterations();
    g_seconds[1] = g_total[1] / double(g_runs[1]);
    sqlite3_close(db);
    tjDestroy(tj);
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
    int slot = children >= 2000 ? 2 : 3;
    g_seconds[slot] = seconds;
    g_tiles[slot - 2] = screen->collectionView->visibleCells().size() + screen->collectionView->reusableCellCount();
    window->setRootViewController(nullptr);
}

}

BENCHMARK(SaveFromComposeScreen)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(RawEncodeAndCommit)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(GridFrame)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(GridFrame)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds[1] > 0)
        std::printf(
            "photo moment save from the compose screen / raw JPEG encode + synced commit (means of all runs): %.2f "
            "(target <= 1.2)\n",
            g_seconds[0] / g_seconds[1]);
    if (g_seconds[3] > 0)
        std::printf(
            "tag-students frame, 2,000 children / 20 children: %.2f (%.2f ms / %.2f ms; tiles alive %zu / %zu)\n",
            g_seconds[2] / g_seconds[3], g_seconds[2] * 1e3, g_seconds[3] * 1e3, g_tiles[0], g_tiles[1]);
    std::filesystem::remove_all(g_folder);
    return 0;
}
