// SPDX-License-Identifier: MIT
// How soon the program is there on a warm disk: from launch to its icon docked in the tray, and
// from the hot key (Ctrl+Alt+S, sent with XTest) to the panel drawn on the screen. The real program
// on a private X server with openbox and a tray host, started PELMORA_START_RUNS times (8 by
// default) with one home; the first start is left out (it makes the home and fills the disk cache),
// and each start is given 3 s to settle before the key. Every start, the first too, also gives its
// first event-loop turn from its start trace (milliseconds after its process was made), whose goal
// of 300 ms holds for the slowest start, not the median. PELMORA_START_PROGRAM names another build
// of the program to measure, for a comparison on the same machine. Run it under dbus-run-session.
#include "X11Session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros come after every C++ header that could meet them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace std::chrono_literals;
using pelmora::test::TestProcess;
using pelmora::test::TrayHost;
using pelmora::test::X11Session;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The viewable windows of at least 200 × 200 (not the tray icon), on the root or inside the
// window manager's frames.
std::vector<Window> viewable(Display* d) {
    // The root's children are the window manager's frames and unmanaged windows; a client lies
    // a few levels inside its frame.
    std::vector<Window> candidates, level{DefaultRootWindow(d)};
    for (int depth = 0; depth < 5; ++depth) {
        std::vector<Window> next;
        for (Window window : level) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(d, window, &root, &parent, &children, &count) && children) {
                next.insert(next.end(), children, children + count);
                XFree(children);
            }
        }
        candidates.insert(candidates.end(), next.begin(), next.end());
        level = std::move(next);
    }
    std::vector<Window> shown;
    for (Window window : candidates) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable &&
            attributes.width >= 200 && attributes.height >= 200)
            shown.push_back(window);
    }
    return shown;
}

// A window at least 200 × 200 that was not shown before the key (the panel, or the window
// manager's frame around it), and its place on the screen.
std::optional<XRectangle> newWindow(Display* d, const std::vector<Window>& before) {
    for (Window window : viewable(d)) {
        if (std::find(before.begin(), before.end(), window) != before.end())
            continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, window, &attributes))
            continue;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return XRectangle{short(x), short(y), static_cast<unsigned short>(attributes.width),
                          static_cast<unsigned short>(attributes.height)};
    }
    return std::nullopt;
}

// Whether the screen inside the rectangle differs from what it showed before: the panel's pixels
// have reached it.
bool drawnOver(Display* d, XImage* before, const XRectangle& area) {
    const int x0 = std::max(0, int(area.x)), y0 = std::max(0, int(area.y));
    const int x1 = std::min(before->width, int(area.x) + area.width);
    const int y1 = std::min(before->height, int(area.y) + area.height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    XImage* now = XGetImage(d, DefaultRootWindow(d), x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!now)
        return false;
    long changed = 0;
    for (int y = y0; y < y1; y += 4)
        for (int x = x0; x < x1; x += 4)
            changed += XGetPixel(now, x - x0, y - y0) != XGetPixel(before, x, y);
    XDestroyImage(now);
    // A quarter of the samples: the panel itself, not a cursor or a corner of it.
    return changed * 16 * 4 >= long(x1 - x0) * (y1 - y0);
}

void pressHotKey(Display* d) {
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L), alt = XKeysymToKeycode(d, XK_Alt_L),
                  s = XKeysymToKeycode(d, XK_s);
    for (KeyCode key : {control, alt, s})
        XTestFakeKeyEvent(d, key, True, CurrentTime);
    for (KeyCode key : {s, alt, control})
        XTestFakeKeyEvent(d, key, False, CurrentTime);
    XFlush(d);
}

