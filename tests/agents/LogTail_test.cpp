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

TEST(LogTail, ALineBeyondTheCapIsPassedOverToItsEndAndCounted) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    // Caps of 10 bytes, chunks of 4: a long line ending in the same read, then one whose end
    // comes only in a later read.
    TempFolder::write(file, "short\n" + std::string(25, 'a') + "\nok\n" + std::string(30, 'b'));
    LogTail tail(file.string(), 10);
    EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, 4), (Lines{"short", "ok"}));
    EXPECT_EQ(tail.skipped(), 2u);
    EXPECT_EQ(tail.carried(), 0u); // nothing of the unfinished long line is held
    EXPECT_FALSE(tail.changed());
    TempFolder::write(file, std::string(7, 'b') + "\nafter\n" + std::string(10, 'c'), true);
    EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, 4), (Lines{"after"}));
    EXPECT_EQ(tail.skipped(), 2u);
    EXPECT_EQ(tail.carried(), 10u); // a line of exactly the cap is still held
    TempFolder::write(file, "\n", true);
    EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, 4), (Lines{std::string(10, 'c')}));
}

TEST(LogTail, AHugeFileWithoutALineEndCostsNoMoreThanTheCap) {
    TempFolder dir;
    const auto file = dir / "endless.jsonl";
    TempFolder::write(file, "first\n");
    // A sparse file of 256 MiB of zero bytes after one line, never ended.
    ASSERT_EQ(::truncate(file.c_str(), 256 << 20), 0);
    LogTail tail(file.string(), 1 << 20);
    std::size_t seen = 0;
    tail.forEachLine([&](std::string_view line) { seen += line.size(); }, LogTail::kDefaultLimit, 1 << 20);
    EXPECT_EQ(seen, 5u);
    EXPECT_EQ(tail.skipped(), 1u);
    EXPECT_EQ(tail.carried(), 0u);
    EXPECT_EQ(tail.offset(), 256u << 20);
}

TEST(LogTail, OnlyRegularFilesAreRead) {
    TempFolder dir;
    const auto zero = dir / "zero.jsonl";
    std::filesystem::create_symlink("/dev/zero", zero);
    LogTail tail(zero.string());
    EXPECT_FALSE(tail.changed());
    EXPECT_TRUE(tail.read().empty());
    EXPECT_FALSE(tail.tail(1000));
    ASSERT_TRUE(FileState::now(zero.string()));
    EXPECT_FALSE(FileState::now(zero.string())->regular);
}

TEST(LogTail, AFileRewrittenInPlaceIsReadAgainFromItsStart) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    TempFolder::write(file, "{\"n\":10}\n");
    LogTail tail(file.string());
    EXPECT_EQ(lines(tail), Lines{"{\"n\":10}"});
    EXPECT_FALSE(tail.restarted());
    // The same file, truncated and written again longer: no line end where the last line ended.
    TempFolder::write(file, "{\"n\":300}\n");
    EXPECT_EQ(lines(tail), Lines{"{\"n\":300}"});
    EXPECT_TRUE(tail.restarted());
    TempFolder::write(file, "more\n", true);
    EXPECT_EQ(lines(tail), Lines{"more"});
    EXPECT_FALSE(tail.restarted());
    TempFolder::write(file, "x\n");
    EXPECT_EQ(lines(tail), Lines{"x"});
    EXPECT_TRUE(tail.restarted());
}

TEST(LogTail, WhatIsPassedOverDoesNotDependOnTheChunkSize) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    // Caps of 10 bytes: lines of 10 are read, lines of 11 and 13 are not, wherever reads end.
    const std::string text = "a\n" + std::string(10, 'b') + "\n" + std::string(11, 'c') + "\nd\n" + std::string(13, 'e') +
                             "\n" + std::string(10, 'f') + "\n";
    for (std::int64_t chunk : {1, 3, 7, 10, 11, 12, 16, 64, 1 << 20}) {
        SCOPED_TRACE(chunk);
        TempFolder::write(file, text);
        LogTail tail(file.string(), 10);
        EXPECT_EQ(lines(tail, LogTail::kDefaultLimit, chunk), (Lines{"a", std::string(10, 'b'), "d", std::string(10, 'f')}));
        EXPECT_EQ(tail.skipped(), 2u);
        EXPECT_EQ(tail.carried(), 0u);
    }
}

