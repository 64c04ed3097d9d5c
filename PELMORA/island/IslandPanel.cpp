// SPDX-License-Identifier: MIT
#include "island/IslandPanel.h"

#include "host/DesktopSession.h"
#include "host/X11PointerWatch.h"
#include "host/X11Shape.h"
#include "island/FileThumb.h"
#include "island/IslandRenders.h"
#include "island/IslandRoot.h"
#include "platform/kit/Compositor.h"
#include "platform/kit/Thumbnails.h"
#include "island/FeatureHub.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace pelmora {

namespace {

// Above floating panels: the island stays over every other window of the program.
constexpr int kIslandLevel = 27;

QRect primaryGeometry() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

// Qt's top-left desktop coordinates into the bottom-left convention of the controller.
Rect bottomLeft(const QRect& r) {
    const QRect p = primaryGeometry();
    return {double(r.x() - p.x()), double(p.y() + p.height() - (r.y() + r.height())), double(r.width()),
            double(r.height())};
}

// The island screen: the primary one, else the first; the island hangs below the strip a top
// panel keeps on it. The panels' own strips tell that per monitor; without any, the work area
// the window manager gives (which spans all monitors as one) does.
std::optional<IslandScreen> islandScreen(X11Display* display) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const auto all = QGuiApplication::screens();
        if (all.isEmpty())
            return std::nullopt;
        screen = all.front();
    }
    const QRect geometry = screen->geometry();
    if (geometry.isEmpty())
        return std::nullopt;
    const QRect available = screen->availableGeometry();
    double inset = available.isEmpty() ? 0 : std::max(0, available.top() - geometry.top());
    if (display) {
        std::vector<IslandController::TopStrip> strips;
        for (const X11Display::TopStrut& s : display->topStruts())
            strips.push_back({s.depth, s.fromX, s.toX});
        if (!strips.empty()) {
            const double dpr = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1;
            const Rect monitor{geometry.x() * dpr, geometry.y() * dpr, geometry.width() * dpr, geometry.height() * dpr};
            inset = IslandController::topInset(monitor, strips) / dpr;
        }
    }
    return IslandScreen{bottomLeft(geometry), bottomLeft(available), 0, {}, {}, inset};
}

