// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/CancellationRegistry.h>
#include <OstrelCore/Locked.h>
#include <OstrelCore/SerialExecutor.h>
#include <OstrelCore/TaskGroup.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;

namespace {

// Blocks until the token fires; true then.
bool waitForStop(std::stop_token token)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    return cv.wait(lock, token, [] { return false; }), token.stop_requested();
}

} // namespace

TEST(Locked, SerialisesChangesAndSurvivesAThrowingBody)
{
    Locked<std::vector<int>> box;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&box, t] {
            for (int i = 0; i < 1000; ++i)
                box.with([&](auto& v) { v.push_back(t); });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(box.current().size(), 4000u);

    EXPECT_THROW(box.with([](auto& v) {
        v.clear();
        throw std::runtime_error("midway");
    }),
                 std::runtime_error);
    EXPECT_TRUE(box.current().empty()); // the change before the throw stays, and the lock is free
    EXPECT_EQ(box.with([](auto& v) { return v.size() + 7; }), 7u);
}

TEST(CancellationRegistry, CancelReachesEveryTicketOfTheTask)
{
    CancellationRegistry registry;
    EXPECT_FALSE(registry.cancel("nobody"));
    auto a = registry.enroll("task");
    auto b = registry.enroll("task");
    auto other = registry.enroll("other");
    EXPECT_TRUE(registry.cancel("task"));
    EXPECT_TRUE(a.token().stop_requested());
    EXPECT_TRUE(b.token().stop_requested());
    EXPECT_FALSE(other.token().stop_requested());

    a = {};
    EXPECT_TRUE(registry.isRunning("task"));
    b = {};
    EXPECT_FALSE(registry.isRunning("task"));
    auto again = registry.enroll("task");
    EXPECT_FALSE(again.token().stop_requested()); // a new run of the task starts fresh
}

TEST(CancellationRegistry, TicketsMayOutliveTheRegistry)
{
    CancellationRegistry::Ticket ticket;
    {
        CancellationRegistry registry;
        ticket = registry.enroll("t");
    }
    EXPECT_FALSE(ticket.token().stop_requested());
}

TEST(SerialExecutor, RunsOneJobAtATimeInOrder)
{
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    {
        SerialExecutor executor;
        for (int i = 0; i < 500; ++i)
            ASSERT_TRUE(executor.post([&, i] {
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                order.push_back(i); // unguarded on purpose: only one job runs at a time
                inside.fetch_sub(1);
            }));
        auto answer = executor.submit([&] {
            EXPECT_TRUE(executor.isCurrent());
            return static_cast<int>(order.size());
        });
        EXPECT_EQ(answer.get(), 500); // every earlier job ran first
        auto failing = executor.submit([]() -> int { throw std::runtime_error("no"); });
        EXPECT_THROW(failing.get(), std::runtime_error);
        executor.post([&] { order.push_back(-1); }); // still runs before the executor is gone
        EXPECT_FALSE(executor.isCurrent());
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 501u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(order.back(), -1);
}

TEST(SerialExecutor, RunAndWaitNeverWaitsOnItself)
{
    SerialExecutor executor;
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_NE(executor.runAndWait([&] { return std::this_thread::get_id(); }), caller);
    // From one of its own jobs a wait for the worker would never end: the inner job runs at once.
    auto nested = executor.submit([&] { return executor.runAndWait([] { return 7; }) + 1; });
    EXPECT_EQ(nested.get(), 8);
    EXPECT_EQ(executor.runAndWait([]() -> int { throw std::runtime_error("no"); }), 0);
}

TEST(TaskGroup, AFailingChildStopsItsSiblingsAndIsReported)
{
    TaskGroup group;
    std::atomic<int> siblingsStopped{0};
    for (int i = 0; i < 3; ++i)
        group.spawn([&](std::stop_token token) -> Result<void> {
            if (waitForStop(token))
                ++siblingsStopped;
            return OstrelError::cancelled(); // giving up must not hide the cause
        });
    group.spawn([](std::stop_token) -> Result<void> { return OstrelError::storage("disk full"); });
    EXPECT_EQ(group.wait().error(), OstrelError::storage("disk full"));
    EXPECT_EQ(siblingsStopped, 3);
}

TEST(TaskGroup, ChildrenSucceedOrThrow)
{
    std::atomic<int> ran{0};
    {
        TaskGroup group;
        for (int i = 0; i < 8; ++i)
            group.spawn([&](std::stop_token) -> Result<void> {
                ++ran;
                return {};
            });
        EXPECT_TRUE(group.wait().ok());
    }
    EXPECT_EQ(ran, 8);

    TaskGroup throwing;
    throwing.spawn([](std::stop_token) -> Result<void> { throw std::runtime_error("boom"); });
    EXPECT_EQ(throwing.wait().error(), OstrelError::failed("boom", false));
}

TEST(TaskGroup, ParentCancellationReachesChildren)
{
    std::stop_source parent;
    std::latch started(2);
    TaskGroup group(parent.get_token());
    for (int i = 0; i < 2; ++i)
        group.spawn([&](std::stop_token token) -> Result<void> {
            started.count_down();
            waitForStop(token);
            return OstrelError::cancelled();
        });
    started.wait();
    parent.request_stop();
    EXPECT_EQ(group.wait().error(), OstrelError::cancelled());
}

TEST(TaskGroup, DroppingTheGroupCancelsAndJoins)
{
    std::atomic<bool> sawStop{false};
    {
        TaskGroup group;
        group.spawn([&](std::stop_token token) -> Result<void> {
            sawStop = waitForStop(token);
            return {};
        });
    }
    EXPECT_TRUE(sawStop);
}

namespace {

int threadsOfThisProcess()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)task;
        ++count;
    }
    return count;
}

std::string nameOfThisThread()
{
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

// Polls for a state for at most ten seconds.
template <typename Done> bool within10s(Done done)
{
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(SerialExecutor, HoldsAThreadOnlyWhileItHasWork)
{
    const int before = threadsOfThisProcess();
    SerialExecutor executor("ostrel-test", std::chrono::milliseconds(50));
    EXPECT_EQ(threadsOfThisProcess(), before) << "a thread before the first job";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(executor.runAndWait([] { return nameOfThisThread(); }), "ostrel-test");
        EXPECT_EQ(threadsOfThisProcess(), before + 1);
        // Without work the worker leaves; the next job starts another and still runs in turn.
        EXPECT_TRUE(within10s([&] { return threadsOfThisProcess() == before; })) << "round " << round;
    }
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        executor.post([&order, i] { order.push_back(i); });
    EXPECT_EQ(executor.runAndWait([&] { return order.size(); }), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}
