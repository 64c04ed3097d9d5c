// SPDX-License-Identifier: MIT
// The floating glass panels on a real X server with a window manager, with and without a
// compositing manager (xcompmgr): the command bar and the clipboard panel are opened, the screen
// is read back, and the pixels at the window's corners must be the desktop's while its middle is
// the kit's dark ground, opaque without a compositor and blended over the desktop with one. A
// compositor that starts or stops while the panel is open makes it switch. A panel that takes the
// keyboard is told it resigned only when the server no longer gives it the keyboard. Compositors
// that cast shadows (picom, xcompmgr -c) cast none beside a panel.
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
#include <functional>
#include <cmath>
#include <optional>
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

// The ground blended over the desktop at the plate's opacity, as a compositor without blur shows
// it; over blur the plate is black.
QRgb blendedOverDesktop(QSize size, double radius, QPoint point) {
    const bool blurred = Glass::backdrop() == Glass::Backdrop::blurred;
    const double a = Glass::plateOpacity(Glass::backdrop());
    const QRgb ground = blurred ? qRgb(0, 0, 0) : groundAt(size, radius, point);
    const auto mix = [a](int top, int below) { return int(top * a + below * (1 - a) + 0.5); };
    return qRgb(mix(qRed(ground), qRed(kDesktop)), mix(qGreen(ground), qGreen(kDesktop)),
                mix(qBlue(ground), qBlue(kDesktop)));
}

