// SPDX-License-Identifier: MIT
#include "agents/ReadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace pelmora;

namespace {

// Counts the items alive, to see how many a run holds at once.
struct Counted {
    static inline std::atomic<long> alive{0};
    static inline std::atomic<long> most{0};
    std::size_t file = 0;
    int index = 0;
    Counted(std::size_t f, int i) : file(f), index(i) { grew(); }
    Counted(const Counted& other) : file(other.file), index(other.index) { grew(); }
    Counted(Counted&& other) noexcept : file(other.file), index(other.index) { grew(); }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }
    static void grew() {
        const long now = ++alive;
        long seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
};

using Pool = ReadPool<Counted>;

int itemsOf(std::size_t file) { return static_cast<int>((file * 37) % 101); } // some files yield nothing

} // namespace

TEST(ReadPool, HandsEverythingOverInFileOrderWithinItsBounds) {
    struct Case {
        std::size_t files;
        unsigned workers;
        std::size_t batchItems;
        std::size_t batchesAhead;
    };
    for (const Case& c : {Case{1, 4, 5, 2}, Case{60, 1, 7, 1}, Case{60, 3, 1, 1}, Case{200, 4, 10, 4}, Case{200, 8, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.files << " files, " << c.workers << " workers");
        Counted::most = Counted::alive.load();
        const long before = Counted::alive;
        std::size_t nextFile = 0;
        int nextIndex = 0;
        std::vector<std::size_t> finished;
        Pool::Limits limits;
        limits.workers = c.workers;
        limits.batchBytes = c.batchItems;
        limits.aheadBytes = c.batchesAhead * c.batchItems;
        Pool::run(
            c.files, limits,
            [](std::size_t file, unsigned, Pool::Sink& sink) {
                for (int i = 0; i < itemsOf(file); ++i)
                    sink.add(Counted(file, i), 1);
            },
            [&](std::size_t file, const std::vector<Counted>& items) {
                EXPECT_LE(items.size(), c.batchItems);
                for (const Counted& item : items) {
                    while (nextFile < file && nextIndex == itemsOf(nextFile)) {
                        ++nextFile;
                        nextIndex = 0;
                    }
                    ASSERT_EQ(item.file, nextFile);
                    ASSERT_EQ(item.index, nextIndex);
                    ++nextIndex;
                }
            },
            [&](std::size_t file) {
                EXPECT_EQ(nextFile == file ? nextIndex : 0, itemsOf(file));
                finished.push_back(file);
            });
        EXPECT_EQ(finished.size(), c.files);
        EXPECT_TRUE(std::is_sorted(finished.begin(), finished.end()));
        EXPECT_EQ(Counted::alive, before);
        // Per worker: those handed over and not yet freed, as many again being freed, one being
        // filled (twice over while its vector grows) and one item being made. Far fewer than the
        // run's 20,000 or so.
        const auto bound = static_cast<long>(c.workers * ((2 * c.batchesAhead + 2) * c.batchItems + 1));
        EXPECT_LE(Counted::most - before, bound);
    }
}

TEST(ReadPool, TheCallerReadsAFileNoWorkerHasTakenItself) {
    // With one worker the first file is always the caller's; here the caller goes on with it
    // only once the worker has taken the second, so both read at once and the second must wait
    // its turn.
    constexpr std::size_t kFiles = 6;
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable started;
    std::vector<unsigned> readBy(kFiles, 99);
    std::vector<bool> onCaller(kFiles, false);
    std::vector<int> taken;
    Pool::Limits limits;
    limits.workers = 1;
    limits.batchBytes = 2;
    limits.aheadBytes = 4;
    Pool::run(
        kFiles, limits,
        [&](std::size_t file, unsigned worker, Pool::Sink& sink) {
            {
                std::unique_lock lock(mutex);
                readBy[file] = worker;
                onCaller[file] = std::this_thread::get_id() == caller;
                started.notify_all();
                if (file == 0)
                    started.wait(lock, [&] { return readBy[1] != 99; });
            }
            for (int i = 0; i < 5; ++i)
                sink.add(Counted(file, i), 1);
        },
        [&](std::size_t file, const std::vector<Counted>& items) {
            for (const Counted& item : items) {
                EXPECT_EQ(item.file, file);
                taken.push_back(static_cast<int>(10 * item.file) + item.index);
            }
        },
        [](std::size_t) {});
    EXPECT_EQ(readBy[0], 1u); // the number after the last worker's
    EXPECT_TRUE(onCaller[0]);
    EXPECT_EQ(readBy[1], 0u);
    EXPECT_FALSE(onCaller[1]);
    for (std::size_t file = 0; file < kFiles; ++file) {
        // Later files go to whichever gets there first, but the number always tells which.
        ASSERT_LE(readBy[file], 1u);
        EXPECT_EQ(onCaller[file], readBy[file] == 1u) << file;
    }
    std::vector<int> expected;
    for (std::size_t file = 0; file < kFiles; ++file)
        for (int i = 0; i < 5; ++i)
            expected.push_back(static_cast<int>(10 * file) + i);
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(ReadPool, WithSeveralWorkersTheFirstFileIsAWorkers) {
    // The caller, which merges, is left the files no worker has taken when their turn comes, and
    // never the first: the workers start together and one takes it at once.
    for (unsigned workers : {2u, 3u, 8u}) {
        constexpr std::size_t kFiles = 5;
        const auto caller = std::this_thread::get_id();
        std::vector<unsigned> readBy(kFiles, 99);
        std::vector<bool> onCaller(kFiles, false);
        std::vector<int> taken;
        std::mutex mutex;
        Pool::Limits limits;
        limits.workers = workers;
        Pool::run(
            kFiles, limits,
            [&](std::size_t file, unsigned worker, Pool::Sink& sink) {
                {
                    std::lock_guard lock(mutex);
                    readBy[file] = worker;
                    onCaller[file] = std::this_thread::get_id() == caller;
                }
                for (int i = 0; i < 3; ++i)
                    sink.add(Counted(file, i), 1);
            },
            [&](std::size_t file, const std::vector<Counted>& items) {
                for (const Counted& item : items)
                    taken.push_back(static_cast<int>(10 * file) + item.index);
            },
            [](std::size_t) {});
        EXPECT_LT(readBy[0], workers) << workers;
        EXPECT_FALSE(onCaller[0]) << workers;
        std::vector<int> expected;
        for (std::size_t file = 0; file < kFiles; ++file)
            for (int i = 0; i < 3; ++i)
                expected.push_back(static_cast<int>(10 * file) + i);
        EXPECT_EQ(taken, expected) << workers;
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(ReadPool, AFailureOnEitherSideEndsTheRunAndIsPassedOn) {
    Pool::Limits limits;
    limits.workers = 4;
    limits.batchBytes = 2;
    limits.aheadBytes = 2;
    const auto produce = [](std::size_t file, unsigned, Pool::Sink& sink) {
        if (file == 13)
            throw std::runtime_error("unreadable");
        for (int i = 0; i < 50; ++i)
            sink.add(Counted(file, i), 1);
    };
    std::size_t reached = 0;
    EXPECT_THROW(Pool::run(
                     40, limits, produce, [&](std::size_t file, const std::vector<Counted>&) { reached = file; },
                     [](std::size_t) {}),
                 std::runtime_error);
    EXPECT_LE(reached, 13u);

    EXPECT_THROW(Pool::run(
                     40, limits, [](std::size_t file, unsigned, Pool::Sink& sink) {
                         for (int i = 0; i < 50; ++i)
                             sink.add(Counted(file, i), 1);
                     },
                     [](std::size_t file, const std::vector<Counted>&) {
                         if (file == 3)
                             throw std::logic_error("refused");
                     },
                     [](std::size_t) {}),
                 std::logic_error);
    EXPECT_EQ(Counted::alive, 0);
}
