#include "NS/RunLoop.h"

#include "NS/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace NS {

TimePoint SystemClock::now() const { return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now()); }

TimePoint ManualClock::now() const { return TimePoint(Duration(std::atomic_ref<const Duration::rep>(m_now).load())); }

void ManualClock::advance(Duration d) { std::atomic_ref<Duration::rep>(m_now).fetch_add(d.count()); }

void ManualClock::set(TimePoint t) { std::atomic_ref<Duration::rep>(m_now).store(t.time_since_epoch().count()); }

namespace {

    class LoopTimer final : public Timer {
    public:
        LoopTimer(Duration every, bool again, std::function<void()> work)
            : interval(every)
            , repeats(again)
            , fire(std::move(work))
        {
        }
        void invalidate() override { valid.store(false); }
        bool isValid() const override { return valid.load(); }

        Duration interval;
        bool repeats;
        std::function<void()> fire;
        std::atomic<bool> valid { true };
    };

} // namespace

struct RunLoop::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> posts;
    // Timers ordered by due time, then by the order they were scheduled.
    std::multimap<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<LoopTimer>> timers;
    std::uint64_t timerSequence { 0 };
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    std::thread::id mainThread = std::this_thread::get_id();
    bool stopRequested { false };
    std::shared_ptr<const std::function<void()>> wakeHandler;

    // Called after the lock is let go.
    void wakeHost(std::unique_lock<std::mutex>& lock)
    {
        auto handler = wakeHandler;
        lock.unlock();
        wake.notify_all();
        if (handler)
            (*handler)();
    }

    // Takes the next ready item: a post first, else a timer due by `dueBy` (by default, now).
    // `repeating` (when given) says whether the item is a repeating timer's firing.
    std::function<void()> takeReady(
        std::unique_lock<std::mutex>&, std::optional<TimePoint> dueBy = std::nullopt, bool* repeating = nullptr)
    {
        if (repeating)
            *repeating = false;
        if (!posts.empty()) {
            auto work = std::move(posts.front());
            posts.pop_front();
            return work;
        }
        auto now = clock->now();
        auto limit = dueBy ? std::min(*dueBy, now) : now;
        while (!timers.empty()) {
            auto it = timers.begin();
            if (it->first.first > limit)
                break;
            auto timer = it->second;
            timers.erase(it);
            if (!timer->isValid())
                continue;
            if (repeating)
                *repeating = timer->repeats;
            if (timer->repeats)
                timers.emplace(std::make_pair(now + std::max(timer->interval, Duration(1)), timerSequence++), timer);
            else
                timer->valid.store(false);
            return [timer] { timer->fire(); };
        }
        return {};
    }
};

RunLoop::RunLoop()
    : m_impl(std::make_unique<Impl>())
{
}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main()
{
    static RunLoop* loop = new RunLoop; // lives for the whole process; background threads may post at exit
    return *loop;
}

void RunLoop::bindToCurrentThread()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->mainThread = std::this_thread::get_id();
}

bool RunLoop::isMainThread() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->mainThread == std::this_thread::get_id();
}

void RunLoop::post(std::function<void()> work)
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->posts.push_back(std::move(work));
    m_impl->wakeHost(lock);
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(Duration interval, bool repeats, std::function<void()> fire)
{
    auto timer = std::make_shared<LoopTimer>(interval, repeats, std::move(fire));
    std::unique_lock lock(m_impl->mutex);
    m_impl->timers.emplace(std::make_pair(m_impl->clock->now() + interval, m_impl->timerSequence++), timer);
    m_impl->wakeHost(lock);
    return timer;
}

std::optional<TimePoint> RunLoop::nextWorkDue() const
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->posts.empty())
        return m_impl->clock->now();
    for (auto& [due, timer] : m_impl->timers) {
        if (timer->isValid())
            return due.first;
    }
    return std::nullopt;
}

void RunLoop::setWakeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->wakeHandler = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

void RunLoop::run()
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->stopRequested = false;
    while (!m_impl->stopRequested) {
        if (auto work = m_impl->takeReady(lock)) {
            lock.unlock();
            work();
            work = nullptr; // what it holds is let go of outside the lock: a destructor may post
            lock.lock();
            continue;
        }
        // Nothing ready: sleep until a post, or the next timer (polling a manual clock now and then).
        if (m_impl->timers.empty()) {
            m_impl->wake.wait(lock);
        } else {
            auto due = m_impl->timers.begin()->first.first;
            auto wait = std::clamp(due - m_impl->clock->now(), Duration(1), Duration(50));
            m_impl->wake.wait_for(lock, wait);
        }
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopRequested = true;
    }
    m_impl->wake.notify_all();
}

int RunLoop::runUntilIdle()
{
    int repeating = 0;
    return runUntilIdle(repeating);
}

int RunLoop::runUntilIdle(int& repeatingFired)
{
    int ran = 0;
    repeatingFired = 0;
    std::unique_lock lock(m_impl->mutex);
    // Only timers already due when the call began: a repeating timer whose work outlasts its interval
    // would otherwise keep the loop busy for ever.
    const auto dueBy = m_impl->clock->now();
    bool repeating = false;
    while (auto work = m_impl->takeReady(lock, dueBy, &repeating)) {
        lock.unlock();
        work();
        work = nullptr; // what it holds is let go of outside the lock: a destructor may post
        ++ran;
        repeatingFired += repeating ? 1 : 0;
        lock.lock();
    }
    return ran;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        runUntilIdle();
        if (predicate())
            return true;
        std::unique_lock lock(m_impl->mutex);
        if (!m_impl->posts.empty())
            continue;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return predicate();
        // Short waits so that due timers on a system clock are noticed too.
        m_impl->wake.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
}

void RunLoop::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

const Clock& RunLoop::clock() const
{
    std::lock_guard lock(m_impl->mutex);
    return *m_impl->clock;
}

TimePoint RunLoop::now() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->clock->now();
}

void RunLoop::reset()
{
    std::deque<std::function<void()>> posts;
    decltype(m_impl->timers) timers;
    {
        std::lock_guard lock(m_impl->mutex);
        posts.swap(m_impl->posts);
        timers.swap(m_impl->timers);
        m_impl->stopRequested = false;
    }
    // Destroyed outside the lock: captured objects may post in their destructors.
}

namespace {

    // The global background queue: a small pool of worker threads.
    class BackgroundQueue {
    public:
        static BackgroundQueue& shared()
        {
            static auto* queue = new BackgroundQueue; // never destroyed: workers may still run at exit
            return *queue;
        }

        void enqueue(std::function<void()> work)
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
            ++m_pending;
            if (!m_idleWorkers.empty()) {
                // The worker idle for the shortest time takes it: work handed on from task to task stays on one
                // thread, with its caches and its allocator's memory still warm.
                auto* worker = m_idleWorkers.back();
                m_idleWorkers.pop_back();
                worker->woken = true;
                worker->wake.notify_one();
            } else if (m_started < m_maxWorkers) {
                std::thread([this] { workerLoop(); }).detach();
                ++m_started;
            }
        }

        void waitIdle()
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return m_pending == 0; });
        }

    private:
        BackgroundQueue()
            : m_maxWorkers(std::max(4u, std::thread::hardware_concurrency()))
        {
        }

        struct Worker {
            std::condition_variable wake;
            bool woken { false };
        };

        void workerLoop()
        {
            Worker self;
            std::unique_lock lock(m_mutex);
            while (true) {
                while (m_queue.empty()) {
                    self.woken = false;
                    m_idleWorkers.push_back(&self);
                    self.wake.wait(lock, [&self] { return self.woken; });
                }
                auto work = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                work();
                work = nullptr;
                lock.lock();
                if (--m_pending == 0)
                    m_idle.notify_all();
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_idle;
        std::deque<std::function<void()>> m_queue;
        std::vector<Worker*> m_idleWorkers; // the most recently idle last
        std::size_t m_maxWorkers;
        std::size_t m_started { 0 };
        std::size_t m_pending { 0 };
    };

} // namespace

void dispatchMain(std::function<void()> work) { RunLoop::main().post(std::move(work)); }

void dispatchBackground(std::function<void()> work) { BackgroundQueue::shared().enqueue(std::move(work)); }

void waitForBackgroundIdle() { BackgroundQueue::shared().waitIdle(); }

bool isMainThread() { return RunLoop::main().isMainThread(); }

void assertMainThread(const char* where)
{
#ifndef NDEBUG
    if (!isMainThread()) {
        NSLog(std::string("main-thread check failed") + (where ? std::string(": ") + where : std::string()));
        std::abort();
    }
#else
    (void)where;
#endif
}

} // namespace NS
