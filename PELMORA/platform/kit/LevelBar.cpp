// SPDX-License-Identifier: MIT
#include "platform/kit/LevelBar.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Palette.h"
#include "platform/kit/SpringAnimation.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
double levelUnit(double f) {
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}
} // namespace

LevelBar::LevelBar(double fraction, QColor tint, double height, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_height(height),
      m_fraction(new SpringAnimation(
          Animation::panelSpring(), levelUnit(fraction), [this] { update(); }, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(height)));
}

QSize LevelBar::sizeHint() const {
    return {120, int(std::ceil(m_height))};
}

void LevelBar::setFraction(double fraction) {
    m_fraction->setTarget(levelUnit(fraction), isVisible());
}

void LevelBar::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

double LevelBar::fillWidth(double barWidth, double barHeight, double fraction) {
    return std::max(barWidth * levelUnit(fraction), barHeight);
}

double LevelBar::fillWidth() const {
    return fillWidth(width(), m_height, m_fraction->value());
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), m_height);
    p.fillPath(GlassShape::capsule().path(bar), Palette::white(0.08));
    const QRectF fill(0, 0, fillWidth(), m_height);
    QLinearGradient g(fill.topLeft(), fill.topRight());
    g.setColorAt(0, Palette::withOpacity(m_tint, 0.65));
    g.setColorAt(1, m_tint);
    p.fillPath(GlassShape::capsule().path(fill), g);
}

Sparkline::Sparkline(std::vector<double> values, int slotCount, QColor tint, QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_slotCount(slotCount),
      m_tint(tint.isValid() ? tint : Palette::accent()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kHeight));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Sparkline::setValues(std::vector<double> values) {
    m_values = std::move(values);
    update();
}

std::vector<QPointF> Sparkline::points(const std::vector<double>& values, int slotCount, double w,
                                       double h) {
    std::vector<QPointF> out;
    if (values.size() < 2)
        return out;
    const double step = w / std::max(slotCount - 1, 1);
    const double x0 = w - step * double(values.size() - 1);
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const double p = std::isfinite(v) ? std::clamp(v / 100, 0.0, 1.0) : 0.0;
        out.emplace_back(x0 + step * double(i), (h - 1) - (h - 2) * p);
    }
    return out;
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    QPen base(Palette::white(0.1), 1);
    base.setCapStyle(Qt::FlatCap);
    base.setDashPattern({2, 3});
    p.setPen(base);
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    const auto pts = points(m_values, m_slotCount, w, h);
    if (pts.empty())
        return;
    QPainterPath line;
    line.moveTo(pts.front());
    for (size_t i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    QPainterPath area = line;
    area.lineTo(w, h);
    area.lineTo(pts.front().x(), h);
    area.closeSubpath();
    area.setFillRule(Qt::WindingFill);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, Palette::withOpacity(m_tint, 0.32));
    g.setColorAt(1, Palette::withOpacity(m_tint, 0));
    p.fillPath(area, g);
    QPen pen(m_tint, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
}

} // namespace pelmora
