#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

// Runs the benchmark loop over `body` and keeps the wall time of one iteration in `seconds`, for the side-by-side
// ratios a program prints at its end.
template <class F> void timed(benchmark::State& state, double& seconds, F&& body)
{
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}
