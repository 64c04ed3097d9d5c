// SPDX-License-Identifier: MIT
// The wallpaper's desktop windows on a private X server with two RandR monitors: one desktop
// window per monitor, on every workspace and taking no input, rebuilt when a monitor is added,
// asleep with the machine (logind's PrepareForSleep from python-dbusmock on a private system bus)
// and with the locked session.
#include "X11Session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <numeric>
#include <thread>

#include "host/DefaultsStore.h"
#include "host/LogindSleepWatch.h"
#include "host/SessionPresence.h"
#include "host/SleepWatch.h"
#include "tools/DesktopWallpaper.h"
#include "tools/GLQuestion.h"
#include "tools/LiveWallpaper.h"
#include "tools/SakuraArt.h"
#include "tools/WallpaperView.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) come after every C++ header that could meet them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>


using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

X11Session* g_session = nullptr;
Display* g_display = nullptr;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// A monitor over part of the one screen, as a second display would give. The first one holds the
// server's output, which then has no monitor of its own.
void setMonitor(const char* name, int x, int y, int width, int height) {
    const bool first = std::string(name) == "M1";
    XRRMonitorInfo* monitor = XRRAllocateMonitor(g_display, first ? 1 : 0);
    if (first) {
        XRRScreenResources* resources = XRRGetScreenResources(g_display, DefaultRootWindow(g_display));
        if (resources && resources->noutput > 0)
            monitor->outputs[0] = resources->outputs[0];
        else
            monitor->noutput = 0;
        if (resources)
            XRRFreeScreenResources(resources);
    }
    monitor->name = XInternAtom(g_display, name, False);
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    XRRSetMonitor(g_display, DefaultRootWindow(g_display), monitor);
    XRRFreeMonitors(monitor);
    XSync(g_display, False);
}

std::vector<std::string> atoms(unsigned long window, const char* property) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(g_display, window, XInternAtom(g_display, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success && data) {
        const auto* list = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName(g_display, list[i])) {
                names.emplace_back(name);
                XFree(name);
            }
        XFree(data);
    }
    return names;
}

