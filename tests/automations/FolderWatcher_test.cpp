// SPDX-License-Identifier: MIT
// The folder watcher on real folders and real inotify, its scans and settle checks on virtual time.
#include "automations/FolderWatcher.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-watcher-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        watcher.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }
    FolderWatcher& watch() {
        watcher = std::make_unique<FolderWatcher>(folder, loop);
        watcher->onAdded = [this](const fs::path& file) { reported.push_back(file.filename().string()); };
        return *watcher;
    }
    void write(const fs::path& file, std::size_t bytes, bool append = false) {
        std::ofstream(file, append ? std::ios::app | std::ios::binary : std::ios::binary) << std::string(bytes, 'x');
    }
    // The system's news read, then virtual time passing.
    void pass(std::chrono::nanoseconds time) {
        watcher->pump();
        loop.advance(time);
    }

    fs::path folder;
    ManualRunLoop loop;
    std::unique_ptr<FolderWatcher> watcher;
    std::vector<std::string> reported;
};

TEST_F(FolderWatcherTest, ASlowCopyIsReportedOnceAfterItSettled) {
    write(folder / "old.txt", 3);
    watch();
    ASSERT_TRUE(watcher->watching());
    write(folder / "movie.mkv", 100);
    pass(milliseconds(800)); // the scan: the first size check
    for (int i = 0; i < 5; ++i) {
        write(folder / "movie.mkv", 100, true); // still growing at each check
        pass(seconds(1));
    }
    EXPECT_TRUE(reported.empty());
    pass(seconds(1)); // two checks with the same size
    EXPECT_EQ(reported, std::vector<std::string>{"movie.mkv"});
    pass(seconds(10));
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(FolderWatcherTest, ADownloadIsReportedUnderItsFinalNameAndHiddenOrUnconfirmedOnesNever) {
    watch();
    write(folder / "report.pdf.crdownload", 10);
    write(folder / ".hidden", 10);
    write(folder / "Unconfirmed 123.pdf", 10);
    write(folder / "song.PART", 10);
    pass(seconds(3));
    EXPECT_TRUE(reported.empty());
    fs::rename(folder / "report.pdf.crdownload", folder / "report.pdf");
    pass(seconds(3));
    EXPECT_EQ(reported, std::vector<std::string>{"report.pdf"});
}

TEST_F(FolderWatcherTest, ABurstOfChangesGivesOneScan) {
    watch();
    write(folder / "a.txt", 1);
    watcher->pump();
    loop.advance(milliseconds(500));
    write(folder / "b.txt", 1);
    pass(milliseconds(500));
    EXPECT_TRUE(reported.empty()) << "the scan waits 0.8 s after the last change";
    pass(seconds(3));
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FolderWatcherTest, AFileThatVanishesBeforeItSettlesIsNotReported) {
    watch();
    write(folder / "temp.bin", 5);
    pass(milliseconds(800));
    fs::remove(folder / "temp.bin");
    pass(seconds(3));
    EXPECT_TRUE(reported.empty());
    // A name that comes back later is new again.
    write(folder / "temp.bin", 5);
    pass(seconds(3));
    EXPECT_EQ(reported, std::vector<std::string>{"temp.bin"});
}

TEST_F(FolderWatcherTest, AFileStillGrowingAfterSixtyOneChecksIsReportedAllTheSame) {
    watch();
    write(folder / "stream.log", 1);
    pass(milliseconds(800));
    for (int i = 0; i < 61; ++i) {
        write(folder / "stream.log", 1, true);
        EXPECT_TRUE(reported.empty()) << i;
        pass(seconds(1));
    }
    EXPECT_EQ(reported, std::vector<std::string>{"stream.log"});
}

TEST_F(FolderWatcherTest, AMissingFolderGivesAnInertWatcher) {
    fs::remove(folder);
    watch();
    EXPECT_FALSE(watcher->watching());
    fs::create_directories(folder);
    write(folder / "late.txt", 1);
    pass(seconds(3));
    EXPECT_TRUE(reported.empty());
}

TEST_F(FolderWatcherTest, AFolderDeletedAndMadeAgainIsNotFollowedAndNothingBreaks) {
    watch();
    fs::remove(folder);
    pass(seconds(2));
    fs::create_directories(folder);
    write(folder / "new.txt", 1);
    pass(seconds(3));
    EXPECT_TRUE(reported.empty());
}

TEST_F(FolderWatcherTest, StoppingEndsScansAndChecksAlreadyScheduled) {
    watch();
    write(folder / "a.txt", 1);
    pass(milliseconds(800));
    watcher->stop();
    EXPECT_FALSE(watcher->watching());
    pass(seconds(3));
    write(folder / "b.txt", 1);
    pass(seconds(3));
    EXPECT_TRUE(reported.empty());
}

TEST_F(FolderWatcherTest, TheOwnersLoopIsAskedToWatchTheDescriptor) {
    std::function<void()> readable;
    int watched = -1;
    FolderWatcher own(folder, loop, [&](int fd, std::function<void()> callback) -> std::shared_ptr<void> {
        watched = fd;
        readable = std::move(callback);
        return std::make_shared<int>(0);
    });
    own.onAdded = [this](const fs::path& file) { reported.push_back(file.filename().string()); };
    ASSERT_GE(watched, 0);
    write(folder / "x.txt", 1);
    readable();
    loop.advance(seconds(3));
    EXPECT_EQ(reported, std::vector<std::string>{"x.txt"});
}

} // namespace
} // namespace pelmora
