// SPDX-License-Identifier: MIT
// The platform services on a real X server with a window manager, driven like a person would.
#include "X11Session.h"

#include "host/ManualRunLoop.h"
#include "host/SessionAccess.h"
#include "host/X11Display.h"
#include "platform/AX.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/RunningApps.h"
#include "platform/ScreenSpace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace pelmora;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::X11Session;

namespace {

class X11Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        desktop = Desktop::open(loop, session->display());
        ASSERT_TRUE(desktop->hasDisplay());
    }
    void TearDown() override {
        clients.clear();
        desktop.reset();
        session.reset();
    }

    // Starts a test client and waits until its window is mapped; its window number is kept.
    TestProcess* client(const std::string& title, const std::string& type = "normal") {
        auto p = TestProcess::start({PELMORA_X11_TEST_CLIENT, title, type}, session->env());
        if (!p)
            return nullptr;
        auto line = p->readLine(10s);
        if (!line || line->rfind("ready ", 0) != 0)
            return nullptr;
        windowIds[p->pid()] = std::stoul(line->substr(6));
        clients.push_back(std::move(p));
        return clients.back().get();
    }
    // The client's next report, leaving out the "ready" it repeats each time it is mapped.
    std::optional<std::string> nextReport(TestProcess& p) {
        for (;;) {
            auto line = p.readLine(5s);
            if (!line || line->rfind("ready ", 0) != 0)
                return line;
        }
    }
    AXElement windowOf(pid_t pid) {
        AXElement found;
        eventually([&] {
            auto list = AX::windows(pid);
            found = list.empty() ? nullptr : list.front();
            return found != nullptr;
        });
        return found;
    }
    int xdotool(std::vector<std::string> args) { return session->xdotool(std::move(args)); }
    std::function<void()> pump() {
        return [this] { desktop->dispatchPending(); };
    }

    ManualRunLoop loop;
    std::unique_ptr<X11Session> session;
    std::unique_ptr<Desktop> desktop;
    std::vector<std::unique_ptr<TestProcess>> clients;
    std::map<pid_t, unsigned long> windowIds;
};

