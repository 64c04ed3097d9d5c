// SPDX-License-Identifier: MIT
// The real program's island on a private X server with openbox, driven with xdotool: where the
// panel sits, hovering and leaving, clicks beside the island reaching the window below, and a
// file drag from a Qt client opening the files tab.
#include "X11Session.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::X11Session;

namespace {

// What the window shows (its bounding shape) or takes clicks on (its input shape): the
// rectangle around all of it, in the window's own pixels.
struct Extents {
    int x = 0, y = 0, width = 0, height = 0;
};

class IslandX11 : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        display = XOpenDisplay(session->display().c_str());
        ASSERT_NE(display, nullptr);
        home = std::filesystem::temp_directory_path() / ("pelmora-island-x11-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        env = session->env();
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                               "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=" + home.string()});
        prepare();
        app = TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--background"}, env);
        ASSERT_TRUE(app);
        ASSERT_TRUE(eventually([&] { return (island = find("PELMORA Island")) != 0; }, 10s));
        // Collapsed on a screen without a notch and with nothing to show, nothing is drawn.
        if (startsIdle()) {
            ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).width <= 1; }, 5s));
        }
    }
    // What the person's folder holds before the program starts, and whether the island then
    // has nothing to show.
    virtual void prepare() {}
    virtual bool startsIdle() const { return true; }
    std::filesystem::path defaultsFile() const { return home / "config" / "defaults.json"; }
    void TearDown() override {
        clients.clear();
        app.reset();
        if (display)
            XCloseDisplay(display);
        session.reset();
        std::filesystem::remove_all(home);
    }

    std::string output(std::vector<std::string> args) { return session->xdotoolOutput(std::move(args)); }
    int xdotool(std::vector<std::string> args) { return session->xdotool(std::move(args)); }
    // Raw pointer events come from device motion; a warp alone sends none, so every move ends
    // with a small relative step, as a hand on a mouse would.
    void moveTo(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y - 1), "mousemove_relative", "0", "1"}); }

    // Small moves back and forth where the pointer is, for as long as a check waits: the
    // program may start listening a moment after its window shows.
    std::function<void()> jiggle() {
        return [this, up = false]() mutable {
            up = !up;
            xdotool({"mousemove_relative", "--", "0", up ? "-1" : "1"});
        };
    }
    Window find(const std::string& name) {
        std::istringstream ids(output({"search", "--name", "^" + name + "$"}));
        unsigned long id = 0;
        return (ids >> id) ? Window(id) : 0;
    }
    Extents shape(int kind) {
        Extents e;
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display, island, kind, &count, &ordering);
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int i = 0; i < count; ++i) {
            minX = std::min(minX, int(rects[i].x));
            minY = std::min(minY, int(rects[i].y));
            maxX = std::max(maxX, rects[i].x + int(rects[i].width));
            maxY = std::max(maxY, rects[i].y + int(rects[i].height));
        }
        if (rects)
            XFree(rects);
        if (count > 0)
            e = {minX, minY, maxX - minX, maxY - minY};
        return e;
    }
    bool viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
    }
    // Top-level position in root coordinates.
    std::pair<int, int> position(Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }
    std::vector<unsigned long> cardinals(Window w, const char* property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            // Xlib hands 32-bit items over in longs, sign-extended.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.push_back(longs[i] & 0xFFFFFFFFul);
        }
        if (data)
            XFree(data);
        return values;
    }
    TestProcess& client(std::vector<std::string> args) {
        args.insert(args.begin(), PELMORA_ISLAND_X11_CLIENT);
        clients.push_back(TestProcess::start(args, env));
        EXPECT_EQ(clients.back()->readLine(10s), std::optional<std::string>("ready"));
        return *clients.back();
    }
    // The next line of a client's output that starts with the word.
    std::optional<std::string> lineFrom(TestProcess& p, const std::string& word) {
        while (auto line = p.readLine(5s))
            if (line->rfind(word, 0) == 0)
                return line;
        return std::nullopt;
    }

    std::unique_ptr<X11Session> session;
    Display* display = nullptr;
    std::filesystem::path home;
    std::vector<std::string> env;
    std::unique_ptr<TestProcess> app;
    std::vector<std::unique_ptr<TestProcess>> clients;
    Window island = 0;
};

