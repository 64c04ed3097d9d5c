// SPDX-License-Identifier: MIT
#include "platform/kit/Overlay.h"

#include "platform/kit/Compositor.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Mark.h"
#include "platform/kit/Palette.h"

#include "host/X11Display.h"

#include <QAbstractNativeEventFilter>
#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <unordered_map>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

constexpr auto kFrame = std::chrono::microseconds(16667);

double cubic(double a, double b, double t) {
    // One coordinate of a Bézier curve from 0 to 1 with control values a and b.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

double solveCurve(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(std::isfinite(x) ? x : 1.0, 0.0, 1.0);
    if (x == 0 || x == 1)
        return x;
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        (cubic(x1, x2, t) < x ? lo : hi) = t;
    }
    return cubic(y1, y2, t);
}

double elapsed(RunLoop& loop, base::WallTime start) {
    return std::chrono::duration<double>(loop.now() - start).count();
}

QRect between(const QRect& a, const QRect& b, double k) {
    auto mix = [k](int x, int y) { return int(std::lround(x + (y - x) * k)); };
    return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
            mix(a.height(), b.height())};
}

// The frosted plate under hosted content, clipped to its rounded corners. Where no compositor
// blends it, the plate is opaque and the window's outline is cut to the rounded shape.
class GlassHost : public QWidget {
public:
    GlassHost(QWidget* content, QSize size, double radius, int material)
        : m_radius(radius), m_material(material) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (content)
            layout->addWidget(content);
        resize(size);
        m_compositor = Compositor::watch([this](bool) {
            shapeWindow();
            update();
        });
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        setMask(outline());
        shapeWindow();
    }
    void showEvent(QShowEvent*) override { shapeWindow(); }
    void moveEvent(QMoveEvent*) override { shapeWindow(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        switch (Glass::backdrop()) {
        case Glass::Backdrop::blurred:
            // The compositor blurs what lies behind: a dark plate over it is the material.
            p.fillPath(GlassShape::rounded(m_radius).path(bounds), Palette::black(Glass::plateOpacity(Glass::Backdrop::blurred)));
            break;
        case Glass::Backdrop::blended:
            // Blended but sharp, what lies behind would read through as text: the ground nearly
            // opaque, with its tint, shine and rim.
            // The ground's layers drawn as one, then let through as one.
            {
                const double scale = devicePixelRatioF();
                QImage ground((QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
                ground.setDevicePixelRatio(scale);
                ground.fill(Qt::transparent);
                QPainter layer(&ground);
                Glass::paintGround(layer, bounds, m_radius);
                layer.end();
                p.setOpacity(Glass::plateOpacity(Glass::Backdrop::blended));
                p.drawImage(QPointF(0, 0), ground);
                p.setOpacity(1);
            }
            Glass::paintRim(p, bounds, m_radius);
            break;
        case Glass::Backdrop::none:
            // Square: the window's shape cuts the corners in whole pixels, and a pixel the
            // rounded edge only half covers would show darkened there.
            Glass::paintGround(p, bounds, m_radius, false);
            break;
        }
    }

private:
    QRegion outline() const {
        const QImage mask = Mark::stretchedMask(m_radius, size());
        return QRegion(QBitmap::fromImage(mask.createAlphaMask()));
    }
    // The window's visible shape, the plate (which the plate's own mask clips it to), with a
    // compositor or without: a compositor shades a window's whole shape.
    void shapeWindow() {
        QWidget* top = window();
        if (top == this || !top->isWindow())
            return;
        top->setMask(outline().translated(mapTo(top, QPoint(0, 0))));
        // Blur asked for only where it is given; asked off again when the compositor stops.
        if (top->testAttribute(Qt::WA_WState_Created)) {
            QRegion blurred;
            if (Glass::backdrop() == Glass::Backdrop::blurred) {
                const double scale = top->devicePixelRatioF();
                const QRegion region = outline().translated(mapTo(top, QPoint(0, 0)));
                for (const QRect& r : region)
                    blurred += QRect(int(std::floor(r.x() * scale)), int(std::floor(r.y() * scale)),
                                     int(std::ceil(r.width() * scale)), int(std::ceil(r.height() * scale)));
            }
            if (blurred != m_askedBlur) {
                Compositor::askForBlur(*top, blurred);
                m_askedBlur = blurred;
            }
        }
    }

    double m_radius;
    [[maybe_unused]] int m_material;
    QRegion m_askedBlur;
    std::shared_ptr<void> m_compositor;
};

// A window manager puts each panel in a frame of its own, and compositors read there whether to
// shadow it: each frame a panel is given is told what the panel itself says. A compositor that
// measured the frame before it was mapped (and took it for opaque then) is made to measure it
// again once both the panel and its frame are mapped, whichever of the two comes last; one that
// then drops the shadow on a change of the frame's opacity without redrawing where it lay is
// given that place to draw again.
class FrameShadows final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return false;
        Display* display = x11->display();
        switch (event->response_type & 0x7f) {
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            if (reparent->event != reparent->window || !panelOf(reparent->window))
                break;
            const bool mapped = X11Display::setFrameCastsNoShadow(display, reparent->parent);
            m_panelIn[reparent->parent] = reparent->window;
            // Mapped before it was watched: its map and opacity may have passed unseen.
            if (mapped && Compositor::active()) {
                renew(display, reparent->window);
                X11Display::redrawAround(display, reparent->parent, kShadowReach);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (map->event != map->window)
                break;
            const auto framed = m_panelIn.find(map->window);
            if (Compositor::active())
                renew(display, framed != m_panelIn.end() ? framed->second : map->window);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (!m_panelIn.count(property->window) || !Compositor::active())
                break;
            if (X11Display::isOpacityProperty(display, property->atom))
                X11Display::redrawAround(display, property->window, kShadowReach);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            m_panelIn.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Further than compositors' shadows reach beside a window.
    static constexpr int kShadowReach = 64;

    static OverlayPanel* panelOf(xcb_window_t window) {
        return dynamic_cast<OverlayPanel*>(QWidget::find(WId(window)));
    }
    static void renew(Display* display, xcb_window_t window) {
        OverlayPanel* panel = panelOf(window);
        if (!panel || !panel->isVisible())
            return;
        const QSize native = (QSizeF(panel->size()) * panel->devicePixelRatioF()).toSize();
        X11Display::renewFrameSize(display, window, unsigned(native.width()), unsigned(native.height()));
    }

    // Each frame watched, with the panel in it.
    std::unordered_map<xcb_window_t, xcb_window_t> m_panelIn;
};

} // namespace

OverlayPanel::OverlayPanel(QSize size, bool key, int level)
    : QWidget(nullptr), m_acceptsKey(key), m_level(level) {
    static const bool watching = [] {
        if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            return false;
        // Kept for the whole process, as the filter is installed once.
        static FrameShadows shadows;
        qGuiApp->installNativeEventFilter(&shadows);
        return true;
    }();
    (void)watching;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    applyFlags();
    resize(size);
}

void OverlayPanel::applyFlags() {
    Qt::WindowFlags flags = (m_listed ? Qt::Window : Qt::Tool) | Qt::FramelessWindowHint;
    if (m_level >= kFloatingLevel)
        flags |= Qt::WindowStaysOnTopHint;
    if (!m_acceptsKey)
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (m_placesItself)
        flags |= Qt::X11BypassWindowManagerHint;
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown)
        show();
}

void OverlayPanel::setListed(bool listed) {
    if (listed == m_listed)
        return;
    m_listed = listed;
    applyFlags();
}

void OverlayPanel::setPlacesItself(bool itself) {
    if (itself == m_placesItself)
        return;
    m_placesItself = itself;
    applyFlags();
}

void OverlayPanel::setAcceptsKey(bool key) {
    if (key == m_acceptsKey)
        return;
    m_acceptsKey = key;
    applyFlags();
}

bool OverlayPanel::stillHoldsTheKeyboard() const {
    // On a busy X server Qt can give up waiting for the focus to come back to a window the window
    // manager is restoring, and tell it it lost the keyboard while the server says it has it.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && X11Display::hasInputFocus(x11->display(), winId());
}

bool OverlayPanel::event(QEvent* e) {
    // Before each map, as a new native window may stand behind it: a compositor's own shadow
    // would darken the whole frame around what the panel draws, transparent parts included.
    if (e->type() == QEvent::Show && testAttribute(Qt::WA_WState_Created))
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
            X11Display::setCastsNoShadow(x11->display(), winId());
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::WindowDeactivate && m_acceptsKey && onResignKey && !stillHoldsTheKeyboard())
        onResignKey();
    return handled;
}