std::optional<unsigned long> cardinal(unsigned long window, const char* property) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(g_display, window, XInternAtom(g_display, property, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success && data) {
        if (count == 1)
            value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
        XFree(data);
    }
    return value;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// How many rectangles take the pointer's input.
int inputRectangles(unsigned long window) {
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(g_display, window, ShapeInput, &count, &ordering);
    if (rectangles)
        XFree(rectangles);
    return count;
}

class DesktopWallpaperX11 : public ::testing::Test {
protected:
    DesktopWallpaperX11() {
        SakuraArt::setFolder(std::filesystem::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
        auto sleepWatch = std::make_unique<MemorySleepWatch>();
        auto presenceSource = std::make_unique<MemorySessionPresence>();
        sleep = sleepWatch.get();
        presence = presenceSource.get();
        desktop = std::make_unique<DesktopWallpaper>(std::move(sleepWatch), std::move(presenceSource),
                                                     SceneRenderer::Kind::painter);
    }
    ~DesktopWallpaperX11() override {
        desktop.reset();
        pump();
        setMonitor("M1", 0, 0, 1280, 800);
        XRRDeleteMonitor(g_display, DefaultRootWindow(g_display), XInternAtom(g_display, "M3", False));
        XSync(g_display, False);
        eventually([] { return QGuiApplication::screens().size() == 2; }, 5s, pump);
        SakuraArt::setFolder({});
    }
    bool allRunning() const {
        const auto views = desktop->views();
        return !views.empty() && std::all_of(views.begin(), views.end(), [](WallpaperView* v) { return v->running(); });
    }
    bool nonePaused() const { return allRunning(); }
    bool allPaused() const {
        const auto views = desktop->views();
        return std::all_of(views.begin(), views.end(), [](WallpaperView* v) { return v->paused() && !v->running(); });
    }

    MemorySleepWatch* sleep = nullptr;
    MemorySessionPresence* presence = nullptr;
    std::unique_ptr<DesktopWallpaper> desktop;
};

} // namespace

TEST_F(DesktopWallpaperX11, OneDesktopWindowPerMonitorOnEveryWorkspaceTakingNoInput) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    desktop->show({WallpaperLandscape::hill, {}, true});
    ASSERT_EQ(desktop->windows().size(), 2u);
    EXPECT_EQ(desktop->windows()[0]->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(desktop->windows()[1]->geometry(), QRect(1280, 0, 1280, 800));
    for (const auto& window : desktop->windows()) {
        const unsigned long id = window->winId();
        EXPECT_TRUE(eventually([&] { return window->isVisible() && inputRectangles(id) == 0; }, 5s, pump));
        EXPECT_EQ(atoms(id, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DESKTOP"});
        EXPECT_EQ(cardinal(id, "_NET_WM_DESKTOP"), 0xFFFFFFFFul);
        // The window manager keeps it on every workspace (openbox says so by the workspace alone) and
        // out of task bars.
        EXPECT_TRUE(eventually([&] { return has(atoms(id, "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"); }, 5s, pump));
        EXPECT_EQ(cardinal(id, "_NET_WM_DESKTOP"), 0xFFFFFFFFul) << "after the window manager mapped it";
    }
    EXPECT_TRUE(eventually([&] { return allRunning(); }, 5s, pump));
    for (WallpaperView* view : desktop->views()) {
        EXPECT_EQ(view->sakura().placement(), WallpaperPlacement::desktop);
        EXPECT_EQ(view->sakura().landscape(), WallpaperLandscape::hill);
        EXPECT_EQ(view->sakura().petals().size(), 68u) << "1280 × 800";
    }
    // The same look again changes nothing; a new one reaches every scene.
    const QWidget* first = desktop->windows()[0].get();
    desktop->show({WallpaperLandscape::bonsai, {}, false});
    EXPECT_EQ(desktop->windows()[0].get(), first);
    for (WallpaperView* view : desktop->views()) {
        EXPECT_EQ(view->sakura().landscape(), WallpaperLandscape::bonsai);
        EXPECT_FALSE(view->sakura().glowEnabled);
    }
    desktop->hide();
    EXPECT_TRUE(desktop->windows().empty());
    EXPECT_FALSE(desktop->watching());
}

TEST_F(DesktopWallpaperX11, AThirdMonitorRebuildsTheWindowsOnlyWhileShown) {
    desktop->show({WallpaperLandscape::bonsai, {}, true});
    ASSERT_EQ(desktop->windows().size(), 2u);
    setMonitor("M1", 0, 0, 1280, 400);
    setMonitor("M3", 0, 400, 1280, 400);
    ASSERT_TRUE(eventually([] { return QGuiApplication::screens().size() == 3; }, 5s, pump));
    EXPECT_TRUE(eventually([&] { return desktop->windows().size() == 3; }, 5s, pump));
    // Off: screen changes make nothing.
    desktop->hide();
    setMonitor("M1", 0, 0, 1280, 800);
    XRRDeleteMonitor(g_display, DefaultRootWindow(g_display), XInternAtom(g_display, "M3", False));
    XSync(g_display, False);
    ASSERT_TRUE(eventually([] { return QGuiApplication::screens().size() == 2; }, 5s, pump));
    pump();
    EXPECT_TRUE(desktop->windows().empty());
}

TEST_F(DesktopWallpaperX11, ScenesSleepWithTheMachineAndTheLockedSession) {
    desktop->show({WallpaperLandscape::bonsai, {}, true});
    ASSERT_TRUE(eventually([&] { return allRunning(); }, 5s, pump));
    EXPECT_TRUE(sleep->started);
    sleep->announce(true);
    EXPECT_TRUE(allPaused());
    // Visible windows stay paused while asleep.
    for (const auto& window : desktop->windows())
        EXPECT_TRUE(window->isVisible());
    sleep->announce(false);
    EXPECT_TRUE(eventually([&] { return allRunning(); }, 2s, pump));
    presence->lockedValue = true;
    ASSERT_TRUE(presence->lockWatcher);
    presence->lockWatcher();
    EXPECT_TRUE(allPaused());
    presence->lockedValue = false;
    presence->lockWatcher();
    EXPECT_TRUE(eventually([&] { return allRunning(); }, 2s, pump));
    // A scene's clock moves only while it runs.
    WallpaperView* view = desktop->views().front();
    sleep->announce(true);
    const double stopped = view->sakura().clock();
    const auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until)
        pump();
    EXPECT_EQ(view->sakura().clock(), stopped);
    desktop->hide();
    EXPECT_FALSE(presence->lockWatcher) << "the watchers go with the windows";
}

TEST_F(DesktopWallpaperX11, AWallpaperCoveredWholePausesWhileTheOtherRuns) {
    desktop->show({WallpaperLandscape::bonsai, {}, true});
    ASSERT_TRUE(eventually([&] { return allRunning(); }, 5s, pump));
    // A window over the whole first monitor, placed exactly where it is asked to be.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(0, 0, 1280, 800);
    cover.show();
    const auto views = desktop->views();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_TRUE(eventually([&] { return views[0]->paused() && !views[0]->running(); }, 5s, pump));
    EXPECT_TRUE(views[1]->running());
    cover.hide();
    EXPECT_TRUE(eventually([&] { return views[0]->running(); }, 5s, pump));
}

TEST_F(DesktopWallpaperX11, AMinimisedViewWindowPauses) {
    QWidget window;
    window.resize(300, 200);
    auto* view = new WallpaperView({300, 200}, WallpaperPlacement::panel, WallpaperLandscape::bonsai,
                                   SceneRenderer::Kind::automatic, &window);
    EXPECT_TRUE(view->paused()) << "no window shown yet";
    window.show();
    ASSERT_TRUE(eventually([&] { return view->running(); }, 5s, pump));
    window.showMinimized();
    EXPECT_TRUE(eventually([&] { return view->paused() && !view->running(); }, 5s, pump));
    window.showNormal();
    EXPECT_TRUE(eventually([&] { return view->running(); }, 5s, pump));
    // The machine here has OpenGL in software only: the painter draws the scene.
    EXPECT_FALSE(view->renderer().accelerated());
}

// What a widget was asked to paint, frame by frame: the share of its area.
class PaintedShares : public QObject {
public:
    std::vector<double> shares;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto* widget = static_cast<QWidget*>(watched);
            double area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += double(r.width()) * r.height();
            shares.push_back(area / (double(widget->width()) * widget->height()));
        }
        return false;
    }
};

// The share of pixels that differ by more than a few steps in any channel.
double differing(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 1;
    long count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            if (std::abs(qRed(p[column]) - qRed(q[column])) > 48 || std::abs(qGreen(p[column]) - qGreen(q[column])) > 48 ||
                std::abs(qBlue(p[column]) - qBlue(q[column])) > 48)
                ++count;
    }
    return double(count) / (double(x.width()) * x.height());
}