// The 1280 x 800 screen has no desktop panel: the notch stand-in is 190 x 24, the island hangs
// from the top around x 640, and expanded it is 668 wide and 24 + the tab's height high.
constexpr int kExpandedWidth = 668;
constexpr int kHomeHeight = 24 + 186;
constexpr int kFilesHeight = 24 + 190;

TEST_F(IslandX11, PanelSitsCentredAtTheTopAboveOthersOnEveryDesktop) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, island, &a));
    EXPECT_EQ(a.width, 720);
    EXPECT_EQ(a.height, 300);
    // The window manager places the window in its own time.
    EXPECT_TRUE(eventually([&] { return position(island) == std::make_pair(280, 0); }, 5s))
        << position(island).first << ", " << position(island).second;
    EXPECT_TRUE(eventually([&] { return cardinals(island, "_NET_WM_DESKTOP") == std::vector<unsigned long>{0xFFFFFFFFul}; }, 5s))
        << "on every desktop";

    client({"target"});
    Window target = 0;
    ASSERT_TRUE(eventually([&] { return (target = find("island-target")) != 0 && viewable(target); }, 5s));
    // The window manager's stacking order lists the island after (above) the newer window.
    ASSERT_TRUE(eventually([&] {
        const auto stack = cardinals(DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
        const auto i = std::find(stack.begin(), stack.end(), island);
        const auto t = std::find(stack.begin(), stack.end(), target);
        return i != stack.end() && t != stack.end() && i > t;
    }, 5s));

    ASSERT_EQ(xdotool({"set_desktop", "1"}), 0);
    ASSERT_TRUE(eventually([&] { return !viewable(target); }, 5s)) << "the desktop changed";
    EXPECT_TRUE(viewable(island));
    ASSERT_EQ(xdotool({"set_desktop", "0"}), 0);
    ASSERT_TRUE(eventually([&] { return viewable(target); }, 5s));
    EXPECT_TRUE(viewable(island));
}

TEST_F(IslandX11, RestingOnTheStripExpandsAndLeavingCollapses) {
    moveTo(640, 2);
    ASSERT_TRUE(eventually([&] {
        const Extents e = shape(ShapeBounding);
        return e.width == kExpandedWidth && e.height == kHomeHeight;
    }, 5s, jiggle())) << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    EXPECT_EQ(shape(ShapeBounding).x, (720 - kExpandedWidth) / 2);
    EXPECT_GE(shape(ShapeInput).width, kExpandedWidth) << "the open island takes clicks";

    moveTo(100, 600);
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).width <= 1; }, 5s, jiggle()));
    EXPECT_EQ(shape(ShapeInput).width, 0) << "clicks pass everywhere again";
}

TEST_F(IslandX11, RestingAnywhereOnTheNotchsPlaceOpensTheIsland) {
    // 16 below the top edge, 70 left of the centre: inside the 190 x 24 the notch stands for.
    moveTo(570, 16);
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).width == kExpandedWidth; }, 5s, jiggle()))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
}

TEST_F(IslandX11, ClickBesideTheIslandReachesTheWindowBelow) {
    TestProcess& target = client({"target"});
    Window below = 0;
    ASSERT_TRUE(eventually([&] { return (below = find("island-target")) != 0 && viewable(below); }, 5s));
    // Inside the island's panel, outside the island.
    moveTo(400, 150);
    ASSERT_EQ(xdotool({"click", "1"}), 0);
    const auto line = lineFrom(target, "click");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "click 400 150");
}

