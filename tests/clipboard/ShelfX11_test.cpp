// SPDX-License-Identifier: MIT
// The real program's shelf on a private X server with openbox, driven with xdotool: a file dragged
// out of one window and shaken left and right over another opens the shelf panel beside the
// pointer; dropped on the panel, the file is on the shelf and in "shelf.json".
#include "X11Session.h"

#include <Base/Files.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::eventually;
using pelmora::test::TestProcess;
using pelmora::test::X11Session;

namespace {

class ShelfX11 : public ::testing::Test {
protected:
    void SetUp() override {
        session = X11Session::start();
        ASSERT_TRUE(session) << "Xvfb with openbox did not come up";
        display = XOpenDisplay(session->display().c_str());
        ASSERT_NE(display, nullptr);
        home = std::filesystem::temp_directory_path() / ("pelmora-shelf-x11-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        env = session->env();
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                               "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=" + home.string()});
        app = TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--background"}, env);
        ASSERT_TRUE(app);
        // The island's window comes with the first settings pass, which also starts the shake.
        ASSERT_TRUE(eventually([&] { return find("PELMORA Island") != 0; }, 10s));
    }
    void TearDown() override {
        source.reset();
        app.reset();
        if (display)
            XCloseDisplay(display);
        session.reset();
        std::filesystem::remove_all(home);
    }

    int xdotool(std::vector<std::string> args) { return session->xdotool(std::move(args)); }
    Window find(const std::string& name) {
        std::istringstream ids(session->xdotoolOutput({"search", "--name", "^" + name + "$"}));
        unsigned long id = 0;
        return (ids >> id) ? Window(id) : 0;
    }
    bool viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
    }
    std::pair<int, int> position(Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }
    std::optional<std::string> lineFrom(TestProcess& p, const std::string& word) {
        while (auto line = p.readLine(5s))
            if (line->rfind(word, 0) == 0)
                return line;
        return std::nullopt;
    }
    // Six swings of 80 points, back first, 40 ms apart, in one xdotool run so that they keep
    // their pace: the fourth ends where the pointer began, and so does the sixth.
    void shake() {
        std::vector<std::string> moves;
        for (int swing = 0; swing < 6; ++swing)
            moves.insert(moves.end(), {"mousemove_relative", "--", swing % 2 == 0 ? "-80" : "80", "0", "sleep", "0.04"});
        xdotool(moves);
    }
    std::string index() const {
        return base::readRegularFile(home / "data" / "shelf.json").value_or("");
    }

    std::unique_ptr<X11Session> session;
    Display* display = nullptr;
    std::filesystem::path home;
    std::vector<std::string> env;
    std::unique_ptr<TestProcess> app;
    std::unique_ptr<TestProcess> source;
};

TEST_F(ShelfX11, AShakenDragOpensThePanelAndADropPutsTheFileOnTheShelf) {
    const auto file = home / "notes for later.txt";
    std::ofstream(file) << "numbers\n";
    source = TestProcess::start({PELMORA_SHELF_X11_CLIENT, file.string()}, env);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->readLine(10s), std::optional<std::string>("ready"));
    Window w = 0;
    ASSERT_TRUE(eventually([&] { return (w = find("shelf-source")) != 0 && viewable(w); }, 5s));
    ASSERT_TRUE(eventually([&] { return (w = find("shelf-target")) != 0 && viewable(w); }, 5s));

    // Out of the source window and over the other one, the file on the drag.
    ASSERT_EQ(xdotool({"mousemove", "150", "450", "mousedown", "1", "mousemove_relative", "0", "-20"}), 0);
    ASSERT_TRUE(lineFrom(*source, "dragging"));
    for (int i = 0; i < 8; ++i) {
        xdotool({"mousemove_relative", "--", "40", "0"});
        std::this_thread::sleep_for(20ms);
    }
    // The pointer at 470,430; shaken until the panel shows (a busy machine may stretch a shake).
    Window panel = 0;
    for (int attempt = 0; attempt < 8 && !panel; ++attempt) {
        shake();
        eventually([&] { return (panel = find("PELMORA Shelf")) != 0 && viewable(panel); }, 3s);
    }
    ASSERT_NE(panel, 0u) << "the shake opened no panel";
    const auto [x, y] = position(panel);
    EXPECT_NEAR(x, 470 + 28, 4) << "beside the pointer, to its right";
    EXPECT_NEAR(y, 430 - 98, 4) << "centred on it";

    // Onto the panel and let go.
    xdotool({"mousemove", std::to_string(x + 180), std::to_string(y + 120), "sleep", "0.2", "mousemove_relative", "--",
             "4", "0", "sleep", "0.2"});
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    const auto dropped = lineFrom(*source, "dropped");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, "dropped 1") << "the panel took a copy";
    // The index writes each "/" escaped.
    std::string written;
    for (const char c : file.string())
        written += c == '/' ? std::string("\\/") : std::string(1, c);
    ASSERT_TRUE(eventually([&] { return index().find(written) != std::string::npos; }, 5s)) << index();
    EXPECT_NE(index().find("\"kind\":\"file\""), std::string::npos);
    EXPECT_TRUE(viewable(panel));
}

} // namespace
