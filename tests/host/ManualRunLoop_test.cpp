// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using pelmora::ManualRunLoop;
using pelmora::Timer;

TEST(ManualRunLoop, TimersFireInTimeOrderAtTheirOwnTime) {
    ManualRunLoop loop;
    const auto start = loop.now();
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> seen;
    auto note = [&](std::string what) { seen.emplace_back(std::move(what), loop.now() - start); };
    loop.after(1500ms, [&] { note("once"); });
    loop.every(500ms, [&] { note("tick"); });
    loop.advance(1200ms);
    EXPECT_EQ(seen.size(), 2u);
    loop.advance(800ms);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("tick"), std::chrono::nanoseconds(500ms)));
    EXPECT_EQ(seen[2].second, 1500ms);
    EXPECT_EQ(seen[4], std::make_pair(std::string("tick"), std::chrono::nanoseconds(2000ms)));
    EXPECT_EQ(loop.now() - start, 2000ms);
}

TEST(ManualRunLoop, CancelInsideCallbackAndOwnedTimers) {
    ManualRunLoop loop;
    int ticks = 0;
    pelmora::RunLoop::TimerId id = 0;
    id = loop.every(100ms, [&] {
        if (++ticks == 3)
            loop.cancel(id);
    });
    loop.advance(1s);
    EXPECT_EQ(ticks, 3);

    int fired = 0;
    {
        Timer owned(loop, loop.after(10ms, [&] { ++fired; }));
    }
    loop.advance(1s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(ManualRunLoop, PostFromAnotherThreadRunsOnTheLoop) {
    ManualRunLoop loop;
    int sum = 0;
    std::thread worker([&] {
        for (int i = 1; i <= 100; ++i)
            loop.post([&sum, i] { sum += i; });
    });
    worker.join();
    loop.post([&] { loop.post([&] { sum += 1000; }); });
    loop.runPending();
    EXPECT_EQ(sum, 6050);
}
