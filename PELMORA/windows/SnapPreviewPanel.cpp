// SPDX-License-Identifier: MIT
#include "windows/SnapPreview.h"
#include "platform/kit/PictureFile.h"

#include "host/X11Display.h"
#include "host/X11Shape.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

constexpr auto kFootprintStep = std::chrono::microseconds(16667);

// The footprint: a rounded plate of dark material with an accent tint and an accent rim that
// fades from the top-leading corner to the bottom-trailing one. Drawn dark whatever the theme.
class SnapFootprint final : public QWidget {
public:
    static constexpr double kRadius = 18, kLine = 2.5;
    explicit SnapFootprint(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        QPainterPath plate;
        plate.addRoundedRect(r, kRadius, kRadius);
        QColor material(28, 28, 32);
        material.setAlphaF(0.55);
        p.fillPath(plate, material);
        QColor tint = Palette::accent();
        tint.setAlphaF(0.12);
        p.fillPath(plate, tint);
        QColor from = Palette::accent(), to = Palette::accent();
        from.setAlphaF(0.95);
        to.setAlphaF(0.45);
        QLinearGradient rim(r.topLeft(), r.bottomRight());
        rim.setColorAt(0, from);
        rim.setColorAt(1, to);
        QPen pen(QBrush(rim), kLine, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double half = kLine / 2;
        p.drawRoundedRect(r.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
    }
};

QRect footprintGeometry(const Rect& frame) {
    // Bottom-left frames grow up from the primary screen's bottom edge; Qt's go down from its top.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect p = primary ? primary->geometry() : QRect(0, 0, 0, 0);
    return QRect(int(std::lround(p.x() + frame.origin.x)),
                 int(std::lround(p.y() + p.height() - (frame.origin.y + frame.size.height))),
                 int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
}

double footprintCurve(double t) { return Glass::fadeInCurve(t); }

class SnapPreviewPanel final : public SnapPreviewSurface {
public:
    explicit SnapPreviewPanel(RunLoop& loop) : m_loop(loop) {
        m_panel = std::make_unique<OverlayPanel>(QSize(100, 100), false, OverlayPanel::kFloatingLevel + 1);
        m_panel->setObjectName(QStringLiteral("snapPreview"));
        m_panel->setWindowFlag(Qt::WindowTransparentForInput, true);
        m_footprint = new SnapFootprint(m_panel.get());
        m_footprint->resize(m_panel->size());
    }

    void glide(const Rect& frame, std::optional<Rect> start) override {
        const QRect to = footprintGeometry(frame);
        if (start) {
            m_panel->setWindowOpacity(0);
            place(footprintGeometry(*start));
            onEveryDesktop();
            m_panel->show();
            m_panel->raise();
            makeClickThrough();
        }
        m_from = m_panel->geometry();
        m_fromOpacity = m_panel->windowOpacity();
        m_to = to;
        m_start = m_loop.now();
        m_step = Timer(m_loop, m_loop.every(kFootprintStep, [this] { step(); }));
        step();
    }

    // The glide and the fade share one timer, so a hold during a fade-out takes the panel over
    // before the fade could hide it.
    void fadeOut(double seconds) override {
        m_step.cancel();
        if (!m_panel->isVisible())
            return;
        m_fromOpacity = m_panel->windowOpacity();
        m_start = m_loop.now();
        m_fadeSeconds = seconds;
        m_step = Timer(m_loop, m_loop.every(kFootprintStep, [this] { fadeStep(); }));
    }

    bool visible() const override { return m_panel->isVisible(); }

private:
    void step() {
        const double t = std::chrono::duration<double>(m_loop.now() - m_start).count() / SnapPreview::kGlideSeconds;
        const double k = footprintCurve(std::min(1.0, t));
        auto mix = [k](int a, int b) { return int(std::lround(a + (b - a) * k)); };
        place(QRect(mix(m_from.x(), m_to.x()), mix(m_from.y(), m_to.y()), mix(m_from.width(), m_to.width()),
                    mix(m_from.height(), m_to.height())));
        m_panel->setWindowOpacity(m_fromOpacity + (1 - m_fromOpacity) * k);
        if (t >= 1)
            m_step.cancel();
    }
    void fadeStep() {
        const double t = m_fadeSeconds > 0
                             ? std::chrono::duration<double>(m_loop.now() - m_start).count() / m_fadeSeconds
                             : 1.0;
        m_panel->setWindowOpacity(m_fromOpacity * (1 - Glass::easeIn(std::min(1.0, t))));
        if (t < 1)
            return;
        m_step.cancel();
        m_panel->hide();
    }
    void place(const QRect& r) {
        m_panel->setGeometry(r);
        m_footprint->resize(r.size());
    }
    // Before the first map the window manager reads the property; after it, the request.
    void onEveryDesktop() {
        if (m_onEveryDesktop || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        m_onEveryDesktop = true;
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
            X11Display::setOnAllDesktops(x11->display(), m_panel->winId());
    }
    // The pointer reaches the window being moved through the footprint.
    void makeClickThrough() {
        if (m_shaped || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        if (!m_display)
            m_display = X11Display::open();
        if (m_display->connected())
            m_shaped = X11Shape::setInput(*m_display, m_panel->winId(), {});
    }

    RunLoop& m_loop;
    std::unique_ptr<OverlayPanel> m_panel;
    SnapFootprint* m_footprint = nullptr;
    std::shared_ptr<X11Display> m_display;
    bool m_shaped = false;
    bool m_onEveryDesktop = false;
    QRect m_from, m_to;
    double m_fromOpacity = 0;
    double m_fadeSeconds = 0;
    base::WallTime m_start;
    Timer m_step;
};

} // namespace

bool dumpSnapPreview(const std::filesystem::path& folder) {
    const QSize screen(720, 450);
    QImage image(screen * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desk(0, 0, screen.width(), screen.height());
    desk.setColorAt(0, QColor(38, 52, 82));
    desk.setColorAt(1, QColor(82, 46, 70));
    p.fillRect(QRect(QPoint(0, 0), screen), desk);
    // A window being dragged towards the left edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 236, 240));
    p.drawRoundedRect(QRectF(150, 120, 300, 200), 10, 10);
    p.setBrush(QColor(210, 210, 216));
    p.drawRoundedRect(QRectF(150, 120, 300, 26), 10, 10);
    const Rect half(0, 0, screen.width() / 2.0, screen.height());
    const Rect t(half.minX() + SnapPreview::kInset, half.minY() + SnapPreview::kInset,
                 half.width() - 2 * SnapPreview::kInset, half.height() - 2 * SnapPreview::kInset);
    SnapFootprint footprint(nullptr);
    footprint.resize(int(t.width()), int(t.height()));
    footprint.render(&p, QPoint(int(t.minX()), int(t.minY())), QRegion(), QWidget::DrawChildren);
    p.end();
    const auto file = folder / "panels-snap-preview.png";
    if (!writePicture(image, file)) {
        std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<SnapPreviewSurface> makeSnapPreviewPanel(RunLoop& loop) {
    return std::make_unique<SnapPreviewPanel>(loop);
}

} // namespace pelmora
