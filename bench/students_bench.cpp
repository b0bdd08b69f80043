// The student screen's hot paths beside their floors, in the same run:
//   open: the student screen of a child with 1,000, 5,000 and 10,000 moments pinned on the device, from its
//         creation to its first frame drawn whole into the window's frame buffer, against the client alone making the
//         calls of the screen's list request for the same rows (find on the backend, pin, find on the device), in
//         interleaved rounds;
//   frame: laying out and drawing a frame of that screen while it scrolls, for a child with 5,000 moments
//         against one with 50 (only the visible rows exist, so both cost the same), with the rows alive, the two
//         screens taking turns in interleaved rounds of a few frames each.
// Enough rounds that the medians hold from run to run on a busy machine.
#include "app_fixture.h"
#include "rounds.h"

#include "app/AppDelegate.h"
#include "model/Class.h"
#include "model/Moment.h"
#include "model/Student.h"
#include "model/User.h"
#include "students/TKStudentViewController.h"

#include <CA/Animation.h>
#include <Cloud/Cloud.h>
#include <Cloud/File.h>
#include <Cloud/Query.h>
#include <NS/RunLoop.h>
#include <NS/Settings.h>
#include <Render/Renderer.h>
#include <UI/Application.h>
#include <UI/NavigationController.h>
#include <UI/Storyboard.h>
#include <UI/Window.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int ManyMoments = 5000, FewMoments = 50;
constexpr int OpenSizes[] = { 1000, 5000, 10000 };
constexpr int OpenRounds = 61;
constexpr int FrameRounds = 61, FramesPerRound = 10;
std::string g_folder;
std::shared_ptr<Student> g_many, g_few;
std::shared_ptr<Student> g_open[3]; // a child of each of OpenSizes
bench::Series g_openScreen[3], g_loadRows[3];
bench::Series g_frames[2]; // 5,000 moments, 50 moments: the seconds of a frame, round by round
std::size_t g_rows[2] = {};

void runUntil(const std::function<bool()>& done) { NS::RunLoop::main().runUntil(done, std::chrono::seconds(300)); }

// A child with `count` photo moments (one stored photo shared by all), fetched once so that every moment is
// pinned on the device and the screen's list request reads the device's store.
std::shared_ptr<Student> childWithMoments(const std::string& name, int count, const std::shared_ptr<User>& teacher)
{
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 150);
    auto photo = Cloud::File::fileWithData(*CG::Image::createWithPixels(64, 48, pixels)->JPEGRepresentation(0.8));
    std::vector<std::string> ids;
    const char* categories[] = { "Arts", "Math & Science", "Motor Skills", "Social Science" };
    Cloud::SaveGroup group; // one sync for them all
    for (int i = 0; i < count; ++i) {
        auto moment = Moment::create();
        moment->setObject(0, "mediaType");
        moment->setObject(photo, "momentData");
        moment->setObject("Moment " + std::to_string(i) + " of " + name, "notes");
        moment->setObject(std::vector<std::string> { categories[i % 4] }, "categoriesTagged");
        moment->setObject(teacher, "teacher");
        if (!moment->save())
            std::abort();
        ids.push_back(*moment->objectId());
    }
    if (!group.close())
        std::abort();
    auto student = Student::create();
    student->setObject(name, "firstName");
    student->setObject("Bench", "lastName");
    student->setObject(ids, "moments");
    if (!student->save())
        std::abort();
    bool loaded = false;
    student->moments([&](auto) { loaded = true; });
    runUntil([&] { return loaded; });
    return student;
}

void prepare()
{
    g_folder = bench::startWithSignedUpTeacher("students", 'S');
    auto teacher = User::currentUser();
    if (!teacher)
        std::abort();
    for (std::size_t i = 0; i < std::size(OpenSizes); ++i)
        g_open[i] = childWithMoments("Open" + std::to_string(OpenSizes[i]), OpenSizes[i], teacher);
    g_many = g_open[1];
    g_few = childWithMoments("Few", FewMoments, teacher);
}

