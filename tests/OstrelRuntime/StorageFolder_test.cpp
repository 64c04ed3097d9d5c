// SPDX-License-Identifier: MIT
#include "TempFolder.h"

#include <OstrelRuntime/StorageFolder.h>

#include <gtest/gtest.h>

using namespace ostrel;
namespace fs = std::filesystem;

TEST(StorageFolder, CreatesMissingFoldersOwnerOnly)
{
    TempFolder temp;
    ::chmod(temp.path().c_str(), 0755);
    const auto folder = temp / "PELMORA/Ostrel";
    const auto prepared = StorageFolder::prepare(folder);
    ASSERT_EQ(prepared.path, folder);
    EXPECT_EQ(prepared.notice, std::nullopt);
    EXPECT_EQ(modeOf(temp / "PELMORA"), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(temp.path()), 0755); // levels that existed are not touched
    EXPECT_TRUE(fs::is_empty(folder));    // the write test leaves nothing behind
}

TEST(StorageFolder, TightensAnExistingFolder)
{
    TempFolder temp;
    const auto folder = temp / "Ostrel";
    fs::create_directory(folder);
    writeFile(folder / "undo.json", "{}");
    for (int mode : {0755, 0777, 0711, 0500}) {
        ::chmod(folder.c_str(), static_cast<mode_t>(mode));
        const auto prepared = StorageFolder::prepare(folder);
        EXPECT_EQ(prepared.path, folder) << std::oct << mode;
        EXPECT_EQ(modeOf(folder), 0700) << std::oct << mode;
    }
    EXPECT_EQ(readFile(folder / "undo.json"), "{}"); // contents untouched
}

TEST(StorageFolder, AnUnusableFolderMeansMemoryOnlyWithANotice)
{
    TempFolder temp;
    writeFile(temp / "file", "x");
    struct Case {
        const char* name;
        fs::path folder;
        const char* reason;
    };
    for (const Case& c : {Case{"a file in the way", temp / "file", "it is not a folder"},
                          Case{"a file as a parent", temp / "file/Ostrel", "it cannot be created"},
                          Case{"a relative path", fs::path("relative/Ostrel"), "it is not an absolute path"},
                          Case{"a read-only system folder", fs::path("/proc/ostrel-test"), "it cannot be created"}}) {
        SCOPED_TRACE(c.name);
        const auto prepared = StorageFolder::prepare(c.folder);
        EXPECT_EQ(prepared.path, std::nullopt);
        ASSERT_TRUE(prepared.notice.has_value());
        EXPECT_NE(prepared.notice->find(c.folder.string()), std::string::npos) << *prepared.notice;
        EXPECT_NE(prepared.notice->find(c.reason), std::string::npos) << *prepared.notice;
        EXPECT_NE(prepared.notice->find("kept in memory only"), std::string::npos);
    }
    EXPECT_EQ(readFile(temp / "file"), "x");
    EXPECT_FALSE(fs::exists("relative"));
}
