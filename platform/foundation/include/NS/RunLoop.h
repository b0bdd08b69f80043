#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace NS {

using Duration = std::chrono::milliseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// The source of time for timers, animations and media clocks. Tests install a ManualClock and advance it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
};

class ManualClock final : public Clock {
public:
    TimePoint now() const override;
    void advance(Duration);
    void set(TimePoint);

private:
    std::chrono::milliseconds::rep m_now { 0 };
};

// A scheduled timer; invalidate() stops it. Dropping the handle does not stop the timer.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main loop. One instance, owned by the main thread: the thread that calls RunLoop::main() first
// (or bindToCurrentThread()). Everything posted runs on that thread, one item per turn, in FIFO order.
class RunLoop {
public:
    static RunLoop& main();

    // Makes the calling thread the main thread (tests and the program's entry point call this first).
    void bindToCurrentThread();
    bool isMainThread() const;

    // Posts to a later turn of the loop. Thread-safe; a post from the main thread never runs inline.
    void post(std::function<void()>);

    // A timer on the loop's clock. Fires on the main thread.
    std::shared_ptr<Timer> scheduleTimer(Duration interval, bool repeats, std::function<void()>);

    // Runs until stop(). Waits for posts and the next timer (by the clock in use).
    void run();
    void stop();

    // Test helpers. runUntilIdle runs posts, and the timers due when it was called, until nothing is ready
    // (it does not wait).
    // runUntil also waits (in real time, at most `timeout`) for work posted from other threads. The timeout only
    // ends a wait that would never end: work on other threads (an export, an encoder) may take many times as long
    // on a loaded machine or in a sanitizer build as on a quiet one, so it stays far above that.
    // Both return how many items ran / whether the predicate held.
    int runUntilIdle();
    // The same, saying how many of the items run were firings of repeating timers (a preview's, an
    // animation's steps): work that is never done, unlike a post or a one-time timer.
    int runUntilIdle(int& repeatingFired);
    bool runUntil(
        const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(120));

    // For a host that waits on events of its own (the desktop window) rather than in run(): when the loop
    // next has work (now when a post waits, else the earliest timer's due time by the clock; nothing when
    // neither), and a handler called after every post and every new timer, on the calling thread, so the host
    // wakes for them. Null removes the handler.
    std::optional<TimePoint> nextWorkDue() const;
    void setWakeHandler(std::function<void()>);

    void setClock(std::shared_ptr<Clock>);
    const Clock& clock() const;
    TimePoint now() const;

    // Drops every pending post and timer (between tests).
    void reset();

    struct Impl;

private:
    RunLoop();
    ~RunLoop();
    std::unique_ptr<Impl> m_impl;
};

// Posts `work` to the main loop (always a later turn, FIFO).
void dispatchMain(std::function<void()> work);
// Runs `work` on the global background queue (a small thread pool).
void dispatchBackground(std::function<void()> work);
// Blocks until every background item queued so far has finished (tests).
void waitForBackgroundIdle();

bool isMainThread();
// Debug-build check that the caller is on the main thread; logs and aborts otherwise.
void assertMainThread(const char* where = nullptr);

} // namespace NS
