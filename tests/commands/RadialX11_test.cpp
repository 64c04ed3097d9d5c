// SPDX-License-Identifier: MIT
// The radial menu on a real X server with a window manager (Xvfb, openbox, xdotool): Ctrl+Alt+R
// held, the pointer moved to a slice and the key let go runs that slice; a tap leaves a click
// menu that Escape closes; the middle button opens it too, and its click never reaches the
// window under the pointer. This program is also its own helper: "--clicks" shows a window that
// prints each mouse button pressed on it.
#include "X11Session.h"

#include "commands/CommandsSuite.h"
#include "commands/SuiteActions.h"

#include "host/QtRunLoop.h"
#include "platform/Desktop.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "spine/SuiteSettings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

X11Session* g_session = nullptr;
std::string g_self;
Desktop* g_desktop = nullptr;

void pump() {
    if (g_desktop)
        g_desktop->dispatchPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class ClickWindow : public QWidget {
protected:
    void mousePressEvent(QMouseEvent* event) override {
        std::printf("pressed %d\n", static_cast<int>(event->button()));
        std::fflush(stdout);
    }
};

int clicksHelper(int argc, char** argv) {
    QApplication app(argc, argv);
    ClickWindow window;
    window.setWindowTitle("Clicks");
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// Moves the pointer, in X's coordinates, to point from the pie's centre at a slice. xdotool's
// jump there makes no raw motion, as a mouse would: a nudge after it does.
std::vector<std::string> towards(const RadialMenu& menu, double dx, double dy) {
    // The primary screen is the whole of Xvfb's 800 rows; the pie's centre is y-up.
    const double x = menu.center().x + dx;
    const double y = 800 - menu.center().y - dy;
    return {"mousemove", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y) - 1), "mousemove_relative",
            "0", "1"};
}

class RadialX11 : public ::testing::Test {
protected:
    RadialX11() {
        static Desktop* desktop = Desktop::open(loop()).release();
        g_desktop = desktop;
        SuiteActions::setCommandBarOpener([this] { ++opened; });
        suite = std::make_unique<CommandsSuite>(HotKeyCenter::shared(), CommandBar::onDesktop(loop(), [] { return CommandSources{}; }),
                                                CommandsSuite::desktopOverlays(loop()));
        settings.commandBar = false;
    }
    ~RadialX11() override {
        suite.reset();
        SuiteActions::setCommandBarOpener(nullptr);
        pump();
    }
    static QtRunLoop& loop() {
        static QtRunLoop* instance = new QtRunLoop();
        return *instance;
    }
    RadialMenu& radial() { return *suite->radial(); }

    SuiteSettings settings;
    std::unique_ptr<CommandsSuite> suite;
    int opened = 0;
};

TEST_F(RadialX11, HoldCtrlAltRPointAndLetGo) {
    suite->apply(settings);
    ASSERT_TRUE(HotKeyCenter::shared().isRegistered(CommandsSuite::radialKey));
    g_session->xdotool({"mousemove", "640", "400"});
    ASSERT_TRUE(eventually([&] {
        if (!radial().isOpen())
            g_session->xdotool({"keydown", "ctrl+alt+r"});
        return eventually([&] { return radial().isOpen(); }, 2s, pump);
    }, 20s)) << "Ctrl+Alt+R never opened the pie";
    // Key repeats while held do not count as a release.
    g_session->xdotool({"keydown", "r"});
    pump();
    EXPECT_TRUE(radial().isOpen());
    // The default favourites end with the command bar, the eighth slice: up and to the left.
    g_session->xdotool(towards(radial(), -80, 80));
    ASSERT_TRUE(eventually([&] { return radial().state().highlighted() == 7u; }, 10s, pump))
        << "the pointer was not followed";
    g_session->xdotool({"keyup", "r"});
    g_session->xdotool({"keyup", "ctrl+alt"});
    ASSERT_TRUE(eventually([&] { return opened == 1; }, 10s, pump));
    EXPECT_FALSE(radial().isOpen());

    // A tap leaves a click menu; Escape closes it without running anything.
    g_session->xdotool({"mousemove", "640", "400"});
    ASSERT_TRUE(eventually([&] {
        if (!radial().isOpen())
            g_session->xdotool({"key", "ctrl+alt+r"});
        return eventually([&] { return radial().isOpen() && radial().isSticky(); }, 2s, pump);
    }, 20s));
    g_session->xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !radial().isOpen(); }, 10s, pump));
    eventually([] { return false; }, 300ms, pump);
    EXPECT_EQ(opened, 1);
}

TEST_F(RadialX11, TheMiddleButtonOpensThePieAndItsClickGoesNowhereElse) {
    std::vector<std::string> env = g_session->env();
    env.push_back("QT_QPA_PLATFORM=xcb");
    auto clicks = TestProcess::start({g_self, "--clicks"}, env);
    ASSERT_TRUE(clicks);
    std::optional<std::string> line;
    ASSERT_TRUE(eventually([&] { return (line = clicks->readLine(50ms)).has_value(); }, 20s, pump));
    ASSERT_EQ(line, "ready");
    // Shown and under the pointer: a left click reaches it.
    g_session->xdotool({"mousemove", "100", "100"});
    ASSERT_TRUE(eventually([&] {
        g_session->xdotool({"click", "1"});
        return (line = clicks->readLine(300ms)).has_value();
    }, 20s, pump));
    EXPECT_EQ(line, "pressed 1");

    settings.radialMouse = true;
    suite->apply(settings);
    ASSERT_TRUE(InputTap::shared().has(CommandsSuite::radialMouseClient));
    g_session->xdotool({"mousemove", "640", "400"});
    g_session->xdotool({"click", "2"});
    ASSERT_TRUE(eventually([&] { return radial().isOpen() && radial().isSticky(); }, 10s, pump))
        << "the middle button never opened the pie";
    // A click on the eighth slice's button runs it; the pie's window takes the click.
    g_session->xdotool(towards(radial(), -std::sin(M_PI / 4) * 118, std::cos(M_PI / 4) * 118));
    ASSERT_TRUE(eventually([&] { return radial().state().highlighted() == 7u; }, 10s, pump));
    eventually([] { return false; }, 300ms, pump);
    g_session->xdotool({"click", "1"});
    ASSERT_TRUE(eventually([&] { return opened == 1; }, 10s, pump));
    EXPECT_FALSE(radial().isOpen());

    // Neither the middle click nor the click on the pie reached the window underneath.
    g_session->xdotool({"mousemove", "100", "100"});
    g_session->xdotool({"click", "3"});
    ASSERT_TRUE(eventually([&] { return (line = clicks->readLine(50ms)).has_value(); }, 10s, pump));
    EXPECT_EQ(line, "pressed 2"); // Qt's right button

    // Off, the middle button belongs to the programs again.
    settings.radialMouse = false;
    suite->apply(settings);
    g_session->xdotool({"click", "2"});
    ASSERT_TRUE(eventually([&] { return (line = clicks->readLine(50ms)).has_value(); }, 10s, pump));
    EXPECT_EQ(line, "pressed 4"); // Qt's middle button
    EXPECT_FALSE(radial().isOpen());
    clicks->stop();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--clicks") == 0)
        return clicksHelper(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    g_self = fs::read_symlink("/proc/self/exe").string();
    auto session = X11Session::start();
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    g_session = session.get();
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    g_session = nullptr;
    return status;
}