struct Shown {
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<TKStudentViewController> screen;
};

// The desktop window and the frame buffer it draws through, kept from screen to screen as the window host keeps
// them.
std::shared_ptr<UI::Window> g_window;
Render::FrameBuffer g_frameBuffer;

// The screen as the archive's segue shows it, until its rows are drawn: the whole window drawn into the frame
// buffer, as the window host draws a frame.
Shown show(const std::shared_ptr<Student>& child, std::size_t rows, std::shared_ptr<UI::Window> window = nullptr)
{
    Shown shown;
    shown.screen = std::dynamic_pointer_cast<TKStudentViewController>(
        UI::Storyboard::instantiateViewController("Main", "TKStudentViewController").value());
    shown.screen->student = child;
    if (!window) {
        if (!g_window) {
            g_window = UI::Window::create();
            g_window->makeKeyAndVisible();
        }
        window = g_window;
    }
    shown.window = window;
    shown.window->setRootViewController(UI::NavigationController::create(shown.screen));
    runUntil([&] { return shown.screen->momentsToShow.size() == rows; });
    shown.window->layoutIfNeeded();
    g_frameBuffer.invalidate();
    benchmark::DoNotOptimize(g_frameBuffer.update(*shown.window, 2));
    return shown;
}

// The client's own calls for the rows the screen's list request asks for, as that request makes them: the
// moments found on the backend by id and pinned on the device, that list let go of, and the moments found again
// in the device's store (the child's list is refreshed each time the screen opens). The rows found are handed
// back, so that they are let go of after the timing, as the screen's are.
Cloud::ObjectList loadRows(const std::shared_ptr<Student>& child)
{
    auto ids = child->idListForKey("moments").value_or(std::vector<std::string> {});
    auto find = [&](bool local) {
        std::optional<Cloud::ObjectList> rows;
        auto query = Cloud::Query::queryWithClassName(Moment::cloudClassName());
        query->whereKeyContainedIn("objectId", ids);
        if (local)
            query->fromLocalDatastore();
        query->findObjectsInBackground([&](std::optional<Cloud::ObjectList> objects, const NS::OptionalError&) {
            rows = objects.value_or(Cloud::ObjectList {});
        });
        runUntil([&] { return rows.has_value(); });
        return std::move(*rows);
    };
    {
        auto fetched = find(false);
        bool pinned = false;
        Cloud::Object::pinAllInBackground(fetched, [&](bool, const NS::OptionalError&) { pinned = true; });
        runUntil([&] { return pinned; });
    }
    return find(true);
}

void openScreen(std::size_t size, benchmark::State& state)
{
    g_openScreen[size].time([&](bench::Stopwatch& watch) {
        auto shown = show(g_open[size], std::size_t(OpenSizes[size]));
        watch.stop();
        shown.window->setRootViewController(nullptr);
        while (NS::RunLoop::main().runUntilIdle() > 0) { }
    });
    if (g_openScreen[size].wall.back() <= 0)
        state.SkipWithError("no screen");
}

void loadRowsTimed(std::size_t size, benchmark::State& state)
{
    std::size_t found = 0;
    g_loadRows[size].time([&](bench::Stopwatch& watch) {
        auto loaded = loadRows(g_open[size]);
        watch.stop();
        found = loaded.size();
        loaded = {};
        while (NS::RunLoop::main().runUntilIdle() > 0) { }
    });
    if (found != std::size_t(OpenSizes[size]))
        state.SkipWithError("the client did not find every moment");
}