TEST_F(X11Desktop, HotKeyFiresOnPressAndReleaseWithOrWithoutNumLock) {
    HotKeyCenter center(*platformHosts().hotKeys);
    int pressed = 0, released = 0;
    ASSERT_TRUE(center.registerHotKey("test.open", KeyCombo::control(1), [&] { ++pressed; }, [&] { ++released; }));

    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    EXPECT_TRUE(eventually([&] { return pressed == 1 && released == 1; }, 5s, pump()));

    ASSERT_EQ(xdotool({"key", "Num_Lock"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    EXPECT_TRUE(eventually([&] { return pressed == 2; }, 5s, pump()));

    // Other modifiers are another combination; after unregistering nothing fires.
    ASSERT_EQ(xdotool({"key", "ctrl+s", "Num_Lock"}), 0);
    center.unregister("test.open");
    ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
    eventually([] { return false; }, 300ms, pump());
    EXPECT_EQ(pressed, 2);
    EXPECT_FALSE(center.isRegistered("test.open"));
}

TEST_F(X11Desktop, HotKeyReachesItsActionThroughTheApplicationLoop) {
    int argc = 1;
    char name[] = "platform_x11_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    desktop.reset();
    desktop = Desktop::open(loop, session->display()); // now with the application's loop
    HotKeyCenter center(*platformHosts().hotKeys);
    QEventLoop events;
    int pressed = 0;
    ASSERT_TRUE(center.registerHotKey("loop", KeyCombo::control(31), [&] {
        ++pressed;
        events.quit();
    }));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+o"}), 0);
    QTimer::singleShot(5000, &events, &QEventLoop::quit);
    events.exec();
    EXPECT_EQ(pressed, 1);
    center.unregister("loop");
    desktop.reset();
}

TEST_F(X11Desktop, GrabHeldByAnotherClientIsARefusedRegistration) {
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_d), ControlMask | Mod1Mask, DefaultRootWindow(other), True,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    HotKeyCenter center(*platformHosts().hotKeys);
    ASSERT_TRUE(center.registerHotKey("held", KeyCombo::control(3), [] {}));
    EXPECT_FALSE(center.registerHotKey("held", KeyCombo::control(2), [] {}));
    EXPECT_FALSE(center.isRegistered("held"));
    // The refused attempt left no grab behind: the other combination still works.
    int pressed = 0;
    EXPECT_TRUE(center.registerHotKey("free", KeyCombo::control(3), [&] { ++pressed; }));
    ASSERT_EQ(xdotool({"key", "ctrl+alt+f"}), 0);
    EXPECT_TRUE(eventually([&] { return pressed == 1; }, 5s, pump()));
    XCloseDisplay(other);
}

TEST_F(X11Desktop, WindowsOfAClientAreListedMovedFocusedMinimisedAndClosed) {
    TestProcess* alpha = client("alpha");
    TestProcess* beta = client("beta");
    ASSERT_TRUE(alpha && beta);
    AXElement window = windowOf(alpha->pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(AX::title(window), "alpha");
    EXPECT_EQ(AX::role(window), "AXWindow");
    EXPECT_TRUE(AX::isStandardWindow(window));
    EXPECT_EQ(AX::pid(window), alpha->pid());
    EXPECT_EQ(AX::windowID(window), windowIds[alpha->pid()]);
    EXPECT_EQ(AX::windowID(AX::windowContaining(AX::element(window, "AXCloseButton"))), windowIds[alpha->pid()]);

    const Rect target(100, 120, 400, 300);
    AX::setFrame(window, target);
    EXPECT_TRUE(eventually([&] { return AX::frame(window) == target; })) << AX::frame(window)->minX();

    AX::focus(window, alpha->pid());
    EXPECT_TRUE(eventually([&] { return AX::windowID(AX::focusedWindow(alpha->pid())) == windowIds[alpha->pid()]; }));
    EXPECT_TRUE(eventually([&] { return AX::windowID(AX::elementAt(Point{300, 250})) == windowIds[alpha->pid()]; }))
        << "the focused window is raised above the other one";
    EXPECT_EQ(AX::boolean(AX::app(alpha->pid()), "AXFrontmost"), true);
    EXPECT_EQ(AX::focusedWindow(beta->pid()), nullptr);

    AX::minimize(window);
    EXPECT_TRUE(eventually([&] { return AX::boolean(window, "AXMinimized") == true; }));
    AX::focus(window, alpha->pid());
    EXPECT_TRUE(eventually([&] { return AX::boolean(window, "AXMinimized") == false; }));

    auto apps = RunningApps::regular();
    auto listed = std::find_if(apps.begin(), apps.end(), [&](const RunningApp& a) { return a.pid == alpha->pid(); });
    ASSERT_NE(listed, apps.end());
    EXPECT_EQ(std::filesystem::path(listed->executablePath).filename(), "x11_test_client");
    EXPECT_EQ(RunningApps::bundlePath(alpha->pid()), std::nullopt);
    for (const RunningApp& a : apps)
        EXPECT_NE(a.pid, ::getpid());

    AX::close(window);
    EXPECT_EQ(nextReport(*alpha), "closed");
    EXPECT_EQ(alpha->wait(5s), 0);
    EXPECT_TRUE(eventually([&] { return AX::windows(alpha->pid()).empty(); }));
    EXPECT_EQ(AX::title(window), std::nullopt);
    EXPECT_FALSE(AX::setPosition(window, Point{0, 0}));
    EXPECT_EQ(AX::windows(beta->pid()).size(), 1u);
}

TEST_F(X11Desktop, WindowKindsGiveTheirSubroles) {
    TestProcess* dialog = client("ask", "dialog");
    TestProcess* utility = client("tools", "utility");
    ASSERT_TRUE(dialog && utility);
    EXPECT_EQ(AX::subrole(windowOf(dialog->pid())), "AXDialog");
    EXPECT_TRUE(AX::isStandardWindow(windowOf(dialog->pid())));
    EXPECT_FALSE(AX::isStandardWindow(windowOf(utility->pid())));
}

TEST_F(X11Desktop, ScreensComeFromTheMonitorListPrimaryFirst) {
    ASSERT_EQ(ScreenSpace::primaryHeight(), 800);
    EXPECT_EQ(ScreenSpace::mouseScreen().frame, Rect(0, 0, 1280, 800));
    EXPECT_FALSE(ScreenSpace::notchScreen());

    // Two monitors side by side, the right one primary and lower by 100 pixels.
    Display* d = XOpenDisplay(session->display().c_str());
    ASSERT_NE(d, nullptr);
    // The left one takes over the server's only output, so its own monitor gives way.
    XRRScreenResources* resources = XRRGetScreenResources(d, DefaultRootWindow(d));
    ASSERT_TRUE(resources && resources->noutput > 0);
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    auto add = [&](const char* name, int x, int y, int w, int h, bool primary) {
        XRRMonitorInfo* m = XRRAllocateMonitor(d, primary ? 0 : 1);
        if (!primary)
            m->outputs[0] = output;
        m->name = XInternAtom(d, name, False);
        m->primary = primary;
        m->x = x;
        m->y = y;
        m->width = w;
        m->height = h;
        m->mwidth = w / 4;
        m->mheight = h / 4;
        XRRSetMonitor(d, DefaultRootWindow(d), m);
        XRRFreeMonitors(m);
    };
    add("LEFT", 0, 0, 640, 800, false);
    add("RIGHT", 640, 100, 640, 700, true);
    XSync(d, False);
    XCloseDisplay(d);
    auto screens = platformHosts().screens->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].name, "RIGHT");
    EXPECT_EQ(screens[0].frame, Rect(0, 0, 640, 700));
    // Left of the primary and reaching 100 points higher: y up from the primary's bottom.
    EXPECT_EQ(screens[1].frame, Rect(-640, 0, 640, 800));
    EXPECT_EQ(ScreenSpace::primaryHeight(), 700);
    EXPECT_EQ(ScreenSpace::screen(Rect(-600, -50, 100, 100)).name, "LEFT");

    ASSERT_EQ(xdotool({"mousemove", "100", "500"}), 0);
    EXPECT_EQ(ScreenSpace::mouseScreen().name, "LEFT");
    ASSERT_EQ(xdotool({"mousemove", "900", "500"}), 0);
    EXPECT_EQ(ScreenSpace::mouseScreen().name, "RIGHT");
    // A window placed at the primary's top-left corner reads as (0, 0).
    TestProcess* c = client("corner");
    ASSERT_TRUE(c);
    AXElement w = windowOf(c->pid());
    AX::setPosition(w, Point{0, 0});
    EXPECT_TRUE(eventually([&] { return AX::point(w) == Point{0, 0}; }));
}

TEST_F(X11Desktop, SyntheticKeysReachTheFocusedClientAndPassTheTapUnseen) {
    TestProcess* target = client("typing");
    ASSERT_TRUE(target);
    AXElement window = windowOf(target->pid());
    AX::focus(window, target->pid());
    ASSERT_TRUE(eventually([&] { return AX::boolean(window, "AXMain") == true; }));

    InputTap tap(*platformHosts().events);
    std::vector<InputEvent> seen;
    tap.add("watch", 10, {InputEventType::keyDown, InputEventType::keyUp, InputEventType::flagsChanged},
            [&](std::uint32_t, const InputEvent& e) -> std::optional<InputEvent> {
                seen.push_back(e);
                return e;
            });
    ASSERT_TRUE(tap.running());

    Keys::tap(0); // the A key
    EXPECT_EQ(nextReport(*target), "key a 0");
    Keys::paste();
    EXPECT_EQ(nextReport(*target), "key v " + std::to_string(ControlMask));
    // Shift held by the person does not reach a key posted without flags.
    ASSERT_EQ(xdotool({"keydown", "shift"}), 0);
    Keys::tap(0);
    EXPECT_EQ(nextReport(*target), "key a 0");
    ASSERT_EQ(xdotool({"keyup", "shift"}), 0);
    eventually([] { return false; }, 500ms, pump());
    for (const InputEvent& e : seen)
        EXPECT_NE(e.keyCode, 0) << "a synthetic A reached the tap";

    seen.clear();
    ASSERT_EQ(xdotool({"key", "b"}), 0);
    EXPECT_EQ(nextReport(*target), "key b 0");
    EXPECT_TRUE(eventually([&] { return seen.size() >= 2; }, 5s, pump()));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, InputEventType::keyDown);
    EXPECT_EQ(seen[0].keyCode, 11);
    EXPECT_EQ(seen[1].type, InputEventType::keyUp);
}

