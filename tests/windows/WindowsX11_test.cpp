// SPDX-License-Identifier: MIT
// The window switcher on a private X server: openbox (its own key bindings left out, so the
// switcher's keys are free), three real client windows, keys typed with xdotool.
#include "windows/WindowsSuite.h"

#include "X11Session.h"
#include "host/ManualRunLoop.h"
#include "host/X11Display.h"
#include "island/IslandNotice.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "spine/SuiteSettings.h"
#include "spine/FeatureRows.h"
#include "windows/DesktopWindowSource.h"
#include "windows/WindowPhrases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

// After gtest, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test::TestProcess;
using test::X11Session;
using test::eventually;

struct Surface final : SwitcherSurface {
    int shown = 0;
    void present(const Rect&, bool) override { ++shown; }
    void fadeOut() override {}
    Rect screenFrame() override { return Rect(0, 0, 1280, 800); }
    Point pointer() override { return {}; }
};

struct WindowsX11 : ::testing::Test {
    std::filesystem::path config;
    std::unique_ptr<X11Session> session;
    ManualRunLoop loop;
    std::unique_ptr<Desktop> desktop;
    std::shared_ptr<X11Display> display;
    std::vector<std::unique_ptr<TestProcess>> clients;
    std::map<std::string, unsigned long> windows; // title -> window
    std::map<std::string, pid_t> pids;
    std::unique_ptr<InputTap> tap;
    std::unique_ptr<HotKeyCenter> keys;
    Surface* surface = nullptr;
    std::unique_ptr<WindowsSuite> suite;

    std::filesystem::path data;
    std::vector<IslandNotice> notices;

