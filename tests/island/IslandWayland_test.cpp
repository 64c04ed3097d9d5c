// SPDX-License-Identifier: MIT
// The real program's island in a Wayland session whose window manager for XWayland (Weston's)
// frames every window it manages and keeps none above the others: where the island's window
// stands and what Weston shows of it, seen in Weston's own pictures of its output.
#include "X11Session.h"

#include <gtest/gtest.h>

#include <QImage>

// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kIslandWidth = 720;
constexpr int kIslandHeight = 300;

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The window of that name anywhere in the tree under w; 0 when there is none.
Window named(Display* d, Window w, const std::string& name) {
    char* title = nullptr;
    if (XFetchName(d, w, &title) && title) {
        const bool same = name == title;
        XFree(title);
        if (same)
            return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = named(d, children[i], name);
    if (children)
        XFree(children);
    return found;
}

// The share of the pixels in area whose every channel is at most `most`.
double shareAtMost(const QImage& image, const QRect& area, int most) {
    int dark = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            dark += std::max({qRed(c), qGreen(c), qBlue(c)}) <= most;
            ++all;
        }
    return all ? double(dark) / all : 0;
}

// The share of the pixels in area that differ between the two pictures by more than a trace.
double shareChanged(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))}) > 16;
            ++all;
        }
    return all ? double(changed) / all : 1;
}

int interrupted(Display*, XErrorEvent*) { return 0; }

class IslandWayland : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pelmora-island-wayland-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "runtime");
        fs::create_directories(root / "home");
        ::chmod((root / "runtime").c_str(), 0700);
        weston = WestonSession::start(
            root / "runtime", {.xwayland = true, .screenshots = true, .width = kScreenWidth, .height = kScreenHeight});
        if (!weston)
            GTEST_SKIP() << "Weston with XWayland did not start here";
        bus = TestProcess::start(endingWithTheTest({"dbus-daemon", "--session", "--nofork", "--print-address=1"}));
        ASSERT_TRUE(bus);
        const auto address = bus->readLine(10s);
        ASSERT_TRUE(address);
        busAddress = *address;
        auto env = weston->env();
        env.insert(env.end(), {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=weston", "QT_QPA_PLATFORM=xcb",
                               "DBUS_SESSION_BUS_ADDRESS=" + busAddress, "PELMORA_HOME=" + (root / "home").string(),
                               "HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "home").string()});
        errors = root / "stderr.txt";
        app = TestProcess::start({"/bin/sh", "-c", "exec \"$0\" --background --qa 2>\"$1\"",
                                  std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", errors.string()},
                                 env);
        ASSERT_TRUE(app);
        XSetErrorHandler(interrupted);
        display = XOpenDisplay(weston->display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        app.reset();
        if (display)
            XCloseDisplay(display);
        bus.reset();
        weston.reset();
        fs::remove_all(root);
    }

    // Tells the running program a scripted command over its bus.
    bool command(const std::string& what) {
        auto send = TestProcess::start({"dbus-send", "--bus=" + busAddress, "--print-reply", "--dest=com.pelmora.menu",
                                        "/com/pelmora/menu", "com.pelmora.menu.Post", "string:com.pelmora.qa",
                                        "string:" + what});
        return send && send->wait(10s) == 0;
    }
    QImage screen() {
        const auto file = weston->screenshot(root / "shots");
        return file ? QImage(QString::fromStdString(file->string())).convertToFormat(QImage::Format_RGB32) : QImage();
    }
    // A picture taken once two in a row show the same.
    QImage settled() {
        QImage last = screen(), now;
        eventually(
            [&] {
                now = screen();
                const bool same = !now.isNull() && now == last;
                last = now;
                return same;
            },
            10s);
        return now;
    }

    fs::path root;
    fs::path errors;
    std::unique_ptr<WestonSession> weston;
    std::unique_ptr<TestProcess> bus;
    std::string busAddress;
    std::unique_ptr<TestProcess> app;
    Display* display = nullptr;
};

} // namespace

// The island's window is placed where the island asks, the top centre, above the other windows
// and with nothing around it; opened on the program's command it shows there whole, and closed
// again it leaves nothing behind of what it showed open.
TEST_F(IslandWayland, TheIslandStandsAtTheTopCentreAndOpensAndClosesOnCommand) {
    Window island = 0;
    ASSERT_TRUE(eventually(
        [&] {
            island = named(display, DefaultRootWindow(display), "PELMORA Island");
            XWindowAttributes a;
            return island && XGetWindowAttributes(display, island, &a) && a.map_state == IsViewable;
        },
        20s))
        << read(errors);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, island, &attributes));
    EXPECT_TRUE(attributes.override_redirect) << "not handed to the window manager";
    int x = -1, y = -1;
    Window child = 0;
    XTranslateCoordinates(display, island, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, (kScreenWidth - kIslandWidth) / 2);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(attributes.width, kIslandWidth);
    EXPECT_EQ(attributes.height, kIslandHeight);

    // At rest, with nothing to tell, the island draws nothing.
    const QImage idle = settled();
    ASSERT_FALSE(idle.isNull()) << "Weston took no picture";
    const QRect band((kScreenWidth - kIslandWidth) / 2, 0, kIslandWidth, kIslandHeight);

    // Open, its dark plate (black, its cards near black, under light text) spans the top centre,
    // over whatever lay there.
    ASSERT_TRUE(command("island.expand"));
    const QRect plate(band.left() + 60, 8, kIslandWidth - 120, 180);
    QImage open;
    EXPECT_TRUE(eventually(
        [&] {
            open = screen();
            return !open.isNull() && shareAtMost(open, plate, 48) > 0.85;
        },
        10s))
        << "dark at the top centre: " << (open.isNull() ? 0 : shareAtMost(open, plate, 48));

    // Closed, the screen there is as it was.
    ASSERT_TRUE(command("island.collapse"));
    QImage closed;
    EXPECT_TRUE(eventually(
        [&] {
            closed = screen();
            return !closed.isNull() && shareChanged(idle, closed, band) < 0.005;
        },
        10s))
        << "changed by the island: " << (closed.isNull() ? 1 : shareChanged(idle, closed, band));
}
