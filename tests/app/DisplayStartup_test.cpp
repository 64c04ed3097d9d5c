// SPDX-License-Identifier: MIT
// The real executable started without a display.
#include "app/DisplayStartup.h"

#include <QImage>
#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-display-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct Outcome {
    int status = -1; // the exit status; -1 for a signal or a program that would not end
    std::string error;
};

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs PELMORA with exactly the environment given (and a home of its own).
Outcome run(const Folder& folder, std::vector<std::string> arguments, std::vector<std::string> env) {
    const auto errors = folder.path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    arguments.insert(arguments.begin(), std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA");
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    env.push_back("PELMORA_HOME=" + (folder.path() / "home").string());
    env.push_back("HOME=" + folder.path().string());
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("XDG_RUNTIME_DIR=" + folder.path().string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Outcome result;
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // A dump draws every picture of the program: a loaded machine takes minutes.
        if (std::chrono::steady_clock::now() - start > 240s) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(20ms);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.error = contents(errors);
    return result;
}

} // namespace

TEST(DisplayStartup, TheApplicationWithoutADisplaySaysSoInOneLineAndExitsOne) {
    Folder folder;
    // No display at all, and one named that nobody serves.
    for (const std::vector<std::string>& env : {std::vector<std::string>{},
                                                std::vector<std::string>{"DISPLAY=:4711"},
                                                std::vector<std::string>{"DISPLAY=:4711", "QT_QPA_PLATFORM=xcb"}}) {
        const Outcome started = run(folder, {}, env);
        EXPECT_EQ(started.status, 1) << started.error;
        EXPECT_EQ(started.error, std::string(pelmora::DisplayStartup::kNoDisplay) + "\n");
    }
}

// Wayland asked for without Qt's Wayland platform installed: the start names the package, not
// the display variables.
TEST(DisplayStartup, WaylandWithoutItsPlatformNamesThePackage) {
    Folder folder;
    const auto plugins = folder.path() / "plugins";
    std::filesystem::create_directories(plugins / "platforms");
    std::ofstream(plugins / "platforms" / "libqxcb.so").put('\n');
    const struct {
        const char* platforms;
        bool waylandInstalled;
        const char* line;
    } cases[] = {{"wayland", false, pelmora::DisplayStartup::kNoWayland},
                 {"wayland-egl", false, pelmora::DisplayStartup::kNoWayland},
                 {"wayland;xcb", false, pelmora::DisplayStartup::kNoWayland},
                 {"wayland", true, pelmora::DisplayStartup::kNoDisplay},
                 {"xcb", false, pelmora::DisplayStartup::kNoDisplay},
                 {"", false, pelmora::DisplayStartup::kNoDisplay}};
    for (const auto& c : cases) {
        std::filesystem::remove(plugins / "platforms" / "libqwayland-generic.so");
        if (c.waylandInstalled)
            std::ofstream(plugins / "platforms" / "libqwayland-generic.so").put('\n');
        EXPECT_EQ(pelmora::DisplayStartup::failureLine(c.platforms, {folder.path() / "none", plugins}), c.line)
            << c.platforms << (c.waylandInstalled ? " with the plugin" : " without it");
    }
    // The real program, on a machine whose Qt has no Wayland platform.
    const std::filesystem::path system = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    if (pelmora::DisplayStartup::failureLine("wayland", {system}) == pelmora::DisplayStartup::kNoWayland) {
        const Outcome started = run(folder, {}, {"QT_QPA_PLATFORM=wayland"});
        EXPECT_EQ(started.status, 1) << started.error;
        EXPECT_EQ(started.error, std::string(pelmora::DisplayStartup::kNoWayland) + "\n");
    }
}

// The settings pane's picture holds the assistant's card, its texts whole, though pictures
// never start the hub.
static void expectTheSettingsPaneShowsItsCard(const std::filesystem::path& panels) {
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString((panels / "panels-settings.png").string())));
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    // Light pixels of text and controls below the pane's title.
    int light = 0;
    for (int y = 100; y < std::min(picture.height(), 560); ++y)
        for (int x = 0; x < picture.width(); ++x)
            light += qGray(picture.pixel(x, y)) > 160 ? 1 : 0;
    EXPECT_GT(light, 2000);
}

TEST(DisplayStartup, TheDumpAndIconModesRenderOffscreenWhateverTheEnvironment) {
    Folder folder;
    bool first = true;
    for (const std::vector<std::string>& env : {std::vector<std::string>{},
                                                std::vector<std::string>{"DISPLAY=:4711", "QT_QPA_PLATFORM=xcb"}}) {
        const Outcome dumped = run(folder, {"--dump-panels", (folder.path() / "panels").string()}, env);
        EXPECT_EQ(dumped.status, 0) << dumped.error;
        if (first)
            expectTheSettingsPaneShowsItsCard(folder.path() / "panels");
        first = false;
        const Outcome icons = run(folder, {"--render-icon", (folder.path() / "icons").string()}, env);
        EXPECT_EQ(icons.status, 0) << icons.error;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "icons/icon_16x16.png"));
    }
}

// A home an earlier version laid out under its former folder names: the program's start moves
// everything into today's folders before it reads any of it.
TEST(DisplayStartup, TheStartMovesWhatAnEarlierVersionLeftIntoTodaysFolders) {
    Folder folder;
    const std::filesystem::path home = folder.path() / "home";
    const auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    write(home / "Preferences" / "defaults.json", R"({"suite.language":"fr"})");
    write(home / "Application Support" / "Clipboard" / "note.txt", "kept");
    write(home / "Caches" / "lyrics" / "song.lrc", "la la");
    write(home / "XK93TQ58LM.com.pelmora.widgets" / "snapshot.json", "{}");
    const Outcome dumped = run(folder, {"--dump-panels", (folder.path() / "panels").string()}, {});
    EXPECT_EQ(dumped.status, 0) << dumped.error;
    EXPECT_EQ(contents(home / "config" / "defaults.json").find(R"("suite.language")") != std::string::npos, true)
        << contents(home / "config" / "defaults.json");
    EXPECT_EQ(contents(home / "data" / "Clipboard" / "note.txt"), "kept");
    EXPECT_EQ(contents(home / "cache" / "lyrics" / "song.lrc"), "la la");
    EXPECT_EQ(contents(home / "data" / "Widgets" / "snapshot.json"), "{}");
    for (const char* gone : {"Preferences", "Application Support", "Caches", "XK93TQ58LM.com.pelmora.widgets"})
        EXPECT_FALSE(std::filesystem::exists(home / gone)) << gone;
}