// The session's pointer on X11, read as X events arrive on the main thread; on other platforms
// (and in pictures) there is none: nothing is followed. Also the context of the screen
// connections, as it lives exactly as long as the controller.
class IslandPointer final : public QObject, public PointerHost {
public:
    IslandPointer() {
        if (QGuiApplication::platformName() != "xcb")
            return;
        auto display = X11Display::open();
        if (!display->connected())
            return;
        m_watch = std::make_unique<X11PointerWatch>(std::move(display));
        X11Display* d = m_watch->display().get();
        m_notifier = std::make_unique<QSocketNotifier>(d->fd(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [d] { d->dispatchPending(); });
        // Xlib queues events while it waits for replies; those never wake the notifier.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [d] { d->dispatchQueued(); });
    }

    std::shared_ptr<X11Display> display() const { return m_watch ? m_watch->display() : nullptr; }
    X11PointerWatch* watch() { return m_watch.get(); }

    std::optional<Point> location() override { return m_watch ? m_watch->location() : std::nullopt; }
    bool leftButtonDown() override { return m_watch && m_watch->leftButtonDown(); }
    std::int64_t dragChangeCount() override { return m_watch ? m_watch->dragChangeCount() : 0; }
    bool monitor(Sink sink) override { return m_watch && m_watch->monitor(std::move(sink)); }
    void stopMonitoring() override {
        if (m_watch)
            m_watch->stopMonitoring();
    }

private:
    std::unique_ptr<X11PointerWatch> m_watch;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Places the island again whenever a screen comes, goes or changes its size.
void followScreens(QObject* context, IslandController* controller) {
    const auto watch = [context, controller](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context, [controller] { controller->place(); });
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, [controller] { controller->place(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, context, [controller, watch](QScreen* screen) {
        watch(screen);
        controller->place();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, context, [controller] { controller->place(); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, context, [controller] { controller->place(); });
}

} // namespace

IslandPanel::IslandPanel(FeatureHub& suite, IslandModel& model, std::shared_ptr<X11Display> display)
    : OverlayPanel(QSize(int(IslandController::panelWidth), int(IslandController::panelHeight)), false, kIslandLevel),
      m_display(std::move(display)), m_thumbnails(std::make_unique<Thumbnails>(suite.loop())), m_model(model) {
    setWindowTitle("PELMORA Island");
    FileThumb::setThumbnails(m_thumbnails.get());
    // Around a window manager that would frame the island and put it where it likes.
    if (m_display && m_display->connected())
        setPlacesItself(
            IslandController::placesItself(DesktopSession::current().wayland(), m_display->supportedHints()));
    m_root = new IslandRoot(suite, model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);
    m_compositor = Compositor::watch([this](bool) { updateMask(); });
    m_root->onShapeChange = [this] {
        updateMask();
        if (IslandController::Panel::onShapeChange)
            IslandController::Panel::onShapeChange();
    };
    // The window tells of losing the keyboard through its own hook; the controller listens on
    // the island panel's.
    OverlayPanel::onResignKey = [this] {
        if (IslandController::Panel::onResignKey)
            IslandController::Panel::onResignKey();
    };
    m_observer = m_model.observe([this](IslandAnimation) { followCover(); });
}

IslandPanel::~IslandPanel() {
    m_model.unobserve(m_observer);
    m_root->onShapeChange = nullptr;
    if (FileThumb::thumbnails() == m_thumbnails.get())
        FileThumb::setThumbnails(nullptr);
}

void IslandPanel::setFrame(const Rect& frame) {
    const QRect p = primaryGeometry();
    const int x = int(std::lround(p.x() + frame.minX()));
    const int y = int(std::lround(p.y() + p.height() - frame.maxY()));
    setGeometry(x, y, int(frame.width()), int(frame.height()));
}

void IslandPanel::orderFront() {
    if (m_display && !m_hinted) {
        // Before the first map the window manager reads the property; after it, the request.
        // Out of task bars from its first map too: asked only after it, the island's window was
        // listed for a moment.
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            X11Display::setOnAllDesktops(x11->display(), winId());
            X11Display::setSkipTaskbar(x11->display(), winId(), true);
        }
        // The input region is the window's own; it is set again now that the window exists.
        setInputAreas(m_areas);
    }
    show();
    raise();
    if (m_display && !m_hinted)
        m_hinted = m_display->requestOnAllDesktops(winId());
    if (m_display)
        m_display->requestRaise(winId());
    updateMask();
    // Showing may have written the window's own transient hint again.
    m_coverOn = 0;
    followCover();
}

void IslandPanel::orderOut() {
    const WId before = winId();
    setAcceptsKey(false);
    if (winId() != before)
        m_hinted = false;
    hide();
}

void IslandPanel::setInputAreas(const std::vector<Rect>& areas) {
    m_areas = areas;
    if (m_display && testAttribute(Qt::WA_WState_Created))
        X11Shape::setInput(*m_display, winId(), areas);
}

void IslandPanel::makeKey() {
    // Taking the keyboard changes the window's flags, which may give it a new native window:
    // the desktop hint and the input region then go to the new one.
    const WId before = winId();
    setAcceptsKey(true);
    if (winId() != before)
        m_hinted = false;
    orderFront();
    activateWindow();
}

bool IslandPanel::isKey() const { return isActiveWindow(); }

bool IslandPanel::appHasKeyWindow() const { return QApplication::activeWindow() != nullptr; }

std::vector<unsigned long> IslandPanel::ownPanelsBelow() const {
    // The program's other always-on-top windows (the assistant's, the wheel, a pinned card) share
    // the window manager's one layer above with the island; the one raised last would cover it.
    std::vector<unsigned long> panels;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const auto* panel = dynamic_cast<const OverlayPanel*>(top);
        if (panel && panel != this && panel->level() < level() && panel->isVisible() &&
            panel->testAttribute(Qt::WA_WState_Created))
            panels.push_back(panel->winId());
    }
    return panels;
}

void IslandPanel::keepAbove() {
    // Many restacks come in one burst: the order is read once after them.
    if (m_restackPending || !m_display)
        return;
    m_restackPending = true;
    QTimer::singleShot(0, this, [this] {
        m_restackPending = false;
        if (!isVisible() || !(m_display->dockAbove(winId()) || m_display->anyAbove(winId(), ownPanelsBelow())))
            return;
        // A panel that raises itself each time it is covered would take turns with the island
        // for ever: a few restacks a second at most, and the panel wins the rest.
        if (!m_restacks.isValid() || m_restacks.elapsed() > 2000) {
            m_restacks.start();
            m_restackCount = 0;
        }
        if (++m_restackCount > 6)
            return;
        raise();
        m_display->requestRaise(winId());
    });
}

void IslandPanel::followCover() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!m_display || !x11 || !testAttribute(Qt::WA_WState_Created))
        return;
    // A full-screen window is above every window that is not its own transient, the island's
    // "above" state included: while the island has something to say or ask (the voice row, any
    // notice, those the program posts as it starts among them) or is open, it is the covering
    // window's transient, which window managers keep above it, so it is seen and its buttons take
    // the click, not the stage.
    const IslandModel::Mode mode = m_model.mode();
    const bool tells = m_model.notice() && mode == IslandModel::Mode::peek;
    const bool speaks = m_model.voice() || tells || mode == IslandModel::Mode::expanded;
    const unsigned long want = speaks && isVisible() ? m_model.coveringWindow() : 0;
    const WId window = winId();
    if (m_coverOn == window && m_coverParent == want)
        return;
    if (m_coverOn != window)
        m_ownParent = X11Display::transientFor(x11->display(), window);
    X11Display::setTransientFor(x11->display(), window, want ? want : m_ownParent);
    m_coverOn = window;
    m_coverParent = want;
    if (want) {
        raise();
        m_display->requestRaise(window);
    }
}