void OpenRoundsAtEachSize(benchmark::State& state)
{
    // Once each before the rounds: the first visit of a run reads what later visits find in memory.
    for (std::size_t size = 0; size < std::size(OpenSizes); ++size) {
        bench::Series warmUp;
        warmUp.time([&](bench::Stopwatch&) { loadRows(g_open[size]); });
        openScreen(size, state);
        g_openScreen[size] = {};
    }
    for (auto _ : state)
        for (int round = 0; round < OpenRounds; ++round)
            for (std::size_t size = 0; size < std::size(OpenSizes); ++size) {
                // Turns about, so neither always runs right after the other.
                if (round % 2) {
                    loadRowsTimed(size, state);
                    openScreen(size, state);
                } else {
                    openScreen(size, state);
                    loadRowsTimed(size, state);
                }
            }
}

// Frames of the screen while it scrolls: each a layout pass and the drawing of the window, scrolling a little within
// the first rows so that rows come and go as they would.
void scrollFrames(Shown& shown, double& offset, int frames)
{
    auto& table = *shown.screen->momentTableView.get();
    for (int frame = 0; frame < frames; ++frame) {
        offset = offset > 900 ? 0 : offset + 37;
        table.setContentOffset({ 0, offset });
        shown.window->layoutIfNeeded();
        benchmark::DoNotOptimize(Render::Renderer::snapshot(*shown.window, 2));
    }
}

// The screens of 5,000 and of 50 moments, each in a window of its own, take turns: a few frames of one, then of the
// other, round after round.
void ScrollFrameRounds(benchmark::State& state)
{
    Shown shown[2];
    double offsets[2] = {};
    for (int slot : { 0, 1 }) {
        auto window = UI::Window::create();
        window->makeKeyAndVisible();
        shown[slot] = show(slot == 0 ? g_many : g_few, std::size_t(slot == 0 ? ManyMoments : FewMoments), window);
        scrollFrames(shown[slot], offsets[slot], FramesPerRound); // rows made before the rounds
    }
    for (auto _ : state)
        for (int round = 0; round < FrameRounds; ++round)
            for (int turn : { 0, 1 }) {
                // Turns about, so neither always runs right after the other.
                int slot = round % 2 ? 1 - turn : turn;
                g_frames[slot].time(
                    [&](bench::Stopwatch&) { scrollFrames(shown[slot], offsets[slot], FramesPerRound); });
            }
    for (int slot : { 0, 1 }) {
        auto& table = *shown[slot].screen->momentTableView.get();
        g_rows[slot] = table.visibleCells().size() + table.reusableCellCount();
        shown[slot].window->setRootViewController(nullptr);
    }
    while (NS::RunLoop::main().runUntilIdle() > 0) { }
}

}

BENCHMARK(OpenRoundsAtEachSize)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScrollFrameRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (std::size_t size = 0; size < std::size(OpenSizes); ++size) {
        if (g_loadRows[size].wall.empty())
            continue;
        const std::string label = "student screen of " + std::to_string(OpenSizes[size])
            + " moments to its first drawn frame / the client loading the rows (target <= 1.3)";
        bench::printRatio(label.c_str(), bench::ratioByRound(g_openScreen[size].wall, g_loadRows[size].wall));
        bench::printRatio("  the same, processor", bench::ratioByRound(g_openScreen[size].cpu, g_loadRows[size].cpu));
        bench::printTime("screen", g_openScreen[size].wallSpread());
        bench::printTime("client", g_loadRows[size].wallSpread());
    }
    if (!g_frames[1].wall.empty()) {
        bench::printRatio("student screen frame, 5,000 moments / 50 moments",
            bench::ratioByRound(g_frames[0].wall, g_frames[1].wall));
        auto many = g_frames[0].wallSpread(), few = g_frames[1].wallSpread();
        std::printf("  a frame: %.2f ms / %.2f ms (medians); rows alive %zu / %zu\n",
            many.median * 1e3 / FramesPerRound, few.median * 1e3 / FramesPerRound, g_rows[0], g_rows[1]);
    }
    g_window = nullptr;
    std::filesystem::remove_all(g_folder);
    return 0;
}
