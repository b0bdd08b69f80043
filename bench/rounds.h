#pragma once

// Interleaved rounds: a hot path and its floor timed in turn, once each per round, so that a machine busy with
// other work slows both alike. A ratio is taken within each round and summarised over the rounds as its median,
// with the least and the greatest beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

// The median, least and greatest of some figures.
struct Spread {
    double median { 0 };
    double min { 0 };
    double max { 0 };
    std::size_t count { 0 };

    static Spread of(std::vector<double> values)
    {
        Spread s;
        s.count = values.size();
        if (values.empty())
            return s;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        s.min = values.front();
        s.max = values.back();
        return s;
    }
};

// Wall and processor time (every thread of the process) of one timed stretch.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    // Starts again from zero: a body calls it after set-up that is not to be timed.
    void restart()
    {
        m_wall = std::chrono::steady_clock::now();
        m_cpu = cpuNow();
        m_stopped = false;
    }
    // Ends the timed stretch: a body calls it before clean-up that is not to be timed.
    void stop()
    {
        if (m_stopped)
            return;
        m_wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        m_cpuSeconds = cpuNow() - m_cpu;
        m_stopped = true;
    }
    double wallSeconds() const { return m_wallSeconds; }
    double cpuSeconds() const { return m_cpuSeconds; }

    static double cpuNow()
    {
        timespec t {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu { 0 };
    double m_wallSeconds { 0 };
    double m_cpuSeconds { 0 };
    bool m_stopped { false };
};

// The times of one named path over the rounds.
struct Series {
    std::vector<double> wall;
    std::vector<double> cpu;

    // Times `body(stopwatch)` once and keeps its figures.
    template <class F> void time(F&& body)
    {
        Stopwatch watch;
        body(watch);
        watch.stop();
        wall.push_back(watch.wallSeconds());
        cpu.push_back(watch.cpuSeconds());
    }
    Spread wallSpread() const { return Spread::of(wall); }
    Spread cpuSpread() const { return Spread::of(cpu); }
};

// The ratio of two series round by round (the i-th time of `ours` over the i-th of `floor`).
inline Spread ratioByRound(const std::vector<double>& ours, const std::vector<double>& floor)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < floor.size(); ++i)
        if (floor[i] > 0)
            ratios.push_back(ours[i] / floor[i]);
    return Spread::of(ratios);
}

// "<label>: 1.23 (min 1.01, max 1.60; 15 rounds)"
inline void printRatio(const char* label, const Spread& ratio)
{
    std::printf("%s: %.2f (min %.2f, max %.2f; %zu rounds)\n", label, ratio.median, ratio.min, ratio.max, ratio.count);
}

// "  <label>: 12.3 ms (min 11.0, max 15.2)"
inline void printTime(const char* label, const Spread& seconds)
{
    std::printf(
        "  %s: %.2f ms (min %.2f, max %.2f)\n", label, seconds.median * 1e3, seconds.min * 1e3, seconds.max * 1e3);
}

} // namespace bench
