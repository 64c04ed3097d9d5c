// SPDX-License-Identifier: MIT
// Snapping on a private X server with two monitors side by side: openbox (no key bindings of
// its own, a title bar that moves windows), real client windows, keys and the pointer driven
// with xdotool.
#include "windows/WindowSnapping.h"

#include "X11Session.h"
#include "host/Beep.h"
#include "host/ManualRunLoop.h"
#include "host/X11Display.h"
#include "platform/AX.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

// After the test framework, whose own names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test::TestProcess;
using test::X11Session;

struct QuietFootprint final : SnapPreviewSurface {
    bool shown = false;
    void glide(const Rect&, std::optional<Rect>) override { shown = true; }
    void fadeOut(double) override { shown = false; }
    bool visible() const override { return shown; }
};

const Rect kLeftScreen(0, 0, 1280, 800), kRightScreen(1280, 0, 1280, 800);

struct SnapX11 : ::testing::Test {
    std::filesystem::path config;
    std::unique_ptr<X11Session> session;
    ManualRunLoop loop;
    std::unique_ptr<Desktop> desktop;
    std::shared_ptr<X11Display> display;
    std::shared_ptr<X11Display> grabs;
    std::vector<std::unique_ptr<TestProcess>> clients;
    std::map<std::string, unsigned long> windows;
    std::map<std::string, TestProcess*> processes;
    std::unique_ptr<InputTap> tap;
    std::unique_ptr<HotKeyCenter> keys;
    CountingBeep beep;
    std::unique_ptr<WindowSnapping> snapping;

    // The window manager's configuration; a file of the test's own by default.
    virtual std::string openboxConfig() { return config.string(); }

    void SetUp() override {
        config = std::filesystem::temp_directory_path() / ("snap-openbox-" + std::to_string(::getpid()) + ".xml");
        std::ofstream(config)
            << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
               "<focus><focusNew>yes</focusNew></focus><keyboard></keyboard>\n"
               "<mouse><dragThreshold>1</dragThreshold><screenEdgeWarpTime>0</screenEdgeWarpTime><context name=\"Titlebar\">"
               "<mousebind button=\"Left\" action=\"Press\"><action name=\"Focus\"/><action name=\"Raise\"/></mousebind>"
               "<mousebind button=\"Left\" action=\"Drag\"><action name=\"Move\"/></mousebind>"
               "</context></mouse>\n</openbox_config>\n";
        session = X11Session::start(openboxConfig(), "2560x800x24");
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        twoMonitors();
        desktop = Desktop::open(loop, session->display());
        ASSERT_TRUE(desktop->hasDisplay());
        display = X11Display::open(session->display());
        grabs = X11Display::open(session->display());
        tap = std::make_unique<InputTap>(*platformHosts().events);
        keys = std::make_unique<HotKeyCenter>(*platformHosts().hotKeys);
        WindowSnapping::Parts parts;
        parts.loop = &loop;
        parts.tap = tap.get();
        parts.keys = keys.get();
        parts.beep = &beep;
        parts.snapper.frontApp = [this]() -> std::optional<std::int32_t> {
            const auto active = display->activeWindow();
            return active ? display->windowPid(*active) : std::nullopt;
        };
        parts.writer = WindowMover::x11Writer(session->display());
        parts.surface = [] { return std::make_unique<QuietFootprint>(); };
        parts.x11 = grabs;
        snapping = std::make_unique<WindowSnapping>(std::move(parts));
    }
    void TearDown() override {
        snapping.reset();
        keys.reset();
        tap.reset();
        clients.clear();
        grabs.reset();
        display.reset();
        desktop.reset();
        session.reset();
        std::filesystem::remove(config);
    }
    void twoMonitors() {
        Display* d = XOpenDisplay(session->display().c_str());
        ASSERT_NE(d, nullptr);
        XRRScreenResources* resources = XRRGetScreenResources(d, DefaultRootWindow(d));
        ASSERT_TRUE(resources && resources->noutput > 0);
        const RROutput output = resources->outputs[0];
        XRRFreeScreenResources(resources);
        // The right one takes over the server's only output, so its own monitor gives way.
        const auto add = [&](const char* name, const Rect& r, bool primary) {
            XRRMonitorInfo* m = XRRAllocateMonitor(d, primary ? 0 : 1);
            if (!primary)
                m->outputs[0] = output;
            m->name = XInternAtom(d, name, False);
            m->primary = primary;
            m->x = int(r.minX());
            m->y = int(r.minY());
            m->width = int(r.width());
            m->height = int(r.height());
            m->mwidth = m->width / 4;
            m->mheight = m->height / 4;
            XRRSetMonitor(d, DefaultRootWindow(d), m);
            XRRFreeMonitors(m);
        };
        add("RIGHT", kRightScreen, false);
        add("LEFT", kLeftScreen, true);
        XSync(d, False);
        XCloseDisplay(d);
    }
    std::function<void()> pump() {
        return [this] {
            desktop->waitAndDispatch(10);
            grabs->dispatchPending();
            loop.advance(10ms);
            loop.runPending();
        };
    }
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
        return test::eventually(condition, limit, pump());
    }
    void client(const std::string& title, const std::string& kind = "buttons") {
        auto p = TestProcess::start({PELMORA_X11_TEST_CLIENT, title, kind}, session->env());
        ASSERT_TRUE(p);
        auto line = p->readLine(10s);
        ASSERT_TRUE(line && line->rfind("ready ", 0) == 0);
        windows[title] = std::stoul(line->substr(6));
        processes[title] = p.get();
        clients.push_back(std::move(p));
    }
    AXElement element(const std::string& title) {
        for (const AXElement& w : AX::windows(processes[title]->pid()))
            if (AX::windowID(w) == windows[title])
                return w;
        return nullptr;
    }
    std::optional<Rect> frame(const std::string& title) { return AX::frame(element(title)); }
    void activate(const std::string& title) {
        session->xdotool({"windowactivate", "--sync", std::to_string(windows[title])});
        ASSERT_TRUE(pumpUntil([&] { return display->activeWindow() == windows[title]; }));
    }
    // Puts the window at a frame and waits until the window manager has.
    void place(const std::string& title, const Rect& r) {
        AX::setFrame(element(title), r);
        ASSERT_TRUE(pumpUntil([&] { return frame(title) == r; })) << title << " at " << (frame(title) ? frame(title)->minX() : -1) << "," << (frame(title) ? frame(title)->minY() : -1) << " " << (frame(title) ? frame(title)->width() : -1) << "x" << (frame(title) ? frame(title)->height() : -1);
    }
    // A warp of the pointer makes no raw motion; the relative step after it does.
    bool moveTo(int x, int y) {
        return session->xdotool({"mousemove", std::to_string(x), std::to_string(y - 1), "mousemove_relative", "0", "1"}) == 0;
    }
    bool keysPress(const std::string& combo) { return session->xdotool({"key", combo}) == 0; }
    bool frameBecomes(const std::string& title, const Rect& r) {
        return pumpUntil([&] { return frame(title) == r; });
    }
    // What reached the client since the last call, line by line.
    std::vector<std::string> output(const std::string& title) {
        std::vector<std::string> lines;
        while (auto line = processes[title]->readLine(100ms))
            lines.push_back(*line);
        return lines;
    }
};

