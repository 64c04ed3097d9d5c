// SPDX-License-Identifier: MIT
#include "host/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
              (std::vector<std::filesystem::path>{"/tmp/p/data", "/tmp/p/cache", "/tmp/p/state", "/tmp/p/config"}));
}

TEST(Paths, PelmoraHomeNamesEachFolderAfterTheXdgFolderItStandsFor) {
    auto paths = Paths::fromEnvironment(env({{"HOME", "/home/ann"}, {"PELMORA_HOME", "/tmp/p"}}));
    EXPECT_EQ(paths.applicationSupport, "/tmp/p/data");
    EXPECT_EQ(paths.caches, "/tmp/p/cache");
    EXPECT_EQ(paths.logs, "/tmp/p/state/Logs");
    EXPECT_EQ(paths.defaultsFile, "/tmp/p/config/defaults.json");
    EXPECT_EQ(paths.widgets, "/tmp/p/data/Widgets");
    EXPECT_EQ(Paths::fromEnvironment(env({{"HOME", "/home/ann"}})).widgets, "/home/ann/.local/share/PELMORA/Widgets");
}

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "paths-move-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    void write(const std::filesystem::path& relative, const std::string& text) const {
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream(path / relative, std::ios::binary) << text;
    }
    std::optional<std::string> read(const std::filesystem::path& relative) const {
        std::ifstream in(path / relative, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Every file and link below the folder, relative, with its content or its target.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            const std::string name = entry.path().lexically_relative(path).string();
            if (entry.is_symlink())
                out[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                out[name] = *read(name);
        }
        return out;
    }
};

} // namespace

TEST(Paths, AnEarlierRunsFoldersMoveToTheirNewNamesWithEverythingInThem) {
    Scratch home;
    home.write("Application Support/Clipboard/history.json", "clips");
    home.write("Application Support/shelf.json", "old shelf");
    home.write("Caches/lyrics/song.lrc", "la la");
    home.write("Logs/call-controls.txt", "labels");
    home.write("Preferences/defaults.json", R"({"suite.language":"fr"})");
    home.write("Preferences/Shortcuts/backup", "#!/bin/sh");
    home.write("XK93TQ58LM.com.pelmora.widgets/snapshot.json", "{}");
    std::filesystem::create_symlink("/nowhere/else", home.path / "Application Support" / "link");
    // Today's data folder already holds a newer shelf: it stays, and so does the older one.
    home.write("data/shelf.json", "new shelf");

    const Paths paths = Paths::rootedAt(home.path, "/home/ann");
    EXPECT_EQ(paths.adoptEarlierPlaces(),
              std::vector<std::filesystem::path>{home.path / "Application Support" / "shelf.json"});
    EXPECT_EQ(home.tree(), (std::map<std::string, std::string>{
                               {"Application Support/shelf.json", "old shelf"},
                               {"data/Clipboard/history.json", "clips"},
                               {"data/shelf.json", "new shelf"},
                               {"data/link", "-> /nowhere/else"},
                               {"data/Widgets/snapshot.json", "{}"},
                               {"cache/lyrics/song.lrc", "la la"},
                               {"state/Logs/call-controls.txt", "labels"},
                               {"config/defaults.json", R"({"suite.language":"fr"})"},
                               {"config/Shortcuts/backup", "#!/bin/sh"},
                           }));
    for (const char* gone : {"Caches", "Logs", "Preferences", "XK93TQ58LM.com.pelmora.widgets"})
        EXPECT_FALSE(std::filesystem::exists(home.path / gone)) << gone;

    // A second start finds nothing more to move and changes nothing.
    const auto before = home.tree();
    EXPECT_EQ(paths.adoptEarlierPlaces(),
              std::vector<std::filesystem::path>{home.path / "Application Support" / "shelf.json"});
    EXPECT_EQ(home.tree(), before);
}

TEST(Paths, TheWidgetsFolderMovesIntoTheDataFolderWithoutPelmoraHome) {
    Scratch home;
    home.write("share/XK93TQ58LM.com.pelmora.widgets/snapshot.json", "{}");
    home.write("share/XK93TQ58LM.com.pelmora.widgets/artwork.jpg", "jpeg");
    home.write("share/PELMORA/automations.json", "[]");
    const Paths paths = Paths::fromEnvironment(env({{"HOME", home.path.string()}, {"XDG_DATA_HOME", (home.path / "share").string()}}));
    EXPECT_EQ(paths.adoptEarlierPlaces(), std::vector<std::filesystem::path>{});
    EXPECT_EQ(home.tree(), (std::map<std::string, std::string>{{"share/PELMORA/automations.json", "[]"},
                                                               {"share/PELMORA/Widgets/snapshot.json", "{}"},
                                                               {"share/PELMORA/Widgets/artwork.jpg", "jpeg"}}));
}

TEST(Paths, AFreshHomeHasNothingToMove) {
    Scratch home;
    EXPECT_EQ(Paths::rootedAt(home.path, "/home/ann").adoptEarlierPlaces(), std::vector<std::filesystem::path>{});
    EXPECT_EQ(home.tree(), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(std::filesystem::is_empty(home.path)) << "no folder is made for nothing";
}
