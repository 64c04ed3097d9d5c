// SPDX-License-Identifier: MIT
// The real program on a private X server with openbox, driven with xdotool: the panel's taskbar
// entry (the way in without a tray host, which leaves the keyboard where it was; with a tray
// host, there only while the dock preference is on), the Ctrl+Alt+S hot key, Escape, dragging
// with snap-back and resizing.
#include "X11Session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::privateBusConfig;
using pelmora::test::TestProcess;
using pelmora::test::TrayHost;
using pelmora::test::X11Session;

namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class PanelX11 : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        home = std::filesystem::temp_directory_path() / ("pelmora-x11-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        env = session->env();
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                               "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=" + home.string()});
    }
    // In the background, as at login; else as from a menu, which opens the panel at the first
    // look at the tray icon.
    void launch(bool background = true) {
        std::vector<std::string> argv{std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA"};
        if (background)
            argv.push_back("--background");
        app = TestProcess::start(argv, env);
        ASSERT_TRUE(app);
    }
    void TearDown() override {
        app.reset();
        session.reset();
        std::filesystem::remove_all(home);
    }

    std::string output(std::vector<std::string> args) { return session->xdotoolOutput(std::move(args)); }
    int xdotool(std::vector<std::string> args) { return session->xdotool(std::move(args)); }
    // The visible windows of the program whose size matches.
    std::optional<Geometry> window(int width, int height, bool exact = true) {
        std::istringstream ids(output({"search", "--onlyvisible", "--name", "^PELMORA$"}));
        std::string id;
        while (ids >> id) {
            const std::string text = output({"getwindowgeometry", "--shell", id});
            Geometry g;
            std::smatch m;
            if (std::regex_search(text, m, std::regex("X=(-?\\d+)")))
                g.x = std::stoi(m[1]);
            if (std::regex_search(text, m, std::regex("Y=(-?\\d+)")))
                g.y = std::stoi(m[1]);
            if (std::regex_search(text, m, std::regex("WIDTH=(\\d+)")))
                g.width = std::stoi(m[1]);
            if (std::regex_search(text, m, std::regex("HEIGHT=(\\d+)")))
                g.height = std::stoi(m[1]);
            if (exact ? (g.width == width && g.height == height) : g.width >= width)
                return g;
        }
        return std::nullopt;
    }
    std::optional<Geometry> panel() { return window(400, 500, false); }
    std::string defaults() {
        std::ifstream in(home / "config" / "defaults.json");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void writeDefaults(const std::string& json) {
        std::filesystem::create_directories(home / "config");
        std::ofstream(home / "config" / "defaults.json") << json;
    }
    // The program's windows that the taskbar lists, and all it has under the window manager.
    std::vector<X11Session::ManagedWindow> managed() { return session->managedWindows(app->pid()); }
    std::vector<X11Session::ManagedWindow> inTaskbar() {
        std::vector<X11Session::ManagedWindow> out;
        for (auto& w : managed())
            if (w.inTaskbar())
                out.push_back(w);
        return out;
    }
    // The program's managed windows with this title ("PELMORA" is the panel's).
    std::vector<X11Session::ManagedWindow> named(const std::string& name) {
        std::vector<X11Session::ManagedWindow> out;
        for (auto& w : managed())
            if (w.name == name)
                out.push_back(w);
        return out;
    }

    std::unique_ptr<X11Session> session;
    std::filesystem::path home;
    std::vector<std::string> env;
    std::unique_ptr<TestProcess> app;
};

TEST_F(PanelX11, TaskbarEntryHotKeyEscapeDragAndResize) {
    launch();
    // No tray host: the panel's own window waits minimised in the taskbar as the way in.
    std::vector<X11Session::ManagedWindow> listed;
    ASSERT_TRUE(eventually([&] { return (listed = inTaskbar()).size() == 1; }, 10s));
    EXPECT_EQ(listed[0].name, "PELMORA");
    EXPECT_TRUE(listed[0].icon) << "listed with the application's icon";
    EXPECT_TRUE(listed[0].has("HIDDEN")) << "minimised";
    EXPECT_EQ(named("PELMORA").size(), 1u) << "no other window stands in for it";
    // The program's other windows (the island at the top of the screen) stay out of task bars.
    for (const auto& w : managed()) {
        if (w.window != listed[0].window) {
            EXPECT_TRUE(w.has("SKIP_TASKBAR")) << w.name;
        }
    }
    EXPECT_FALSE(panel()) << "a background launch keeps the panel closed";
    EXPECT_FALSE(window(220, 120));

    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    std::optional<Geometry> shown;
    ASSERT_TRUE(eventually([&] { return (shown = panel()).has_value(); }, 5s));
    EXPECT_EQ(shown->width, 400);
    EXPECT_EQ(shown->height, 656);
    ASSERT_EQ(inTaskbar().size(), 1u);
    EXPECT_EQ(inTaskbar()[0].window, listed[0].window) << "the open panel is the window in the taskbar";

    // Pressed again once the window manager has finished restoring it and given it the keyboard,
    // as a person would: a minimise asked for in the middle of that, on a busy machine, was
    // sometimes lost by the window manager.
    ASSERT_TRUE(eventually([&] {
        const auto now = inTaskbar();
        return now.size() == 1 && !now[0].has("HIDDEN") && session->focusedWindow() == now[0].window;
    }, 5s)) << "restored with the keyboard";
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    ASSERT_TRUE(eventually([&] { return !panel(); }, 5s)) << "the hot key toggles";
    ASSERT_TRUE(eventually([&] {
        const auto now = inTaskbar();
        return now.size() == 1 && now[0].has("HIDDEN");
    }, 5s)) << "closed, it waits in the taskbar again";

    // Its taskbar entry clicked: the task bar asks the window manager to activate it.
    ASSERT_EQ(xdotool({"windowactivate", std::to_string(inTaskbar()[0].window)}), 0);
    ASSERT_TRUE(eventually([&] { return (shown = panel()).has_value(); }, 5s)) << "the taskbar entry opens it";
    // The fade-in ends before the panel is dragged.
    std::vector<unsigned long> opacity;
    ASSERT_TRUE(eventually([&] {
        opacity = session->cardinals(listed[0].window, "_NET_WM_WINDOW_OPACITY");
        return opacity.empty() || opacity == std::vector<unsigned long>{0xffffffffUL};
    }, 5s)) << "the panel stayed at " << (opacity.empty() ? 0 : opacity[0]) << " of 0xffffffff opacity";
    shown = panel();
    ASSERT_TRUE(shown);

    // A drag on the header far from home is remembered.
    const int hx = shown->x + 150, hy = shown->y + 30;
    xdotool({"mousemove", std::to_string(hx), std::to_string(hy), "mousedown", "1"});
    xdotool({"mousemove", std::to_string(hx - 60), std::to_string(hy + 40)});
    xdotool({"mousemove", std::to_string(hx - 200), std::to_string(hy + 120), "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return defaults().find("\"panelLeft\"") != std::string::npos; }, 5s)) << defaults();

    // A drag back next to home slides back and forgets the place.
    auto moved = panel();
    ASSERT_TRUE(moved);
    const int mx = moved->x + 150, my = moved->y + 30;
    xdotool({"mousemove", std::to_string(mx), std::to_string(my), "mousedown", "1"});
    xdotool({"mousemove", std::to_string(mx + 100), std::to_string(my - 60)});
    xdotool({"mousemove", std::to_string(mx + 195), std::to_string(my - 115), "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return defaults().find("\"panelLeft\"") == std::string::npos; }, 5s)) << defaults();

    // Resizing from the bottom edge stops 8 above the screen's bottom; the width stays.
    moved = panel();
    ASSERT_TRUE(moved);
    const int bx = moved->x + 200, by = moved->y + moved->height - 3;
    xdotool({"mousemove", std::to_string(bx), std::to_string(by), "mousedown", "1"});
    xdotool({"mousemove", std::to_string(bx), std::to_string(by + 200)});
    xdotool({"mousemove", std::to_string(bx), "2000", "mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return defaults().find("\"panelHeight\"") != std::string::npos; }, 5s)) << defaults();
    EXPECT_NE(defaults().find("\"panelWidth\": 400"), std::string::npos) << defaults();

    // Escape hides it.
    xdotool({"mousemove", std::to_string(moved->x + 200), std::to_string(moved->y + 300), "click", "1"});
    xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !panel(); }, 5s));

    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait(10s), 0);
}

