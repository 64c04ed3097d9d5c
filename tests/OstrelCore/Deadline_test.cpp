// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/Deadline.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

bool waitForDeadlineStop(std::stop_token token)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait(lock, token, [] { return false; });
    return token.stop_requested();
}

class DeadlineTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(Deadline::waitForStragglers(10s)); }

    base::ManualClock m_clock;
    ManualSleeper m_sleeper{m_clock};
};

} // namespace

TEST_F(DeadlineTest, WorkThatFinishesFirstGivesItsResult)
{
    auto value = Deadline::run<int>(5s, "files.list", [](std::stop_token) -> Result<int> { return 42; }, {}, m_sleeper);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 42);
    m_sleeper.advance(10s); // the timer is gone; nothing is reported later

    auto failure = Deadline::run<int>(5s, "files.list",
                                      [](std::stop_token) -> Result<int> { return OstrelError::denied("no"); }, {},
                                      m_sleeper);
    EXPECT_EQ(failure.error(), OstrelError::denied("no"));

    auto thrown = Deadline::run<std::string>(
        5s, "x", [](std::stop_token) -> Result<std::string> { throw std::runtime_error("broke"); }, {}, m_sleeper);
    EXPECT_EQ(thrown.error(), OstrelError::failed("broke", false));
}

TEST_F(DeadlineTest, RealTimerLeavesAtOnceWhenTheWorkIsDone)
{
    // With an hour's limit on the real clock this returns only because the timer stops early.
    auto result = Deadline::run<void>(1h, "quick", [](std::stop_token) -> Result<void> { return {}; });
    EXPECT_TRUE(result.ok());

    // The longest limit there is must not wrap round into one already past.
    std::latch go(1);
    auto waited = std::async(std::launch::async, [&] {
        return Deadline::run<int>(std::chrono::nanoseconds::max(), "endless", [&](std::stop_token) -> Result<int> {
            go.wait();
            return 7;
        });
    });
    EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
    go.count_down();
    auto value = waited.get();
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 7);
}

TEST_F(DeadlineTest, TheLimitEndsTheWaitAndStopsTheWork)
{
    std::atomic<bool> workSawStop{false};
    auto result = Deadline::run<int>(
        5s, "files.move",
        [&](std::stop_token token) -> Result<int> {
            m_sleeper.advance(4s);
            m_sleeper.advance(1s);
            workSawStop = waitForDeadlineStop(token);
            return 1;
        },
        {}, m_sleeper);
    EXPECT_EQ(result.error(), OstrelError::timeout("files.move"));
    EXPECT_TRUE(Deadline::waitForStragglers(10s));
    EXPECT_TRUE(workSawStop);
}

TEST_F(DeadlineTest, WorkThatIgnoresCancellationCannotHoldTheCaller)
{
    // Everything the work touches after the caller has gone is owned by the work.
    auto release = std::make_shared<std::latch>(1);
    auto owned = std::make_shared<std::vector<int>>(1000, 7);
    auto result = Deadline::run<int>(
        1s, "stubborn",
        [release, &sleeper = m_sleeper, owned](std::stop_token) -> Result<int> {
            sleeper.advance(2s);
            release->wait();
            owned->push_back(1); // its own data is still alive after the caller has gone
            return static_cast<int>(owned->size());
        },
        {}, m_sleeper);
    EXPECT_EQ(result.error(), OstrelError::timeout("stubborn"));
    EXPECT_GE(Deadline::stragglers(), 1);
    owned.reset();
    release->count_down();
    EXPECT_TRUE(Deadline::waitForStragglers(10s));
    EXPECT_EQ(Deadline::stragglers(), 0);
}

TEST_F(DeadlineTest, ZeroLimitRacesTheWork)
{
    auto result = Deadline::run<int>(
        0s, "instant",
        [](std::stop_token token) -> Result<int> {
            waitForDeadlineStop(token);
            return 1;
        },
        {}, m_sleeper);
    EXPECT_EQ(result.error(), OstrelError::timeout("instant"));
}

TEST_F(DeadlineTest, CallerCancellationAnswersAtOnce)
{
    std::stop_source caller;
    auto release = std::make_shared<std::latch>(1);
    auto result = Deadline::run<int>(
        1h, "slow",
        [caller, release](std::stop_token) -> Result<int> {
            caller.request_stop();
            release->wait(); // ignores its own token
            return 1;
        },
        caller.get_token(), m_sleeper);
    EXPECT_EQ(result.error(), OstrelError::cancelled());
    release->count_down();
}

TEST_F(DeadlineTest, AnAlreadyCancelledCallerStartsTheWorkAlreadyStopped)
{
    std::stop_source caller;
    caller.request_stop();
    auto sawStop = std::make_shared<std::promise<bool>>();
    auto answer = sawStop->get_future();
    auto result = Deadline::run<int>(
        1h, "late",
        [sawStop](std::stop_token token) -> Result<int> {
            // Not waited for: a check at the very start must already see it.
            sawStop->set_value(token.stop_requested());
            return 1;
        },
        caller.get_token(), m_sleeper);
    EXPECT_EQ(result.error(), OstrelError::cancelled());
    EXPECT_TRUE(answer.get());
}
