// SPDX-License-Identifier: MIT
#include "voice/AppFinder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Data folders of desktop entries, removed afterwards.
class FinderFolders {
public:
    FinderFolders() {
        std::random_device random;
        m_root = fs::temp_directory_path() / ("pelmora-appfinder-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(m_root);
    }
    ~FinderFolders() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path entry(const std::string& dir, const std::string& file, const std::string& body) {
        const fs::path folder = m_root / dir / "applications";
        fs::create_directories(folder);
        std::ofstream(folder / file) << "[Desktop Entry]\nType=Application\n" << body;
        return folder / file;
    }
    fs::path dir(const std::string& name) const { return m_root / name; }

private:
    fs::path m_root;
};

std::vector<AppFinder::Target> finderApps(std::initializer_list<const char*> names) {
    std::vector<AppFinder::Target> out;
    for (const char* name : names)
        out.push_back({name, fs::path("/apps") / (std::string(name) + ".desktop")});
    return out;
}

std::string foundName(std::string_view spoken, const std::vector<AppFinder::Target>& installed) {
    const auto found = AppFinder::find(spoken, installed);
    return found ? found->name : "(none)";
}

TEST(AppFinder, SquashesNamesToLatinLettersAndNumbers) {
    EXPECT_EQ(AppFinder::squash("Visual Studio Code"), "visualstudiocode");
    EXPECT_EQ(AppFinder::squash("zoom.us"), "zoomus");
    EXPECT_EQ(AppFinder::squash("Телеграм 2!"), "telegram2");
    EXPECT_EQ(AppFinder::squash("Ça va 🎵"), "sava");
    EXPECT_EQ(AppFinder::squash(""), "");
}

TEST(AppFinder, FindsBySpokenAliasesSquashedNamesPrefixesAndNearMisses) {
    const auto installed = finderApps({"Google Chrome", "zoom.us", "Calendar", "Visual Studio Code", "Safari",
                                       "Safari Technology Preview", "Telegram Desktop", "Calculator", "Spotify",
                                       "Terminal", "GIMP"});
    struct Case {
        std::string spoken;
        std::string found;
    };
    const Case cases[] = {
        {"zoom", "zoom.us"},
        {"Зум", "zoom.us"},
        // A longer word that begins with an exact-only alias goes on to the squashed names.
        {"зумер", "(none)"},
        {"zoomus", "zoom.us"},
        {"гугл хром", "Google Chrome"},
        {"гугл хром браузер", "Google Chrome"},
        {"vs code", "Visual Studio Code"},
        {"vs code please", "Visual Studio Code"},
        {"код", "Visual Studio Code"},
        {"календарь", "Calendar"},
        {"календаря", "Calendar"},
        {"google chrome", "Google Chrome"},
        {"  safari  ", "Safari"},
        {"safa", "Safari"},
        {"сафари", "Safari"},
        // "Telegram" itself is not installed: the alias stops, the squashed name finds it by prefix.
        {"телеграм", "Telegram Desktop"},
        {"спотифай", "Spotify"},
        {"spotifi", "Spotify"},
        {"calculater", "Calculator"},
        {"терминал", "Terminal"},
        {"gim", "GIMP"},
        {"gip", "(none)"},
        {"gimpp", "GIMP"},
        {"go", "(none)"},
        {"", "(none)"},
        {"🎵!!", "(none)"},
        {"\n", "(none)"},
        {"microsoft word", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(foundName(c.spoken, installed), c.found) << c.spoken;
}

TEST(AppFinder, AnAliasOfAnAbsentApplicationFallsBackToTheNames) {
    // "хром" names Google Chrome, which is absent: the squashed "hrom" is compared instead.
    EXPECT_EQ(foundName("хром", finderApps({"Chromium", "Hromatic"})), "Hromatic");
    EXPECT_EQ(foundName("хром", finderApps({"Chromium"})), "(none)");
    // Two letters reach only the aliases.
    EXPECT_EQ(foundName("ok", finderApps({"Okular"})), "(none)");
    // Near misses need five letters: four match only equal or prefix names.
    EXPECT_EQ(foundName("gedi", finderApps({"gedit"})), "gedit");
    EXPECT_EQ(foundName("gadt", finderApps({"gedit"})), "(none)");
    EXPECT_EQ(foundName("gadet", finderApps({"gedit"})), "gedit");
    // The nearest wins; among equals the first in the list.
    EXPECT_EQ(foundName("kdenlivx", finderApps({"Kdenlive", "Kdenlove"})), "Kdenlive");
}

TEST(AppFinder, ReadsTheDesktopEntriesOfTheDataFoldersInOrder) {
    FinderFolders folders;
    const fs::path homeCalculator = folders.entry("home", "org.example.Calculator.desktop", "Name=Calculator\nExec=calc %U\n");
    folders.entry("usr", "gnome-calculator.desktop", "Name=Calculator\nExec=gnome-calculator\n");
    const fs::path chrome = folders.entry("usr", "google-chrome.desktop", "Name=Google Chrome\nName[fr]=Chrome de Google\nExec=chrome %U\n");
    folders.entry("usr", "hidden.desktop", "Name=Hidden Thing\nHidden=true\n");
    folders.entry("usr", "nodisplay.desktop", "Name=Quiet Helper\nNoDisplay=true\n");
    const fs::path nameless = folders.entry("usr", "nameless-tool.desktop", "Exec=tool\n");
    folders.entry("local", "gnome-calculator.desktop", "Name=Calculator Again\n");

    const auto installed = AppFinder::installed({folders.dir("home"), folders.dir("usr"), folders.dir("missing"), folders.dir("local")});
    std::vector<std::string> names;
    for (const auto& target : installed)
        names.push_back(target.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Calculator", "Google Chrome", "nameless-tool"}));
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed[0].entry, homeCalculator);

    const auto found = AppFinder::find("хром", installed);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entry, chrome);
    ASSERT_TRUE(AppFinder::find("калькулятор", installed));
    EXPECT_EQ(AppFinder::find("калькулятор", installed)->entry, homeCalculator);
    ASSERT_TRUE(AppFinder::find("nameless tool", installed));
    EXPECT_EQ(AppFinder::find("nameless tool", installed)->entry, nameless);
    EXPECT_FALSE(AppFinder::find("hidden thing", installed));
    EXPECT_FALSE(AppFinder::find("quiet helper", installed));
}

TEST(AppFinder, AliasTableKeepsItsOrderAndExactOnlyWords) {
    const auto& aliases = AppFinder::aliases();
    ASSERT_FALSE(aliases.empty());
    EXPECT_EQ(aliases.front(), (std::pair<std::string, std::string>{"хром", "Google Chrome"}));
    EXPECT_EQ(aliases.back(), (std::pair<std::string, std::string>{"xcode", "Xcode"}));
    for (const char* exact : {"фото", "зум", "zoom", "код", "хром"})
        EXPECT_TRUE(AppFinder::isExactOnly(exact)) << exact;
    EXPECT_FALSE(AppFinder::isExactOnly("chrome"));
}

} // namespace
} // namespace pelmora