TEST_F(IslandX11, FileDragIntoTheTopBandOpensTheFilesTab) {
    const auto file = home / "report.txt";
    std::ofstream(file) << "numbers\n";
    TestProcess& source = client({"drag", file.string()});
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = find("island-drag")) != 0 && viewable(w); }, 5s));
    moveTo(200, 650);
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(xdotool({"mousemove_relative", "0", "-20"}), 0);
    ASSERT_TRUE(lineFrom(source, "dragging"));
    // Up into the band across the top of the screen, in steps as a hand would.
    for (int i = 0; i < 12; ++i) {
        xdotool({"mousemove_relative", "--", "36", "-50"});
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(eventually([&] {
        const Extents e = shape(ShapeBounding);
        return e.width == kExpandedWidth && e.height == kFilesHeight;
    }, 5s)) << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    EXPECT_GE(shape(ShapeInput).width, kExpandedWidth) << "the island takes the drop";

    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(lineFrom(source, "dropped"));
    // Released over the island: it stays open. The program's own clock would close it (0.35 s for
    // the drop to settle, then 1.2 s), and nothing it shows or sends marks that moment for a
    // stayed-open island, so this waits both out.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(shape(ShapeBounding).height, kFilesHeight);
}

// A countdown that ran out while the program was away rings when it starts: the island peeks
// with "Time is up" and its "+1 min" button.
class IslandX11Notice : public IslandX11 {
protected:
    static constexpr const char* kTimer = "6F1C2D3E-4A5B-4C6D-8E7F-901A2B3C4D5E";
    void prepare() override {
        const double ended = double(std::time(nullptr)) - 3 - 978307200.0;
        const std::string list = std::string(R"([{"id":")") + kTimer + R"(","label":"Tea","total":60,"ringing":false,"endsAt":)" +
                                 std::to_string(ended) + "}]";
        std::filesystem::create_directories(defaultsFile().parent_path());
        std::ofstream(defaultsFile()) << R"({"suite.timers":{"$data":")" << base64(list) << R"("}})";
    }
    bool startsIdle() const override { return false; }
    static std::string base64(const std::string& bytes) {
        static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 3; ++k)
                v = (v << 8) | (k < n ? std::uint8_t(bytes[i + k]) : 0);
            for (std::size_t k = 0; k < 4; ++k)
                out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    }
    // The stored countdowns: a ringing one is left out, a running one is kept.
    bool timerStored() {
        std::ifstream in(defaultsFile());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("\"suite.timers\"");
        if (at == std::string::npos)
            return false;
        const auto open = text.find("\"$data\"", at);
        const auto start = text.find('"', text.find(':', open) + 1) + 1;
        return text.substr(start, text.find('"', start) - start) != base64("[]");
    }
};

// The notch is 24 high and the notice's row 54 below it; the main button ends 16 inside the
// row, which is 10 inside the outline.
constexpr int kPeekHeight = 24 + 54;
// A notice's buttons take a click only once it has been in its place this long; it is in place
// before the peek has grown to its height.
constexpr auto kButtonsWait = 500ms;

// Another program in front with the keyboard (a dialog, or a terminal), or the program's own
// main panel.
enum class InFront { otherProgram, terminal, mainPanel };

class IslandX11NoticeFront : public IslandX11Notice, public ::testing::WithParamInterface<InFront> {};

