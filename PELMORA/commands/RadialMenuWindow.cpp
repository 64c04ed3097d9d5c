// SPDX-License-Identifier: MIT
// The radial menu and the quick panel on the desktop: their windows, the session's pointer and
// keys while the pie is open, the middle button held for the pie, and their pictures for the dump.
#include "commands/CommandsSuite.h"
#include "commands/QuickPanel.h"
#include "commands/QuickPanelView.h"
#include "commands/RadialMenu.h"
#include "commands/RadialView.h"
#include "commands/SuiteActions.h"

#include "host/ManualRunLoop.h"
#include "host/X11ButtonGrab.h"
#include "host/X11Display.h"
#include "host/X11PointerWatch.h"
#include "host/X11Shape.h"
#include "island/FeatureHub.h"
#include "platform/InputTap.h"
#include "platform/ScreenSpace.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/PictureFile.h"
#include "spine/SuiteSettings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>

#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

constexpr const char* kRadialWatchClient = "radial.menu";
constexpr const char* kQuickWatchClient = "quick.panel";

QRect overlayPrimary() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

// Between the program's bottom-left convention and Qt's global coordinates.
QRect overlayTopLeft(const Rect& r) {
    const QRect p = overlayPrimary();
    return {int(std::lround(r.minX())) + p.x(), int(std::lround(p.y() + p.height() - r.maxY())), int(std::lround(r.width())),
            int(std::lround(r.height()))};
}

Rect overlayBottomLeft(const QRect& r) {
    const QRect p = overlayPrimary();
    return {double(r.x() - p.x()), double(p.y() + p.height() - (r.y() + r.height())), double(r.width()), double(r.height())};
}

std::vector<std::string> overlayFavorites() {
    if (FeatureHub* hub = FeatureHub::shared())
        return hub->settings.favorites.get();
    return SuiteSettings::defaultFavorites();
}

std::vector<ActionDefinition> overlayActions(const std::vector<std::string>& ids) {
    std::vector<ActionDefinition> actions;
    for (const std::string& id : ids)
        if (auto action = SuiteActions::action(id))
            actions.push_back(std::move(*action));
    return actions;
}

// The session's pointer and middle button for the pie, on an X connection of its own (raw event
// selection is per connection, so the island's and the shelf's watches are left alone), opened
// at the first need and kept. Off X11 both stay inert.
class RadialSession final : public QObject {
public:
    ~RadialSession() override {
        disconnect(m_blocking);
        m_grab.reset();
        m_notifier.reset();
        m_watch.reset();
    }

    // Calls moved at each movement of the pointer until stopped; false when it cannot.
    bool follow(std::function<void()> moved) {
        if (!connect())
            return false;
        return m_watch->monitor([moved = std::move(moved)](PointerHost::Event) { moved(); });
    }
    void stopFollowing() {
        if (m_watch)
            m_watch->stopMonitoring();
    }
    void holdMiddle(bool on) {
        if (!on && !m_grab)
            return;
        if (!connect())
            return;
        if (!m_grab)
            m_grab = std::make_unique<X11ButtonGrab>(m_display, 2);
        if (!m_grab->hold(on) && on && !m_refusedOnce) {
            m_refusedOnce = true;
            std::fprintf(stderr, "PELMORA: another program holds the middle button; its clicks also reach the window under the pointer\n");
        }
    }
    X11Display* display() { return m_display.get(); }

    // Opens the connection at the first call; false off X11 or without a server.
    bool connect() {
        if (m_display)
            return m_display->connected();
        if (QGuiApplication::platformName() != "xcb")
            return false;
        m_display = X11Display::open();
        if (!m_display->connected())
            return false;
        m_watch = std::make_unique<X11PointerWatch>(m_display);
        X11Display* d = m_display.get();
        m_notifier = std::make_unique<QSocketNotifier>(d->fd(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [d] { d->dispatchPending(); });
        // Xlib queues events while it waits for replies; those never wake the notifier.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            m_blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [d] { d->dispatchQueued(); });
        return true;
    }

    std::shared_ptr<X11Display> m_display;
    std::unique_ptr<X11PointerWatch> m_watch;
    std::unique_ptr<X11ButtonGrab> m_grab;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_blocking;
    bool m_refusedOnce = false;
};

// The pie's window, made on the first opening and kept.
struct RadialWindow {
    std::unique_ptr<OverlayPanel> window;
    RadialView* view = nullptr;
    std::shared_ptr<RadialSession> session;
};

RadialMenu* radialCurrent() {
    CommandsSuite* suite = CommandsSuite::shared();
    return suite ? suite->radial() : nullptr;
}

// The quick panel's window and view, made on the first showing and kept.
struct QuickWindow {
    std::unique_ptr<OverlayPanel> window;
    QWidget* host = nullptr;
    QuickPanelView* view = nullptr;
};

QuickPanel* quickCurrent() {
    CommandsSuite* suite = CommandsSuite::shared();
    return suite ? suite->quick() : nullptr;
}

QuickPanelView::Hooks quickViewHooks() {
    QuickPanelView::Hooks hooks;
    hooks.actions = [] { return overlayActions(overlayFavorites()); };
    hooks.drag = [](double dx, double dy, bool ended) {
        if (QuickPanel* quick = quickCurrent())
            quick->drag(dx, dy, ended);
    };
    hooks.close = [] {
        if (QuickPanel* quick = quickCurrent())
            quick->hide();
    };
    hooks.edit = [] {
        if (FeatureHub* hub = FeatureHub::shared())
            hub->openSettings();
    };
    return hooks;
}

} // namespace

