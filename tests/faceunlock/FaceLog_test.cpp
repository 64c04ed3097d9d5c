// SPDX-License-Identifier: MIT
#include "faceunlock/FaceLog.h"

#include <Base/Files.h>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;

namespace {

struct LogFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("face-log-" + std::to_string(::getpid())) / "Logs";
    ~LogFolder() { std::filesystem::remove_all(path.parent_path()); }
};

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

base::WallTime at(std::int64_t seconds) {
    return base::WallTime(std::chrono::seconds(seconds));
}

} // namespace

TEST(FaceLogTest, StampsAreUtcDates) {
    EXPECT_EQ(FaceLog::stamp(at(0)), "1970-01-01 00:00:00 +0000");
    EXPECT_EQ(FaceLog::stamp(at(1800000000) + std::chrono::milliseconds(999)),
              "2027-01-15 08:00:00 +0000");
}

TEST(FaceLogTest, KeepsTheNewestLinesInCallOrderWithTheirOwnDates) {
    LogFolder folder;
    std::int64_t now = 1800000000;
    FaceLog log(folder.path, [&now] { return at(now); });
    for (int i = 1; i <= 301; ++i) {
        log.write("line " + std::to_string(i));
        ++now; // the date is taken at the call, whenever the line is written
    }
    log.flush();
    const auto lines = linesOf(log.file());
    ASSERT_EQ(lines.size(), FaceLog::kept);
    EXPECT_EQ(lines.front(), FaceLog::stamp(at(1800000001)) + " line 2");
    EXPECT_EQ(lines.back(), FaceLog::stamp(at(1800000300)) + " line 301");
    const auto text = base::readRegularFile(log.file());
    ASSERT_TRUE(text);
    EXPECT_NE(text->back(), '\n') << "no line feed after the last line";
    struct stat info {};
    ASSERT_EQ(::stat(log.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FaceLogTest, EmptyLinesOfAnEditedFileGo) {
    LogFolder folder;
    std::filesystem::create_directories(folder.path);
    std::ofstream(folder.path / FaceLog::fileName) << "first\n\n\nsecond\n\n";
    FaceLog log(folder.path, [] { return at(0); });
    log.write("third");
    log.flush();
    EXPECT_EQ(linesOf(log.file()),
              (std::vector<std::string>{"first", "second", FaceLog::stamp(at(0)) + " third"}));
}

TEST(FaceLogTest, AFolderThatCannotBeWrittenLosesTheLineOnly) {
    LogFolder folder;
    std::filesystem::create_directories(folder.path.parent_path());
    std::ofstream(folder.path) << "a file where the folder should be";
    FaceLog log(folder.path, [] { return at(0); });
    log.write("nowhere");
    log.flush();
    EXPECT_FALSE(std::filesystem::is_directory(folder.path));
}
