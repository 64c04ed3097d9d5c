// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/CancellationRegistry.h>
#include <OstrelCore/EventStream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <latch>
#include <pthread.h>
#include <unistd.h>
#include <vector>

using namespace ostrel;

namespace {

// A worker that pushes 0, 1, 2, ... until the stream refuses an event, then reports that it
// stopped. `done` is fulfilled when the worker's thread is finished with the sink.
EventStream<int> endlessCounter(std::shared_ptr<std::promise<int>> done)
{
    return EventStream<int>::start([done](EventSink<int>& sink) {
        int sent = 0;
        while (sink.push(sent))
            ++sent;
        EXPECT_TRUE(sink.stopRequested());
        sink.finish(OstrelError::cancelled());
        done->set_value(sent);
    });
}

} // namespace

TEST(EventStream, ThousandsOfEventsArriveInOrder)
{
    constexpr int count = 20000;
    auto stream = EventStream<int>::start([](EventSink<int>& sink) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(sink.push(i));
        sink.finish();
    });
    int expected = 0;
    while (auto event = stream.next())
        ASSERT_EQ(*event, expected++);
    EXPECT_EQ(expected, count);
    EXPECT_TRUE(stream.outcome().ok());
    EXPECT_EQ(stream.next(), std::nullopt); // stays ended
}

TEST(EventStream, ReaderCancelsAtEveryPoint)
{
    for (int readFirst = 0; readFirst < 12; ++readFirst) {
        for (bool dropInsteadOfCancel : {false, true}) {
            auto done = std::make_shared<std::promise<int>>();
            auto stopped = done->get_future();
            {
                auto stream = endlessCounter(done);
                for (int i = 0; i < readFirst; ++i)
                    ASSERT_EQ(stream.next(), i);
                if (!dropInsteadOfCancel) {
                    stream.cancel();
                    EXPECT_EQ(stream.next(), std::nullopt);
                    EXPECT_EQ(stream.outcome().error(), OstrelError::cancelled());
                }
            }
            // The worker notices and ends (the future would block forever otherwise).
            EXPECT_GE(stopped.get(), readFirst);
        }
    }
}

TEST(EventStream, ProducerEndsAtEveryPoint)
{
    for (int pushed = 0; pushed < 12; ++pushed) {
        const OstrelError why = pushed % 2 ? OstrelError::cancelled() : OstrelError::backend("went away", true);
        auto stream = EventStream<int>::start([pushed, why](EventSink<int>& sink) {
            for (int i = 0; i < pushed; ++i)
                sink.push(i);
            sink.finish(why);
            EXPECT_FALSE(sink.push(99)); // nothing after the finish
        });
        // Events pushed before the finish are still delivered, then the end.
        for (int i = 0; i < pushed; ++i)
            ASSERT_EQ(stream.next(), i);
        EXPECT_EQ(stream.next(), std::nullopt);
        EXPECT_EQ(stream.outcome().error(), why);
        stream.cancel(); // too late to change anything
        EXPECT_EQ(stream.outcome().error(), why);
    }
}

TEST(EventStream, CancelEndsTheWaitEvenWhenTheWorkerIgnoresIt)
{
    auto release = std::make_shared<std::latch>(1);
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    auto stream = EventStream<std::string>::start([release, done](EventSink<std::string>& sink) {
        sink.push("first");
        release->wait(); // pays no attention to its stop token
        EXPECT_FALSE(sink.push("late"));
        done->set_value();
    });
    EXPECT_EQ(stream.next(), "first");
    stream.cancel();
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_FALSE(stream.outcome().ok());
    release->count_down();
    finished.wait();
}

TEST(EventStream, AWorkerThatQuitsOrThrowsStillEndsTheStream)
{
    auto quits = EventStream<int>::start([](EventSink<int>& sink) { sink.push(1); });
    EXPECT_EQ(quits.next(), 1);
    EXPECT_EQ(quits.next(), std::nullopt);
    EXPECT_EQ(quits.outcome().error(),
              OstrelError::failed("The work ended without reporting how it ended.", false));

    auto throws = EventStream<int>::start([](EventSink<int>&) { throw std::runtime_error("bad disk"); });
    EXPECT_EQ(throws.outcome().error(), OstrelError::failed("bad disk", false));
}

TEST(EventStream, TaskCancellationReachesTheWorker)
{
    CancellationRegistry registry;
    auto ticket = registry.enroll("task-1");
    auto [stream, sink] = EventStream<int>::make(ticket.token());
    std::thread worker([sink = std::move(sink)]() mutable {
        int sent = 0;
        while (sink.push(sent))
            ++sent;
        EXPECT_TRUE(sink.stopRequested());
    });
    EXPECT_EQ(stream.next(), 0);
    EXPECT_TRUE(registry.cancel("task-1"));
    EXPECT_EQ(stream.outcome().error(), OstrelError::cancelled());
    worker.join(); // ends only because the worker saw the cancellation
}

TEST(EventStream, ABoundedStreamKeepsTheNewestAndReportsItsEndOnce)
{
    int ends = 0;
    auto [stream, sink] = EventStream<int>::makeBounded(3, [&ends] { ++ends; });
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(sink.push(i));
    EXPECT_EQ(stream.next(), 7);
    EXPECT_TRUE(sink.push(10));
    EXPECT_EQ(stream.next(), 8);
    EXPECT_EQ(stream.next(), 9);
    EXPECT_EQ(stream.next(), 10);
    EXPECT_EQ(ends, 0);
    stream.cancel();
    EXPECT_EQ(ends, 1);
    sink.finish();
    EXPECT_FALSE(sink.push(11));
    EXPECT_EQ(ends, 1);
}

namespace {

// Makes every new thread ask for a stack larger than any address space, so that no thread can
// start (as when the process has run out of room for one), then starts a stream; exits with 0
// when the stream reports that its worker could not start. Unlike a limit on the address space,
// this leaves the sanitizers' own bookkeeping room to work, so the case runs in every build.
[[noreturn]] void startWithNoRoomForAThread()
{
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pthread_attr_setstacksize(&huge, (std::size_t{1} << 62) & ~(page - 1));
    if (pthread_setattr_default_np(&huge) != 0)
        std::_Exit(2);
    pthread_attr_destroy(&huge);
    auto stream = EventStream<int>::start([](EventSink<int>& sink) { sink.finish(); });
    const auto outcome = stream.outcome();
    const bool refused = !outcome.ok() && outcome.error().code() == OstrelError::Code::failed
        && outcome.error().isRetryable();
    std::_Exit(refused ? 0 : 1);
}

} // namespace

TEST(EventStreamDeathTest, AWorkerThreadThatCannotStartEndsTheStream)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithNoRoomForAThread(), ::testing::ExitedWithCode(0), "");
}