TEST_F(DesktopWallpaperX11, OnSoftwareOpenGLThePainterRedrawsOnlyWhatMovedTwelveTimesASecond) {
    ASSERT_TRUE(SceneRenderer::glAvailable());
    EXPECT_TRUE(SceneRenderer::softwareRenderer(SceneRenderer::glRenderer())) << SceneRenderer::glRenderer();
    EXPECT_FALSE(SceneRenderer::hardwareGL());
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(0, 0, 1280, 800);
    auto* view = new WallpaperView({1280, 800}, WallpaperPlacement::desktop, WallpaperLandscape::hill,
                                   SceneRenderer::Kind::automatic, &window);
    // No light under the pointer: the frames hold falling petals and the halo's slow breath.
    view->sakura().glowEnabled = false;
    window.show();
    ASSERT_TRUE(eventually([&] { return view->running(); }, 5s, pump));
    EXPECT_FALSE(view->renderer().accelerated());
    EXPECT_EQ(view->frameRate(), 12);
    // The test steps the frames itself, as the timer would.
    view->setAsleep(true);
    PaintedShares painted;
    view->renderer().surface()->installEventFilter(&painted);
    double t = 5;
    view->step(t);
    view->renderer().drawNow();
    ASSERT_FALSE(painted.shares.empty());
    EXPECT_EQ(painted.shares.back(), 1.0) << "the first frame is drawn whole";
    painted.shares.clear();
    for (int frame = 0; frame < 40; ++frame) {
        const std::size_t before = painted.shares.size();
        t += 1.0 / 12;
        view->step(t);
        ASSERT_TRUE(eventually([&] { return painted.shares.size() > before; }, 5s, pump)) << "frame " << frame;
    }
    std::vector<double> shares = painted.shares;
    std::sort(shares.begin(), shares.end());
    // Most frames are petals only; one in which the halo brightens by a step repaints its square.
    EXPECT_LT(shares[shares.size() / 2], 0.2) << "the median frame";
    // What the X server shows is the whole scene as it stands, without trails of the petals.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    QImage whole(1280, 800, QImage::Format_RGB32);
    {
        QPainter p(&whole);
        paintScene(p, view->sakura(), QSizeF(1280, 800));
    }
    // A petal left behind where it was, or drawn where it no longer is, would count here.
    EXPECT_LT(differing(shown, whole), 0.0003);
}