TEST_P(IslandX11NoticeFront, OneClickOnANoticeButtonActsWhateverWindowWasActive) {
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).height == kPeekHeight; }, 10s))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return !timerStored(); }, 5s)) << "the ringing countdown is not kept";
    std::optional<X11Session::Other> other;
    if (GetParam() == InFront::otherProgram) {
        other = session->otherProgramInFront();
        ASSERT_TRUE(other);
    } else if (GetParam() == InFront::terminal) {
        other = X11Session::Other{TestProcess::start({"/usr/bin/xterm", "-name", "island-xterm", "-geometry", "80x24+100+300"}, env)};
        ASSERT_TRUE(other->process);
        ASSERT_TRUE(eventually([&] {
            std::istringstream ids(output({"search", "--onlyvisible", "--classname", "^island-xterm$"}));
            unsigned long id = 0;
            return (ids >> id) && (other->window = id) != 0;
        }, 10s)) << "the terminal came up";
        xdotool({"windowactivate", "--sync", std::to_string(other->window)});
        ASSERT_TRUE(eventually([&] { return session->focusedWindow() == other->window; }, 5s)) << "the terminal has the keyboard";
    } else {
        ASSERT_EQ(xdotool({"key", "ctrl+alt+s"}), 0);
        ASSERT_TRUE(eventually([&] {
            for (const auto& w : session->managedWindows(app->pid()))
                if (w.name == "PELMORA" && !w.has("HIDDEN") && session->focusedWindow() == w.window)
                    return true;
            return false;
        // The panel's first opening builds every tab: on a machine running a dozen of these side
        // by side that took more than 5 s about once in 36 runs.
        }, 15s)) << "the main panel has the keyboard";
    }
    // The pointer comes from far away; one move and one click at once, as a quick hand does once
    // the notice's buttons take clicks.
    std::this_thread::sleep_until(shown + kButtonsWait);
    moveTo(100, 600);
    const Extents e = shape(ShapeBounding);
    const auto [left, top] = position(island);
    const int x = left + e.x + e.width - 10 - 16 - 12, y = top + e.y + 24 + 27;
    ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
    EXPECT_TRUE(eventually([&] { return timerStored(); }, 5s)) << "+1 min started the countdown again";
    EXPECT_TRUE(eventually([&] { return shape(ShapeBounding).height < kPeekHeight; }, 5s)) << "the notice went";
}

// Two countdowns: five minutes running, started first, and "Tea", which ends a few seconds after
// the program started. The notice's "+1 min" is Tea's.
class IslandX11TwoTimers : public IslandX11Notice {
protected:
    void prepare() override {
        const double now = double(std::time(nullptr)) - 978307200.0;
        const std::string list = std::string(R"([{"id":"7A1C2D3E-4A5B-4C6D-8E7F-901A2B3C4D5E","label":"Five","total":300,"ringing":false,"endsAt":)") +
                                 std::to_string(now + 280) + R"(},{"id":")" + kTimer +
                                 R"(","label":"Tea","total":60,"ringing":false,"endsAt":)" + std::to_string(now + 6) + "}]";
        std::filesystem::create_directories(defaultsFile().parent_path());
        std::ofstream(defaultsFile()) << R"({"suite.timers":{"$data":")" << base64(list) << R"("}})";
    }
    // The stored countdowns, as JSON.
    std::string stored() {
        std::ifstream in(defaultsFile());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find("\"suite.timers\"");
        if (at == std::string::npos)
            return {};
        const auto open = text.find("\"$data\"", at);
        const auto start = text.find('"', text.find(':', open) + 1) + 1;
        static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned bits = 0;
        int count = 0;
        for (char c : text.substr(start, text.find('"', start) - start)) {
            const auto d = digits.find(c);
            if (d == std::string_view::npos)
                continue;
            bits = (bits << 6) | unsigned(d);
            if ((count += 6) >= 8)
                out += char((bits >> (count -= 8)) & 0xff);
        }
        return out;
    }
    // The total of the stored countdown with that label; none when it is not kept.
    std::optional<long> total(const std::string& label) { return totalWhere("label", label); }
    // The total of the stored countdown whose field has that value; none when it is not kept.
    std::optional<long> totalWhere(const std::string& field, const std::string& value) {
        const std::string list = stored();
        const auto at = list.find("\"" + field + "\":\"" + value + "\"");
        if (at == std::string::npos)
            return std::nullopt;
        const auto begin = list.rfind('{', at), end = list.find('}', at);
        const std::string record = list.substr(begin, end - begin);
        const auto key = record.find("\"total\":");
        return key == std::string::npos ? std::nullopt : std::optional(std::strtol(record.c_str() + key + 8, nullptr, 10));
    }
};