TEST_F(SnapX11, HotKeysSnapCycleAndRestoreTheActiveWindow) {
    client("alpha");
    activate("alpha");
    snapping->apply(true, false, false);
    ASSERT_TRUE(snapping->snapper().refused().empty());
    const Rect start(100, 120, 500, 360);
    place("alpha", start);
    ASSERT_TRUE(keysPress("ctrl+alt+Left"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(0, 0, 640, 800)));
    ASSERT_TRUE(pumpUntil([&] { return snapping->snapper().last().has_value(); }));
    ASSERT_TRUE(keysPress("ctrl+alt+Left"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(0, 0, 854, 800))); // 2/3, rounded outwards
    ASSERT_TRUE(keysPress("ctrl+alt+Left"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(0, 0, 427, 800)));
    ASSERT_TRUE(keysPress("ctrl+alt+Return"));
    EXPECT_TRUE(frameBecomes("alpha", kLeftScreen));
    ASSERT_TRUE(keysPress("ctrl+alt+BackSpace"));
    EXPECT_TRUE(frameBecomes("alpha", start));
    EXPECT_EQ(beep.count, 0);
    ASSERT_TRUE(keysPress("ctrl+alt+BackSpace"));
    EXPECT_TRUE(pumpUntil([&] { return beep.count == 1; }));
    // Off: the keys reach the window again.
    snapping->apply(false, false, false);
    output("alpha");
    ASSERT_TRUE(keysPress("ctrl+alt+Left"));
    const auto lines = output("alpha");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "key Left 12"), lines.end());
    EXPECT_EQ(frame("alpha"), start);
}