TEST_F(X11Desktop, AKeyPressedAgainBeforeItsReleaseIsMarkedAsRepeating) {
    InputTap tap(*platformHosts().events);
    std::vector<bool> repeats;
    tap.add("watch", 10, {InputEventType::keyDown}, [&](std::uint32_t, const InputEvent& e) -> std::optional<InputEvent> {
        if (e.keyCode == 120)
            repeats.push_back(e.autoRepeat);
        return e;
    });
    ASSERT_TRUE(tap.running());
    ASSERT_EQ(xdotool({"keydown", "F2"}), 0);
    ASSERT_EQ(xdotool({"keydown", "F2"}), 0);
    ASSERT_EQ(xdotool({"keyup", "F2"}), 0);
    ASSERT_EQ(xdotool({"key", "F2"}), 0);
    EXPECT_TRUE(eventually([&] { return repeats.size() >= 3; }, 5s, pump()));
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, false}));
}

TEST_F(X11Desktop, TheSessionOffersReadingAndDrivingOtherProgramsAndTheScreen) {
    // Whatever session the tests run in, this one is an X11 session.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    desktop.reset();
    desktop = Desktop::open(loop, session->display());
    EXPECT_EQ(desktop->access(), (SessionAccess{true, true})) << "an X11 session with XTEST and XInput";
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_TRUE(SessionAccess::waylandSession());
    ::unsetenv("XDG_SESSION_TYPE");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(SessionAccess::waylandSession());
    ::setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_FALSE(SessionAccess::waylandSession()) << "an empty name is no display";
    for (const auto& [name, value] : saved)
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    auto display = X11Display::open(session->display());
    EXPECT_EQ(SessionAccess::of(*display, false), (SessionAccess{true, true}));
    EXPECT_EQ(SessionAccess::of(*display, true), SessionAccess{}) << "the X server of a Wayland session";
    auto nowhere = X11Display::open(":9999");
    EXPECT_EQ(SessionAccess::of(*nowhere, false), SessionAccess{});
}