TEST_F(IslandX11TwoTimers, PlusOneMinuteOnTheRingingTimersNoticeLengthensThatTimer) {
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).height == kPeekHeight; }, 20s))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return !total("Tea") && total("Five") == 300; }, 5s)) << stored();
    std::this_thread::sleep_until(shown + kButtonsWait);
    moveTo(100, 600);
    const Extents e = shape(ShapeBounding);
    const auto [left, top] = position(island);
    const int x = left + e.x + e.width - 10 - 16 - 12, y = top + e.y + 24 + 27;
    ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
    EXPECT_TRUE(eventually([&] { return total("Tea") == 120; }, 5s)) << "Tea was not run again: " << stored();
    EXPECT_EQ(total("Five"), 300) << "the other countdown was lengthened: " << stored();
}

// The assistant's window, another always-on-top window of the program's, opened before "Tea"
// rings and clicked into after: the notice shows above it all along.
TEST_F(IslandX11TwoTimers, TheNoticeStaysAboveTheAssistantsWindow) {
    const auto assistant = [&]() -> Window {
        for (const auto& w : session->managedWindows(app->pid())) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, w.window, &a) && a.map_state == IsViewable && a.width == 580 && a.height == 640)
                return w.window;
        }
        return 0;
    };
    Window mind = 0;
    // Pressed again while the program, just started, has not taken the hot key yet.
    ASSERT_TRUE(eventually([&] {
        xdotool({"key", "ctrl+alt+h"});
        return eventually([&] { return (mind = assistant()) != 0; }, 2s);
    }, 15s)) << "the assistant's window opens";
    const auto islandAbove = [&] {
        const auto stack = cardinals(DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
        const auto i = std::find(stack.begin(), stack.end(), island);
        const auto m = std::find(stack.begin(), stack.end(), mind);
        return i != stack.end() && m != stack.end() && i > m;
    };
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).height == kPeekHeight; }, 20s))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    EXPECT_TRUE(eventually(islandAbove, 5s)) << "the notice came under the assistant's window";
    // A click into the assistant's window raises it; the island goes back above it.
    const auto [left, top] = position(mind);
    ASSERT_EQ(xdotool({"mousemove", std::to_string(left + 290), std::to_string(top + 600), "click", "1"}), 0);
    ASSERT_TRUE(session->windowManagerRoundTrip());
    EXPECT_TRUE(eventually(islandAbove, 5s)) << "the assistant's window, clicked, covers the notice";
}