TEST_F(PanelX11, ThePanelAndTheIslandAreOnEveryVirtualDesktop) {
    launch();
    ASSERT_TRUE(eventually([&] { return inTaskbar().size() == 1; }, 10s));
    const unsigned long panelWindow = inTaskbar()[0].window;
    // The window manager's desktop of a window; "all" for every desktop.
    const auto desktopOf = [&](unsigned long w) {
        const std::string text = output({"get_desktop_for_window", std::to_string(w)});
        return text == "-1\n" || text == "4294967295\n" ? std::string("all") : text;
    };
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    ASSERT_TRUE(eventually([&] { return panel().has_value(); }, 5s));
    EXPECT_TRUE(eventually([&] { return desktopOf(panelWindow) == "all"; }, 5s)) << desktopOf(panelWindow);
    for (const auto& w : named("PELMORA Island")) {
        EXPECT_EQ(desktopOf(w.window), "all") << "the island";
    }

    // Closed on the first desktop and called again on the second: it opens there.
    ASSERT_TRUE(eventually([&] { return session->focusedWindow() == panelWindow; }, 5s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    ASSERT_TRUE(eventually([&] { return !panel(); }, 5s));
    ASSERT_EQ(xdotool({"set_desktop", "1"}), 0);
    ASSERT_TRUE(eventually([&] { return output({"get_desktop"}) == "1\n"; }, 5s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    EXPECT_TRUE(eventually([&] { return panel().has_value(); }, 5s)) << "the hot key shows the panel on this desktop";
    EXPECT_EQ(output({"get_desktop"}), "1\n") << "without taking the person back to the first desktop";
}

TEST_F(PanelX11, TheTaskbarEntryAppearsWithoutTakingTheKeyboard) {
    // Started while another program has the keyboard, as at login or from a terminal.
    auto other = session->otherProgramInFront();
    ASSERT_TRUE(other) << "no other program took the keyboard";
    launch();
    ASSERT_TRUE(eventually([&] { return inTaskbar().size() == 1; }, 10s));
    // Listed, the window is managed; past a round trip the window manager has also placed it
    // (and would have focused it).
    ASSERT_TRUE(session->windowManagerRoundTrip()) << "the window manager did not answer";
    EXPECT_EQ(session->focusedWindow(), other->window) << "the taskbar entry took the keyboard";
}

TEST_F(PanelX11, WithATrayTheTaskbarListsThePanelOnlyWhileTheDockPreferenceIsOn) {
    auto tray = TrayHost::start(session->display());
    ASSERT_TRUE(tray) << "the tray selection could not be taken";

    // On, as on a first launch: the panel is in the taskbar, closed and open.
    launch();
    ASSERT_TRUE(eventually([&] { return tray->docked() == 1; }, 10s)) << "the tray icon was not docked";
    std::vector<X11Session::ManagedWindow> listed;
    ASSERT_TRUE(eventually([&] { return (listed = inTaskbar()).size() == 1; }, 10s));
    EXPECT_EQ(listed[0].name, "PELMORA");
    EXPECT_TRUE(listed[0].icon);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    ASSERT_TRUE(eventually([&] { return panel().has_value(); }, 5s));
    ASSERT_EQ(inTaskbar().size(), 1u);
    EXPECT_EQ(inTaskbar()[0].window, listed[0].window);
    // The window is viewable before the window manager has taken back its hidden state.
    EXPECT_TRUE(eventually([&] { return !inTaskbar().empty() && !inTaskbar()[0].has("HIDDEN"); }, 5s));
    ::kill(app->pid(), SIGTERM);
    ASSERT_EQ(app->wait(10s), 0);

    // Off: nothing of the program is in the taskbar, open or closed; the open panel is managed
    // but left out of task bars and pagers. Started from a menu, the program opens the panel
    // right after its first look at the tray icon, which would list the panel if it took the
    // icon for unseen: the panel showing proves that look has been taken.
    writeDefaults(R"({"showInDock": false})");
    launch(false);
    ASSERT_TRUE(eventually([&] { return tray->docked() == 2; }, 10s));
    ASSERT_TRUE(eventually([&] { return panel().has_value(); }, 10s));
    std::vector<X11Session::ManagedWindow> all;
    ASSERT_TRUE(eventually([&] { return (all = named("PELMORA")).size() == 1; }, 5s));
    EXPECT_TRUE(all[0].has("SKIP_TASKBAR"));
    EXPECT_TRUE(all[0].has("SKIP_PAGER"));
    EXPECT_TRUE(inTaskbar().empty());
    EXPECT_FALSE(window(220, 120));
    ASSERT_TRUE(eventually([&] { return session->focusedWindow() == all[0].window; }, 5s));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    ASSERT_TRUE(eventually([&] { return !panel(); }, 5s)) << "the hot key closes it";
    EXPECT_TRUE(eventually([&] { return named("PELMORA").empty(); }, 5s)) << "closed, the panel is nowhere";
    EXPECT_TRUE(inTaskbar().empty());
}

// The self-check and the screen probe of the real program say what the session offers, as the
// panel's permissions do: an X11 session lets it read and drive other programs and the screen,
// the X server of a Wayland session does not, and no display offers nothing.
TEST(SessionAccessX11, TheSelfCheckAndTheProbeSayWhatTheSessionOffers) {
    auto session = X11Session::start();
    ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
    const auto home = std::filesystem::temp_directory_path() / ("pelmora-access-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // On a bus of its own: the probes of the Wayland case would otherwise start whatever desktop
    // portal the machine has installed, and the report would wait on it and tell of it.
    auto bus = TestProcess::start({"dbus-daemon", "--config-file=" + privateBusConfig(home / "bus").string(), "--nofork",
                                   "--print-address=1"});
    const auto address = bus ? bus->readLine(15s) : std::nullopt;
    ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
    const auto run = [&](std::vector<std::string> env, const char* flag) {
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(),
                               "DBUS_SESSION_BUS_ADDRESS=" + *address});
        auto p = TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", flag}, env);
        std::string text;
        while (p)
            if (auto line = p->readLine(15s))
                text += *line + "\n";
            else
                break;
        if (p)
            p->wait(5s);
        return text;
    };
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* report;
        const char* probe;
        std::string display;
    };
    const std::vector<Case> cases{
        {"x11", {"DISPLAY=" + session->display(), "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=x11"},
         "accessibility: true screen: true", "1", "facility: display: real (X11 on " + session->display() + ")"},
        {"wayland", {"DISPLAY=" + session->display(), "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"},
         "accessibility: false screen: false", "0", "facility: display: stand-in (XWayland on " + session->display()},
        {"no display", {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE="}, "accessibility: false screen: false", "0",
         "facility: display: missing"},
    };
    for (const Case& c : cases) {
        const std::string report = run(c.env, "--self-check");
        EXPECT_NE(report.find(std::string("\n") + c.report + "\n"), std::string::npos) << c.name << "\n" << report;
        EXPECT_NE(report.find("\n" + c.display), std::string::npos) << c.name << "\n" << report;
        EXPECT_EQ(run(c.env, "--probe-screen"), std::string(c.probe) + "\n") << c.name;
    }
    std::filesystem::remove_all(home);
}

} // namespace
