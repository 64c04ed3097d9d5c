// SPDX-License-Identifier: MIT
// Processes to applications from a fixture /proc tree: systemd's application scopes, executables,
// the responsible ancestor, Chrome's web apps and cameras held open.
#include "calls/CallProcesses.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

class ProcTree {
public:
    QTemporaryDir dir;
    fs::path root() const { return dir.path().toStdString(); }

    void process(int pid, int parent, const std::string& exe, const std::string& cgroup = "0::/user.slice/session-2.scope",
                 const std::vector<std::string>& args = {}) {
        const fs::path folder = root() / "proc" / std::to_string(pid);
        fs::create_directories(folder / "fd");
        const std::string comm = fs::path(exe).filename().string().substr(0, 15);
        write(folder / "comm", comm + "\n");
        write(folder / "stat", std::to_string(pid) + " (" + comm + ") S " + std::to_string(parent) + " 1 1 0 -1\n");
        write(folder / "cgroup", cgroup + "\n");
        std::string line;
        for (const std::string& arg : args)
            line += arg + '\0';
        write(folder / "cmdline", line);
        fs::create_symlink(exe, folder / "exe");
    }
    void openDevice(int pid, int fd, const std::string& device) {
        fs::create_symlink(device, root() / "proc" / std::to_string(pid) / "fd" / std::to_string(fd));
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

TEST(CallProcessesTest, ApplicationScopes) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-zoom-4242.scope", "zoom"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-us.zoom.Zoom-1234.scope", "us.zoom.Zoom"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-google\\x2dchrome-77.scope", "google-chrome"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.telegram.desktop@9f2c.service",
         "org.telegram.desktop"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/snap.zoom-client.zoom-client-1f2e.scope", "zoom-client"},
        {"0::/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, id] : cases)
        EXPECT_EQ(ProcCallProcesses::scopeApp(line), id) << line;
}

TEST(CallProcessesTest, ProcessesToApplicationsAndCameras) {
    ProcTree tree;
    fs::create_directories(tree.root() / "applications");
    ProcTree::write(tree.root() / "applications" / "zoom.desktop", "[Desktop Entry]\nName=Zoom Workplace\nExec=zoom\n");
    // Chrome with its audio helper below it, a Chrome web app, Zoom in its own scope with a
    // helper of another name, and a shell that records.
    tree.process(100, 1, "/opt/google/chrome/chrome");
    tree.process(101, 100, "/opt/google/chrome/chrome", "0::/user.slice/session-2.scope", {"chrome", "--type=utility"});
    tree.process(200, 1, "/opt/google/chrome/chrome", "0::/user.slice/session-2.scope",
                 {"chrome", "--app-id=kjgfgldnnfoeklkmfkjfagphfepbbdan"});
    const std::string zoomScope = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-zoom-300.scope";
    tree.process(300, 1, "/opt/zoom/zoom", zoomScope);
    tree.process(301, 300, "/opt/zoom/aomhost", zoomScope);
    tree.process(400, 1, "/usr/bin/parecord");
    ProcCallProcesses processes(tree.root(), {tree.root() / "applications"});

    EXPECT_EQ(processes.responsible(101), 100);
    EXPECT_EQ(processes.app(100)->id, "google-chrome");
    EXPECT_EQ(processes.app(100)->name, "Google Chrome");
    EXPECT_EQ(processes.app(200)->id, "chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default");
    EXPECT_EQ(processes.responsible(301), 300) << "a helper in the application's scope";
    const auto zoom = processes.app(300);
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->id, "zoom");
    EXPECT_EQ(zoom->appPath, (tree.root() / "applications" / "zoom.desktop").string());
    EXPECT_EQ(zoom->name, "Zoom Workplace");
    EXPECT_FALSE(processes.app(400)) << "no application";
    EXPECT_FALSE(processes.responsible(400));
    EXPECT_FALSE(processes.app(999)) << "a vanished process";
    EXPECT_EQ(processes.find("zoom"), 300);
    EXPECT_FALSE(processes.find("slack"));
    EXPECT_TRUE(processes.alive(300));
    EXPECT_FALSE(processes.alive(999));
    EXPECT_EQ(processes.name(400), "parecord");

    EXPECT_FALSE(processes.cameraRunning());
    tree.openDevice(301, 5, "/dev/snd/pcmC0D0c");
    EXPECT_FALSE(processes.cameraRunning());
    tree.openDevice(301, 7, "/dev/video0");
    EXPECT_TRUE(processes.cameraRunning());
}

} // namespace