// Two countdowns of the same length, started a moment apart: both ring, 3 and 5 s after the
// start, and their notices read alike.
class IslandX11TwoAlike : public IslandX11TwoTimers {
protected:
    static constexpr const char* kFirst = "1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081";
    static constexpr const char* kSecond = "2B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081";
    void prepare() override {
        const double now = double(std::time(nullptr)) - 978307200.0;
        const auto record = [now](const char* id, int after) {
            return std::string(R"({"id":")") + id + R"(","label":"5 min","total":300,"ringing":false,"endsAt":)" +
                   std::to_string(now + after) + "}";
        };
        const std::string list = "[" + record(kFirst, 3) + "," + record(kSecond, 5) + "]";
        std::filesystem::create_directories(defaultsFile().parent_path());
        std::ofstream(defaultsFile()) << R"({"suite.timers":{"$data":")" << base64(list) << R"("}})";
    }
};

TEST_F(IslandX11TwoAlike, EachRingingTimerGetsANoticeWhosePlusOneMinuteLengthensIt) {
    ASSERT_TRUE(eventually([&] { return !totalWhere("id", kFirst) && !totalWhere("id", kSecond); }, 20s))
        << "both ring: " << stored();
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).height == kPeekHeight; }, 5s))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    moveTo(100, 600);
    const Extents e = shape(ShapeBounding);
    const auto [left, top] = position(island);
    const std::string x = std::to_string(left + e.x + e.width - 10 - 16 - 12), y = std::to_string(top + e.y + 24 + 27);
    // The shown notice's "+1 min" runs its own countdown again and leaves the other ringing.
    ASSERT_EQ(xdotool({"mousemove", x, y, "click", "1"}), 0);
    std::string again, ringing;
    ASSERT_TRUE(eventually([&] {
        if (totalWhere("id", kFirst) == 360)
            std::tie(again, ringing) = std::pair(kFirst, kSecond);
        else if (totalWhere("id", kSecond) == 360)
            std::tie(again, ringing) = std::pair(kSecond, kFirst);
        return !again.empty();
    }, 5s)) << "neither runs again: " << stored();
    EXPECT_FALSE(totalWhere("id", ringing)) << "the other countdown was lengthened: " << stored();
    // Then the other's notice, with its own button, in the same place: the island never shrinks
    // in between (a peek that goes springs back to the 24-high notch within a second).
    int lowest = kPeekHeight;
    for (const auto end = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
        lowest = std::min(lowest, shape(ShapeBounding).height);
    ASSERT_EQ(lowest, kPeekHeight) << "no notice for the countdown still ringing";
    ASSERT_EQ(xdotool({"mousemove", x, y, "click", "1"}), 0);
    EXPECT_TRUE(eventually([&] { return totalWhere("id", ringing) == 360; }, 5s)) << stored();
    EXPECT_EQ(totalWhere("id", again), 360) << stored();
}

INSTANTIATE_TEST_SUITE_P(Island, IslandX11NoticeFront, ::testing::Values(InFront::otherProgram, InFront::terminal, InFront::mainPanel),
                         [](const auto& info) {
                             return info.param == InFront::otherProgram ? "OtherProgram" : info.param == InFront::terminal ? "Terminal" : "MainPanel";
                         });


// A desktop panel of the test's own along the top edge: a dock that reserves the top 30 pixels
// across the whole width, as most desktops' top panels do.
constexpr int kTopPanel = 30;

Window addTopPanel(Display* display) {
    const Window dock = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, kTopPanel, 0, 0, 0x303030);
    const Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dockType), 1);
    // left, right, top, bottom, then the start and end of each along its edge.
    const long strut[12] = {0, 0, kTopPanel, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XStoreName(display, dock, "test-top-panel");
    XMapWindow(display, dock);
    XSync(display, False);
    return dock;
}

// A top panel that came before the program, or after it.
template <typename Base>
class TopPanelFixture : public Base, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int kPanel = kTopPanel;
    void prepare() override {
        Base::prepare();
        if (!GetParam())
            addPanel();
    }
    void SetUp() override {
        Base::SetUp();
        if (GetParam() && !this->HasFatalFailure())
            addPanel();
    }
    void addPanel() {
        dock = addTopPanel(this->display);
        ASSERT_TRUE(eventually([&] {
            const auto area = this->cardinals(DefaultRootWindow(this->display), "_NET_WORKAREA");
            return area.size() >= 4 && area[1] == kPanel;
        }, 5s)) << "the window manager keeps the strip for the panel";
    }
    // Where the island's window lies in the window manager's stacking order against the dock's.
    bool aboveDock() {
        const auto stack = this->cardinals(DefaultRootWindow(this->display), "_NET_CLIENT_LIST_STACKING");
        const auto i = std::find(stack.begin(), stack.end(), this->island);
        const auto d = std::find(stack.begin(), stack.end(), dock);
        return i != stack.end() && d != stack.end() && i > d;
    }
    int drawnTop() { return this->position(this->island).second + this->shape(ShapeBounding).y; }
    Window dock = 0;
};

