// SPDX-License-Identifier: MIT
// A floating panel that takes the keyboard, on a real X server with a window manager: it is told
// it resigned only when the server no longer gives it the keyboard.
#include "X11Session.h"

#include "platform/kit/Overlay.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

X11Session* g_session = nullptr;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

TEST(OverlayX11, ALossTheServerDoesNotSeeKeepsThePanelAndARealOneResignsIt) {
    OverlayPanel panel(QSize(300, 200), true);
    int resigned = 0;
    panel.onResignKey = [&] { ++resigned; };
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(eventually([&] {
        pump();
        return g_session->focusedWindow() == panel.winId();
    }, 5s)) << "the panel never got the keyboard";
    pump();
    resigned = 0;

    // What Qt sends when it stops waiting for a focus that is on its way back.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_EQ(resigned, 0) << "the server still gives the panel the keyboard";

    auto other = g_session->otherProgramInFront();
    ASSERT_TRUE(other) << "no other program took the keyboard";
    EXPECT_TRUE(eventually([&] {
        pump();
        return resigned == 1;
    }, 5s)) << "another program took the keyboard; resigned " << resigned << " times";
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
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
