// SPDX-License-Identifier: MIT
#include "media/StagePanel.h"

#include "island/FeatureHub.h"

#include "host/X11Display.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QAbstractEventDispatcher>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

// After Qt: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace pelmora {

StagePanel::StagePanel(MusicStage& stage, FeatureHub& suite, StageOutput output, std::shared_ptr<X11Display> display)
    // A normal window rather than a tool one: window managers give full screen to normal windows
    // only. It is kept out of task bars and pagers as it is mapped.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_stage(stage),
      m_island(suite.island()), m_display(std::move(display)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("PELMORA"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new MusicStageView(stage, suite, std::move(output), this);
    column->addWidget(m_view);
    setMouseTracking(true);
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    // Screens that come, go or change size move the stage to its place again.
    const auto follow = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] { m_stage.screensChanged(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
        follow(screen);
        m_stage.screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { m_stage.screensChanged(); });
}

StagePanel::~StagePanel() {
    disconnect(m_blocking);
    if (m_filtering)
        qApp->removeEventFilter(this);
    if (m_island.coveringWindow() != 0 && m_island.coveringWindow() == internalWinId())
        m_island.setCoveringWindow(0);
}

void StagePanel::watchCovering() {
    if (m_notifier || !m_display || !m_display->connected())
        return;
    // The stage's window is translucent, and the X server reports such windows as never
    // obscured; so the screen's top-level windows are looked at whenever one of them maps,
    // unmaps, moves or changes its place in the stack. Each client chooses its own events of a
    // window: this connection's choice leaves Qt's alone.
    XSelectInput(m_display->display(), m_display->root(), SubstructureNotifyMask);
    XFlush(m_display->display());
    m_display->addSink([this](XEvent&) {
        if (m_coverCheck)
            return;
        m_coverCheck = true;
        QTimer::singleShot(0, this, [this] {
            m_coverCheck = false;
            checkCovered();
        });
    });
    X11Display* d = m_display.get();
    m_notifier = std::make_unique<QSocketNotifier>(d->fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [d] { d->dispatchPending(); });
    // Xlib queues events while it waits for replies; those never wake the notifier.
    if (auto* dispatcher = QCoreApplication::eventDispatcher())
        m_blocking = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [d] { d->dispatchQueued(); });
}

void StagePanel::checkCovered() {
    if (!isVisible() || !m_display || !m_display->connected()) {
        m_view->setCovered(false);
        return;
    }
    Display* d = m_display->display();
    const ::Window root = m_display->root();
    bool covered = false;
    m_display->checked([&] {
        // The stage's top-level window: its own, or the window manager's frame around it.
        ::Window top = winId();
        for (;;) {
            ::Window rootOf = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, top, &rootOf, &parent, &children, &count))
                return;
            if (children)
                XFree(children);
            if (parent == rootOf || parent == 0)
                break;
            top = parent;
        }
        XWindowAttributes own{};
        if (!XGetWindowAttributes(d, top, &own))
            return;
        ::Window rootOf = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, root, &rootOf, &parent, &children, &count))
            return;
        // Bottom first: the windows after the stage's stand above it.
        bool above = false;
        for (unsigned i = 0; i < count && !covered; ++i) {
            if (children[i] == top) {
                above = true;
                continue;
            }
            XWindowAttributes other{};
            if (!above || !XGetWindowAttributes(d, children[i], &other))
                continue;
            covered = other.map_state == IsViewable && other.c_class == InputOutput && other.x <= own.x &&
                      other.y <= own.y && other.x + other.width + 2 * other.border_width >= own.x + own.width &&
                      other.y + other.height + 2 * other.border_width >= own.y + own.height;
        }
        if (children)
            XFree(children);
    });
    m_view->setCovered(covered);
}

MusicStage::Key StagePanel::stageKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Space:
        return MusicStage::Key::space;
    case Qt::Key_Left:
        return MusicStage::Key::left;
    case Qt::Key_Right:
        return MusicStage::Key::right;
    default:
        return MusicStage::Key::other;
    }
}

void StagePanel::present(const Rect& frame, bool full) {
    m_fade->stop();
    // The screens' frames have y up from the primary screen's bottom edge; Qt's go down from its top.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect p = primary ? primary->geometry() : QRect(0, 0, 0, 0);
    const QRect geometry(int(std::lround(p.x() + frame.minX())), int(std::lround(p.y() + p.height() - frame.maxY())),
                         int(std::lround(frame.width())), int(std::lround(frame.height())));
    const bool wasShown = isVisible();
    m_full = full;
    // The window manager is told through the connection that made the window, so that what it
    // reads on mapping is in place first. Full screen puts the stage above panels and docks; it
    // is left before the card's frame is asked for, since leaving it gives back the old frame.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* connection = x11 ? x11->display() : nullptr;
    const auto askFullScreen = [&](bool on) {
        X11Display::setFullScreen(connection, winId(), on);
        m_askedFullScreen = on;
    };
    if (isVisible() && !full && m_askedFullScreen)
        askFullScreen(false);
    // Shown without taking the focus; only the full stage asks for the keyboard below.
    setGeometry(geometry);
    if (!isVisible()) {
        watchCovering();
        setWindowOpacity(0);
        X11Display::setOnAllDesktops(connection, winId());
        X11Display::setSkipTaskbar(connection, winId(), true);
        askFullScreen(full);
        show();
        fadeTo(1, 450);
    } else {
        if (full && !m_askedFullScreen)
            askFullScreen(true);
        if (!wasShown || windowOpacity() < 1)
            fadeTo(1, 450);
    }
    if (m_display && m_display->connected())
        m_display->requestOnAllDesktops(winId());
    raise();
    m_island.setCoveringWindow(winId());
    if (full) {
        activateWindow();
        grabKeyboard();
        if (!m_filtering) {
            qApp->installEventFilter(this);
            m_filtering = true;
        }
    } else {
        releaseKeyboard();
        if (m_filtering) {
            qApp->removeEventFilter(this);
            m_filtering = false;
        }
    }
}

void StagePanel::fadeOut() {
    releaseKeyboard();
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    m_full = false;
    unsetCursor();
    fadeTo(0, 300);
}

void StagePanel::orderOut() {
    m_fade->stop();
    hide();
    if (m_island.coveringWindow() == winId())
        m_island.setCoveringWindow(0);
}

void StagePanel::fadeTo(double opacity, int ms) {
    m_fade->stop();
    m_fade->setDuration(ms);
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(opacity);
    m_fade->start();
}

void StagePanel::rememberFront() {
    m_previous.reset();
    if (!m_display || !m_display->connected())
        return;
    if (auto active = m_display->activeWindow(); active && *active != winId())
        m_previous = *active;
}

void StagePanel::restoreFront() {
    if (m_previous && m_display && m_display->connected() && m_display->exists(*m_previous))
        m_display->requestActivate(*m_previous);
    m_previous.reset();
}

void StagePanel::hideCursor() { setCursor(Qt::BlankCursor); }

bool StagePanel::modifierAlone(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

void StagePanel::keyPressEvent(QKeyEvent* event) {
    // A modifier pressed alone begins a shortcut or a capital letter; it does not close the stage.
    if (m_full && modifierAlone(event->key())) {
        event->accept();
        return;
    }
    if (m_stage.key(stageKey(event->key()), event->isAutoRepeat()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool StagePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) {
            unsetCursor();
            m_stage.pointerMoved();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelmora
