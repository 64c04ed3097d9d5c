// SPDX-License-Identifier: MIT
// The real program in a Wayland session: Weston's headless backend with XWayland, on a private
// runtime folder and a private session bus, where no portal answers or a scripted one does.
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

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<WestonSession> startWeston(const fs::path& runtime, bool xwayland) {
    return WestonSession::start(runtime, {.xwayland = xwayland});
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

template <typename F> bool eventually(F done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The output of a short command, run to its end.
std::string outputOf(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {}) {
    auto p = TestProcess::start(arguments, env);
    std::string text;
    while (p)
        if (auto line = p->readLine(10s))
            text += *line + "\n";
        else
            break;
    if (p)
        p->wait(10s);
    return text;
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
    std::vector<std::string> env(const WestonSession& w) const {
        auto environment = w.env();
        environment.insert(environment.end(), {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME",
                                               "PELMORA_HOME=" + (root / "home").string(),
                                               "HOME=" + (root / "home").string()});
        return environment;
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
             "\nfacility: display: stand-in (XWayland on " + weston->display() +
                 " in a Wayland session of GNOME: it sees only the programs that run on it. For an X11 session, log "
                 "out and choose \"GNOME on Xorg\"",
             std::string("\nfacility: global keys: stand-in ("),
             std::string("\nfacility: windows: missing ("),
             std::string("\nfacility: panel: stand-in ("),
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

// Where the desktop offers the GlobalShortcuts portal, the program binds its keys through it, each
// under its feature's name and title; where the desktop refuses them, the program says so once and
// does not ask again.
TEST_F(PanelWayland, TheDesktopsShortcutPortalBindsTheProgramsKeysOrItsRefusalIsToldOnce) {
    auto weston = startWeston(root / "runtime", true);
    if (!weston)
        GTEST_SKIP() << "Weston with XWayland did not start here";
    for (const char* answer : {"allow", "refuse"}) {
        SCOPED_TRACE(answer);
        const fs::path log = root / (std::string(answer) + ".log");
        auto daemon = TestProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon);
        const auto address = daemon->readLine(10s);
        ASSERT_TRUE(address);
        const std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + *address;
        auto portal = TestProcess::start({"/usr/bin/python3", std::string(paths::testData) + "/portal/screenshot-portal.py",
                                          "shortcuts", answer, log.string()},
                                         {bus});
        ASSERT_TRUE(portal);
        ASSERT_EQ(portal->readLine(15s), std::optional<std::string>("ready"));
        auto environment = env(*weston);
        // The tests run with Qt's offscreen platform; here the program runs as in a session.
        environment.insert(environment.end(), {bus, "QT_QPA_PLATFORM=xcb"});
        const fs::path errors = root / (std::string(answer) + ".stderr");
        auto program = TestProcess::start({"/bin/sh", "-c", "exec \"$0\" --background 2>\"$1\"",
                                           std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", errors.string()},
                                          environment);
        ASSERT_TRUE(program);
        std::string bound;
        ASSERT_TRUE(eventually([&] {
            for (const std::string& line : lines(log))
                if (line.rfind("BindShortcuts ", 0) == 0)
                    bound = line;
            return !bound.empty();
        })) << read(errors);
        EXPECT_NE(bound.find(" panel=CTRL+ALT+s("), std::string::npos) << bound;
        EXPECT_NE(bound.find(" clipboard.panel=CTRL+ALT+v(Clipboard history)"), std::string::npos) << bound;
        const std::vector<std::string> press{"dbus-send", "--print-reply", "--bus=" + *address,
                                             "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                             "org.pelmora.TestPortal.Press", "string:panel"};
        if (std::string(answer) == "allow") {
            // The stand-in holds the bound name and sends its Activated. What the panel does with it
            // is not seen from outside here: Weston's window manager shows the panel's window
            // whether the program has it open or minimised (the action itself is tested with the
            // registry in tests/platform).
            EXPECT_NE(outputOf(press).find("boolean true"), std::string::npos);
        } else {
            const std::string told = "The desktop did not give PELMORA its shortcuts";
            EXPECT_TRUE(eventually([&] { return read(errors).find(told) != std::string::npos; })) << read(errors);
            EXPECT_NE(outputOf(press).find("boolean false"), std::string::npos) << "the desktop holds none";
            const std::string text = read(errors);
            EXPECT_EQ(text.find(told), text.rfind(told)) << "told once";
            std::size_t binds = 0;
            for (const std::string& line : lines(log))
                binds += line.rfind("BindShortcuts ", 0) == 0;
            EXPECT_EQ(binds, 1u) << "not asked again";
        }
        program.reset();
        portal.reset();
        daemon.reset();
    }
}