TEST_F(SnapX11, AKeyAnotherProgramHoldsIsSkippedAndTheOthersWork) {
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
    const KeyCode up = XKeysymToKeycode(other, XStringToKeysym("Up"));
    XGrabKey(other, up, ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    client("alpha");
    activate("alpha");
    snapping->apply(true, false, false);
    EXPECT_EQ(snapping->snapper().refused(), std::vector<std::string>{"snap.top"});
    ASSERT_TRUE(keysPress("ctrl+alt+Down"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(0, 400, 1280, 400)));
    XCloseDisplay(other);
}

TEST_F(SnapX11, AWindowThatClosesDuringACtrlSuperDragEndsIt) {
    client("alpha");
    activate("alpha");
    place("alpha", Rect(200, 200, 500, 300));
    snapping->apply(false, true, false);
    ASSERT_EQ(session->xdotool({"mousemove", "300", "300", "keydown", "ctrl+super", "mousedown", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().drag().has_value(); }));
    processes["alpha"]->stop();
    ASSERT_TRUE(pumpUntil([&] { return !display->exists(windows["alpha"]); }));
    // Moves for a window that is gone, then a drop at an edge with nothing left to snap.
    ASSERT_EQ(session->xdotool({"mousemove", "350", "340", "mousemove", "1", "400"}), 0);
    ASSERT_EQ(session->xdotool({"mouseup", "1", "keyup", "ctrl+super"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return !snapping->dragSnap().drag().has_value(); }));
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(snapping->snapper().last());
    // The next press goes on as usual.
    client("beta");
    activate("beta"); // managed by now, so it takes the frame
    place("beta", Rect(200, 200, 500, 300));
    ASSERT_EQ(session->xdotool({"mousemove", "300", "300", "keydown", "ctrl+super", "mousedown", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().drag().has_value(); }));
    ASSERT_EQ(session->xdotool({"mousemove", "320", "300", "mouseup", "1", "keyup", "ctrl+super"}), 0);
    EXPECT_TRUE(frameBecomes("beta", Rect(220, 200, 500, 300)));
}

TEST_F(SnapX11, DisplayMovesCarryTheWindowToTheOtherMonitor) {
    client("alpha");
    activate("alpha");
    snapping->apply(true, false, false);
    place("alpha", Rect(340, 200, 600, 400)); // centred across the left monitor
    ASSERT_TRUE(keysPress("ctrl+super+alt+Right"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(1280 + 340, 200, 600, 400)));
    ASSERT_TRUE(keysPress("ctrl+super+alt+Right")); // round to the first again
    EXPECT_TRUE(frameBecomes("alpha", Rect(340, 200, 600, 400)));
    ASSERT_TRUE(keysPress("ctrl+super+alt+Left"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(1280 + 340, 200, 600, 400)));
    ASSERT_TRUE(keysPress("ctrl+alt+Right"));
    EXPECT_TRUE(frameBecomes("alpha", Rect(1920, 0, 640, 800)));
}

TEST_F(SnapX11, AWindowThatKeepsItsSizeIsRememberedWhereItWent) {
    client("fixed", "fixed");
    activate("fixed");
    snapping->apply(true, false, false);
    const Rect before = *frame("fixed");
    ASSERT_TRUE(keysPress("ctrl+alt+Right"));
    ASSERT_TRUE(pumpUntil([&] { return snapping->snapper().last().has_value(); }));
    const Rect taken = snapping->snapper().last()->frame;
    EXPECT_EQ(taken.size, before.size);
    EXPECT_EQ(taken.origin, (Point{640, 0}));
    EXPECT_EQ(frame("fixed"), taken);
}

TEST_F(SnapX11, CtrlSuperDragsMoveAndResizeAWindowThatSeesNoneOfIt) {
    client("alpha");
    client("beta");
    activate("alpha");
    activate("beta");
    place("alpha", Rect(200, 200, 500, 300));
    place("beta", Rect(800, 300, 300, 200));
    snapping->apply(false, true, false);
    ASSERT_TRUE(snapping->dragSnap().modifierHeld());
    output("alpha");
    // A move: alpha is raised and activated, and follows the pointer.
    ASSERT_EQ(session->xdotool({"mousemove", "300", "300", "keydown", "ctrl+super", "mousedown", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().drag().has_value(); }));
    ASSERT_EQ(session->xdotool({"mousemove", "350", "340"}), 0);
    EXPECT_TRUE(frameBecomes("alpha", Rect(250, 240, 500, 300)));
    ASSERT_EQ(session->xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return !snapping->dragSnap().drag().has_value(); }));
    EXPECT_TRUE(pumpUntil([&] { return display->activeWindow() == windows["alpha"]; }));
    // A resize from the top-left corner, far past the floor: the bottom-right corner stays.
    ASSERT_EQ(session->xdotool({"mousemove", "300", "300", "mousedown", "3"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().drag().has_value(); }));
    ASSERT_EQ(session->xdotool({"mousemove", "1000", "700"}), 0);
    EXPECT_TRUE(frameBecomes("alpha", Rect(750 - 240, 540 - 160, 240, 160)));
    ASSERT_EQ(session->xdotool({"mouseup", "3", "keyup", "ctrl+super"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return !snapping->dragSnap().drag().has_value(); }));
    // A move dropped at the right monitor's right edge snaps to its right half.
    ASSERT_EQ(session->xdotool({"mousemove", "600", "450", "keydown", "ctrl+super", "mousedown", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().drag().has_value(); }));
    ASSERT_EQ(session->xdotool({"mousemove", "2559", "450"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().zone() == SnapAction::right; }));
    ASSERT_EQ(session->xdotool({"mouseup", "1", "keyup", "ctrl+super"}), 0);
    EXPECT_TRUE(frameBecomes("alpha", Rect(1920, 0, 640, 800)));
    // Not one of those presses reached the window.
    for (const std::string& line : output("alpha"))
        EXPECT_NE(line.rfind("button", 0), 0u) << line;
    // A Ctrl+Super press where no window is goes on as usual; a plain click reaches its window.
    ASSERT_EQ(session->xdotool({"mousemove", "1300", "100", "keydown", "ctrl+super", "click", "1", "keyup", "ctrl+super"}), 0);
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(snapping->dragSnap().drag());
    ASSERT_EQ(session->xdotool({"mousemove", "2200", "400", "click", "1"}), 0);
    bool clicked = false;
    for (int i = 0; i < 20 && !clicked; ++i)
        for (const std::string& line : output("alpha"))
            clicked = clicked || line == "button 1";
    EXPECT_TRUE(clicked);
}

