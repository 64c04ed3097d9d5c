// SPDX-License-Identifier: MIT
// The real program in a Wayland session: Weston's headless backend with XWayland, on a private
// runtime folder and a private session bus, so no portal answers.
#include "X11Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Weston {
    fs::path runtime;
    std::string socket;
    std::string display; // XWayland's, empty without it
    std::unique_ptr<TestProcess> process;
};

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts Weston and waits (bounded) until its Wayland socket, and XWayland's display when asked
// for, are there.
std::optional<Weston> startWeston(const fs::path& runtime, bool xwayland) {
    if (::access("/usr/bin/weston", X_OK) != 0)
        return std::nullopt;
    Weston w;
    w.runtime = runtime;
    w.socket = "wl-pelmora-" + std::to_string(::getpid()) + (xwayland ? "x" : "n");
    const fs::path log = runtime / (w.socket + ".log");
    std::vector<std::string> argv{"/usr/bin/weston", "--backend=headless-backend.so", "--socket=" + w.socket,
                                  "--idle-time=0", "--log=" + log.string()};
    if (xwayland)
        argv.push_back("--xwayland");
    w.process = TestProcess::start(argv, {"XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=", "DISPLAY="});
    if (!w.process)
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = read(log);
        const auto at = text.find("xserver listening on display ");
        if (fs::exists(runtime / w.socket) && (!xwayland || at != std::string::npos)) {
            if (xwayland) {
                const auto start = at + std::string("xserver listening on display ").size();
                w.display = text.substr(start, text.find('\n', start) - start);
            }
            return w;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::string runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& env, int* status) {
    auto p = TestProcess::start(arguments, env);
    std::string text;
    while (p)
        if (auto line = p->readLine(20s))
            text += *line + "\n";
        else
            break;
    if (p) {
        const auto code = p->wait(10s);
        if (status)
            *status = code.value_or(-1);
    }
    return text;
}

class PanelWayland : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pelmora-wayland-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "runtime");
        fs::create_directories(root / "home");
        ::chmod((root / "runtime").c_str(), 0700);
    }
    void TearDown() override { fs::remove_all(root); }
    std::vector<std::string> env(const Weston& w) const {
        return {"XDG_RUNTIME_DIR=" + w.runtime.string(), "WAYLAND_DISPLAY=" + w.socket, "DISPLAY=" + w.display,
                "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME", "PELMORA_HOME=" + (root / "home").string(),
                "HOME=" + (root / "home").string()};
    }
    fs::path root;
};

} // namespace

// Every feature XWayland keeps from the program has its line, none reads as working, and the
// screenshot line says no portal answers (the test's bus has none).
TEST_F(PanelWayland, TheSelfCheckOnXWaylandSaysWhatWorksAndWhatDoesNot) {
    auto weston = startWeston(root / "runtime", true);
    if (!weston)
        GTEST_SKIP() << "Weston with XWayland did not start here";
    const std::string program = std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA";
    int status = -1;
    const std::string report = runProgram({"dbus-run-session", "--", program, "--self-check"}, env(*weston), &status);
    EXPECT_EQ(status, 0) << report;
    for (const std::string& expected : {
             std::string("\naccessibility: false screen: false\n"),
             "\nfacility: display: stand-in (XWayland on " + weston->display +
                 " in a Wayland session of GNOME: it sees only the programs that run on it. For an X11 session, log "
                 "out and choose \"GNOME on Xorg\"",
             std::string("\nfacility: global keys: stand-in ("),
             std::string("\nfacility: windows: missing ("),
             std::string("\nfacility: island: stand-in ("),
             std::string("\nfacility: clipboard: stand-in ("),
             std::string("\nfacility: face unlock: missing ("),
             std::string("\nfacility: screenshots: missing (No screenshot service answers"),
             std::string("\nfacility: screen recording: missing ("),
         })
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

// A Wayland session without XWayland: the program says it needs it and stops, rather than
// starting without its windows.
TEST_F(PanelWayland, WithoutXWaylandTheProgramSaysItNeedsIt) {
    auto weston = startWeston(root / "runtime", false);
    if (!weston)
        GTEST_SKIP() << "Weston did not start here";
    auto environment = env(*weston);
    const fs::path errors = root / "stderr.txt";
    int status = -1;
    runProgram({"/bin/sh", "-c",
                "exec \"$0\" --background 2>\"$1\"", std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", errors.string()},
               environment, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(read(errors).find("This Wayland session has no XWayland, which PELMORA needs"), std::string::npos)
        << read(errors);
    const std::string report = runProgram({"dbus-run-session", "--", std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA",
                                           "--self-check"},
                                          environment, nullptr);
    EXPECT_NE(report.find("\nfacility: display: missing (a Wayland session of GNOME without XWayland"), std::string::npos)
        << report;
}