double luminance(QRgb c) {
    const auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A busy window under everything else: black and white columns kStripe pixels wide, as the
// strokes of a terminal full of text are.
constexpr int kStripe = 4;

struct BusyWindow {
    Display* display = nullptr;
    Window window = 0;

    BusyWindow(Display* d, QRect frame) : display(d) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
        window = XCreateWindow(d, DefaultRootWindow(d), frame.x(), frame.y(), unsigned(frame.width()),
                               unsigned(frame.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
        const int depth = DefaultDepth(d, DefaultScreen(d));
        const Pixmap stripes = XCreatePixmap(d, window, 2 * kStripe, 8, unsigned(depth));
        GC gc = XCreateGC(d, stripes, 0, nullptr);
        XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
        XFillRectangle(d, stripes, gc, 0, 0, 2 * kStripe, 8);
        XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
        XFillRectangle(d, stripes, gc, 0, 0, kStripe, 8);
        XFreeGC(d, gc);
        XSetWindowBackgroundPixmap(d, window, stripes);
        XFreePixmap(d, stripes);
        XMapWindow(d, window);
        // Below every other window: the panel floats over it.
        XLowerWindow(d, window);
        XClearWindow(d, window);
        XSync(d, False);
    }
    ~BusyWindow() {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
};

// The property a compositor with blur reads on a window, as the window's 32-bit items.
std::optional<std::vector<long>> blurAsked(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
            Success ||
        type == None) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    std::vector<long> items;
    const long* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
    XFree(data);
    return items;
}

// The windows a compositor draws, top last: where each lies, its depth and whether it asked for
// no shadow, so a failure says which window cast what.
std::string topLevels(Display* d) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::ostringstream told;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return {};
    const Atom noShadow = XInternAtom(d, "_COMPTON_SHADOW", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string mark = "unmarked";
        if (XGetWindowProperty(d, children[i], noShadow, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success && data && items == 1)
            mark = "shadow " + std::to_string(*reinterpret_cast<const long*>(data));
        if (data)
            XFree(data);
        told << "\n  0x" << std::hex << children[i] << std::dec << " " << a.width << "x" << a.height << "+" << a.x
             << "+" << a.y << " depth " << a.depth << " " << mark << (a.override_redirect ? " unmanaged" : "");
    }
    if (children)
        XFree(children);
    return told.str();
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

    void startCompositor(const std::vector<std::string>& command = {"xcompmgr"}) {
        compositor = TestProcess::start(command, g_session->env());
        ASSERT_TRUE(compositor);
        ASSERT_TRUE(eventually([&] { return screen.compositorRuns() && Compositor::active(); }, 10s, pump))
            << command.front() << " never took the compositing selection, or the program never heard of it";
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
        const QRgb middle = Compositor::active() ? blendedOverDesktop(size, radius, ground) : groundAt(size, radius, ground);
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

    // The row of the open panel's ground read near its bottom edge, clear of its corners and of
    // any text: the screen's colour at every third pixel.
    std::vector<QRgb> groundRow(QSize size, double radius) {
        std::vector<QRgb> row;
        OverlayPanel* panel = openPanel();
        if (!panel)
            return row;
        const QRect frame = panel->geometry();
        const int y = frame.top() + size.height() - 6;
        for (int x = frame.left() + int(radius) + 10; x < frame.left() + size.width() - int(radius) - 10; x += 3)
            row.push_back(screen.at({x, y}));
        return row;
    }

    // The row once the screen has stopped changing.
    std::vector<QRgb> settledRow(QSize size, double radius) {
        std::vector<QRgb> last, now;
        eventually([&] {
            now = groundRow(size, radius);
            const bool same = !now.empty() && now == last;
            last = now;
            return same;
        }, 5s, pump);
        return now;
    }

    // How much of the busy window shows through the open panel's ground: its row read, the busy
    // window moved by one stripe (so that black lies where white was), read again; the strongest
    // contrast between a point's two colours. The panel's own drawing is the same in both, so
    // only what comes through differs. told names the worst point.
    double traceThrough(QSize size, double radius, Window busy, std::string& told) {
        OverlayPanel* panel = nullptr;
        // A loaded machine may take a while to show it.
        EXPECT_TRUE(eventually([&] { return (panel = openPanel()) != nullptr && panel->windowOpacity() >= 1 &&
                                            panel->geometry().size() == size; }, 30s, pump))
            << (panel ? "shown at " + std::to_string(panel->width()) + " × " + std::to_string(panel->height()) +
                            ", opacity " + std::to_string(panel->windowOpacity())
                      : std::string("never shown"));
        const std::vector<QRgb> before = settledRow(size, radius);
        XMoveWindow(screen.display, busy, kStripe, 0);
        XSync(screen.display, False);
        const std::vector<QRgb> after = settledRow(size, radius);
        XMoveWindow(screen.display, busy, 0, 0);
        XSync(screen.display, False);
        double worst = 1;
        for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
            if (contrast(before[i], after[i]) > worst) {
                worst = contrast(before[i], after[i]);
                told = hex(before[i]) + " then " + hex(after[i]) + " at point " + std::to_string(i);
            }
        return worst;
    }

    void expectFaintTrace(const char* name, const std::function<void()>& open, const std::function<void()>& close,
                          QSize size, double radius);

    Screen screen;
    std::unique_ptr<TestProcess> compositor;
};

// A busy window behind a glass panel, under a compositor that blends but does not blur: what
// shows through the ground is a faint trace, well below the contrast of any text on it; without a
// compositor nothing shows through at all. Each panel opened on its own, as a person opens one.
void CompositorX11::expectFaintTrace(const char* name, const std::function<void()>& open,
                                     const std::function<void()>& close, QSize size, double radius) {
    BusyWindow busy(screen.display, QRect(0, 0, 1600, 1000));
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(std::string(name) + (composited ? " under xcompmgr" : " without a compositor"));
        if (composited)
            startCompositor();
        ASSERT_EQ(Glass::backdrop(), composited ? Glass::Backdrop::blended : Glass::Backdrop::none);
        open();
        std::string told;
        const double trace = traceThrough(size, radius, busy.window, told);
        if (composited) {
            // Seen at all: the glass is not simply opaque...
            EXPECT_GT(trace, 1.02) << told;
            // ... and no more than the bound the plate is made for, with a little for rounding.
            EXPECT_LE(trace, Glass::kTraceContrast + 0.05) << told;
        } else {
            EXPECT_LT(trace, 1.02) << "the window behind shows through without a compositor: " << told;
        }
        close();
        EXPECT_TRUE(eventually([] { return openPanel() == nullptr; }, 5s, pump));
    }
}

TEST_F(CompositorX11, ABusyWindowLeavesOnlyAFaintTraceUnderTheCommandBarWithoutBlur) {
    ASSERT_TRUE(screen.display);
    auto bar = CommandBar::onDesktop(loop(), [] { return CommandSources{}; });
    expectFaintTrace("the command bar", [&] { bar->open(); }, [&] { bar->close(); },
                     QSize(CommandBar::width, CommandBar::height), CommandView::cornerRadius);
}

TEST_F(CompositorX11, ABusyWindowLeavesOnlyAFaintTraceUnderTheClipboardPanelWithoutBlur) {
    ASSERT_TRUE(screen.display);
    const fs::path root = fs::temp_directory_path() / ("compositor-busy-" + std::to_string(::getpid()));
    fs::remove_all(root);
    MemoryPasteboard board{loop()};
    ClipboardHistory history(loop(), board, root / "Clipboard");
    auto panel = ClipboardPanel::onDesktop(loop(), history);
    expectFaintTrace("the clipboard panel", [&] { panel->open(); }, [&] { panel->close(); },
                     QSize(ClipboardPanel::width, ClipboardPanel::height), ClipboardView::cornerRadius);
    panel.reset();
    fs::remove_all(root);
}

// A compositor that announces its blur on the root window is asked to blur behind the panel, and
// the plate is then the lighter one; the announcement taken back, or left behind by a compositor
// that went away, is no longer believed: the request is withdrawn and the ground is nearly opaque.
TEST_F(CompositorX11, BlurIsAskedForOnlyWhileTheRunningCompositorAnnouncesIt) {
    ASSERT_TRUE(screen.display);
    Display* d = screen.display;
    const Window root = DefaultRootWindow(d);
    const Atom announcement = XInternAtom(d, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    const auto announce = [&] {
        XChangeProperty(d, root, announcement, announcement, 8, PropModeReplace, nullptr, 0);
        XSync(d, False);
    };
    const auto withdraw = [&] {
        XDeleteProperty(d, root, announcement);
        XSync(d, False);
    };
    auto bar = CommandBar::onDesktop(loop(), [] { return CommandSources{}; });
    const QSize size(CommandBar::width, CommandBar::height);
    const double radius = CommandView::cornerRadius;
    const QPoint ground(int(radius) + 10, size.height() - 6);
    const auto asked = [&] {
        OverlayPanel* panel = openPanel();
        return panel ? blurAsked(d, Window(panel->winId())) : std::nullopt;
    };

    // Announced with no compositor running: nothing blurs.
    announce();
    bar->open();
    expectDrawnRight(size, radius, ground, "an announcement without a compositor");
    EXPECT_EQ(Glass::backdrop(), Glass::Backdrop::none);
    EXPECT_FALSE(asked());
    // A compositor that announces after it started: blur asked over the panel's rounded outline,
    // in rectangles of four numbers that together cover its middle row.
    startCompositor();
    announce();
    ASSERT_TRUE(eventually([&] { return Glass::backdrop() == Glass::Backdrop::blurred && asked(); }, 10s, pump));
    const auto rects = *asked();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.size() % 4, 0u);
    long middleRow = 0;
    for (std::size_t i = 0; i + 3 < rects.size(); i += 4)
        if (rects[i + 1] <= size.height() / 2 && rects[i + 1] + rects[i + 3] > size.height() / 2)
            middleRow += rects[i + 2];
    EXPECT_EQ(middleRow, size.width());
    expectDrawnRight(size, radius, ground, "a compositor that blurs");
    // Taken back: the request goes and the plate is the one for sharp glass.
    withdraw();
    ASSERT_TRUE(eventually([&] { return Glass::backdrop() == Glass::Backdrop::blended && !asked(); }, 10s, pump));
    expectDrawnRight(size, radius, ground, "the blur taken back");
    // Announced again, then the compositor replaced by one that never announced: the old
    // announcement on the root is not believed.
    announce();
    ASSERT_TRUE(eventually([&] { return Glass::backdrop() == Glass::Backdrop::blurred && asked(); }, 10s, pump));
    stopCompositor();
    startCompositor();
    EXPECT_TRUE(eventually([&] { return Glass::backdrop() == Glass::Backdrop::blended && !asked(); }, 10s, pump))
        << "an announcement left behind by the compositor before was believed";
    expectDrawnRight(size, radius, ground, "a new compositor under an old announcement");
    bar->close();
    EXPECT_TRUE(eventually([] { return openPanel() == nullptr; }, 5s, pump));
    withdraw();
}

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

// Under compositors that cast shadows, nothing darkens around the open command bar: each point a
// little outside its frame shows the desktop.
TEST_F(CompositorX11, NoCompositorShadowFallsBesideTheCommandBar) {
    ASSERT_TRUE(screen.display);
    auto bar = CommandBar::onDesktop(loop(), [] { return CommandSources{}; });
    const QSize size(CommandBar::width, CommandBar::height);
    const double radius = CommandView::cornerRadius;
    const QPoint ground(int(radius) + 10, size.height() - 6);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"picom", "--shadow", "--backend", "xrender"},
          std::vector<std::string>{"xcompmgr", "-c"}}) {
        SCOPED_TRACE(command.front() + " " + command[1]);
        startCompositor(command);
        bar->open();
        expectDrawnRight(size, radius, ground, "under a compositor that casts shadows");
        std::string told;
        const auto besideIsDesktop = [&] {
            const QRect frame = openPanel() ? openPanel()->geometry() : QRect();
            told.clear();
            for (const int away : {3, 10, 20}) {
                const QRect ring = frame.adjusted(-away, -away, away, away);
                for (const QPoint point : {ring.topLeft(), ring.topRight(), ring.bottomLeft(), ring.bottomRight(),
                                           QPoint(ring.center().x(), ring.top()), QPoint(ring.center().x(), ring.bottom()),
                                           QPoint(ring.left(), ring.center().y()), QPoint(ring.right(), ring.center().y())})
                    if (const QRgb seen = screen.at(point); !near(seen, kDesktop))
                        told += hex(seen) + " at " + std::to_string(point.x()) + ", " + std::to_string(point.y()) + "; ";
            }
            return told.empty();
        };
        EXPECT_TRUE(eventually(besideIsDesktop, 10s, pump))
            << told << "the desktop is " << hex(kDesktop) << "; the windows drawn:" << topLevels(screen.display);
        bar->close();
        EXPECT_TRUE(eventually([] { return openPanel() == nullptr; }, 5s, pump));
        stopCompositor();
    }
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
