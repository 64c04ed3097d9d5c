// SPDX-License-Identifier: MIT
// The real program's format wheel on a private X server with openbox and a private session bus:
// opened through org.freedesktop.Application.Open (as a file manager's "Open With" does), shaped
// to its disc without a compositor, driven with xdotool: digits and clicks pick and convert,
// Escape and a press outside the panel close it; keys reach it without a click first, also when
// Ctrl+Alt+C opened it on the selection while another program had the keyboard.
#include "X11Session.h"

#include "convert/WheelPlan.h"

#include <gtest/gtest.h>

#include <QImage>

// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::X11Session;
namespace fs = std::filesystem;

namespace {

class WheelX11 : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        display = XOpenDisplay(session->display().c_str());
        ASSERT_NE(display, nullptr);
        home = fs::temp_directory_path() / ("pelmora-wheel-x11-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "work");
        // A bus of our own that starts no services.
        {
            std::ofstream config(home / "bus.conf");
            config << "<busconfig><type>session</type><listen>unix:tmpdir=" << home.string() << "</listen>"
                      "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                      "</busconfig>";
        }
        bus = TestProcess::start({"/usr/bin/dbus-daemon", "--config-file=" + (home / "bus.conf").string(), "--nofork",
                                  "--print-address=1"});
        ASSERT_TRUE(bus);
        const auto address = bus->readLine(10s);
        ASSERT_TRUE(address) << "dbus-daemon did not start";
        busAddress = *address;
        std::vector<std::string> env = session->env();
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                               "DBUS_SESSION_BUS_ADDRESS=" + busAddress, "XDG_RUNTIME_DIR=",
                               "XDG_CONFIG_HOME=" + home.string(), "PATH=/usr/bin:/bin"});
        app = TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--background"}, env);
        ASSERT_TRUE(app);
        picture = home / "work" / "red.png";
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));
        plan = pelmora::WheelPlan(pelmora::FileFormat::groups(std::vector<fs::path>{picture}));
        ASSERT_GE(plan.formats.size(), 2u);
    }
    void TearDown() override {
        app.reset();
        bus.reset();
        if (display)
            XCloseDisplay(display);
        session.reset();
        fs::remove_all(home);
    }

    // The desktop's "Open With": true once the running copy took the call.
    bool openWith(const fs::path& file) {
        return eventually([&] {
            auto p = TestProcess::start({"/usr/bin/gdbus", "call", "--address", busAddress, "--dest", "com.pelmora.menu",
                                         "--object-path", "/com/pelmora/menu", "--method",
                                         "org.freedesktop.Application.Open", "['file://" + file.string() + "']", "{}"});
            return p && p->wait(10s) == 0;
        }, 20s);
    }
    std::string output(std::vector<std::string> args) { return session->xdotoolOutput(std::move(args)); }
    int xdotool(std::vector<std::string> args) { return session->xdotool(std::move(args)); }
    Window find(const std::string& name) {
        std::istringstream ids(output({"search", "--onlyvisible", "--name", "^" + name + "$"}));
        unsigned long id = 0;
        return (ids >> id) ? Window(id) : 0;
    }
    bool viewable(Window w) {
        XWindowAttributes a;
        return w && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
    }
    std::pair<int, int> position(Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }
    // The wheel after an opening: shown, with the keyboard (no click or activation first).
    Window shownWheel() {
        Window wheel = 0;
        eventually([&] { return viewable(wheel = find("PELMORA Format Wheel")); }, 10s);
        if (wheel) {
            EXPECT_TRUE(eventually([&] { return focused() == wheel; }, 5s)) << "the wheel has no keyboard";
        }
        return wheel;
    }
    Window focused() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display, &w, &revert);
        return w;
    }
    // The files of the folder made in the format's extension.
    std::vector<fs::path> made(std::string_view ext) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(home / "work"))
            if (entry.path().extension() == "." + std::string(ext))
                out.push_back(entry.path());
        return out;
    }
    // Where the middle of a format's block is on the screen.
    std::pair<int, int> blockOf(Window wheel, std::size_t index) {
        const double span = 360.0 / static_cast<double>(plan.formats.size());
        const double theta = (static_cast<double>(index) + 0.5) * span * M_PI / 180;
        const double r = (pelmora::FormatWheelGeometry::formatInner + pelmora::FormatWheelGeometry::formatOuter) / 2;
        const auto [x, y] = position(wheel);
        return {x + static_cast<int>(250 + r * std::sin(theta)), y + static_cast<int>(250 - r * std::cos(theta))};
    }

    std::unique_ptr<X11Session> session;
    Display* display = nullptr;
    fs::path home;
    std::unique_ptr<TestProcess> bus;
    std::string busAddress;
    std::unique_ptr<TestProcess> app;
    fs::path picture;
    pelmora::WheelPlan plan;
};