const auto kPanelTimes = ::testing::Values(false, true);
std::string panelTime(const ::testing::TestParamInfo<bool>& info) { return info.param ? "PanelAfterStart" : "PanelBeforeStart"; }

class IslandX11TopPanel : public TopPanelFixture<IslandX11Notice> {};
class IslandX11TopPanelIdle : public TopPanelFixture<IslandX11> {};

TEST_P(IslandX11TopPanelIdle, RestingJustBelowThePanelOpensTheIslandBelowIt) {
    EXPECT_TRUE(eventually([&] { return position(island).second == kPanel; }, 5s)) << position(island).second;
    moveTo(640, kPanel + 12);
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).width == kExpandedWidth; }, 5s, jiggle()))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    EXPECT_GE(drawnTop(), kPanel) << "the tab row is below the panel";
    EXPECT_TRUE(aboveDock());
}

INSTANTIATE_TEST_SUITE_P(Island, IslandX11TopPanelIdle, kPanelTimes, panelTime);

TEST_P(IslandX11TopPanel, IslandHangsBelowATopPanelAndStaysAboveIt) {
    // The ringing countdown's notice, then its wings beside the collapsed island.
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).height >= kPanel; }, 10s))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    EXPECT_TRUE(eventually([&] { return drawnTop() >= kPanel; }, 5s)) << "drawn from y " << drawnTop();
    EXPECT_TRUE(eventually([&] { return aboveDock(); }, 5s)) << "above the panel";
    const auto mainPanel = [&](bool shown) {
        for (const auto& w : session->managedWindows(app->pid()))
            if (w.name == "PELMORA")
                return shown ? !w.has("HIDDEN") && session->focusedWindow() == w.window : w.has("HIDDEN") || !viewable(w.window);
        return !shown;
    };
    // The main panel shown with its hot key (pressed again while the program, just started, has
    // not taken it yet), then hidden with Escape.
    ASSERT_TRUE(eventually([&] {
        xdotool({"key", "ctrl+alt+s"});
        return eventually([&] { return mainPanel(true); }, 2s);
    }, 10s)) << "the main panel shows with the keyboard";
    EXPECT_TRUE(eventually([&] { return aboveDock(); }, 5s)) << "above the panel with the main panel shown";
    EXPECT_GE(drawnTop(), kPanel);
    ASSERT_TRUE(eventually([&] {
        xdotool({"key", "Escape"});
        return eventually([&] { return mainPanel(false); }, 1s);
    }, 10s)) << "the main panel hides";
    EXPECT_TRUE(eventually([&] { return aboveDock(); }, 5s)) << "above the panel with the main panel hidden";
    EXPECT_GE(drawnTop(), kPanel);
    // The panel raises itself, as panels do when their menu opens.
    XRaiseWindow(display, dock);
    XSync(display, False);
    EXPECT_TRUE(eventually([&] { return aboveDock(); }, 5s)) << "above the panel after it raised itself";
}

INSTANTIATE_TEST_SUITE_P(Island, IslandX11TopPanel, kPanelTimes, panelTime);