// The start trace's figure for a step ("PELMORA start:   123.4 ms first loop turn"), if the line
// is that step's.
std::optional<double> traced(const std::string& line, const std::string& step) {
    const std::string mark = "PELMORA start:";
    if (line.rfind(mark, 0) != 0 || line.size() < step.size() ||
        line.compare(line.size() - step.size(), step.size(), step) != 0)
        return std::nullopt;
    return std::strtod(line.c_str() + mark.size(), nullptr);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main() {
    const char* given = std::getenv("PELMORA_START_RUNS");
    const int runs = given && std::atoi(given) > 1 ? std::atoi(given) : 8;
    auto session = X11Session::start({}, "1280x800x24");
    if (!session) {
        std::fprintf(stderr, "Xvfb with openbox did not come up\n");
        return 1;
    }
    auto tray = TrayHost::start(session->display());
    Display* d = XOpenDisplay(session->display().c_str());
    if (!tray || !d) {
        std::fprintf(stderr, "the tray selection could not be taken\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-start-XXXXXX").string();
    const std::filesystem::path home = ::mkdtemp(pattern.data());
    std::vector<std::string> env = session->env();
    env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                           "XDG_CONFIG_HOME=" + (home / ".config").string(),
                           "XDG_DATA_HOME=" + (home / ".local/share").string(),
                           "XDG_CACHE_HOME=" + (home / ".cache").string(), "PELMORA_START_TRACE=1"});
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);

    const char* other = std::getenv("PELMORA_START_PROGRAM");
    const std::string program = other && *other ? other : std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA";
    std::vector<double> toTray, toPanel, toFirstTurn;
    std::printf("| start | launch to the tray icon | process made to the first loop turn | the hot key to the panel "
                "drawn |\n|---|---|---|---|\n");
    for (int run = 0; run < runs; ++run) {
        const int docked = tray->docked();
        const auto launched = Clock::now();
        // The start trace goes to standard error; the shell that becomes the program puts it on
        // the output the benchmark reads.
        auto app = TestProcess::start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", program, "--background"}, env);
        std::optional<double> firstTurn;
        std::vector<std::string> trace;
        const auto readTrace = [&](std::chrono::milliseconds wait) {
            if (const auto line = app->readLine(wait); line && !firstTurn) {
                trace.push_back(*line);
                firstTurn = traced(*line, "first loop turn");
            }
        };
        while (app && tray->docked() <= docked && millisecondsSince(launched) < 20000)
            readTrace(1ms);
        const double tray_ms = millisecondsSince(launched);
        if (!app || tray->docked() <= docked) {
            std::fprintf(stderr, "the program did not start (no tray icon)\n");
            return 1;
        }
        const auto settled = Clock::now() + 3s;
        while (Clock::now() < settled)
            readTrace(std::chrono::duration_cast<std::chrono::milliseconds>(settled - Clock::now()));
        XImage* before = XGetImage(d, DefaultRootWindow(d), 0, 0, 1280, 800, AllPlanes, ZPixmap);
        const std::vector<Window> shownBefore = viewable(d);
        const auto pressed = Clock::now();
        pressHotKey(d);
        std::optional<double> panel_ms;
        while (!panel_ms && millisecondsSince(pressed) < 5000) {
            if (const auto area = newWindow(d, shownBefore); area && drawnOver(d, before, *area))
                panel_ms = millisecondsSince(pressed);
            else
                std::this_thread::sleep_for(1ms);
        }
        XDestroyImage(before);
        std::printf("| %d%s | %.0f ms | %s | %s |\n", run + 1, run == 0 ? " (cold, left out)" : "", tray_ms,
                    firstTurn ? (std::to_string(int(*firstTurn + 0.5)) + " ms").c_str() : "not traced",
                    panel_ms ? (std::to_string(int(*panel_ms + 0.5)) + " ms").c_str() : "not shown");
        std::fflush(stdout);
        toFirstTurn.push_back(firstTurn ? *firstTurn : std::numeric_limits<double>::infinity());
        // Where a start over the goal spent its time.
        if (!firstTurn || *firstTurn > 300)
            for (const std::string& line : trace)
                std::fprintf(stderr, "start %d: %s\n", run + 1, line.c_str());
        if (run > 0) {
            toTray.push_back(tray_ms);
            if (panel_ms)
                toPanel.push_back(*panel_ms);
        }
        app->stop();
        app.reset();
        // The tray host sees the icon go before the next start.
        std::this_thread::sleep_for(1s);
    }
    std::printf("| median of %zu | %.0f ms | %.0f ms | %.0f ms |\n", toTray.size(), median(toTray),
                median(std::vector<double>(toFirstTurn.begin() + 1, toFirstTurn.end())), median(toPanel));
    // The goal is for every start, the cold one too: a start that never traced its first turn
    // counts as missing it.
    const double slowest = *std::max_element(toFirstTurn.begin(), toFirstTurn.end());
    const auto over = std::count_if(toFirstTurn.begin(), toFirstTurn.end(), [](double ms) { return ms > 300; });
    std::printf("\nfirst loop turn over all %zu starts: median %.0f ms, max %.0f ms, goal at most 300 ms: %s (%td over)\n",
                toFirstTurn.size(), median(toFirstTurn), slowest, over == 0 ? "met" : "NOT met", over);
    // The icon's and the panel's goals are for the warm starts' medians.
    std::printf("tray icon docked: median %.0f ms, goal at most 300 ms: %s\n", median(toTray),
                median(toTray) <= 300 ? "met" : "NOT met");
    std::printf("panel drawn after the hot key: median %.0f ms, goal at most 100 ms: %s\n", median(toPanel),
                !toPanel.empty() && median(toPanel) <= 100 ? "met" : "NOT met");
    XCloseDisplay(d);
    std::filesystem::remove_all(home);
    return 0;
}