// Debian's stock openbox: its own key bindings, four desktops, edge resistance.
struct SnapX11StockOpenbox : SnapX11 {
    std::string openboxConfig() override { return "/etc/xdg/openbox/rc.xml"; }
};

void titleBarDragSnaps(SnapX11& t) {
    t.client("alpha");
    t.activate("alpha");
    t.place("alpha", Rect(300, 200, 500, 300));
    t.snapping->apply(false, false, true);
    ASSERT_TRUE(t.tap->start());
    const double bar = t.display->frameExtents(t.windows["alpha"]).top;
    ASSERT_GT(bar, 0);
    ASSERT_EQ(t.session->xdotool({"mousemove", "500", std::to_string(int(200 + bar / 2)), "mousedown", "1"}), 0);
    ASSERT_TRUE(t.pumpUntil([&] { return t.snapping->dragSnap().titleDrag().has_value(); }));
    ASSERT_TRUE(t.moveTo(510, 240));
    ASSERT_TRUE(t.pumpUntil([&] { return t.snapping->dragSnap().titleDrag() && t.snapping->dragSnap().titleDrag()->window; }));
    ASSERT_TRUE(t.moveTo(1, 400));
    ASSERT_TRUE(t.pumpUntil([&] { return t.snapping->dragSnap().zone() == SnapAction::left; }));
    EXPECT_TRUE(t.snapping->snapper().preview().showing());
    ASSERT_EQ(t.session->xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(t.frameBecomes("alpha", Rect(0, 0, 640, 800)));
    EXPECT_FALSE(t.snapping->snapper().preview().showing());
}

TEST_F(SnapX11StockOpenbox, ATitleBarDragDroppedAtAnEdgeSnaps) { titleBarDragSnaps(*this); }

TEST_F(SnapX11, ATitleBarDragDroppedAtAnEdgeSnaps) {
    client("alpha");
    activate("alpha");
    place("alpha", Rect(300, 200, 500, 300));
    snapping->apply(false, false, true);
    ASSERT_TRUE(tap->start());
    const double bar = display->frameExtents(windows["alpha"]).top;
    ASSERT_GT(bar, 0);
    ASSERT_EQ(session->xdotool({"mousemove", "500", std::to_string(int(200 + bar / 2)), "mousedown", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().titleDrag().has_value(); }));
    ASSERT_TRUE(moveTo(510, 240));
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().titleDrag() && snapping->dragSnap().titleDrag()->window; }));
    ASSERT_TRUE(moveTo(1, 400));
    ASSERT_TRUE(pumpUntil([&] { return snapping->dragSnap().zone() == SnapAction::left; }));
    EXPECT_TRUE(snapping->snapper().preview().showing());
    ASSERT_EQ(session->xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(frameBecomes("alpha", Rect(0, 0, 640, 800)));
    EXPECT_FALSE(snapping->snapper().preview().showing());
}

} // namespace
} // namespace pelmora