// The largest difference in any channel between two pictures, and how many pixels differ at all.
struct Difference {
    int largest = 0;
    long pixels = 0;
};
Difference difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    Difference found;
    if (x.size() != y.size())
        return {255, long(x.width()) * x.height()};
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int d = std::max({std::abs(qRed(p[column]) - qRed(q[column])),
                                    std::abs(qGreen(p[column]) - qGreen(q[column])),
                                    std::abs(qBlue(p[column]) - qBlue(q[column]))});
            found.largest = std::max(found.largest, d);
            found.pixels += d > 0;
        }
    }
    return found;
}

// The frame on the screen is the scene as the painter draws it into a picture, to a step or two
// of rounding: the same ground and painting, the halo as bright, the same petals in the same places.
TEST_F(DesktopWallpaperX11, ThePaintersFrameOnTheScreenIsTheSceneDrawnWhole) {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(0, 0, 1280, 800);
    auto* view = new WallpaperView({1280, 800}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai,
                                   SceneRenderer::Kind::painter, &window);
    view->sakura().glowEnabled = false;
    window.show();
    ASSERT_TRUE(eventually([&] { return view->running(); }, 5s, pump));
    view->setAsleep(true);
    double t = 5;
    for (int frame = 0; frame < 30; ++frame)
        view->step(t += 1.0 / 12);
    view->renderer().drawNow();
    pump();
    ASSERT_GT(view->sakura().halo().alpha, 0.01);
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    QImage whole(1280, 800, QImage::Format_RGB32);
    {
        QPainter p(&whole);
        paintScene(p, view->sakura(), QSizeF(1280, 800));
    }
    const Difference d = difference(shown, whole);
    EXPECT_LE(d.largest, 2) << d.pixels << " pixels differ";
    // What the halo and the petals add to the ground is far above that.
    QImage bare(1280, 800, QImage::Format_RGB32);
    {
        QPainter p(&bare);
        SakuraScene still({1280, 800}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai, 1);
        still.build();
        for (const Petal& petal : still.petals())
            EXPECT_LE(petal.sprite.alpha, 0.0);
        paintScene(p, still, QSizeF(1280, 800));
    }
    EXPECT_GT(difference(whole, bare).largest, 8);
}

// On the desktop the painter keeps the ground it draws, at three bytes a pixel, and not the
// painting beside it, and its glows in one channel each; the frame with the light under the
// pointer is the scene drawn whole.
TEST_F(DesktopWallpaperX11, ThePainterKeepsItsGroundWithoutThePaintingAndItsGlowsInOneChannel) {
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(0, 0, 1280, 800);
    auto* view = new WallpaperView({1280, 800}, WallpaperPlacement::desktop, WallpaperLandscape::bonsai,
                                   SceneRenderer::Kind::painter, &window);
    window.show();
    ASSERT_TRUE(eventually([&] { return view->running(); }, 5s, pump));
    view->setAsleep(true);
    double t = 5;
    for (int frame = 0; frame < 30; ++frame)
        view->sakura().update(t += 1.0 / 12, Point{500, 450});
    view->renderer().drawNow();
    pump();
    const SakuraScene& scene = view->sakura();
    ASSERT_GT(scene.light().alpha, 0.1);
    ASSERT_GT(scene.halo().alpha, 0.01);
    EXPECT_TRUE(scene.paintingShown());
    EXPECT_FALSE(scene.painting()) << "no second copy of the ground's pixels";
    EXPECT_LE(view->renderer().keptBytes(), qsizetype(1280) * 800 * 3);
    EXPECT_GT(view->renderer().keptBytes(), 0);
    EXPECT_TRUE(SakuraArt::loadedPaintings().empty());
    const std::vector<QImage> glows = scaledGlows();
    for (double size : {scene.light().size, scene.halo().size}) {
        const int side = int(std::lround(size));
        EXPECT_TRUE(std::any_of(glows.begin(), glows.end(), [side](const QImage& g) { return g.width() == side; }))
            << side;
    }
    for (const QImage& glow : glows)
        EXPECT_EQ(glow.format(), QImage::Format_Alpha8) << glow.width();
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    QImage whole(1280, 800, QImage::Format_RGB32);
    {
        QPainter p(&whole);
        paintScene(p, scene, QSizeF(1280, 800));
    }
    const Difference d = difference(shown, whole);
    EXPECT_LE(d.largest, 2) << d.pixels << " pixels differ";
}

