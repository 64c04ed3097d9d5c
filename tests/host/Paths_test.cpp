// SPDX-License-Identifier: MIT
#include "host/Paths.h"

#include <gtest/gtest.h>

#include <map>

using pelmora::Paths;

namespace {
Paths::Getenv env(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}
} // namespace

TEST(Paths, FollowXdgVariablesAndTheirDefaults) {
    auto paths = Paths::fromEnvironment(env({{"HOME", "/home/ann"}, {"XDG_CACHE_HOME", "/tmp/c"},
                                             {"XDG_DATA_HOME", "relative/ignored"}}));
    EXPECT_EQ(paths.applicationSupport, "/home/ann/.local/share/PELMORA");
    EXPECT_EQ(paths.caches, "/tmp/c/PELMORA");
    EXPECT_EQ(paths.logs, "/home/ann/.local/state/PELMORA/Logs");
    EXPECT_EQ(paths.defaultsFile, "/home/ann/.config/PELMORA/defaults.json");
    EXPECT_EQ(paths.home, "/home/ann");
}

TEST(Paths, PelmoraHomeRootsAllFourInOneFolder) {
    auto paths = Paths::fromEnvironment(env({{"HOME", "/home/ann"}, {"PELMORA_HOME", "/tmp/p"},
                                             {"XDG_DATA_HOME", "/x"}}));
    for (const auto& folder : {paths.applicationSupport, paths.caches, paths.logs, paths.defaultsFile})
        EXPECT_EQ(folder.string().rfind("/tmp/p/", 0), 0u) << folder;
    EXPECT_EQ(paths.home, "/home/ann");
}

TEST(Paths, TheProgramsOwnFoldersAreTheFourRoots) {
    auto paths = Paths::fromEnvironment(env({{"HOME", "/home/ann"}}));
    EXPECT_EQ(paths.ownFolders(),
              (std::vector<std::filesystem::path>{"/home/ann/.local/share/PELMORA", "/home/ann/.cache/PELMORA",
                                                  "/home/ann/.local/state/PELMORA", "/home/ann/.config/PELMORA"}));
    auto rooted = Paths::rootedAt("/tmp/p", "/home/ann");
    EXPECT_EQ(rooted.ownFolders(),
              (std::vector<std::filesystem::path>{"/tmp/p/Application Support", "/tmp/p/Caches", "/tmp/p/Logs",
                                                  "/tmp/p/Preferences"}));
}
