// SPDX-License-Identifier: MIT
#include "agents/ReadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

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