QWidget* Glass::host(QWidget* content, QSize size, double radius, int material) {
    return new GlassHost(content, size, radius, material);
}

QWidget* Glass::clear(QWidget* content, QSize size) {
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    holder->resize(size);
    return holder;
}

Glass::Backdrop Glass::backdrop() {
    if (!Compositor::active())
        return Backdrop::none;
    return Compositor::blursBehind() ? Backdrop::blurred : Backdrop::blended;
}

namespace {

// The relative luminance of an sRGB value in 0…255, and the contrast of two such greys.
double luminance(double value) {
    const double c = std::clamp(value / 255, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double contrast(double a, double b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The least opacity in 0…1 for which good holds; good is false at 0 and true at 1 and changes
// once.
template <typename Good>
double least(Good good) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        (good(mid) ? hi : lo) = mid;
    }
    return hi;
}

} // namespace

double Glass::plateOpacity(Backdrop backdrop) {
    switch (backdrop) {
    case Backdrop::blurred: {
        // A blurred window behind has no edges left to read, only its brightness: the plate is
        // as dark as the secondary text on it needs to keep 4.5 : 1 over a white one.
        static const double opacity = least([](double a) {
            const double ground = 255 * (1 - a);
            const double text = Palette::secondary().alphaF() * 255 + (1 - Palette::secondary().alphaF()) * ground;
            return contrast(text, ground) >= 4.5;
        });
        return opacity;
    }
    case Backdrop::blended: {
        // Sharp, what lies behind keeps its edges: the ground over black and over white differ
        // by no more than kTraceContrast wherever it lies, a faint trace beside any text's 4.5 : 1.
        // Qt paints an opacity in 256ths, rounded down: the next whole step up keeps the bound.
        static const double opacity = std::min(1.0, std::ceil(least([](double a) {
                                                                  const double ground = groundGrey() * a;
                                                                  return contrast(ground, ground + 255 * (1 - a)) <= kTraceContrast;
                                                              }) * 256) / 256);
        return opacity;
    }
    case Backdrop::none:
        break;
    }
    return 1;
}

double Glass::groundGrey() {
    // The ground's lightest grey: in greys this dark a level more is a larger step of luminance
    // the lighter the grey, so a trace shows most under the shine by the top edge. Read on a
    // ground as large as the panels', as the shine's reach is fixed in points.
    static const double grey = [] {
        QImage image(QSize(800, 480), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintGround(painter, QRectF(0, 0, 800, 480), 0, false);
        painter.end();
        double lightest = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb c = image.pixel(x, y);
                lightest = std::max(lightest, 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c));
            }
        return lightest;
    }();
    return grey;
}