// A compositor that casts shadows, running on a white desktop before the program starts: the
// island darkens no pixel outside what its window shows, idle (where it shows nothing) or open
// (where it draws its own soft shadow inside its shape).
class IslandX11Shadows : public IslandX11, public ::testing::WithParamInterface<std::vector<std::string>> {
protected:
    void prepare() override {
        const Window root = DefaultRootWindow(display);
        const Pixmap white = XCreatePixmap(display, root, 16, 16, unsigned(DefaultDepth(display, DefaultScreen(display))));
        GC gc = XCreateGC(display, white, 0, nullptr);
        XSetForeground(display, gc, WhitePixel(display, DefaultScreen(display)));
        XFillRectangle(display, white, gc, 0, 0, 16, 16);
        XFreeGC(display, gc);
        // The root's background, and the property compositors paint the desktop from.
        for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
            const unsigned long id = white;
            XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
        }
        XSetWindowBackgroundPixmap(display, root, white);
        XClearWindow(display, root);
        XSync(display, False);
        compositor = TestProcess::start(pelmora::test::endingWithTheTest(GetParam()), env);
        ASSERT_TRUE(compositor);
        ASSERT_TRUE(eventually([&] {
            return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
        }, 10s)) << GetParam().front() << " took no compositing selection";
    }
    bool startsIdle() const override { return false; }
    void TearDown() override {
        compositor.reset();
        IslandX11::TearDown();
    }

    // The screen's pixels around the island's window that are not white although the window
    // shows nothing there: their count, and the first one's place and colour in told.
    int darkenedBeside(std::string& told) {
        const auto [wx, wy] = position(island);
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display, island, ShapeBounding, &count, &ordering);
        const auto shown = [&](int x, int y) {
            for (int i = 0; i < count; ++i)
                if (x >= wx + rects[i].x && x < wx + rects[i].x + rects[i].width && y >= wy + rects[i].y &&
                    y < wy + rects[i].y + rects[i].height)
                    return true;
            return false;
        };
        // The window and as far around it as a compositor's shadow reaches.
        const int left = std::max(0, wx - 60), top = 0, width = std::min(1280 - left, 720 + 120), height = 300 + 60;
        XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        int darkened = 0;
        for (int y = 0; image && y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
                if (shown(left + x, top + y) || ((pixel >> 16) & 0xFF) >= 250)
                    continue;
                if (darkened++ == 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, "#%06lX at %d, %d", pixel, left + x, top + y);
                    told = text;
                }
            }
        if (image)
            XDestroyImage(image);
        if (rects)
            XFree(rects);
        return darkened;
    }

    std::unique_ptr<TestProcess> compositor;
};

TEST_P(IslandX11Shadows, NothingBesideTheIslandDarkens) {
    ASSERT_TRUE(eventually([&] { return viewable(island); }, 10s));
    // The compositor paints a window and its shadow together: once the open island's black shows,
    // whatever shadow it casts shows too.
    const auto screenAt = [&](int x, int y) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
        if (image)
            XDestroyImage(image);
        return pixel;
    };
    std::string told;
    moveTo(640, 2);
    ASSERT_TRUE(eventually([&] { return shape(ShapeBounding).width >= kExpandedWidth; }, 5s, jiggle()))
        << shape(ShapeBounding).width << "x" << shape(ShapeBounding).height;
    EXPECT_TRUE(eventually([&] { return screenAt(640, 180) == 0 && darkenedBeside(told) == 0; }, 10s))
        << "open: " << darkenedBeside(told) << " pixels darkened, " << told;
    // Its own soft shadow blends inside the window's shape, which so reaches below the outline.
    EXPECT_GT(shape(ShapeBounding).height, kHomeHeight);

    moveTo(100, 600);
    ASSERT_TRUE(eventually([&] { return screenAt(640, 180) == 0xFFFFFF; }, 5s, jiggle())) << "the island closes";
    EXPECT_TRUE(eventually([&] { return darkenedBeside(told) == 0; }, 10s))
        << "idle: " << darkenedBeside(told) << " pixels darkened, " << told;
}

INSTANTIATE_TEST_SUITE_P(Island, IslandX11Shadows,
                         ::testing::Values(std::vector<std::string>{"picom", "--shadow", "--backend", "xrender"},
                                           std::vector<std::string>{"xcompmgr", "-c"},
                                           std::vector<std::string>{"xcompmgr"}),
                         [](const auto& info) {
                             return std::string(info.param.front() == "picom" ? "Picom"
                                                : info.param.size() > 1      ? "XcompmgrWithShadows"
                                                                             : "Xcompmgr");
                         });

} // namespace
