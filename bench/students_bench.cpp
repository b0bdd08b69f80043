// The student screen's hot paths beside their floors, in the same run:
//   open: the student screen of a child with 5,000 moments pinned on the device, from its creation to its first
//         drawn frame, against the client alone making the calls of the screen's list request for the same rows
//         (find on the backend, pin, find on the device; the find on the device is also timed on its own);
//   frame: laying out and drawing a frame of that screen while it scrolls, for a child with 5,000 moments
//         against one with 50 (only the visible rows exist, so both cost the same), with the rows alive.
#include "app_fixture.h"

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
std::string g_folder;
std::shared_ptr<Student> g_many, g_few;
double g_open = 0, g_query = 0, g_pinnedQuery = 0; // seconds per iteration
double g_frame[2] = {}; // 5,000 moments, 50 moments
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
    g_many = childWithMoments("Many", ManyMoments, teacher);
    g_few = childWithMoments("Few", FewMoments, teacher);
}

struct Shown {
    std::shared_ptr<UI::Window> window;
    std::shared_ptr<TKStudentViewController> screen;
};

// The screen as the archive's segue shows it, until its rows are drawn.
Shown show(const std::shared_ptr<Student>& child, std::size_t rows)
{
    Shown shown;
    shown.screen = std::dynamic_pointer_cast<TKStudentViewController>(
        UI::Storyboard::instantiateViewController("Main", "TKStudentViewController").value());
    shown.screen->student = child;
    shown.window = UI::Window::create();
    shown.window->setRootViewController(UI::NavigationController::create(shown.screen));
    shown.window->makeKeyAndVisible();
    runUntil([&] { return shown.screen->momentsToShow.size() == rows; });
    shown.window->layoutIfNeeded();
    benchmark::DoNotOptimize(Render::Renderer::snapshot(*shown.window, 2));
    return shown;
}

void OpenStudentScreen(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto shown = show(g_many, ManyMoments);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        shown.window->setRootViewController(nullptr);
        while (NS::RunLoop::main().runUntilIdle() > 0) { }
    }
    g_open = total / double(state.iterations());
}

// The client's own calls for the rows the screen's list request asks for: the moments found on the backend by
// id, pinned on the device, and found again in the device's store (the child's list is refreshed each time the
// screen opens). With `pinnedOnly`, only the last find.
void loadRows(benchmark::State& state, bool pinnedOnly, double& average)
{
    auto ids = g_many->idListForKey("moments").value_or(std::vector<std::string> {});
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
        return *rows;
    };
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!pinnedOnly) {
            auto fetched = find(false);
            bool pinned = false;
            Cloud::Object::pinAllInBackground(fetched, [&](bool, const NS::OptionalError&) { pinned = true; });
            runUntil([&] { return pinned; });
        }
        auto rows = find(true);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rows.size() != ids.size())
            state.SkipWithError("the client did not find every moment");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    average = total / double(state.iterations());
}

void LoadRowsByTheClient(benchmark::State& state) { loadRows(state, false, g_query); }

void LoadPinnedRowsByTheClient(benchmark::State& state) { loadRows(state, true, g_pinnedQuery); }

// One frame of the screen while it scrolls: a layout pass and the drawing of the window.
void ScrollFrame(benchmark::State& state)
{
    int moments = int(state.range(0));
    auto shown = show(moments == ManyMoments ? g_many : g_few, std::size_t(moments));
    auto& table = *shown.screen->momentTableView.get();
    double offset = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Each frame scrolls a little within the first rows, so rows come and go as they would.
        offset = offset > 900 ? 0 : offset + 37;
        table.setContentOffset({ 0, offset });
        shown.window->layoutIfNeeded();
        benchmark::DoNotOptimize(Render::Renderer::snapshot(*shown.window, 2));
    }
    double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    int slot = moments == ManyMoments ? 0 : 1;
    g_frame[slot] = seconds;
    g_rows[slot] = table.visibleCells().size() + table.reusableCellCount();
    shown.window->setRootViewController(nullptr);
    while (NS::RunLoop::main().runUntilIdle() > 0) { }
}

}

BENCHMARK(OpenStudentScreen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(LoadRowsByTheClient)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(LoadPinnedRowsByTheClient)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(ScrollFrame)->Arg(ManyMoments)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(ScrollFrame)->Arg(FewMoments)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_query > 0)
        std::printf("student screen of 5,000 moments to its first drawn frame / the client loading the rows: %.2f "
                    "(%.1f ms / %.1f ms; target <= 1.3)\n",
            g_open / g_query, g_open * 1e3, g_query * 1e3);
    if (g_pinnedQuery > 0)
        std::printf("  (of which the client's find in the device's store alone: %.1f ms)\n", g_pinnedQuery * 1e3);
    if (g_frame[1] > 0)
        std::printf(
            "student screen frame, 5,000 moments / 50 moments: %.2f (%.2f ms / %.2f ms; rows alive %zu / %zu)\n",
            g_frame[0] / g_frame[1], g_frame[0] * 1e3, g_frame[1] * 1e3, g_rows[0], g_rows[1]);
    std::filesystem::remove_all(g_folder);
    return 0;
}
