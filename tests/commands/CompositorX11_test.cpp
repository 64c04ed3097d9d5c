// SPDX-License-Identifier: MIT
// The floating glass panels on a real X server with a window manager, with and without a
// compositing manager (xcompmgr): the command bar and the clipboard panel are opened, the screen
// is read back, and the pixels at the window's corners must be the desktop's while its middle is
// the kit's dark ground, opaque without a compositor and blended over the desktop with one. A
// compositor that starts or stops while the panel is open makes it switch.
#include "X11Session.h"

#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"
#include "commands/CommandBar.h"
#include "commands/CommandView.h"

#include "host/MemoryPasteboard.h"
#include "host/QtRunLoop.h"
#include "platform/Desktop.h"
#include "platform/kit/Compositor.h"
#include "platform/kit/Overlay.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

X11Session* g_session = nullptr;
Desktop* g_desktop = nullptr;

void pump() {
    if (g_desktop)
        g_desktop->dispatchPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The desktop's own colour: a wallpaper as setters leave it (the root's background and the
// property compositors read), so the screen shows it with or without a compositor.
constexpr QRgb kDesktop = 0x3A6EA5;

struct Screen {
    Display* display = nullptr;
    Pixmap wallpaper = 0;

    Screen() {
        display = XOpenDisplay(g_session->display().c_str());
        if (!display)
            return;
        const Window root = DefaultRootWindow(display);
        const int depth = DefaultDepth(display, DefaultScreen(display));
        wallpaper = XCreatePixmap(display, root, 16, 16, unsigned(depth));
        GC gc = XCreateGC(display, wallpaper, 0, nullptr);
        XSetForeground(display, gc, kDesktop);
        XFillRectangle(display, wallpaper, gc, 0, 0, 16, 16);
        XFreeGC(display, gc);
        for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
            const unsigned long id = wallpaper;
            XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
        }
        XSetWindowBackgroundPixmap(display, root, wallpaper);
        XClearWindow(display, root);
        XSync(display, False);
    }
    ~Screen() {
        if (display)
            XCloseDisplay(display);
    }

    // What the screen shows at a point now, composited or not.
    QRgb at(QPoint point) const {
        XImage* image = XGetImage(display, DefaultRootWindow(display), point.x(), point.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const QRgb pixel = QRgb(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    bool compositorRuns() const {
        return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
    }
};

bool near(QRgb a, QRgb b, int tolerance = 10) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string hex(QRgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", unsigned(c & 0xFFFFFF));
    return text;
}

// The open panel's window: the one visible floating panel of this program.
OverlayPanel* openPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = dynamic_cast<OverlayPanel*>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

// The kit's opaque ground at a point of a panel of this size and corner radius.
QRgb groundAt(QSize size, double radius, QPoint point) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Glass::paintGround(painter, QRectF(QPointF(0, 0), size), radius);
    painter.end();
    return image.pixel(point) & 0xFFFFFF;
}

// The translucent plate over the desktop, as a compositor blends it.
QRgb blendedOverDesktop() {
    const double keep = 1 - 0.55;
    return qRgb(int(qRed(kDesktop) * keep + 0.5), int(qGreen(kDesktop) * keep + 0.5), int(qBlue(kDesktop) * keep + 0.5));
}

class CompositorX11 : public ::testing::Test {
protected:
    CompositorX11() {
        static Desktop* desktop = Desktop::open(loop()).release();
        g_desktop = desktop;
    }
    ~CompositorX11() override { stopCompositor(); }

    static QtRunLoop& loop() {
        static QtRunLoop shared;
        return shared;
    }

    void startCompositor() {
        compositor = TestProcess::start({"xcompmgr"}, g_session->env());
        ASSERT_TRUE(compositor);
        ASSERT_TRUE(eventually([&] { return screen.compositorRuns() && Compositor::active(); }, 10s, pump))
            << "xcompmgr never took the compositing selection, or the program never heard of it";
    }
    void stopCompositor() {
        if (!compositor)
            return;
        compositor->stop();
        compositor.reset();
        EXPECT_TRUE(eventually([&] { return !screen.compositorRuns() && !Compositor::active(); }, 10s, pump))
            << "the program never heard that the compositor stopped";
    }

    // Waits for the screen to show the open panel as it should: the desktop at its four corners
    // and, at ground (a point of the panel's own ground), the colour expected there.
    void expectDrawnRight(QSize size, double radius, QPoint ground, const char* form) {
        OverlayPanel* panel = nullptr;
        ASSERT_TRUE(eventually([&] { return (panel = openPanel()) != nullptr; }, 10s, pump)) << form;
        const QRgb middle = Compositor::active() ? blendedOverDesktop() : groundAt(size, radius, ground);
        QRect frame;
        std::vector<QRgb> corners;
        QRgb seen = 0;
        const bool right = eventually([&] {
            frame = panel->geometry();
            if (frame.size() != size || panel->windowOpacity() < 1)
                return false;
            corners = {screen.at(frame.topLeft() + QPoint(1, 1)), screen.at(frame.topRight() + QPoint(-1, 1)),
                       screen.at(frame.bottomLeft() + QPoint(1, -1)), screen.at(frame.bottomRight() + QPoint(-1, -1))};
            seen = screen.at(frame.topLeft() + ground);
            for (QRgb c : corners)
                if (!near(c, kDesktop))
                    return false;
            return near(seen, middle);
        }, 10s, pump);
        std::ostringstream told;
        for (QRgb c : corners)
            told << hex(c) << " ";
        EXPECT_TRUE(right) << form << ": corners " << told.str() << "(the desktop is " << hex(kDesktop) << "), ground "
                           << hex(seen) << " where " << hex(middle) << " belongs";
    }

    Screen screen;
    std::unique_ptr<TestProcess> compositor;
};

TEST_F(CompositorX11, TheCommandBarIsRightWithAndWithoutACompositorAndSwitchesWhileOpen) {
    ASSERT_TRUE(screen.display);
    ASSERT_FALSE(screen.compositorRuns());
    auto bar = CommandBar::onDesktop(loop(), [] { return CommandSources{}; });
    const QSize size(CommandBar::width, CommandBar::height);
    const double radius = CommandView::cornerRadius;
    // Low on the left, clear of the rounded corner and of any row.
    const QPoint ground(int(radius) + 10, size.height() - 6);

    bar->open();
    expectDrawnRight(size, radius, ground, "no compositor");
    startCompositor();
    ASSERT_TRUE(bar->isOpen());
    expectDrawnRight(size, radius, ground, "a compositor started while open");
    stopCompositor();
    ASSERT_TRUE(bar->isOpen());
    expectDrawnRight(size, radius, ground, "the compositor stopped while open");
    bar->close();
    EXPECT_TRUE(eventually([] { return openPanel() == nullptr; }, 5s, pump));

    // Opened again under a running compositor it is drawn for one at once.
    startCompositor();
    bar->open();
    expectDrawnRight(size, radius, ground, "opened under a compositor");
    bar->close();
    EXPECT_TRUE(eventually([] { return openPanel() == nullptr; }, 5s, pump));
}

TEST_F(CompositorX11, TheClipboardPanelIsRightWithAndWithoutACompositor) {
    ASSERT_TRUE(screen.display);
    const fs::path root = fs::temp_directory_path() / ("compositor-clipboard-" + std::to_string(::getpid()));
    fs::remove_all(root);
    MemoryPasteboard board{loop()};
    ClipboardHistory history(loop(), board, root / "Clipboard");
    auto panel = ClipboardPanel::onDesktop(loop(), history);
    const QSize size(ClipboardPanel::width, ClipboardPanel::height);
    const double radius = ClipboardView::cornerRadius;
    const QPoint ground(int(radius) + 10, size.height() - 6);

    panel->open();
    expectDrawnRight(size, radius, ground, "no compositor");
    startCompositor();
    expectDrawnRight(size, radius, ground, "a compositor started while open");
    stopCompositor();
    expectDrawnRight(size, radius, ground, "the compositor stopped while open");
    panel->close();
    EXPECT_TRUE(eventually([] { return openPanel() == nullptr; }, 5s, pump));
    panel.reset();
    fs::remove_all(root);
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
