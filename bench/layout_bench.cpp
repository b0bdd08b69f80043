// A layout pass of a screen-sized set of constraints (40 rows of a photo and a caption, 200 constraints): a pass
// after one constant changed (every row below moves), beside the floor of setting the same frames directly without
// solving; and the first pass, which builds the solver.
#include <NS/RunLoop.h>
#include <UI/View.h>

#include "timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

// Each row adds two views and five constraints, so the screen holds 80 views and 200 constraints.
constexpr int rows = 40;
// Index 0 is for PassAfterAConstantChange and index 1 for FramesSetDirectly; main divides the
// first by the second for the printed ratio.
double s_seconds[2] = {}; // pass after a change, frames set directly (per iteration)

using A = UI::LayoutAttribute;
using R = UI::LayoutRelation;

struct Screen {
    // The root is 375 points wide and 667 × 4 = 2668 points tall, so the whole column of rows is
    // laid out, not just one screen of it.
    std::shared_ptr<UI::View> root = UI::View::create({ 0, 0, 375, 667 * 4 });
    std::vector<std::shared_ptr<UI::View>> views;
    // This is the first row's top-to-root constraint; every later caption hangs below the one
    // before, so changing its constant moves all 40 rows.
    std::shared_ptr<UI::LayoutConstraint> topGap;

    // Builds the constraint item.attribute (relation) to.toAttribute × multiplier + constant and
    // installs it on the root.
    void add(const std::shared_ptr<UI::View>& item, A attribute, R relation, const std::shared_ptr<UI::View>& to,
        A toAttribute, double multiplier, double constant)
    {
        root->addConstraint(
            UI::LayoutConstraint::constraintWithItem(item, attribute, relation, to, toAttribute, multiplier, constant));
    }

    Screen()
    {
        std::shared_ptr<UI::View> above;
        for (int i = 0; i < rows; ++i) {
            auto caption = UI::View::create({ 0, 0, 200, 60 });
            auto photo = UI::View::create({ 0, 0, 10, 60 });
            root->addSubview(caption);
            root->addSubview(photo);
            // The first row pins to the root's top and each later row to the previous caption's
            // bottom, 8 points apart.
            add(caption, A::Top, R::Equal, above ? above : root, above ? A::Bottom : A::Top, 1, 8);
            // Relies on the constraint just added being last in the root's list.
            if (!above)
                topGap = root->constraints().back();
            add(caption, A::Leading, R::Equal, photo, A::Trailing, 1, 8);
            // LessThanOrEqual keeps the caption's trailing edge at least 8 points inside the root
            // without fixing it there.
            add(caption, A::Trailing, R::LessThanOrEqual, root, A::Trailing, 1, -8);
            add(photo, A::Leading, R::Equal, root, A::Leading, 1, 8);
            // The photo is 0.2 × the root's width, 75 points for a 375-point root.
            add(photo, A::Width, R::Equal, root, A::Width, 0.2, 0);
            // Views go in caption, photo order per row, so views.back() is the last row's photo,
            // the one that moves farthest.
            views.push_back(caption);
            views.push_back(photo);
            above = caption;
        }
    }
};

// Building and destroying the Screen run with timing paused, so only the first layoutIfNeeded,
// which builds the solver, is counted.
void FirstLayoutPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>();
        state.ResumeTiming();
        screen->root->layoutIfNeeded();
        benchmark::DoNotOptimize(screen->views.back()->frame());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void PassAfterAConstantChange(benchmark::State& state)
{
    Screen screen;
    // The first pass runs untimed, so every timed pass only re-solves after a change.
    screen.root->layoutIfNeeded();
    double constant = 8;
    timed(state, s_seconds[0], [&] {
        // Alternates 8 and 20, so each timed pass shifts every row by 12 points from the pass
        // before.
        constant = constant == 8 ? 20 : 8;
        screen.topGap->setConstant(constant);
        screen.root->layoutIfNeeded();
        benchmark::DoNotOptimize(screen.views.back()->frame());
    });
}

void FramesSetDirectly(benchmark::State& state)
{
    Screen screen;
    screen.root->layoutIfNeeded();
    // `a` holds the solved frames and `b` the same frames 12 points lower, matching the 8 ↔ 20
    // shift of the other benchmark.
    std::vector<CG::Rect> a, b;
    for (auto& view : screen.views) {
        a.push_back(view->frame());
        b.push_back({ view->frame().x(), view->frame().y() + 12, view->frame().width(), view->frame().height() });
    }
    bool flip = false;
    timed(state, s_seconds[1], [&] {
        flip = !flip;
        auto& frames = flip ? b : a;
        for (std::size_t i = 0; i < screen.views.size(); ++i)
            screen.views[i]->setFrame(frames[i]);
        // Called as in PassAfterAConstantChange, so the two benchmarks differ in how the frames
        // are reached.
        screen.root->layoutIfNeeded();
        benchmark::DoNotOptimize(screen.views.back()->frame());
    });
}

} // namespace

BENCHMARK(FirstLayoutPass)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(PassAfterAConstantChange)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(FramesSetDirectly)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    // The main run loop is bound to this thread before any benchmark creates views.
    NS::RunLoop::main().bindToCurrentThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Index 1 stays 0 when FramesSetDirectly did not run, and the ratio is skipped rather than
    // divided by zero.
    if (s_seconds[1] > 0)
        std::printf("layout pass after a constant change / frames set directly: %.2f\n", s_seconds[0] / s_seconds[1]);
    return 0;
}