double Glass::fadeInCurve(double progress) {
    return solveCurve(0.2, 0.9, 0.25, 1.0, progress);
}

double Glass::easeIn(double progress) {
    return solveCurve(0.42, 0, 1, 1, progress);
}

double Glass::easeOut(double progress) {
    return solveCurve(0, 0, 0.58, 1, progress);
}

void Glass::fadeIn(RunLoop& loop, OverlayPanel& panel, QRect frame, double lift, bool key) {
    auto& in = panel.m_in;
    // A running fade-out keeps its clock and completion but no longer drives the opacity.
    panel.m_out.drivesOpacity = false;
    in.toFrame = frame;
    in.fromFrame = frame.translated(0, int(std::lround(std::isfinite(lift) ? lift : 0)));
    in.start = loop.now();
    panel.setGeometry(in.fromFrame);
    panel.setWindowOpacity(0);
    panel.show();
    panel.raise();
    if (key && panel.acceptsKey())
        panel.activateWindow();
    OverlayPanel* target = &panel;
    in.timer = Timer(loop, loop.every(kFrame, [target, &loop] {
        auto& fade = target->m_in;
        const double t = elapsed(loop, fade.start) / kFadeInSeconds;
        const double k = fadeInCurve(std::min(t, 1.0));
        target->setWindowOpacity(std::min(k, 1.0));
        target->setGeometry(between(fade.fromFrame, fade.toFrame, k));
        if (t >= 1) {
            target->setWindowOpacity(1);
            target->setGeometry(fade.toFrame);
            fade.timer.cancel();
        }
    }));
}