TEST(LogTail, ALentBufferServesOneTailAfterAnother) {
    TempFolder dir;
    const auto a = dir / "a.jsonl";
    const auto b = dir / "b.jsonl";
    TempFolder::write(a, "a1\na2\nunfinished");
    TempFolder::write(b, "b1\n" + std::string(300, 'b') + "\nb3\n");
    LogTail first(a.string());
    LogTail second(b.string());
    LineBuffer buffer(256); // a buffer grown beyond 256 bytes is let go
    auto read = [&](LogTail& tail) {
        Lines out;
        tail.forEachLine([&](std::string_view line) { out.emplace_back(line); }, LogTail::kDefaultLimit, 64, &buffer);
        return out;
    };
    EXPECT_EQ(read(first), (Lines{"a1", "a2"}));
    EXPECT_EQ(first.carried(), 10u); // kept by the tail itself, not in the lent buffer
    EXPECT_EQ(buffer.room(), 16u); // as much as the file needed, kept for the next tail
    EXPECT_EQ(read(second), (Lines{"b1", std::string(300, 'b'), "b3"}));
    EXPECT_EQ(buffer.room(), 0u);
    TempFolder::write(a, " line\na4\n", true);
    EXPECT_EQ(read(first), (Lines{"unfinished line", "a4"}));
    EXPECT_EQ(first.carried(), 0u);
    TempFolder::write(a, "a5\n", true);
    EXPECT_EQ(read(first), Lines{"a5"});
}

namespace {

// Where "<mark>" starts in [begin, end), or null.
const char* findMark(const char* begin, const char* end) {
    static constexpr std::string_view kMark = "<mark>";
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    const auto at = text.find(kMark);
    return at == std::string_view::npos ? nullptr : begin + at;
}

} // namespace

// Lines found by their marks across each read are the lines one gets by cutting out every line
// and testing it, with the same offsets, held bytes and lines skipped for their length, whatever
// the chunk, the line lengths, marks across a read's end and lines appended in pieces.
TEST(LogTail, LinesFoundByMarksAreTheMarkedLines) {
    TempFolder dir;
    const auto file = dir / "log.jsonl";
    std::uint64_t seed = 12345;
    const auto next = [&](std::uint64_t below) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % below;
    };
    std::string text;
    for (int i = 0; i < 800; ++i) {
        const std::uint64_t kind = next(10);
        const std::size_t length = kind == 0 ? next(9000) : kind == 1 ? 0 : next(400);
        std::string line(length, 'a');
        for (char& c : line)
            c = static_cast<char>('a' + next(26));
        if (next(3) == 0) {
            const std::size_t at = line.empty() ? 0 : next(line.size() + 1);
            line.insert(at, next(4) == 0 ? "<mar" : "<mark>");
        }
        text += line;
        text += next(20) == 0 ? "\r\n" : "\n";
    }
    for (const std::int64_t chunk : {7, 64, 100, 1000, 4096, 65536}) {
        for (const std::int64_t cap : {std::int64_t{500}, std::int64_t{5000}, LogTail::kDefaultLineCap}) {
            std::filesystem::remove(file);
            TempFolder::write(file, "");
            LogTail marked(file.string(), cap);
            LogTail plain(file.string(), cap);
            LineBuffer buffer;
            std::size_t written = 0;
            while (written < text.size()) {
                const std::size_t piece = std::min(text.size() - written, static_cast<std::size_t>(1 + next(20000)));
                TempFolder::write(file, text.substr(written, piece), true);
                written += piece;
                Lines found, tested;
                marked.forEachLine([&](std::string_view line) { found.emplace_back(line); }, LogTail::kDefaultLimit, chunk,
                                   next(2) ? &buffer : nullptr, &findMark);
                plain.forEachLine(
                    [&](std::string_view line) {
                        if (findMark(line.data(), line.data() + line.size()))
                            tested.emplace_back(line);
                    },
                    LogTail::kDefaultLimit, chunk);
                ASSERT_EQ(found, tested) << "chunk " << chunk << ", cap " << cap << ", at " << written;
                ASSERT_EQ(marked.offset(), plain.offset());
                ASSERT_EQ(marked.carried(), plain.carried());
                ASSERT_EQ(marked.skipped(), plain.skipped());
            }
        }
    }
}
