// SPDX-License-Identifier: MIT
// "clipboard.copy" on a real X server: another program reads the CLIPBOARD selection back.
#include "X11Session.h"
#include "assistant/QtPasteboard.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using pelmora::test::X11Session;

TEST(PasteboardX11, XclipReadsWhatWasCopied) {
    pelmora::QtPasteboard board;
    EXPECT_FALSE(board.setText("no application yet"));

    auto session = X11Session::start();
    ASSERT_TRUE(session) << "Xvfb did not come up";
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "pasteboard";
    char* argv[] = {name, nullptr};
    {
        QGuiApplication app(argc, argv);
        const QString words = QString::fromUtf8("Привіт, PELMORA ✓ 50% %@");
        ASSERT_TRUE(board.setText(words.toStdString()));

        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        ASSERT_TRUE(xclip.waitForStarted(10000));
        // The selection is served from this event loop while xclip asks for it.
        QElapsedTimer waited;
        waited.start();
        while (xclip.state() != QProcess::NotRunning && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(xclip.state(), QProcess::NotRunning);
        EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), words);
    }
}

} // namespace
