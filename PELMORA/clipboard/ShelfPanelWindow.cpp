// SPDX-License-Identifier: MIT
// The shelf panel's window on the desktop, the session's pointer it follows while shaking is on,
// and its pictures for the panel dump.
#include "clipboard/ShelfPanel.h"
#include "clipboard/ShelfPanelView.h"

#include "host/X11PointerWatch.h"
#include "island/FeatureHub.h"
#include "island/IslandSamples.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/PictureFile.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSocketNotifier>

#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

QRect shelfPrimary() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

// Qt's top-left desktop coordinates and the bottom-left convention, both ways.
Rect shelfBottomLeft(const QRect& r) {
    const QRect p = shelfPrimary();
    return {double(r.x() - p.x()), double(p.y() + p.height() - (r.y() + r.height())), double(r.width()),
            double(r.height())};
}

QRect shelfTopLeft(const Rect& r) {
    const QRect p = shelfPrimary();
    return {int(std::lround(r.minX())) + p.x(), int(std::lround(p.y() + p.height() - r.maxY())), int(std::lround(r.width())),
            int(std::lround(r.height()))};
}

// The session's pointer on X11, on a connection of its own opened only while shaking is on (raw
// event selection is per connection, so the island's own watch is left alone). Elsewhere, and
// while off, only the pointer's place is known, from Qt.
class ShelfPointer final : public QObject, public PointerHost {
public:
    ~ShelfPointer() override { stopMonitoring(); }

    std::optional<Point> location() override {
        if (m_watch)
            return m_watch->location();
        if (QGuiApplication::screens().isEmpty())
            return std::nullopt;
        const QPoint at = QCursor::pos();
        const QRect p = shelfPrimary();
        return Point{double(at.x() - p.x()), double(p.y() + p.height() - at.y())};
    }
    bool leftButtonDown() override { return m_watch && m_watch->leftButtonDown(); }
    std::int64_t dragChangeCount() override { return m_watch ? m_watch->dragChangeCount() : 0; }
    bool monitor(Sink sink) override {
        if (QGuiApplication::platformName() != "xcb")
            return false;
        auto display = X11Display::open();
        if (!display->connected())
            return false;
        auto watch = std::make_unique<X11PointerWatch>(std::move(display));
        // Without XInput 2 shaking stays inert; the rest of the panel works as before.
        if (!watch->monitor(std::move(sink)))
            return false;
        m_watch = std::move(watch);
        X11Display* d = m_watch->display().get();
        m_notifier = std::make_unique<QSocketNotifier>(d->fd(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [d] { d->dispatchPending(); });
        // Xlib queues events while it waits for replies; those never wake the notifier.
        if (auto* dispatcher = QCoreApplication::eventDispatcher())
            m_blocking = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [d] { d->dispatchQueued(); });
        return true;
    }
    void stopMonitoring() override {
        disconnect(m_blocking);
        m_notifier.reset();
        m_watch.reset();
    }

private:
    std::unique_ptr<X11PointerWatch> m_watch;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_blocking;
};

// The window and its view, made on the first showing and kept for the next.
struct ShelfWindow {
    std::unique_ptr<OverlayPanel> window;
    ShelfPanelView* view = nullptr;
};

std::vector<ShelfPanel::Screen> shelfScreens() {
    std::vector<ShelfPanel::Screen> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.push_back({shelfBottomLeft(primary->geometry()), shelfBottomLeft(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            screens.push_back({shelfBottomLeft(screen->geometry()), shelfBottomLeft(screen->availableGeometry())});
    return screens;
}

// The panel as a picture: its glass plate, the view, the rim.
QImage shelfPicture(ShelfPanelView& view) {
    const QImage content = view.picture();
    const QRectF bounds(0, 0, ShelfPanel::width, ShelfPanel::height);
    const double radius = ShelfPanelView::cornerRadius;
    QImage image(QSize(ShelfPanel::width, ShelfPanel::height) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.setClipPath(shape);
    QLinearGradient back(bounds.topLeft(), bounds.bottomRight());
    back.setColorAt(0, QColor::fromRgbF(0.17f, 0.19f, 0.24f));
    back.setColorAt(1, QColor::fromRgbF(0.09f, 0.09f, 0.11f));
    painter.fillRect(bounds, back);
    painter.fillPath(shape, QColor::fromRgbF(0.05f, 0.05f, 0.06f, 0.6f));
    painter.drawImage(bounds, content);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.16f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    return image;
}

} // namespace

std::unique_ptr<ShelfPanel> ShelfPanel::onDesktop(RunLoop& loop) {
    auto window = std::make_shared<ShelfWindow>();
    const auto shelf = []() -> ShelfStore* {
        FeatureHub* hub = FeatureHub::shared();
        return hub ? hub->shelf() : nullptr;
    };
    Hooks hooks;
    hooks.shelf = shelf;
    hooks.screens = &shelfScreens;
    hooks.visible = [window] { return window->window && window->window->isVisible(); };
    hooks.targeted = [window] { return window->view && window->view->targeted(); };
    hooks.hide = [window, &loop] {
        if (window->window)
            Glass::fadeOut(loop, *window->window);
    };
    hooks.move = [window](const Rect& frame) {
        if (window->window)
            window->window->setGeometry(shelfTopLeft(frame));
    };
    // The panel's own tiles are dragged out of it: those drags are not another application's.
    hooks.ownWindowAt = [window](Point point) {
        return window->window && window->window->isVisible() &&
               shelfBottomLeft(window->window->geometry()).overlapArea(Rect(point.x - 0.5, point.y - 0.5, 1, 1)) > 0;
    };
    auto panel = std::make_unique<ShelfPanel>(loop, std::make_shared<ShelfPointer>(), Hooks{});
    ShelfPanel* self = panel.get();
    hooks.show = [window, self, shelf, &loop](const Rect& frame) {
        if (!window->window) {
            ShelfStore* store = shelf();
            if (!store)
                return;
            window->window = std::make_unique<OverlayPanel>(QSize(width, height), false, OverlayPanel::kFloatingLevel + 2);
            window->window->setWindowTitle("PELMORA Shelf");
            window->view = new ShelfPanelView(*store, [self] { self->hide(); });
            Glass::host(window->view, window->view->size(), ShelfPanelView::cornerRadius)->setParent(window->window.get());
        }
        Glass::fadeIn(loop, *window->window, shelfTopLeft(frame), 0, false);
    };
    panel->m_hooks = std::move(hooks);
    return panel;
}

bool ShelfPanel::dump(const std::filesystem::path& folder) {
    bool written = true;
    const auto write = [&](ShelfStore& shelf, bool targeted, const char* name) {
        ShelfPanelView view(shelf, nullptr);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        view.setTargeted(targeted);
        const QImage image = shelfPicture(view);
        view.hide();
        const auto file = folder / name;
        if (!writePicture(image, file)) {
            std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
            written = false;
        }
    };
    IslandSamples::Shelf filled(IslandSamples::shelf());
    write(filled, false, "panels-shelf.png");
    IslandSamples::Shelf empty({});
    write(empty, true, "panels-shelf-empty.png");
    return written;
}

} // namespace pelmora
