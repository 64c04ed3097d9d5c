// SPDX-License-Identifier: MIT
#include "tools/DesktopWallpaper.h"

#include "host/SessionPresence.h"
#include "host/SleepWatch.h"
#include "host/X11Display.h"
#include "host/X11Shape.h"
#include "tools/WallpaperView.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>

// Xlib's macros come after every C++ header that could meet them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pelmora {

namespace {

// What the window manager reads when it maps the window: a desktop window (below the icons and
// every ordinary window), on every workspace, left out of task bars and pagers.
void hintDesktop(Display* connection, X11Display::Window window) {
    const Atom type = XInternAtom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    const Atom states[] = {XInternAtom(connection, "_NET_WM_STATE_STICKY", False),
                           XInternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(connection, "_NET_WM_STATE_SKIP_PAGER", False),
                           XInternAtom(connection, "_NET_WM_STATE_BELOW", False)};
    XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    X11Display::setOnAllDesktops(connection, window);
}

// A screen's window. Where its painter puts the frames straight into it on X, Qt paints it on
// screen: no backing store of the screen's size.
class ScreenWindow final : public QWidget {
public:
    ScreenWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {}

    void drawOnX(WallpaperView* view) {
        if (!view->renderer().drawOnX(std::uintptr_t(winId())))
            return;
        m_view = view;
        setAutoFillBackground(false);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_PaintOnScreen);
    }
    // What the server lost of the window, in its native pixels, drawn again.
    void exposed(QRect pixels) {
        if (!m_view)
            return;
        const double ratio = devicePixelRatioF();
        const int left = int(std::floor(pixels.left() / ratio)), top = int(std::floor(pixels.top() / ratio));
        const int right = int(std::ceil((pixels.left() + pixels.width()) / ratio));
        const int bottom = int(std::ceil((pixels.top() + pixels.height()) / ratio));
        m_view->renderer().exposed(QRect(left, top, right - left, bottom - top));
    }

protected:
    QPaintEngine* paintEngine() const override { return m_view ? nullptr : QWidget::paintEngine(); }
    // Nothing of Qt's: the view covers the window, and the server's exposures reach it from the
    // wallpaper's own connection.
    void paintEvent(QPaintEvent*) override {}

private:
    QPointer<WallpaperView> m_view;
};

} // namespace

DesktopWallpaper::DesktopWallpaper(std::unique_ptr<SleepWatch> sleep, std::unique_ptr<SessionPresence> presence,
                                   SceneRenderer::Kind kind)
    : m_sleep(std::move(sleep)), m_presence(std::move(presence)), m_kind(kind) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_display = X11Display::open();
    if (m_display && !m_display->connected())
        m_display.reset();
    if (m_display) {
        m_display->addSink([this](XEvent& event) {
            if (event.type == Expose) {
                for (const auto& window : m_windows)
                    if (X11Display::Window(window->winId()) == event.xexpose.window)
                        static_cast<ScreenWindow*>(window.get())
                            ->exposed({event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
                return;
            }
            if (event.type != VisibilityNotify)
                return;
            for (const auto& window : m_windows)
                if (X11Display::Window(window->winId()) == event.xvisibility.window)
                    if (auto* view = window->findChild<WallpaperView*>(QString(), Qt::FindDirectChildrenOnly))
                        view->setObscured(event.xvisibility.state == VisibilityFullyObscured);
        });
        m_notifier = std::make_unique<QSocketNotifier>(m_display->fd(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { m_display->dispatchPending(); });
    }
}

DesktopWallpaper::~DesktopWallpaper() { hide(); }

std::vector<WallpaperView*> DesktopWallpaper::views() const {
    std::vector<WallpaperView*> views;
    for (const auto& window : m_windows)
        if (auto* view = window->findChild<WallpaperView*>(QString(), Qt::FindDirectChildrenOnly))
            views.push_back(view);
    return views;
}

void DesktopWallpaper::show(const Look& look) {
    m_look = look;
    if (m_windows.empty())
        build();
    if (!m_watching)
        watch();
    for (WallpaperView* view : views()) {
        // The path before the landscape: a switch to a new picture rebuilds the petals once.
        view->sakura().glowEnabled = look.glow;
        view->sakura().setCustomPath(look.custom);
        view->sakura().setLandscape(look.landscape);
    }
}

void DesktopWallpaper::hide() {
    dropWindows();
    unwatch();
}

void DesktopWallpaper::build() {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect frame = screen->geometry();
        if (frame.isEmpty())
            continue;
        auto window = std::make_unique<ScreenWindow>();
        window->setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->setWindowTitle(QStringLiteral("PELMORA wallpaper"));
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, SakuraArt::ground());
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->setGeometry(frame);
        auto* view = new WallpaperView({double(frame.width()), double(frame.height())}, WallpaperPlacement::desktop,
                                       m_look.landscape, m_kind, window.get());
        view->sakura().setCustomPath(m_look.custom);
        view->sakura().glowEnabled = m_look.glow;
        view->setAsleep(asleep());
        window->winId();
        if (m_display) {
            if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
                hintDesktop(x11->display(), window->winId());
            X11Shape::setInput(*m_display, window->winId(), {});
            // This connection's own interest: Qt's selection on the window stays as it is. The
            // exposures are for the painter that draws straight into the window.
            XSelectInput(m_display->display(), window->winId(), VisibilityChangeMask | ExposureMask);
            XFlush(m_display->display());
            window->drawOnX(view);
        }
        window->show();
        window->lower();
        m_windows.push_back(std::move(window));
    }
}

void DesktopWallpaper::dropWindows() {
    for (auto& window : m_windows)
        window->hide();
    m_windows.clear();
}

void DesktopWallpaper::watch() {
    m_watching = true;
    const auto follow = [this](QScreen* screen) {
        m_connections.push_back(connect(screen, &QScreen::geometryChanged, this, [this] { screensChanged(); }));
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    m_connections.push_back(connect(qApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
        follow(screen);
        screensChanged();
    }));
    m_connections.push_back(connect(qApp, &QGuiApplication::screenRemoved, this, [this] {
        // The removed screen is still listed while it is announced.
        QTimer::singleShot(0, this, [this] { screensChanged(); });
    }));
    if (m_sleep) {
        m_sleep->onChange = [this](bool asleep) {
            m_sleeping = asleep;
            applySleep();
        };
        if (!m_sleepStarted) {
            m_sleepStarted = true;
            m_sleep->start();
        }
    }
    if (m_presence) {
        QPointer<DesktopWallpaper> self(this);
        m_presence->watchLock([self] {
            if (!self)
                return;
            self->readLock();
            // The lock's reading may follow the signal by a moment.
            QTimer::singleShot(1200, self.data(), [self] {
                if (self)
                    self->readLock();
            });
        });
        readLock();
    }
}

void DesktopWallpaper::unwatch() {
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    if (m_sleep)
        m_sleep->onChange = nullptr;
    if (m_presence)
        m_presence->watchLock(nullptr);
    m_watching = false;
}

void DesktopWallpaper::screensChanged() {
    if (m_windows.empty())
        return;
    dropWindows();
    build();
}

void DesktopWallpaper::readLock() {
    m_locked = m_presence && m_presence->locked().value_or(false);
    applySleep();
}

void DesktopWallpaper::applySleep() {
    for (WallpaperView* view : views())
        view->setAsleep(asleep());
}

} // namespace pelmora