CommandsSuite::Overlays CommandsSuite::desktopOverlays(RunLoop& loop) {
    Overlays overlays;
    auto radial = std::make_shared<RadialWindow>();
    radial->session = std::make_shared<RadialSession>();

    RadialMenu::Hooks hooks;
    hooks.favorites = [] { return overlayFavorites(); };
    hooks.lookup = [](const std::string& id) { return SuiteActions::action(id); };
    hooks.show = [radial](Point centre) {
        RadialMenu* menu = radialCurrent();
        if (!menu)
            return;
        const int side = static_cast<int>(RadialGeometry::size);
        if (!radial->window) {
            radial->window = std::make_unique<OverlayPanel>(QSize(side, side), false, OverlayPanel::kFloatingLevel + 2);
            radial->window->setWindowTitle(QStringLiteral("PELMORA Radial Menu"));
            radial->view = new RadialView(menu->state(), [](std::size_t i) {
                if (RadialMenu* current = radialCurrent())
                    current->pick(i);
            });
            // Movements over the pie's own window, which no other program sees.
            radial->view->onPointerMove = [] {
                if (RadialMenu* current = radialCurrent())
                    current->track();
            };
            Glass::clear(radial->view, radial->view->size())->setParent(radial->window.get());
        }
        const Rect frame(centre.x - side / 2.0, centre.y - side / 2.0, side, side);
        radial->window->setGeometry(overlayTopLeft(frame));
        // Without a compositor the translucent corners would show black: only the disc is drawn.
        if (radial->session->connect() && !X11Shape::compositing(*radial->session->display()))
            radial->window->setMask(QRegion(21, 21, 318, 318, QRegion::Ellipse));
        else
            radial->window->clearMask();
        radial->window->setWindowOpacity(1);
        radial->window->show();
        radial->window->raise();
    };
    hooks.hide = [radial] {
        if (radial->window)
            radial->window->hide();
    };
    hooks.watch = [radial](bool on) {
        using namespace InputEventType;
        if (!on) {
            InputTap::shared().remove(kRadialWatchClient);
            radial->session->stopFollowing();
            return;
        }
        radial->session->follow([] {
            if (RadialMenu* menu = radialCurrent())
                menu->track();
        });
        // Clicks and keys of the whole session, watched and passed on: a click on the pie is the
        // pie's own, one anywhere else may close it, Escape closes it.
        InputTap::shared().add(kRadialWatchClient, 10, {leftMouseDown, rightMouseDown, keyDown, leftMouseDragged, rightMouseDragged},
                               [](std::uint32_t type, const InputEvent& event) -> std::optional<InputEvent> {
                                   RadialMenu* menu = radialCurrent();
                                   if (!menu)
                                       return event;
                                   if (type == keyDown) {
                                       menu->keyDown(event.keyCode);
                                   } else if (type == leftMouseDown || type == rightMouseDown) {
                                       const Point at = ScreenSpace::toAppKit(event.location);
                                       const Point c = menu->center();
                                       const double half = RadialGeometry::size / 2;
                                       if (!RadialView::onDisc(QPointF(at.x - c.x + half, c.y - at.y + half)))
                                           menu->clickedElsewhere();
                                   } else {
                                       menu->track();
                                   }
                                   return event;
                               });
    };
    overlays.radial = std::make_unique<RadialMenu>(loop, std::move(hooks));
    overlays.tap = &InputTap::shared();
    overlays.holdMiddleButton = [session = radial->session](bool on) { session->holdMiddle(on); };

    auto quick = std::make_shared<QuickWindow>();
    QuickPanel::Hooks panel;
    panel.count = [] { return overlayFavorites().size(); };
    panel.visibleFrames = [] {
        std::vector<Rect> frames;
        for (QScreen* screen : QGuiApplication::screens())
            frames.push_back(overlayBottomLeft(screen->availableGeometry()));
        return frames;
    };
    panel.pointerVisibleFrame = [] {
        const ScreenInfo under = ScreenSpace::mouseScreen();
        // The visible frame of the Qt screen that matches the pointer's screen.
        for (QScreen* screen : QGuiApplication::screens())
            if (overlayBottomLeft(screen->geometry()) == under.frame)
                return overlayBottomLeft(screen->availableGeometry());
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? overlayBottomLeft(screen->availableGeometry()) : Rect(0, 0, 1280, 800);
    };
    panel.show = [quick, &loop](Rect frame) {
        const QRect target = overlayTopLeft(frame);
        if (!quick->window) {
            quick->window = std::make_unique<OverlayPanel>(target.size(), false, OverlayPanel::kFloatingLevel);
            quick->window->setWindowTitle(QStringLiteral("PELMORA Favorites"));
            quick->view = new QuickPanelView(quickViewHooks());
            quick->view->resize(target.size());
            quick->host = Glass::host(quick->view, target.size(), QuickGeometry::cornerRadius);
            quick->host->setParent(quick->window.get());
        }
        quick->window->resize(target.size());
        quick->host->resize(target.size());
        quick->view->refresh();
        Glass::fadeIn(loop, *quick->window, target, 6, false);
    };
    panel.hide = [quick, &loop] {
        if (quick->window)
            Glass::fadeOut(loop, *quick->window);
    };
    panel.frame = [quick]() -> std::optional<Rect> {
        if (!quick->window)
            return std::nullopt;
        return overlayBottomLeft(quick->window->geometry());
    };
    panel.setFrame = [quick](Rect frame) {
        if (!quick->window)
            return;
        const QRect target = overlayTopLeft(frame);
        quick->window->setGeometry(target);
        quick->host->resize(target.size());
    };
    panel.visible = [quick] { return quick->window && quick->window->isVisible(); };
    panel.redraw = [quick] {
        if (quick->view)
            quick->view->refresh();
    };
    // The panel never takes the keyboard from the program in front, so Escape is caught on its
    // way there: held while the panel shows, and used up only when it closes the panel.
    panel.watchKeys = [](bool on) {
        InputTap& tap = InputTap::shared();
        if (!on) {
            tap.remove(kQuickWatchClient);
            tap.releaseKey(QuickPanel::kEscape, 0);
            return;
        }
        tap.add(kQuickWatchClient, 10, {InputEventType::keyDown},
                [](std::uint32_t, const InputEvent& event) -> std::optional<InputEvent> {
                    CommandsSuite* suite = CommandsSuite::shared();
                    if (suite && suite->quick() && suite->quick()->keyDown(event.keyCode, event.flags))
                        return std::nullopt;
                    return event;
                });
        tap.holdKey(QuickPanel::kEscape, 0);
    };
    overlays.quick = std::make_unique<QuickPanel>(std::move(panel));
    return overlays;
}

bool CommandsSuite::dumpOverlays(const std::filesystem::path& folder) {
    bool ok = true;
    const auto save = [&](const QImage& image, const char* name) {
        const auto file = folder / name;
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
            ok = false;
        }
    };

    // The pie over the default favourites with the second slice lit.
    RadialState state;
    state.setActions(overlayActions(SuiteSettings::defaultFavorites()));
    state.setShown(true);
    state.setHighlighted(1);
    RadialView radial(state, [](std::size_t) {});
    radial.setAttribute(Qt::WA_DontShowOnScreen);
    save(radial.picture(), "panels-radial-menu.png");

    // The quick panel over the default favourites.
    QuickPanelView::Hooks hooks;
    hooks.actions = [] { return overlayActions(SuiteSettings::defaultFavorites()); };
    QuickPanelView view(std::move(hooks));
    const Size size = QuickGeometry::size(SuiteSettings::defaultFavorites().size());
    const QSize qsize(static_cast<int>(size.width), static_cast<int>(size.height));
    view.resize(qsize);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.refresh();
    save(Glass::picture(view.picture(), qsize, QuickGeometry::cornerRadius), "panels-quick-panel.png");
    return ok;
}

} // namespace pelmora