// The halo and the light as they were drawn from their colour pictures, scaled smoothly and added
// at their opacity: the glows drawn from one channel and their colours match them within two
// steps of rounding, even far brighter than they run.
// What the X server holds of a window, read on the test's own connection.
QImage serverPixels(unsigned long window, QSize size) {
    XSync(g_display, False);
    XImage* image =
        XGetImage(g_display, window, 0, 0, unsigned(size.width()), unsigned(size.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage pixels(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            pixels.setPixel(x, y, 0xff000000u | quint32(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return pixels;
}

// On X the painter puts the desktop's frames straight into its window, which keeps no picture of
// the screen's size on the program's side: the same pixels as the painter through Qt's backing
// store after the same frames, and what another window uncovered is drawn again.
TEST_F(DesktopWallpaperX11, TheDesktopsFramesGoStraightIntoItsWindowWithThePixelsOfQtsPath) {
    desktop->show({WallpaperLandscape::bonsai, {}, false});
    ASSERT_TRUE(eventually([&] { return allRunning(); }, 5s, pump));
    QWidget* screenWindow = desktop->windows()[0].get();
    WallpaperView* view = desktop->views()[0];
    ASSERT_EQ(screenWindow->geometry(), QRect(0, 0, 1280, 800));
    // The same scene through Qt's path, in a window of its own on the other monitor.
    QWidget qtWindow(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    qtWindow.setGeometry(1280, 0, 1280, 800);
    std::unique_ptr<SceneRenderer> qtPath =
        SceneRenderer::make(view->sakura(), &qtWindow, SceneRenderer::Kind::painter);
    qtPath->surface()->setGeometry(qtWindow.rect());
    qtWindow.show();
    ASSERT_TRUE(eventually([&] { return qtWindow.windowHandle()->isExposed(); }, 5s, pump));
    for (WallpaperView* v : desktop->views())
        v->setAsleep(true);
    double t = 5;
    view->step(t);
    // Both from the same frame drawn whole: each then repaints what moved from what it drew.
    view->renderer().drawNow();
    qtPath->drawNow();
    for (int frame = 0; frame < 30; ++frame) {
        view->step(t += 1.0 / 12);
        qtPath->redraw();
        pump();
    }
    pump();
    ASSERT_GT(view->sakura().halo().alpha, 0.01);
    EXPECT_TRUE(!screenWindow->backingStore() || screenWindow->backingStore()->size().isEmpty())
        << "a backing store of " << screenWindow->backingStore()->size().width() << " × "
        << screenWindow->backingStore()->size().height();
    const QImage qt = serverPixels(qtWindow.winId(), {1280, 800});
    const QImage shown = serverPixels(screenWindow->winId(), {1280, 800});
    const Difference d = difference(shown, qt);
    EXPECT_EQ(d.largest, 0) << d.pixels << " pixels differ";
    QImage whole(1280, 800, QImage::Format_RGB32);
    {
        QPainter p(&whole);
        paintScene(p, view->sakura(), QSizeF(1280, 800));
    }
    EXPECT_LE(difference(shown, whole).largest, 2);
    // A window over part of it, gone again: the place it left is the wallpaper again.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(200, 150, 500, 400);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    cover.setPalette(palette);
    cover.setAutoFillBackground(true);
    cover.show();
    const auto root = DefaultRootWindow(g_display);
    ASSERT_TRUE(eventually([&] { return serverPixels(root, {1280, 800}).pixel(400, 300) == QColor(Qt::magenta).rgb(); },
                           5s, pump));
    cover.hide();
    EXPECT_TRUE(eventually(
        [&] { return difference(serverPixels(screenWindow->winId(), {1280, 800}), shown).largest == 0; }, 5s, pump));
}

TEST(ScenePainting, GlowsMatchTheirColourPictures) {
    SakuraArt::setFolder(std::filesystem::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
    const QSize size(1280, 800);
    SakuraScene scene({double(size.width()), double(size.height())}, WallpaperPlacement::desktop,
                      WallpaperLandscape::bonsai, 7);
    scene.build();
    for (int frame = 0; frame < 90; ++frame)
        scene.update(frame / 30.0, Point{700, 500});
    for (std::size_t i = 0; i < scene.petals().size(); ++i)
        scene.petalForTest(i).sprite.alpha = 0;
    // Brighter than they run (at most 0.14 and 0.42), so that a step of theirs shows.
    scene.haloForTest().alpha = 0.8;
    scene.lightForTest().alpha = 1;
    QImage drawn(size, QImage::Format_RGB32);
    {
        QPainter p(&drawn);
        paintScene(p, scene, QSizeF(size));
    }
    // The scene without its glows, and the glows added over it the way they were.
    QImage bare(size, QImage::Format_RGB32);
    {
        QPainter p(&bare);
        SakuraScene dark = scene;
        dark.haloForTest().alpha = 0;
        dark.lightForTest().alpha = 0;
        paintScene(p, dark, QSizeF(size));
    }
    QImage plain = bare.copy();
    {
        QPainter p(&plain);
        const QImage light = SakuraArt::glow();
        QImage halo = light.copy();
        {
            QPainter t(&halo);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(halo.rect(), QColor::fromRgbF(1, 0.72f, 0.42f));
            t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            t.drawImage(0, 0, light);
        }
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        for (const auto& [sprite, picture] : {std::pair{scene.halo(), halo}, std::pair{scene.light(), light}}) {
            const int side = int(std::lround(sprite.size));
            const double half = sprite.size / 2;
            p.setOpacity(sprite.alpha);
            p.drawImage(QPointF(std::round(sprite.position.x - half), std::round(size.height() - sprite.position.y - half)),
                        picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    const Difference d = difference(drawn, plain);
    EXPECT_LE(d.largest, 2) << d.pixels << " pixels differ";
    EXPECT_GT(difference(drawn, bare).largest, 60) << "the glows themselves add far more";
    SakuraArt::setFolder({});
}

// The petals drawn one by one as turned, smoothed pictures (the plain way, slow for the painter far
// from the top left): the picture the wallpaper draws matches it within a few steps.
TEST(ScenePainting, PetalsMatchTurnedSmoothedPictures) {
    SakuraArt::setFolder(std::filesystem::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
    const QSize size(2560, 1440);
    SakuraScene scene({double(size.width()), double(size.height())}, WallpaperPlacement::desktop,
                      WallpaperLandscape::bonsai, 7);
    scene.build();
    for (int frame = 0; frame < 90; ++frame)
        scene.update(frame / 30.0, std::nullopt);
    QImage drawn(size, QImage::Format_RGB32);
    {
        QPainter p(&drawn);
        paintScene(p, scene, QSizeF(size));
    }
    // The same scene without its petals, and the petals over it the plain way.
    QImage plain(size, QImage::Format_RGB32);
    {
        QPainter p(&plain);
        SakuraScene bare = scene;
        for (std::size_t i = 0; i < bare.petals().size(); ++i)
            bare.petalForTest(i).sprite.alpha = 0;
        paintScene(p, bare, QSizeF(size));
        std::vector<QImage> textures = SakuraArt::petals();
        textures.push_back(SakuraArt::blurredPetal());
        const auto tinted = [](const QImage& texture, const QColor& colour) {
            QImage image = texture.copy();
            QPainter t(&image);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(image.rect(), colour);
            return image;
        };
        std::vector<std::size_t> order(scene.petals().size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return scene.petals()[a].depth < scene.petals()[b].depth;
        });
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        long shown = 0;
        for (std::size_t i : order) {
            const Petal& petal = scene.petals()[i];
            const SceneSprite& s = petal.sprite;
            if (s.alpha <= 0.001)
                continue;
            ++shown;
            p.resetTransform();
            p.translate(s.position.x, size.height() - s.position.y);
            p.rotate(-s.rotation * 57.29577951308232);
            p.scale(s.xScale, s.yScale);
            const QRectF square(-s.size / 2, -s.size / 2, s.size, s.size);
            const QImage& texture = textures[std::size_t(petal.texture)];
            p.setOpacity(s.alpha);
            p.drawImage(square, texture);
            if (s.blend > 0.01) {
                p.setOpacity(s.alpha * s.blend);
                p.drawImage(square, tinted(texture, s.tint));
            }
        }
        EXPECT_GT(shown, 100);
    }
    // The painter's fast and slow sampling round apart by a few steps at a few edges.
    const Difference d = difference(drawn, plain);
    EXPECT_LE(d.largest, 6) << d.pixels << " pixels differ";
    EXPECT_LT(double(d.pixels), 0.001 * size.width() * size.height());
    SakuraArt::setFolder({});
}

// The same test program on a display without OpenGL: the automatic renderer is the painter, and
// the scene runs and shows its painting.
TEST(WallpaperWithoutOpenGL, TheSceneRunsWithThePainter) {
    if (!std::getenv("PELMORA_TEST_WITHOUT_GL")) {
        auto child = TestProcess::start({"/proc/self/exe", "--gtest_filter=WallpaperWithoutOpenGL.*"},
                                        {"QT_XCB_GL_INTEGRATION=none", "PELMORA_TEST_WITHOUT_GL=1"});
        const auto status = child->wait(60s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        return;
    }
    SakuraArt::setFolder(std::filesystem::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
    EXPECT_FALSE(SceneRenderer::glAvailable());
    EXPECT_TRUE(SceneRenderer::glRenderer().empty());
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(0, 0, 640, 400);
    auto* view = new WallpaperView({640, 400}, WallpaperPlacement::desktop, WallpaperLandscape::hill,
                                   SceneRenderer::Kind::automatic, &window);
    window.show();
    ASSERT_TRUE(eventually([&] { return view->running(); }, 5s, pump));
    EXPECT_FALSE(view->renderer().accelerated());
    const double clock = view->sakura().clock();
    EXPECT_TRUE(eventually([&] { return view->sakura().clock() > clock + 0.2; }, 5s, pump));
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    // The painting, not only the bare ground.
    long ground = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ground += shown.pixelColor(x, y) == SakuraArt::ground();
    EXPECT_LT(double(ground) / (double(shown.width()) * shown.height()), 0.5);
    SakuraArt::setFolder({});
}

TEST(SceneRenderer, SoftwareRenderersAreToldFromGraphicsCards) {
    struct Case {
        const char* renderer;
        bool software;
    } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                 {"softpipe", true},
                 {"Software Rasterizer", true},
                 {"Mesa X11 swrast", true},
                 {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                 {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
                 {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SceneRenderer::softwareRenderer(c.renderer), c.software) << c.renderer;
}

// The real program with the wallpaper on the desktop of a display whose OpenGL is software: the
// painter draws it, and no OpenGL driver is ever loaded into the program to find that out.
TEST(WallpaperInTheProgram, PaintedWithoutOpenGLItLoadsNoOpenGLDriver) {
    const auto home = std::filesystem::temp_directory_path() / ("pelmora-wallpaper-gl-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "config");
    std::ofstream(home / "config" / "defaults.json") << R"({"wallpaperTarget":"desktop"})";
    auto app = TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--background"},
                                  {"PELMORA_HOME=" + home.string(), "HOME=" + home.string(),
                                   "XDG_CONFIG_HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="});
    ASSERT_TRUE(app);
    const auto wallpapers = [] {
        std::istringstream ids(g_session->xdotoolOutput({"search", "--name", "^PELMORA wallpaper$"}));
        int count = 0;
        for (std::string id; ids >> id;)
            ++count;
        return count;
    };
    ASSERT_TRUE(eventually([&] { return wallpapers() == 2; }, 20s)) << "one wallpaper window per monitor";
    // A few frames drawn.
    std::this_thread::sleep_for(500ms);
    std::ifstream in("/proc/" + std::to_string(app->pid()) + "/maps");
    const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(maps.find("libQt6Gui"), std::string::npos) << "the maps of the program";
    for (const char* library : {"libLLVM", "swrast_dri", "libgallium", "libGLX_mesa", "libEGL_mesa"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    app->terminate(10s);
    std::filesystem::remove_all(home);
}

// The probe's word: what it tells, and a probe that fails, hangs or babbles counts as no OpenGL.
TEST(GLQuestion, TheProbesWordAndAProbeThatFailsOrHangs) {
    const GLAnswer soft = glquestion::fromTold(glquestion::told({true, "llvmpipe (LLVM 15.0.6, 256 bits)"}));
    EXPECT_TRUE(soft.available);
    EXPECT_EQ(soft.renderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_FALSE(glquestion::fromTold(glquestion::told({})).available);
    const auto folder = std::filesystem::temp_directory_path() / ("pelmora-gl-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* script;
        bool available;
        const char* renderer;
    } cases[] = {{"echo 'gl Mesa Intel(R) UHD Graphics 620'", true, "Mesa Intel(R) UHD Graphics 620"},
                 {"echo none", false, ""},
                 {"echo 'gl half a line'; exit 1", false, ""},
                 {"printf 'gl no end of line'", false, ""},
                 {"kill -ABRT $$", false, ""},
                 {"exec sleep 30", false, ""}};
    for (const Case& c : cases) {
        const auto probe = folder / "probe";
        std::filesystem::remove(probe);
        std::ofstream(probe) << "#!/bin/sh\n" << c.script << "\n";
        std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
        const auto began = std::chrono::steady_clock::now();
        const GLAnswer answer = glquestion::ask(probe, 500ms);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << c.script;
        EXPECT_EQ(answer.available, c.available) << c.script;
        EXPECT_EQ(answer.renderer, c.renderer) << c.script;
    }
    std::filesystem::remove_all(folder);
}

// Asks the mocked logind to announce sleep or wake; false when it does not answer yet.
bool announceSleep(bool asleep) {
    auto call = TestProcess::start({"gdbus", "call", "--system", "--dest", "org.freedesktop.login1", "--object-path",
                                    "/org/freedesktop/login1", "--method", "org.freedesktop.DBus.Mock.EmitSignal",
                                    "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                    asleep ? "[<true>]" : "[<false>]"});
    const auto status = call->wait(5000ms);
    return status && *status == 0;
}

TEST(WallpaperLogind, ScenesSleepWhenLogindSaysTheMachineSleeps) {
    SakuraArt::setFolder(std::filesystem::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
    DesktopWallpaper desktop(std::make_unique<LogindSleepWatch>(), nullptr, SceneRenderer::Kind::painter);
    desktop.show({WallpaperLandscape::bonsai, {}, true});
    const auto running = [&] {
        const auto views = desktop.views();
        return !views.empty() && std::all_of(views.begin(), views.end(), [](WallpaperView* v) { return v->running(); });
    };
    ASSERT_TRUE(eventually(running, 5s, pump));
    ASSERT_TRUE(eventually([] { return announceSleep(true); }, 10s, pump)) << "the mocked logind answers";
    EXPECT_TRUE(eventually([&] { return desktop.asleep() && !running(); }, 5s, pump));
    ASSERT_TRUE(announceSleep(false));
    EXPECT_TRUE(eventually([&] { return !desktop.asleep() && running(); }, 5s, pump));
    desktop.hide();
    SakuraArt::setFolder({});
}

TEST(WallpaperView, FrameRates) {
    struct Case {
        bool lowPower;
        std::optional<double> screen;
        bool accelerated;
        double rate;
    } cases[] = {{true, 144, true, 30},  {false, std::nullopt, true, 60}, {false, 50, true, 60},
                 {false, 75, true, 75},  {false, 240, true, 120},         {false, 0, true, 60},
                 {false, 144, false, 12}, {false, std::nullopt, false, 12}, {true, 60, false, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(WallpaperView::frameRate(c.lowPower, c.screen, c.accelerated), c.rate);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto session = X11Session::start({}, "2560x800x24");
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    g_session = session.get();
    g_display = XOpenDisplay(session->display().c_str());
    if (!g_display)
        return 1;
    // Two monitors side by side, before the program first looks.
    setMonitor("M1", 0, 0, 1280, 800);
    setMonitor("M2", 1280, 0, 1280, 800);
    // A system bus of the test's own with logind mocked on it (by the system's Python, which has dbusmock).
    auto systemBus = TestProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const auto address = systemBus->readLine(5000ms);
    if (!address) {
        std::fprintf(stderr, "dbus-daemon did not come up\n");
        return 1;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
    auto logind = TestProcess::start({"/usr/bin/python3", "-m", "dbusmock", "--template", "logind", "--system"});
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    XCloseDisplay(g_display);
    g_session = nullptr;
    return status;
}