void IslandPanel::updateMask() {
    // Placed by itself the window goes to the compositor whole, as XWayland cuts no window to its
    // shape: what the island no longer covers would keep its last pixels. Unshaped, the whole
    // window is drawn again, clear where the island does not draw.
    if (placesItself()) {
        clearMask();
        return;
    }
    // The window is only what it draws: translucent pixels show black where no compositor blends
    // them, and where one does it shades the window's whole shape.
    const QRegion region = m_root->paintedRegion(Compositor::active());
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

std::unique_ptr<IslandController> IslandPanel::makeController(FeatureHub& suite) {
    IslandModel& model = suite.island();
    IslandRenders::useMascot(suite.loop());
    auto pointer = std::make_shared<IslandPointer>();
    std::shared_ptr<X11Display> display = pointer->display();
    auto controller = std::make_unique<IslandController>(IslandController::Hosts{
        suite.loop(), model, pointer, [display] { return islandScreen(display.get()); },
        [&suite, &model, display]() -> std::unique_ptr<IslandController::Panel> {
            return std::make_unique<IslandPanel>(suite, model, display);
        },
        [&suite] {
            return IslandController::Switches{suite.settings.islandHover, suite.settings.islandShelf};
        },
        [&suite, &model] { return IslandLayout::size(model, IslandActivity::current(suite)); },
        [&suite] { return IslandActivity::companion(suite, IslandActivity::current(suite)).has_value(); },
        [&suite] { return IslandActivity::openingTab(suite); }});
    IslandController* c = controller.get();
    if (X11PointerWatch* watch = pointer->watch()) {
        watch->onDesktopChange = [c] { c->raise(); };
        // Once the window manager has taken the panel in, it can be asked to show it everywhere;
        // a panel that came or went moves the island below it or back up.
        watch->onWindowsChange = [c] {
            if (auto* panel = dynamic_cast<IslandPanel*>(c->panel()); panel && !panel->m_hinted)
                c->raise();
            c->place();
        };
        watch->onStackingChange = [c] {
            if (auto* panel = dynamic_cast<IslandPanel*>(c->panel()))
                panel->keepAbove();
        };
    }
    followScreens(pointer.get(), c);
    return controller;
}

void IslandPanel::install() { FeatureHub::installIslandMaker(&IslandPanel::makeController); }

} // namespace pelmora
