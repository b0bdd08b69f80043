#include <NS/RunLoop.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ManualClockFixture : ::testing::Test {
    std::shared_ptr<NS::ManualClock> clock = std::make_shared<NS::ManualClock>();
    void SetUp() override { NS::RunLoop::main().setClock(clock); }
    void TearDown() override { NS::RunLoop::main().setClock(nullptr); }
};

TEST(RunLoop, PostsRunOnALaterTurnInOrder)
{
    std::vector<int> order;
    NS::dispatchMain([&] {
        order.push_back(1);
        // A post from the main thread never runs inline.
        NS::dispatchMain([&] { order.push_back(3); });
        order.push_back(2);
    });
    NS::dispatchMain([&] { order.push_back(4); });
    EXPECT_TRUE(order.empty());
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 4, 3 }));
}

TEST(RunLoop, BackgroundWorkPostsBackToTheMainThread)
{
    std::atomic<bool> ranInBackgroundOffMain { false };
    bool deliveredOnMain = false;
    NS::dispatchBackground([&] {
        ranInBackgroundOffMain = !NS::isMainThread();
        NS::dispatchMain([&] { deliveredOnMain = NS::isMainThread(); });
    });
    ASSERT_TRUE(NS::RunLoop::main().runUntil([&] { return deliveredOnMain; }));
    EXPECT_TRUE(ranInBackgroundOffMain);
}

// Work handed on from task to task stays on one worker: the one idle for the shortest time takes the next task.
TEST(RunLoop, BackgroundTasksOneAfterAnotherRunOnOneWorker)
{
    std::vector<std::thread::id> ranOn;
    for (int i = 0; i < 4; ++i) {
        NS::dispatchBackground([&] { ranOn.push_back(std::this_thread::get_id()); });
        NS::waitForBackgroundIdle();
    }
    ASSERT_EQ(ranOn.size(), 4u);
    for (auto& id : ranOn)
        EXPECT_EQ(id, ranOn.back());
}

TEST(RunLoop, PostsFromManyThreadsAllArrive)
{
    constexpr int threads = 8, perThread = 200;
    int received = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                NS::dispatchMain([&] { ++received; });
        });
    for (auto& w : workers)
        w.join();
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(received, threads * perThread);
}

TEST_F(ManualClockFixture, ATimerSlowerThanItsIntervalStillLetsTheLoopGoIdle)
{
    // Each tick takes longer than the interval (a camera preview on a slow machine, say).
    int ticks = 0;
    auto timer = NS::RunLoop::main().scheduleTimer(NS::Duration(30), true, [&] {
        ++ticks;
        clock->advance(NS::Duration(50));
    });
    clock->advance(NS::Duration(30));
    EXPECT_EQ(NS::RunLoop::main().runUntilIdle(), 1);
    EXPECT_EQ(NS::RunLoop::main().runUntilIdle(), 1);
    EXPECT_EQ(ticks, 2);
    timer->invalidate();
}

TEST_F(ManualClockFixture, TimersFireByTheClockNotBySleeping)
{
    int oneShot = 0, repeating = 0;
    NS::RunLoop::main().scheduleTimer(NS::Duration(500), false, [&] { ++oneShot; });
    auto timer = NS::RunLoop::main().scheduleTimer(NS::Duration(100), true, [&] { ++repeating; });

    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(oneShot, 0);
    clock->advance(NS::Duration(499));
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(oneShot, 0);
    EXPECT_EQ(repeating, 1); // a late repeating timer fires once, not once per missed interval
    clock->advance(NS::Duration(1));
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(oneShot, 1);

    timer->invalidate();
    clock->advance(NS::Duration(1000));
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeating, 1);
}

// What a post or a fired timer holds is let go of once it ran, outside the loop's lock: a destructor that posts
// (a screen handed back to the main thread letting go of its views) or asks for the main thread does not hang
// the loop, under either way of running it.
TEST_F(ManualClockFixture, WhatWorkHoldsIsReleasedOutsideTheLoop)
{
    std::vector<std::string> order;
    auto token = [&order](std::string name, bool stops) {
        return std::shared_ptr<void>(nullptr, [&order, name, stops](void*) {
            order.push_back(name + (NS::isMainThread() ? " released on main" : " released elsewhere"));
            NS::dispatchMain([&order, name, stops] {
                order.push_back(name + " follow-up");
                if (stops)
                    NS::RunLoop::main().stop();
            });
        });
    };
    NS::dispatchMain([&order, held = token("post", false)] { order.push_back("post ran"); });
    NS::RunLoop::main().scheduleTimer(
        NS::Duration(10), false, [&order, held = token("timer", false)] { order.push_back("timer ran"); });
    clock->advance(NS::Duration(10));
    NS::RunLoop::main().runUntilIdle();
    NS::RunLoop::main().runUntilIdle();
    EXPECT_EQ(order,
        (std::vector<std::string> { "post ran", "post released on main", "post follow-up", "timer ran",
            "timer released on main", "timer follow-up" }));

    order.clear();
    NS::dispatchMain([&order, held = token("run", true)] { order.push_back("run ran"); });
    NS::RunLoop::main().run();
    EXPECT_EQ(order, (std::vector<std::string> { "run ran", "run released on main", "run follow-up" }));
}

// A host that waits on its own (the desktop window) learns when the loop next has work and is woken for every
// post, from any thread, and every new timer.
TEST_F(ManualClockFixture, AHostIsWokenForWorkAndToldWhenItIsDue)
{
    auto& loop = NS::RunLoop::main();
    std::atomic<int> wakes { 0 };
    loop.setWakeHandler([&] { ++wakes; });
    EXPECT_EQ(loop.nextWorkDue(), std::nullopt);

    auto later = loop.scheduleTimer(NS::Duration(50), false, [] {});
    auto sooner = loop.scheduleTimer(NS::Duration(20), true, [] {});
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(loop.nextWorkDue(), loop.now() + NS::Duration(20));
    sooner->invalidate();
    EXPECT_EQ(loop.nextWorkDue(), loop.now() + NS::Duration(50)) << "an invalidated timer is no work";

    std::thread([] { NS::dispatchMain([] {}); }).join();
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_EQ(loop.nextWorkDue(), loop.now()) << "a waiting post is due now";

    loop.setWakeHandler(nullptr);
    NS::dispatchMain([] {});
    EXPECT_EQ(wakes.load(), 3);
    later->invalidate();
    loop.runUntilIdle();
    EXPECT_EQ(loop.nextWorkDue(), std::nullopt);
}

TEST(RunLoop, RunUntilGivesUpAfterItsTimeout)
{
    EXPECT_FALSE(NS::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(RunLoop, RunReturnsAfterStop)
{
    int ran = 0;
    NS::dispatchMain([&] { ++ran; });
    NS::dispatchBackground([] { NS::dispatchMain([] { NS::RunLoop::main().stop(); }); });
    NS::RunLoop::main().run();
    EXPECT_EQ(ran, 1);
}

} // namespace
