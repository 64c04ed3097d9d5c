// SPDX-License-Identifier: MIT
#include "panel/PanelBackdrop.h"

#include "panel/AppModel.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QRadialGradient>

#include <optional>

namespace pelmora {

void PanelBackdrop::paint(QPainter& p, const QRectF& bounds, bool wallpaper) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const GlassShape shape = GlassShape::rounded(Metrics::panelRadius);
    const QPainterPath outline = shape.path(bounds);
    p.fillPath(outline, QColor::fromRgbF(0.05f, 0.05f, 0.06f, wallpaper ? 0.40f : 0.60f));
    QRadialGradient light(QPointF(bounds.left() + bounds.width() * 0.18, bounds.top()), 340);
    light.setColorAt(0, Palette::white(0.09));
    light.setColorAt(1, Palette::white(0));
    p.fillPath(outline, light);
    strokeInside(p, shape, bounds, 1, {Palette::white(0.30), Palette::white(0.06), Palette::white(0.14)});
    p.restore();
}

void PanelBackdrop::paintSheet(QPainter& p, const QRectF& bounds) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(bounds, Metrics::panelRadius, Metrics::panelRadius);
    p.setClipPath(clip);
    PreviewWallpaper::paint(p, bounds);
    paint(p, bounds, false);
    p.restore();
}

void PreviewWallpaper::paint(QPainter& p, const QRectF& bounds) {
    p.save();
    QLinearGradient base(bounds.topLeft(), bounds.bottomRight());
    base.setColorAt(0, QColor::fromRgbF(0.17f, 0.19f, 0.24f));
    base.setColorAt(1, QColor::fromRgbF(0.09f, 0.09f, 0.11f));
    p.fillRect(bounds, base);
    QRadialGradient glow(QPointF(bounds.left() + bounds.width() * 0.85, bounds.top() + bounds.height() * 0.15), 300);
    glow.setColorAt(0, QColor::fromRgbF(0.42f, 0.33f, 0.24f, 0.5f));
    glow.setColorAt(1, QColor::fromRgbF(0.42f, 0.33f, 0.24f, 0));
    p.fillRect(bounds, glow);
    p.restore();
}

namespace {

class Grip : public QWidget {
public:
    Grip(AppModel& model, int axes, Qt::CursorShape cursor, QWidget* root)
        : QWidget(root), m_model(model), m_axes(axes), m_root(root) {
        setCursor(cursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_press = event->globalPosition();
        m_start.reset();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_press)
            return;
        const QPointF moved = event->globalPosition() - *m_press;
        if (!m_start && std::abs(moved.x()) < 1 && std::abs(moved.y()) < 1)
            return;
        // Every change is measured from the size at the drag's start, so clamping never adds up.
        if (!m_start)
            m_start = m_root->window()->size();
        const double width = m_start->width() + ((m_axes & PanelResizeEdges::horizontal) ? moved.x() : 0);
        const double height = m_start->height() + ((m_axes & PanelResizeEdges::vertical) ? moved.y() : 0);
        if (m_model.resizePanel)
            m_model.resizePanel(width, height);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        m_press.reset();
        m_start.reset();
    }

private:
    AppModel& m_model;
    int m_axes;
    QWidget* m_root;
    std::optional<QPointF> m_press;
    std::optional<QSize> m_start;
};

} // namespace

PanelResizeEdges::PanelResizeEdges(AppModel& model, QWidget* root)
    : m_right(new Grip(model, horizontal, Qt::SizeHorCursor, root)),
      m_bottom(new Grip(model, vertical, Qt::SizeVerCursor, root)),
      m_corner(new Grip(model, horizontal | vertical, Qt::SizeVerCursor, root)) {}

void PanelResizeEdges::place(const QRectF& b) {
    m_right->setGeometry(QRectF(b.right() - kThickness, b.top() + kFreeEnds, kThickness, b.height() - 2 * kFreeEnds)
                             .toRect());
    m_bottom->setGeometry(QRectF(b.left() + kFreeEnds, b.bottom() - kThickness, b.width() - 2 * kFreeEnds, kThickness)
                              .toRect());
    m_corner->setGeometry(QRectF(b.right() - kCorner, b.bottom() - kCorner, kCorner, kCorner).toRect());
    m_right->raise();
    m_bottom->raise();
    m_corner->raise();
}

} // namespace pelmora
