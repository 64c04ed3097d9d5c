// SPDX-License-Identifier: MIT
// The real program's edge snapping on a private X server with Debian's stock openbox: a client
// window's title bar dragged with xdotool to the left edge, where the press lands under the
// program's own click-through island at the top of the screen.
#include "X11Session.h"
#include "host/X11Display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::TestProcess;
using test::X11Session;

struct SnapProgramX11 : ::testing::TestWithParam<bool> {
    std::unique_ptr<X11Session> session;
    std::shared_ptr<X11Display> display;
    std::filesystem::path home;
    std::unique_ptr<TestProcess> client, app;
    unsigned long window = 0;

    void SetUp() override {
        session = X11Session::start("/etc/xdg/openbox/rc.xml");
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        display = X11Display::open(session->display());
        ASSERT_TRUE(display->connected());
        home = std::filesystem::temp_directory_path() / ("pelmora-snap-program-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "config");
        std::ofstream(home / "config" / "defaults.json") << R"({"suite.edgeSnap": true})";
        client = TestProcess::start({PELMORA_X11_TEST_CLIENT, "alpha", "buttons"}, session->env());
        ASSERT_TRUE(client);
        const auto line = client->readLine(10s);
        ASSERT_TRUE(line && line->rfind("ready ", 0) == 0);
        window = std::stoul(line->substr(6));
        std::vector<std::string> env = session->env();
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                               "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=" + home.string()});
        app = TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--background"}, env);
        ASSERT_TRUE(app);
    }
    void TearDown() override {
        app.reset();
        client.reset();
        display.reset();
        session.reset();
        std::filesystem::remove_all(home);
    }
    // The program's island: a managed window of its own, above the others at the top centre.
    std::optional<Rect> island() {
        for (const auto& w : session->managedWindows(app->pid()))
            if (w.name == "PELMORA Island")
                return display->frame(w.window);
        return std::nullopt;
    }
    int xdotool(std::vector<std::string> args) { return session->xdotool(std::move(args)); }
};

TEST_P(SnapProgramX11, ATitleBarDraggedFromUnderTheIslandToTheLeftEdgeSnaps) {
    const bool warped = GetParam();
    std::optional<Rect> over;
    ASSERT_TRUE(eventually([&] { return (over = island()).has_value() && over->width() > 0; }, 15s));
    // The window's title bar under the island, where title bars of windows near the top lie.
    const Rect start(over->minX() + 40, 60, 500, 300);
    ASSERT_EQ(xdotool({"windowactivate", "--sync", std::to_string(window)}), 0);
    const auto extents = display->frameExtents(window);
    ASSERT_GT(extents.top, 0);
    ASSERT_TRUE(display->requestMoveResize(window, Point{start.minX(), start.minY()},
                                           Size{start.width() - extents.left - extents.right,
                                                start.height() - extents.top - extents.bottom}));
    ASSERT_TRUE(eventually([&] { return display->frame(window) == start; }, 5s));
    const int x = int(start.minX()) + 200, y = int(start.minY() + extents.top / 2);
    ASSERT_TRUE(x >= over->minX() && x < over->maxX() && y >= over->minY() && y < over->maxY())
        << "the press is not under the island";

    // The program has started its input watch once its settings are applied; a drag before that
    // would be missed, so the first drag may be repeated until the window snaps or time runs out.
    const Rect snapped(0, 0, 640, 800);
    ASSERT_TRUE(eventually([&] {
        display->requestMoveResize(window, Point{start.minX(), start.minY()}, std::nullopt);
        if (!eventually([&] { return display->frame(window) == start; }, 2s))
            return false;
        xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
        for (int step = 0; step < 10; ++step) {
            if (warped)
                xdotool({"mousemove", std::to_string(x - (x - 1) * (step + 1) / 10), std::to_string(y + 30 * step)});
            else
                xdotool({"mousemove_relative", "--", std::to_string(-(x - 1) / 10), "30"});
        }
        if (warped)
            xdotool({"mousemove", "0", std::to_string(y + 300)});
        else
            xdotool({"mousemove_relative", "--", "-50", "0"});
        xdotool({"mouseup", "1"});
        return eventually([&] { return display->frame(window) == snapped; }, 2s);
    }, 20s)) << "the dropped window was not snapped to the left half";
}

// A pointer moved as a mouse moves it (relative motion the input watch sees), and one warped from
// place to place, which leaves only the press and the release to be seen.
INSTANTIATE_TEST_SUITE_P(Moves, SnapProgramX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Warped" : "Moved"; });

} // namespace
} // namespace pelmora