    void SetUp() override {
        // A desktop entry for the lingering client, so it is known by a desktop id.
        data = std::filesystem::temp_directory_path() / ("windows-x11-data-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data / "applications");
        std::ofstream(data / "applications" / "org.test.Lingerer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Lingerer\nExec=true\nStartupWMClass=Lingerer\n";
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        config = std::filesystem::temp_directory_path() / ("switcher-openbox-" + std::to_string(::getpid()) + ".xml");
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                 "<focus><focusNew>yes</focusNew></focus><keyboard></keyboard><mouse></mouse>\n"
                                 "</openbox_config>\n";
        session = X11Session::start(config.string());
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        for (const char* title : {"alpha", "beta", "gamma"})
            ASSERT_TRUE(client(title)) << title;
        desktop = Desktop::open(loop, session->display());
        ASSERT_TRUE(desktop->hasDisplay());
        display = X11Display::open(session->display());
        tap = std::make_unique<InputTap>(*platformHosts().events);
        keys = std::make_unique<HotKeyCenter>(*platformHosts().hotKeys);
        suite = std::make_unique<WindowsSuite>(
            loop, std::make_unique<DesktopWindowSource>(X11Display::open(session->display())),
            *platformHosts().windowShots,
            [this](SwitcherModel&) {
                auto s = std::make_unique<Surface>();
                surface = s.get();
                return s;
            },
            Switcher::Effects::desktop(), *tap, *keys, *platformHosts().keyboard);
        suite->catalog().scale = 1;
        suite->tweaks().effects().notify = [this](IslandNotice n) { notices.push_back(std::move(n)); };
        SuiteSettings settings;
        suite->apply(settings);
        ASSERT_TRUE(suite->switcher().refused().empty());
        ASSERT_TRUE(tap->running());
        // Every client is managed and listed.
        ASSERT_TRUE(eventually([&] { return suite->catalog().entries().size() == 3; }, 10s, pump()));
    }
    void TearDown() override {
        suite.reset();
        keys.reset();
        tap.reset();
        clients.clear();
        display.reset();
        desktop.reset();
        session.reset();
        std::filesystem::remove(config);
        std::filesystem::remove_all(data);
        ::unsetenv("XDG_DATA_HOME");
    }
    std::function<void()> pump() {
        return [this] {
            desktop->waitAndDispatch(20);
            loop.runPending();
        };
    }
    TestProcess* client(const std::string& title, std::vector<std::string> more = {}) {
        std::vector<std::string> argv{PELMORA_X11_TEST_CLIENT, title};
        argv.insert(argv.end(), more.begin(), more.end());
        auto p = TestProcess::start(argv, session->env());
        if (!p)
            return nullptr;
        auto line = p->readLine(10s);
        if (!line || line->rfind("ready ", 0) != 0)
            return nullptr;
        windows[title] = std::stoul(line->substr(6));
        pids[title] = p->pid();
        clients.push_back(std::move(p));
        return clients.back().get();
    }
    TestProcess& process(const std::string& title) {
        for (auto& p : clients)
            if (p->pid() == pids[title])
                return *p;
        throw std::runtime_error("no client " + title);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& e : suite->catalog().entries())
            out.push_back(e.title);
        return out;
    }
    bool active(const std::string& title) { return display->activeWindow() == windows[title]; }
    void activate(const std::string& title) {
        session->xdotool({"windowactivate", "--sync", std::to_string(windows[title])});
        ASSERT_TRUE(eventually([&] { return active(title) && !suite->catalog().appOrder().empty() &&
                                            suite->catalog().appOrder().front() == pids[title]; },
                               10s, pump()));
    }
    bool pumpUntil(const std::function<bool()>& condition) { return eventually(condition, 10s, pump()); }
    // The next line of a client while this side keeps answering: a held key waits for it.
    std::optional<std::string> lineOf(const std::string& title) {
        std::optional<std::string> line;
        pumpUntil([&] { return (line = process(title).readLine(10ms)).has_value(); });
        return line;
    }
};

TEST_F(WindowsX11, TheMaximiseButtonOptionSaysItCannotActOnX11) {
    // X11's raw input only listens: a click on another program's button cannot be kept from it.
    WindowsSuite::install();
    EXPECT_EQ(FeatureRows::unavailable("greenButton"), WindowPhrases::greenButtonUnavailable.text());
    FeatureRows::clearUnavailable("greenButton");
}

TEST_F(WindowsX11, EntriesListTheClientsWindowsFrontToBack) {
    activate("beta");
    EXPECT_EQ(titles(), std::vector<std::string>({"beta", "gamma", "alpha"}));
    activate("alpha");
    EXPECT_EQ(titles(), std::vector<std::string>({"alpha", "beta", "gamma"}));
    const auto entries = suite->catalog().entries();
    EXPECT_EQ(entries.front().id, "w" + std::to_string(windows["alpha"]));
    EXPECT_EQ(entries.front().pid, pids["alpha"]);
    ASSERT_TRUE(entries.front().frame);
    EXPECT_GE(entries.front().frame->size.width, 300);
}

TEST_F(WindowsX11, AQuickAltTabRaisesThePreviousAppWithoutAPanel) {
    activate("alpha");
    activate("gamma");
    session->xdotool({"keydown", "alt", "key", "Tab", "keyup", "alt"});
    // The list is never read: the release comes first.
    ASSERT_TRUE(eventually([&] {
        desktop->waitAndDispatch(20);
        return active("alpha");
    }, 10s));
    EXPECT_FALSE(suite->switcher().isOpen());
    EXPECT_EQ(surface->shown, 0);
}

TEST_F(WindowsX11, HoldingAltShowsThePanelWithThumbnailsAndRaisesTheChoiceOnRelease) {
    activate("alpha");
    activate("beta");
    activate("gamma");
    session->xdotool({"keydown", "alt", "key", "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return suite->switcher().isLoaded(); }));
    loop.advance(110ms);
    EXPECT_TRUE(suite->switcher().isVisible());
    EXPECT_EQ(surface->shown, 1);
    const auto& model = suite->switcher().model();
    ASSERT_EQ(model.entries.size(), 3u);
    EXPECT_EQ(model.selection, 1);
    ASSERT_TRUE(pumpUntil([&] { return model.thumbnails.size() == 3; }));
    // Each picture is the window's white content, fitted to the tile.
    const QImage picture = model.thumbnails.at(std::uint32_t(windows["alpha"]));
    EXPECT_LE(picture.width(), 228 - 16);
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::white));
    session->xdotool({"key", "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return model.selection == 2; }));
    session->xdotool({"keyup", "alt"});
    ASSERT_TRUE(pumpUntil([&] { return active("alpha"); }));
    EXPECT_FALSE(suite->switcher().isOpen());
    // The Tab pressed while the switcher was open reached no program.
    session->xdotool({"key", "x"});
    auto line = process("alpha").readLine(5s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "key x 0");
}

TEST_F(WindowsX11, LettersActOnTheSelectionAndEscapeCancels) {
    activate("alpha");
    activate("gamma");
    session->xdotool({"keydown", "alt", "key", "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return suite->switcher().isLoaded(); }));
    const auto& model = suite->switcher().model();
    ASSERT_EQ(model.entries[std::size_t(model.selection)].title, "alpha");
    session->xdotool({"key", "m"});
    EXPECT_TRUE(pumpUntil([&] { return display->isMinimized(windows["alpha"]); }));
    session->xdotool({"key", "Tab", "key", "w"}); // beta: asked to close, as its close button would
    ASSERT_TRUE(pumpUntil([&] { return model.entries.size() == 2; }));
    auto line = process("beta").readLine(10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "closed");
    session->xdotool({"key", "Escape", "keyup", "alt"});
    ASSERT_TRUE(pumpUntil([&] { return !suite->switcher().isOpen(); }));
    for (int i = 0; i < 10; ++i)
        pump()();
    EXPECT_TRUE(active("gamma"));
    // Alt+` lists the front application's windows only.
    session->xdotool({"keydown", "alt", "key", "grave"});
    ASSERT_TRUE(pumpUntil([&] { return suite->switcher().isLoaded(); }));
    ASSERT_EQ(model.entries.size(), 1u);
    EXPECT_EQ(model.entries.front().title, "gamma");
    EXPECT_TRUE(model.onlyApp);
    session->xdotool({"keyup", "alt"});
    ASSERT_TRUE(pumpUntil([&] { return !suite->switcher().isOpen(); }));
}

TEST_F(WindowsX11, AClientThatEndsAfterTheListingIsPassedOver) {
    activate("alpha");
    activate("gamma");
    session->xdotool({"keydown", "alt", "key", "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return suite->switcher().isLoaded(); }));
    const auto& model = suite->switcher().model();
    ASSERT_EQ(model.entries[std::size_t(model.selection)].title, "alpha");
    const auto alpha = std::uint32_t(windows["alpha"]);
    process("alpha").stop();
    ASSERT_TRUE(pumpUntil([&] { return suite->catalog().entries().size() == 2; }));
    // Its picture cannot be had any more; the others still can.
    std::optional<WindowCatalog::Thumbnails> got;
    suite->catalog().thumbnails({alpha, std::uint32_t(windows["beta"])}, Size{200, 200}, 0,
                                [&](WindowCatalog::Thumbnails t) { got = std::move(t); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(got->contains(alpha));
    EXPECT_TRUE(got->contains(std::uint32_t(windows["beta"])));
    session->xdotool({"keyup", "alt"});
    ASSERT_TRUE(pumpUntil([&] { return !suite->switcher().isOpen(); }));
    for (int i = 0; i < 10; ++i)
        pump()();
    EXPECT_TRUE(active("gamma"));
}

TEST_F(WindowsX11, TurnedOffItGivesTheKeysBack) {
    SuiteSettings settings;
    settings.switcher = false;
    suite->apply(settings);
    activate("alpha");
    session->xdotool({"keydown", "alt", "key", "Tab", "keyup", "alt"});
    auto line = process("alpha").readLine(5s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "key Tab 8"); // Alt is Mod1
    EXPECT_FALSE(suite->switcher().isOpen());
}

// No line from a client within a short wait: nothing reached it.
bool silent(TestProcess& p) { return !p.readLine(400ms).has_value(); }

TEST_F(WindowsX11, AShortCtrlQReachesNoClientAndAFullHoldAsksItToClose) {
    ASSERT_TRUE(tap->has("quit"));
    activate("alpha");
    session->xdotool({"keydown", "ctrl+q"});
    ASSERT_TRUE(pumpUntil([&] { return suite->tweaks().holding(); }));
    EXPECT_TRUE(suite->tweaks().hud().visible());
    EXPECT_EQ(suite->tweaks().hud().state().mode, QuitHud::Mode::holding(0.65));
    loop.advance(300ms);
    session->xdotool({"keyup", "q", "keyup", "ctrl"});
    ASSERT_TRUE(pumpUntil([&] { return !suite->tweaks().holding(); }));
    loop.advance(1s);
    EXPECT_TRUE(silent(process("alpha")));
    // Other keys and other combinations still reach it.
    session->xdotool({"key", "ctrl+shift+q", "key", "q"});
    auto line = process("alpha").readLine(5s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "key q 5"); // Shift and Control
    line = process("alpha").readLine(5s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "key q 0");

    session->xdotool({"keydown", "ctrl+q"});
    ASSERT_TRUE(pumpUntil([&] { return suite->tweaks().holding(); }));
    // Repeats while held stay away from the client as well.
    for (int i = 0; i < 20; ++i)
        pump()();
    loop.advance(650ms);
    EXPECT_TRUE(suite->tweaks().hud().state().done);
    line = process("alpha").readLine(10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "closed");
    session->xdotool({"keyup", "q", "keyup", "ctrl"});
    EXPECT_TRUE(silent(process("beta")));
}

TEST_F(WindowsX11, ATkWindowWithoutItsPidIsGuardedToo) {
    // Tk names no process on its windows (_NET_WM_PID): the server's client record does.
    const auto script = std::filesystem::temp_directory_path() / ("quit-tk-" + std::to_string(::getpid()) + ".tcl");
    std::ofstream(script) << "wm title . tkpad\nbind . <Control-q> {puts quit; flush stdout; exit}\n"
                             "bind . <Key-x> {puts x; flush stdout}\n"
                             "update\nputs \"ready [winfo id .]\"\nflush stdout\n";
    auto tk = TestProcess::start({"wish", script.string()}, session->env());
    ASSERT_TRUE(tk);
    const auto ready = tk->readLine(10s);
    ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("<none>");
    std::string found;
    ASSERT_TRUE(pumpUntil([&] {
        found = session->xdotoolOutput({"search", "--name", "^tkpad$"});
        return !found.empty();
    }));
    const unsigned long window = std::stoul(found);
    ASSERT_EQ(session->xdotoolOutput({"getwindowpid", found}), "") << "Tk sets no _NET_WM_PID";
    EXPECT_EQ(display->windowPid(window), tk->pid());
    session->xdotool({"windowactivate", "--sync", std::to_string(window)});
    ASSERT_TRUE(pumpUntil([&] { return display->activeWindow() == window; }));
    session->xdotool({"keydown", "ctrl+q"});
    ASSERT_TRUE(pumpUntil([&] { return suite->tweaks().holding(); })) << "the guard holds the Tk window's Ctrl+Q";
    loop.advance(200ms);
    session->xdotool({"keyup", "q", "keyup", "ctrl"});
    ASSERT_TRUE(pumpUntil([&] { return !suite->tweaks().holding(); }));
    // A key typed after it comes first: the short press quit nothing.
    session->xdotool({"key", "x"});
    EXPECT_EQ(tk->readLine(5s), "x");
    tk->stop();
    std::filesystem::remove(script);
}

TEST_F(WindowsX11, DoublePressModeLetsTheSecondCtrlQThrough) {
    SuiteSettings settings;
    settings.quitGuardDouble = true;
    suite->apply(settings);
    activate("beta");
    session->xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(pumpUntil([&] { return suite->tweaks().hud().visible(); }));
    EXPECT_TRUE(silent(process("beta")));
    loop.advance(500ms);
    session->xdotool({"key", "ctrl+q"});
    auto line = lineOf("beta");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "key q 4");
    settings.quitGuardDouble = false;
    settings.quitGuard = false;
    suite->apply(settings);
    EXPECT_FALSE(tap->has("quit"));
    session->xdotool({"key", "ctrl+q"});
    line = lineOf("beta");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "key q 4");
    settings.quitGuard = true;
    suite->apply(settings);
}

TEST_F(WindowsX11, AHeldCtrlQOnlyAsksAProgramWithUnsavedWorkWhichStays) {
    ASSERT_TRUE(client("asker", {"asking"}));
    activate("asker");
    session->xdotool({"keydown", "ctrl+q"});
    ASSERT_TRUE(pumpUntil([&] { return suite->tweaks().holding(); }));
    loop.advance(650ms);
    auto line = lineOf("asker");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "asked");
    session->xdotool({"keyup", "q", "keyup", "ctrl"});
    loop.advance(2s);
    EXPECT_FALSE(process("asker").wait(500ms)) << "still running: the guard asks once and kills nothing";
}

TEST_F(WindowsX11, ACtrlQAnotherProgramHoldsLeavesTheGuardOff) {
    SuiteSettings settings;
    settings.quitGuard = false;
    suite->apply(settings);
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_TRUE(other);
    XGrabKey(other, XKeysymToKeycode(other, XK_q), ControlMask, DefaultRootWindow(other), True, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    settings.quitGuard = true;
    suite->apply(settings);
    EXPECT_TRUE(suite->tweaks().quitGuardRefused());
    EXPECT_FALSE(tap->has("quit"));
    XCloseDisplay(other);
    // Once it is free the next settings pass takes it.
    for (int i = 0; i < 5; ++i)
        pump()();
    settings.quitGuard = false;
    suite->apply(settings);
    settings.quitGuard = true;
    suite->apply(settings);
    EXPECT_FALSE(suite->tweaks().quitGuardRefused());
    EXPECT_TRUE(tap->has("quit"));
}

TEST_F(WindowsX11, AWatchedProgramIsEndedAfterItsLastWindowWent) {
    SuiteSettings settings;
    settings.quitOnClose = true;
    settings.quitOnCloseApps = std::vector<std::string>{"org.test.Lingerer"};
    suite->apply(settings);
    ASSERT_TRUE(client("lingerer", {"lingering", "lingerer.Lingerer"}));
    ASSERT_TRUE(client("other", {"lingering"}));
    ASSERT_TRUE(pumpUntil([&] { return suite->catalog().entries().size() == 5; }));
    loop.advance(1500ms);
    for (const char* title : {"lingerer", "other"})
        display->requestClose(windows[title]);
    ASSERT_EQ(lineOf("lingerer"), "closed");
    ASSERT_EQ(lineOf("other"), "closed");
    ASSERT_TRUE(pumpUntil([&] { return suite->catalog().entries().size() == 3; }));
    loop.advance(1500ms);
    EXPECT_FALSE(process("lingerer").wait(200ms)) << "one empty read";
    loop.advance(1500ms);
    EXPECT_TRUE(process("lingerer").wait(5s));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Lingerer");
    EXPECT_FALSE(process("other").wait(200ms)) << "not watched";
    settings.quitOnClose = false;
    suite->apply(settings);
}

} // namespace
} // namespace pelmora
