// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"

#include "actions/ActionFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

TEST(ActionFiles, FreeNumbersNamesInTheSameFolder) {
    ActionsFolder dir;
    EXPECT_EQ(ActionFiles::free(dir / "nowhere/a.txt"), dir / "nowhere/a.txt");
    dir.write("a.txt", "1");
    dir.write("a 2.txt", "2");
    EXPECT_EQ(ActionFiles::free(dir / "a.txt"), dir / "a 3.txt");
    dir.folder("Folder");
    EXPECT_EQ(ActionFiles::free(dir / "Folder"), dir / "Folder 2");
    dir.write("archive.tar.gz", "x");
    EXPECT_EQ(ActionFiles::free(dir / "archive.tar.gz"), dir / "archive.tar 2.gz");
}

TEST(ActionFiles, FreeFallsBackToAUuidWhenEveryNumberIsTaken) {
    ActionsFolder dir;
    dir.write("a.txt", "");
    for (int n = 2; n <= 999; ++n)
        dir.write("a " + std::to_string(n) + ".txt", "");
    const fs::path name = ActionFiles::free(dir / "a.txt");
    EXPECT_EQ(name.parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(name.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt")));
    EXPECT_FALSE(fs::exists(name));
}

TEST(ActionFiles, RacingWritersNeverShareOrReplaceAName) {
    ActionsFolder dir;
    dir.write("report.pdf", "the person's own");
    constexpr int kWriters = 8;
    constexpr int kEach = 12;
    std::vector<std::vector<fs::path>> got(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                if (i % 2) {
                    auto reserved = ActionFiles::reserve(dir / "report.pdf");
                    ASSERT_TRUE(reserved.ok());
                    got[w].push_back(*reserved);
                } else {
                    const fs::path made = dir / ("tmp-" + std::to_string(w) + "-" + std::to_string(i));
                    { std::ofstream(made) << w; }
                    auto placed = ActionFiles::place(made, dir / "report.pdf");
                    ASSERT_TRUE(placed.ok());
                    got[w].push_back(*placed);
                }
            }
        });
    for (auto& writer : writers)
        writer.join();
    std::set<fs::path> all;
    for (const auto& list : got)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kWriters * kEach));
    EXPECT_FALSE(all.contains(dir / "report.pdf"));
    std::ifstream original(dir / "report.pdf");
    std::string kept((std::istreambuf_iterator<char>(original)), {});
    EXPECT_EQ(kept, "the person's own");
}

TEST(ActionFiles, AReservedFileIsMadeAsTheUmaskSays) {
    ActionsFolder dir;
    for (const auto& [mask, expected] : {std::pair<mode_t, mode_t>{002, 0664}, {022, 0644}, {027, 0640}}) {
        const mode_t old = ::umask(mask);
        auto reserved = ActionFiles::reserve(dir / "photo (smaller).jpg");
        ::umask(old);
        ASSERT_TRUE(reserved.ok());
        struct stat info {};
        ASSERT_EQ(::stat(reserved->c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, expected) << std::oct << mask;
    }
}

TEST(ActionFiles, PlaceMovesFoldersWithoutReplacing) {
    ActionsFolder dir;
    dir.folder("Out");
    const auto made = dir.folder("work");
    dir.write("work/inside.txt", "x");
    auto placed = ActionFiles::place(made, dir / "Out");
    ASSERT_TRUE(placed.ok());
    EXPECT_EQ(*placed, dir / "Out 2");
    EXPECT_TRUE(fs::exists(dir / "Out 2/inside.txt"));
    EXPECT_FALSE(ActionFiles::place(dir / "missing", dir / "Else").ok());
}

TEST(ActionFiles, KindsFollowTheContentType) {
    ActionsFolder dir;
    struct Case {
        fs::path path;
        bool image, folder, text;
    };
    const std::vector<Case> cases = {
        {dir.png("p.png"), true, false, false},
        {dir.write("d.json", "{}"), false, false, true},
        {dir.write("d.xml", "<a/>"), false, false, true},
        {dir.write("d.txt", "plain"), false, false, true},
        {dir.write("m.cpp", "int main(){}"), false, false, true},
        {dir.write("d.pdf", "%PDF-1.4\n"), false, false, false},
        {dir.folder("Plain"), false, true, false},
        {dir.folder("Tool.app"), false, false, false},
        {dir / "gone.png", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActionFiles::isImage(c.path), c.image) << c.path;
        EXPECT_EQ(ActionFiles::isFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(ActionFiles::isText(c.path), c.text) << c.path;
    }
    EXPECT_TRUE(ActionFiles::isPackage(dir / "Tool.app"));
}