TEST_F(X11Desktop, TheEngineReadsTheSessionsApplications) {
    TestProcess* app = client("Engine sees me");
    ASSERT_TRUE(app);
    const auto listed = [&] {
        for (const auto& a : platformHosts().workspace->runningApplications())
            if (a.pid == app->pid())
                return true;
        return false;
    };
    EXPECT_TRUE(eventually(listed, 5s, pump()));
    desktop.reset();
    EXPECT_TRUE(platformHosts().workspace->runningApplications().empty()) << "no desktop, nothing running";
}

TEST_F(X11Desktop, AServerThatGoesAwayLeavesEmptyAnswers) {
    HotKeyCenter center(*platformHosts().hotKeys);
    ASSERT_TRUE(center.registerHotKey("before", KeyCombo::control(1), [] {}));
    session.reset(); // the X server and its window manager end
    desktop->dispatchPending();
    EXPECT_FALSE(desktop->hasDisplay());
    EXPECT_TRUE(AX::windows(::getpid()).empty());
    EXPECT_EQ(ScreenSpace::primaryHeight(), 0);
    EXPECT_FALSE(center.registerHotKey("after", KeyCombo::control(2), [] {}));
    center.unregister("before");
    Keys::paste();
}

TEST_F(X11Desktop, WaitsUntilTheModifiersAreLetGo) {
    ASSERT_EQ(xdotool({"keydown", "ctrl"}), 0);
    int ran = 0;
    Keys::whenModifiersReleased([&] { ++ran; });
    loop.advance(100ms);
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(xdotool({"keyup", "ctrl"}), 0);
    loop.advance(30ms);
    EXPECT_EQ(ran, 1);
    loop.advance(2s);
    EXPECT_EQ(ran, 1);
}

// What the loop does before it sleeps: a connection nobody used since its last dispatch is not
// read (its events wait on the socket for the notifier), while one that Xlib read during a reply
// hands on what it took off the socket, which no notifier would tell of.
TEST_F(X11Desktop, BeforeTheLoopSleepsOnlyAConnectionThatWasUsedIsRead) {
    auto display = X11Display::open(session->display());
    ASSERT_TRUE(display->connected());
    Display* own = display->display();
    int heard = 0;
    display->addSink([&](XEvent& event) { heard += event.type == PropertyNotify; });
    XSelectInput(own, display->root(), PropertyChangeMask);
    display->dispatchPending();
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
    const Atom name = XInternAtom(other, "PELMORA_TEST_MARK", False);
    long value = 0;
    const auto mark = [&] {
        ++value;
        XChangeProperty(other, DefaultRootWindow(other), name, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(other, False);
    };
    const auto readable = [&](int waitMs) {
        pollfd p{display->fd(), POLLIN, 0};
        return ::poll(&p, 1, waitMs) == 1;
    };

    mark();
    ASSERT_TRUE(readable(2000)) << "the change's notice did not arrive";
    display->dispatchQueued();
    EXPECT_EQ(heard, 0) << "an unused connection was read before the loop slept";
    EXPECT_TRUE(readable(0)) << "the notice no longer waits for the notifier";
    display->dispatchPending();
    EXPECT_EQ(heard, 1) << "the notifier's read";

    mark();
    ASSERT_TRUE(readable(2000));
    XSync(own, False); // a round trip: Xlib takes the notice off the socket with the reply
    ASSERT_FALSE(readable(0));
    display->dispatchQueued();
    EXPECT_EQ(heard, 2) << "what Xlib read while it waited for a reply was not handed on";
    display->dispatchQueued();
    EXPECT_EQ(heard, 2);
    XCloseDisplay(other);
}

} // namespace