void Glass::finishFadeIn(OverlayPanel& panel) {
    auto& in = panel.m_in;
    if (!in.timer.active())
        return;
    in.timer.cancel();
    panel.setWindowOpacity(1);
    panel.setGeometry(in.toFrame);
}

void Glass::fadeOut(RunLoop& loop, OverlayPanel& panel, double seconds,
                    std::function<void()> completion) {
    if (!panel.isVisible()) {
        if (completion)
            completion();
        return;
    }
    panel.m_in.timer.cancel();
    auto& out = panel.m_out;
    // A fade-out replaced before its end still finishes its own steps first.
    if (out.timer.active() && out.completion) {
        auto previous = std::move(out.completion);
        out.completion = nullptr;
        previous();
    }
    out.start = loop.now();
    out.from = panel.windowOpacity();
    out.seconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    out.drivesOpacity = true;
    out.completion = std::move(completion);
    OverlayPanel* target = &panel;
    out.timer = Timer(loop, loop.every(kFrame, [target, &loop] {
        auto& fade = target->m_out;
        const double t = fade.seconds > 0 ? elapsed(loop, fade.start) / fade.seconds : 1.0;
        if (fade.drivesOpacity)
            target->setWindowOpacity(fade.from * (1 - easeIn(std::min(t, 1.0))));
        if (t < 1)
            return;
        // A fade-in that took over meanwhile owns the window: hiding it now would drop a panel
        // just opened again.
        if (fade.drivesOpacity) {
            if (target->windowOpacity() < 0.01)
                target->hide();
            target->setWindowOpacity(1);
        }
        auto done = std::move(fade.completion);
        fade.completion = nullptr;
        fade.timer.cancel();
        if (done)
            done();
    }));
}

QRect Glass::spotlightFrame(QSize size, QRect visible) {
    const int x = visible.left() + visible.width() / 2 - size.width() / 2;
    // In y-down terms: the top edge sits max(40, 0.38 × H − h ⁄ 2) below the visible top.
    const double drop = std::max(40.0, visible.height() * 0.38 - size.height() / 2.0);
    return {x, visible.top() + int(std::lround(drop)), size.width(), size.height()};
}

QRect Glass::spotlightFrame(QSize size, QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return spotlightFrame(size, screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800));
}

void Glass::paintGround(QPainter& painter, const QRectF& bounds, double radius, bool rounded) {
    const double width = bounds.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (rounded) {
        shape.addRoundedRect(bounds, radius, radius);
        painter.setClipPath(shape, Qt::IntersectClip);
    } else {
        shape.addRect(bounds);
    }
    QLinearGradient back(bounds.topLeft(), bounds.bottomRight());
    back.setColorAt(0, QColor::fromRgbF(0.17f, 0.19f, 0.24f));
    back.setColorAt(1, QColor::fromRgbF(0.09f, 0.09f, 0.11f));
    painter.fillRect(bounds, back);
    painter.fillPath(shape, QColor::fromRgbF(0.05f, 0.05f, 0.06f, 0.6f));
    QRadialGradient shine(bounds.topLeft() + QPointF(0.18 * width, 0), 340);
    shine.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.09f));
    shine.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(shape, shine);
    painter.restore();
}

void Glass::paintRim(QPainter& painter, const QRectF& bounds, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient rim(bounds.topLeft(), bounds.bottomRight());
    rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.30f));
    rim.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.06f));
    rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.14f));
    painter.setPen(QPen(QBrush(rim), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

QImage Glass::picture(const QImage& content, QSize size, double radius) {
    const QRectF bounds(0, 0, size.width(), size.height());
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.setClipPath(shape);
    paintGround(painter, bounds, radius);
    painter.drawImage(bounds, content);
    paintRim(painter, bounds, radius);
    painter.end();
    return image;
}

QImage Glass::pictureWithoutCompositor(const QImage& content, QSize size, double radius) {
    // The window as the shape extension leaves it: whole pixels in or out, at the screen's scale.
    const QImage mask = Mark::stretchedMask(radius, size).createAlphaMask();
    const QRegion region(QBitmap::fromImage(mask));
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setClipRegion(region);
    const QRectF bounds(0, 0, size.width(), size.height());
    paintGround(painter, bounds, radius, false);
    painter.drawImage(bounds, content);
    paintRim(painter, bounds, radius);
    painter.end();
    return image;
}

} // namespace pelmora
