// SPDX-License-Identifier: MIT
// The Beam dock on a real X server (Xvfb with openbox, no compositor), driven by xdotool: the
// pointer, clicks and drags are the X server's own, the timers run on the manual clock.
#include "phonelink/BeamDock.h"

#include "host/ManualRunLoop.h"

#include "X11Session.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using namespace std::chrono_literals;
using pelmora::BeamDock;
using pelmora::ManualRunLoop;
using pelmora::Rect;
using pelmora::test::eventually;
using pelmora::test::X11Session;

namespace {

X11Session* g_session = nullptr;

// Runs xdotool on the test's display and waits for it.
void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(g_session->run(args), 0);
}
void pointTo(QPoint global) { xdotool({"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())}); }

void pump() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

// Another application's window taking drops, as a file manager would.
class DropTarget : public QWidget {
public:
    bool accept = true;
    QList<QUrl> dropped;
    int drops = 0;

    DropTarget() {
        setAcceptDrops(true);
        setGeometry(40, 40, 300, 300);
        setWindowTitle(QStringLiteral("Drop here"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        ++drops;
        if (!accept) {
            event->ignore();
            return;
        }
        dropped = event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

struct DockX11 : testing::Test {
    ManualRunLoop loop;
    std::vector<std::filesystem::path> opened;
    std::unique_ptr<BeamDock> dock;
    QImage picture{440, 330, QImage::Format_ARGB32};
    Rect frame;

    void SetUp() override {
        if (!g_session)
            GTEST_SKIP() << "no Xvfb or openbox here";
        picture.fill(Qt::darkCyan);
        dock = std::make_unique<BeamDock>(
            loop, BeamDock::Hosts{[this](const std::filesystem::path& f) { opened.push_back(f); }, [] { return true; }});
        const QRect available = QApplication::primaryScreen()->availableGeometry();
        frame = BeamDock::frame({440, 330}, Rect(available.x(), available.y(), available.width(), available.height()));
        dock->show("/tmp/Beam 2026-12-17.png", picture, frame, 13);
        ASSERT_TRUE(eventually([&] { return dock->panel() && dock->panel()->isVisible() && mapped(); }, 5s, pump));
    }

    bool mapped() {
        XWindowAttributes a{};
        return XGetWindowAttributes(display(), window(), &a) && a.map_state == IsViewable;
    }
    Display* display() { return qApp->nativeInterface<QNativeInterface::QX11Application>()->display(); }
    Window window() { return Window(dock->panel()->winId()); }
    // Where the picture is on the screen.
    QPoint onPicture() { return dock->panel()->mapToGlobal(QPoint(int(BeamDock::margin) + 100, int(BeamDock::margin) + 80)); }
    QPoint away() { return {5, 5}; }
};

TEST_F(DockX11, AppearsInTheCornerOnEveryWorkspaceShapedToItsFace) {
    // 26 points inside the bottom-right of the available area, the shadow's margin around it.
    XSync(display(), False);
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(display(), window(), DefaultRootWindow(display()), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, int(frame.minX() - BeamDock::margin));
    EXPECT_EQ(y, int(frame.minY() - BeamDock::margin));
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(int(frame.maxX()), screen.right() + 1 - 26);
    EXPECT_EQ(int(frame.maxY()), screen.bottom() + 1 - 26);

    // The window manager keeps it on every workspace.
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display(), window(), XInternAtom(display(), "_NET_WM_DESKTOP", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    // Xlib hands 32-bit items back in longs, sign-extended.
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul, 0xFFFFFFFFul);
    XFree(data);

    // No compositor: the window is cut to the picture, the shadow's margin left out.
    ASSERT_TRUE(eventually(
        [&] {
            int bounding = 0, clip = 0, xb, yb, xc, yc;
            unsigned wb, hb, wc, hc;
            XShapeQueryExtents(display(), window(), &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc);
            return bounding && xb >= int(BeamDock::margin) - 4 && yb >= int(BeamDock::margin) - 4 &&
                   wb <= unsigned(frame.width()) + 8 && hb <= unsigned(frame.height()) + 8;
        },
        5s, pump));
}

TEST_F(DockX11, StaysWhileThePointerIsOnItThenSixSecondsAndTheHintGoesAfterFour) {
    pointTo(onPicture());
    ASSERT_TRUE(eventually([&] { return dock->model()->hover; }, 5s, pump));
    EXPECT_FALSE(dock->countingDown());
    loop.advance(4s);
    EXPECT_FALSE(dock->model()->hint);
    loop.advance(30s);
    ASSERT_TRUE(dock->panel());
    pointTo(away());
    ASSERT_TRUE(eventually([&] { return !dock->model()->hover; }, 5s, pump));
    loop.advance(5900ms);
    EXPECT_TRUE(dock->panel());
    loop.advance(100ms);
    EXPECT_FALSE(dock->panel());
}

TEST_F(DockX11, LeftAloneItGoesAfterSixteenSeconds) {
    loop.advance(15900ms);
    EXPECT_TRUE(dock->panel());
    loop.advance(100ms);
    EXPECT_FALSE(dock->panel());
}

TEST_F(DockX11, AClickOpensThePicture) {
    pointTo(onPicture());
    ASSERT_TRUE(eventually([&] { return dock->model()->hover; }, 5s, pump));
    xdotool({"click", "1"});
    ASSERT_TRUE(eventually([&] { return !opened.empty(); }, 5s, pump));
    EXPECT_EQ(opened[0], "/tmp/Beam 2026-12-17.png");
    EXPECT_FALSE(dock->panel());
}

TEST_F(DockX11, TheCloseTargetClosesWithoutOpening) {
    pointTo(onPicture());
    ASSERT_TRUE(eventually([&] { return dock->model()->hover; }, 5s, pump));
    pointTo(dock->panel()->mapToGlobal(QPoint(int(BeamDock::margin) + 2, int(BeamDock::margin) + 2)));
    xdotool({"click", "1"});
    ASSERT_TRUE(eventually([&] { return !dock->panel(); }, 5s, pump));
    pump();
    EXPECT_TRUE(opened.empty());
}

// Presses on the picture, moves 5 points (a drag), and lets go over the target; the moves
// after the press run on another thread while the drag holds this one. The press reaches the
// server before the first move; the pauses between the moves are a hand's.
void dragTo(QPoint from, QPoint to) {
    pointTo(from);
    xdotool({"mousedown", "1"});
    std::atomic<bool> released{false};
    std::thread mover([to, from, &released] {
        g_session->run({"xdotool", "mousemove", std::to_string(from.x() + 5), std::to_string(from.y())});
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < 4; ++i) {
            g_session->run({"xdotool", "mousemove", std::to_string(to.x() + i * 4), std::to_string(to.y())});
            std::this_thread::sleep_for(150ms);
        }
        g_session->run({"xdotool", "mouseup", "1"});
        released = true;
    });
    // The drag runs inside these pumps until the button is let go; what the drop did, the
    // callers wait for.
    EXPECT_TRUE(eventually([&] { return released.load(); }, 10s, pump)) << "the moves did not end";
    mover.join();
}

TEST_F(DockX11, ADragCarriesTheFileAndARefusedOneBringsTheFaceBack) {
    DropTarget target;
    target.show();
    ASSERT_TRUE(eventually([&] { return target.isVisible(); }, 5s, pump));
    target.accept = false;
    dragTo(onPicture(), target.mapToGlobal(QPoint(150, 150)));
    ASSERT_TRUE(eventually([&] { return target.drops == 1; }, 5s, pump));
    ASSERT_TRUE(eventually([&] { return dock->panel() && !dock->model()->dragging; }, 5s, pump));
    EXPECT_TRUE(dock->panel()->isVisible());

    target.accept = true;
    dragTo(onPicture(), target.mapToGlobal(QPoint(150, 150)));
    ASSERT_TRUE(eventually([&] { return target.drops == 2; }, 5s, pump));
    ASSERT_EQ(target.dropped.size(), 1);
    EXPECT_EQ(target.dropped[0], QUrl::fromLocalFile("/tmp/Beam 2026-12-17.png"));
    ASSERT_TRUE(eventually([&] { return !dock->panel(); }, 5s, pump));
    EXPECT_TRUE(opened.empty());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no server.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    auto session = X11Session::start();
    g_session = session.get();
    std::unique_ptr<QApplication> app;
    if (session) {
        qputenv("DISPLAY", QByteArray::fromStdString(session->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
