// SPDX-License-Identifier: MIT
#include "agents/LogTail.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

using namespace pelmora;

namespace {

std::vector<std::string> lines(LogTail& tail, std::int64_t limit = LogTail::kDefaultLimit, std::int64_t chunk = LogTail::kDefaultChunk) {
    std::vector<std::string> out;
    tail.forEachLine([&](std::string_view line) { out.emplace_back(line); }, limit, chunk);
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(LogTail, UnfinishedLineWaitsForItsEnd) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, "one\r\ntwo\n\nthr");
    LogTail tail(file.string());
    EXPECT_TRUE(tail.changed());
    EXPECT_EQ(lines(tail), (Lines{"one\r", "two"}));
    EXPECT_EQ(tail.offset(), 10u); // the start of the carried "thr"
    EXPECT_FALSE(tail.changed());
    TempFolder::write(file, "ee\nfour\n", true);
    EXPECT_TRUE(tail.changed());
    EXPECT_EQ(lines(tail), (Lines{"three", "four"}));
    EXPECT_EQ(lines(tail), Lines{});
}

TEST(LogTail, LinesSplitAcrossChunksComeOutWhole) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, "abcdefghij\nkl\nmnopqrstuvwxyz\n");
    LogTail tail(file.string());
    EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, 4), (Lines{"abcdefghij", "kl", "mnopqrstuvwxyz"}));

    // A line many chunks long, then short ones, then an unfinished one that spans chunks too.
    const std::string longLine(1000, 'L');
    TempFolder::write(file, longLine + "\nab\n" + std::string(37, 'u'), true);
    EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, 7), (Lines{longLine, "ab"}));
    EXPECT_EQ(tail.carried(), 37u);
    TempFolder::write(file, "v\n", true);
    EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, 7), (Lines{std::string(37, 'u') + "v"}));
    EXPECT_EQ(tail.carried(), 0u);
}

TEST(LogTail, ShrunkOrReplacedFilesAreReadAgain) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, "first line\nsecond line\n");
    LogTail tail(file.string());
    EXPECT_EQ(lines(tail).size(), 2u);
    TempFolder::write(file, "new\n");
    EXPECT_EQ(lines(tail), Lines{"new"});

    // A longer file put in place by rename is another file: it is read from its start.
    const auto other = dir / "other.jsonl";
    TempFolder::write(other, "replaced one\nreplaced two\n");
    std::filesystem::rename(other, file);
    EXPECT_TRUE(tail.changed());
    EXPECT_EQ(lines(tail), (Lines{"replaced one", "replaced two"}));
}

TEST(LogTail, BacklogBeyondTheLimitReadsOnlyItsEnd) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, "aaaa\nbbbb\ncccc\n");
    LogTail tail(file.string());
    EXPECT_EQ(lines(tail, 8), (Lines{"bb", "cccc"}));
}

TEST(LogTail, NewTimeWithSameSizeIsAChangeThatReadsNothing) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, "x\n");
    LogTail tail(file.string());
    EXPECT_EQ(lines(tail).size(), 1u);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_TRUE(tail.changed());
    EXPECT_EQ(lines(tail), Lines{});
    EXPECT_FALSE(tail.changed());
}

TEST(LogTail, TailAndMissingFiles) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, std::string("ok \xff\xfe end\n"));
    LogTail tail(file.string());
    EXPECT_EQ(tail.tail(1000), "ok \uFFFD\uFFFD end\n");
    EXPECT_EQ(tail.offset(), 10u);
    EXPECT_EQ(tail.tail(4), "end\n");

    LogTail missing((dir / "none").string());
    EXPECT_FALSE(missing.changed());
    EXPECT_TRUE(missing.read().empty());
    EXPECT_FALSE(missing.tail());
    EXPECT_FALSE(FileState::now((dir / "none").string()));
}

TEST(LogTail, APipeIsNeverWaitedFor) {
    // Opening a pipe for reading blocks until a writer comes; a tail of one must not.
    TempFolder dir;
    const auto pipe = dir / "pipe.jsonl";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    LogTail tail(pipe.string());
    EXPECT_FALSE(tail.tail(1000));
    EXPECT_TRUE(tail.read().empty());
}