TEST_F(WheelX11, OpensFromTheDesktopAndPicksByKeysAndClicks) {
    ASSERT_TRUE(openWith(picture));
    Window wheel = shownWheel();
    ASSERT_NE(wheel, 0u);

    // No compositor: only the disc is drawn, through the shape extension.
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, wheel, ShapeBounding, &count, &ordering);
    int left = 1 << 20, right = -1;
    for (int i = 0; i < count; ++i) {
        left = std::min(left, int(rects[i].x));
        right = std::max(right, rects[i].x + int(rects[i].width));
    }
    if (rects)
        XFree(rects);
    EXPECT_GT(count, 1) << "a disc is many rectangles";
    EXPECT_NEAR(right - left, 2 * (pelmora::FormatWheelGeometry::formatOuter + 16), 2);

    // Escape closes it.
    xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !viewable(wheel); }, 5s));

    // The digit 1 picks the first format, which is then made beside the picture.
    const std::string_view first = plan.formats[0].ext();
    ASSERT_TRUE(openWith(picture));
    wheel = shownWheel();
    ASSERT_NE(wheel, 0u);
    xdotool({"key", "1"});
    EXPECT_TRUE(eventually([&] { return !made(first).empty(); }, 30s)) << first;
    EXPECT_TRUE(eventually([&] { return !viewable(wheel); }, 5s));

    // A click on the second block picks it.
    const std::string_view second = plan.formats[1].ext();
    const std::size_t before = made(second).size();
    ASSERT_TRUE(openWith(picture));
    wheel = shownWheel();
    ASSERT_NE(wheel, 0u);
    // Where it stays: read once the window manager has left it in place.
    std::pair<int, int> at = position(wheel);
    eventually([&] {
        const auto now = position(wheel);
        return std::exchange(at, now) == now;
    }, 2s);
    const auto [bx, by] = blockOf(wheel, 1);
    xdotool({"mousemove", std::to_string(bx), std::to_string(by), "mousemove_relative", "0", "1"});
    xdotool({"click", "1"});
    // A pick closes the wheel at once; the file can take longer on a busy machine.
    EXPECT_TRUE(eventually([&] { return !viewable(wheel); }, 5s)) << "the click picked nothing";
    EXPECT_TRUE(eventually([&] { return made(second).size() > before; }, 60s)) << second;

    // A press outside the panel closes it.
    ASSERT_TRUE(openWith(picture));
    wheel = shownWheel();
    ASSERT_NE(wheel, 0u);
    const auto [wx, wy] = position(wheel);
    const int outsideX = wx > 20 ? 5 : wx + 520;
    xdotool({"mousemove", std::to_string(outsideX), "5", "click", "1"});
    EXPECT_TRUE(eventually([&] { return !viewable(wheel); }, 5s));
}

TEST_F(WheelX11, TheHotKeyOpensItOnTheSelectionWithTheKeyboard) {
    // Nothing copies, so the selection is the clipboard's path of the picture.
    ASSERT_EQ(session->run({"/bin/sh", "-c", "printf %s \"$0\" | /usr/bin/xclip -selection clipboard", picture.string()}), 0);
    // The program is up, its shortcut working, before the other one takes the keyboard, so nothing
    // it shows while starting can take it back. Trying the key itself: asking the server whether
    // the key is held would mean grabbing it for a moment, which can meet the program's own grab.
    const bool ready = eventually([&] {
        xdotool({"key", "ctrl+alt+c"});
        Window shown = 0;
        if (!eventually([&] { return viewable(shown = find("PELMORA Format Wheel")); }, 3s))
            return false;
        xdotool({"key", "Escape"});
        return eventually([&] { return !viewable(shown); }, 5s);
    }, 30s);
    ASSERT_TRUE(ready) << "Ctrl+Alt+C never opened the wheel";
    // Another program has the keyboard; it copies nothing.
    auto other = session->otherProgramInFront();
    ASSERT_TRUE(other) << "no other program took the keyboard";
    const Window front = other->window;
    ASSERT_TRUE(eventually([&] { return focused() == front; }, 5s));
    xdotool({"key", "ctrl+alt+c"});
    Window wheel = shownWheel();
    ASSERT_NE(wheel, 0u);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !viewable(wheel); }, 5s));
    ASSERT_TRUE(eventually([&] { return focused() == front; }, 5s)) << "the keyboard goes back";

    // Open again from the other program: Tab lights the first format, Return picks it.
    const std::string_view first = plan.formats[0].ext();
    xdotool({"key", "ctrl+alt+c"});
    wheel = shownWheel();
    ASSERT_NE(wheel, 0u);
    xdotool({"key", "Tab", "Return"});
    EXPECT_TRUE(eventually([&] { return !made(first).empty(); }, 30s)) << first;
    EXPECT_TRUE(eventually([&] { return !viewable(wheel); }, 5s));
}

} // namespace
