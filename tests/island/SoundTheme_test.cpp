// SPDX-License-Identifier: MIT
// Finding the desktop theme's named sounds in the data folders.
#include "ClipFiles.h"

#include "host/SoundTheme.h"

#include <gmock/gmock.h>

#include <map>

using islandtest::TempFolder;
using pelmora::SoundTheme;

namespace {

std::filesystem::path put(const std::filesystem::path& dataDir, const std::string& file) {
    const auto folder = dataDir / "sounds" / "freedesktop" / "stereo";
    std::filesystem::create_directories(folder);
    islandtest::writeFile(folder / file, "sound");
    return folder / file;
}

TEST(SoundTheme, TheFirstFolderAndExtensionWin) {
    TempFolder root;
    const auto mine = root.path() / "mine";
    const auto system = root.path() / "system";
    const auto systemComplete = put(system, "complete.oga");
    EXPECT_EQ(SoundTheme::find("complete", {mine, system}), systemComplete);
    const auto mineComplete = put(mine, "complete.wav");
    EXPECT_EQ(SoundTheme::find("complete", {mine, system}), mineComplete);
    const auto mineOga = put(mine, "complete.oga");
    EXPECT_EQ(SoundTheme::find("complete", {mine, system}), mineOga);
    EXPECT_TRUE(SoundTheme::find("bell", {mine, system}).empty());
    // A folder named like a sound is no sound.
    std::filesystem::create_directories(mine / "sounds/freedesktop/stereo/bell.oga");
    EXPECT_TRUE(SoundTheme::find("bell", {mine, system}).empty());
}

TEST(SoundTheme, NamesNeverLeaveTheThemeFolder) {
    TempFolder root;
    put(root.path(), "complete.oga");
    islandtest::writeFile(root.path() / "sounds" / "secret.oga", "x");
    for (const char* name : {"", ".", "..", "../secret", "/etc/passwd", "stereo/complete"})
        EXPECT_TRUE(SoundTheme::find(name, {root.path()}).empty()) << name;
}

TEST(SoundTheme, DataFoldersFollowTheBaseDirectoryRules) {
    using Env = std::map<std::string, std::string>;
    auto dirs = [](Env env) {
        return SoundTheme::dataDirs([env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional(it->second);
        });
    };
    using P = std::filesystem::path;
    EXPECT_THAT(dirs({{"HOME", "/home/ann"}}),
                testing::ElementsAre(P("/home/ann/.local/share"), P("/usr/local/share"), P("/usr/share")));
    EXPECT_THAT(dirs({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/a::relative:/b"}}),
                testing::ElementsAre(P("/data"), P("/a"), P("/b")));
    EXPECT_THAT(dirs({{"XDG_DATA_HOME", "relative"}}), testing::ElementsAre(P("/usr/local/share"), P("/usr/share")));
}

} // namespace
