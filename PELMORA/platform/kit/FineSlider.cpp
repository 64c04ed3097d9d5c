// SPDX-License-Identifier: MIT
#include "platform/kit/FineSlider.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/SpringAnimation.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

FineSlider::FineSlider(double value, std::function<void(double)> onChange, double lo, double hi,
                       std::optional<double> detent, QColor tint, std::function<void()> onEnd,
                       QWidget* parent)
    : QWidget(parent), m_value(std::isfinite(value) ? value : lo), m_tint(tint),
      m_onChange(std::move(onChange)), m_onEnd(std::move(onEnd)),
      m_lift(new SpringAnimation(
          Animation::quickSpring(), 0, [this] { update(); }, this)),
      m_shown(new SpringAnimation(
          Animation::quickSpring(), 0, [this] { update(); }, this)) {
    setRange(lo, hi);
    setDetent(detent);
    m_shown->setTarget(fraction(m_value, m_lo, m_hi), false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kHeight));
}

QSize FineSlider::sizeHint() const {
    return {160, int(kHeight)};
}

double FineSlider::trackWidth(double width) {
    return std::max(width - kKnob, 1.0);
}

double FineSlider::fraction(double value, double lo, double hi) {
    if (!(hi - lo > 0) || !std::isfinite(value))
        return 0;
    return std::clamp((value - lo) / (hi - lo), 0.0, 1.0);
}

void FineSlider::setValue(double value) {
    if (!std::isfinite(value))
        value = m_lo;
    m_value = value;
    m_shown->setTarget(fraction(m_value, m_lo, m_hi), m_animateNextValue && isVisible());
    m_animateNextValue = false;
    update();
}

void FineSlider::setRange(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    m_lo = std::min(lo, hi);
    m_hi = std::max(lo, hi);
    m_shown->setTarget(fraction(m_value, m_lo, m_hi), false);
    update();
}

void FineSlider::setDetent(std::optional<double> detent) {
    m_detent = detent && std::isfinite(*detent) ? detent : std::nullopt;
    update();
}

void FineSlider::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

double FineSlider::shownFraction() const {
    return std::clamp(m_shown->value(), 0.0, 1.0);
}

QRectF FineSlider::knobRect() const {
    return {shownFraction() * trackWidth(width()), (kHeight - kKnob) / 2, kKnob, kKnob};
}

double FineSlider::fillWidth() const {
    return shownFraction() * trackWidth(width()) + kKnob / 2 + 3;
}

std::optional<double> FineSlider::detentMarkX() const {
    if (!m_detent)
        return std::nullopt;
    return kKnob / 2 + fraction(*m_detent, m_lo, m_hi) * trackWidth(width()) - 1;
}

void FineSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const GlassShape capsule = GlassShape::capsule();
    const double mid = kHeight / 2;
    const QRectF track(0, mid - 3, width(), 6);
    p.fillPath(capsule.path(track), Palette::black(0.3));
    strokeInside(p, capsule, track, 0.5, {Palette::white(0.08)});

    const QRectF fill(0, mid - 3, fillWidth(), 6);
    QLinearGradient g(fill.topLeft(), fill.topRight());
    g.setColorAt(0, Palette::withOpacity(m_tint, 0.7));
    g.setColorAt(1, m_tint);
    p.fillPath(capsule.path(fill), g);

    if (auto x = detentMarkX())
        p.fillPath(capsule.path(QRectF(*x, mid - 5.5, 2, 11)), Palette::white(0.4));

    const double lift = m_lift->value();
    const QRectF knob = knobRect();
    const double scale = 1 + 0.14 * lift;
    p.save();
    p.translate(knob.center());
    p.scale(scale, scale);
    p.translate(-knob.center());
    const double dpr = devicePixelRatioF();
    QImage disc((knob.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    disc.setDevicePixelRatio(dpr);
    disc.fill(Qt::transparent);
    {
        QPainter dp(&disc);
        dp.setRenderHint(QPainter::Antialiasing);
        const QRectF r(QPointF(0, 0), knob.size());
        dp.fillPath(GlassShape::circle().path(r), Qt::white);
        strokeInside(dp, GlassShape::circle(), r, 0.5, {Palette::black(0.08)});
    }
    paintShadow(p, disc, knob, 0.35, 3 + 3 * lift, QPointF(0, 1.5 + 1.5 * lift));
    p.drawImage(knob.topLeft(), disc);
    p.restore();
}

void FineSlider::dragTo(double x, bool fine) {
    const double T = trackWidth(width());
    const double span = m_hi - m_lo;
    if (!m_anchor) {
        m_dragging = true;
        m_lift->setTarget(1, isVisible());
        m_animateNextValue = true;
        const double start =
            fine ? m_value : m_lo + span * std::clamp((x - kKnob / 2) / T, 0.0, 1.0);
        m_anchor = Anchor{x, start, fine};
    } else if (m_anchor->fine != fine) {
        // Switching modes re-anchors where the knob is, so it never jumps.
        m_anchor = Anchor{x, m_value, fine};
    }
    const double k = m_anchor->fine ? 0.1 : 1.0;
    double v = m_anchor->value + k * span * (x - m_anchor->x) / T;
    if (!(v > m_lo))
        v = m_lo;
    else if (v > m_hi)
        v = m_hi;
    if (m_detent && std::abs(v - *m_detent) < 0.018 * span) {
        if (!(std::abs(m_value - *m_detent) <= 0.0001 * span) && m_haptic)
            m_haptic();
        v = *m_detent;
    }
    if (m_onChange)
        m_onChange(v);
}

void FineSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_anchor.reset();
    dragTo(event->position().x(), event->modifiers() & Qt::AltModifier);
}

void FineSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        dragTo(event->position().x(), event->modifiers() & Qt::AltModifier);
}

void FineSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_anchor.reset();
    m_animateNextValue = false;
    m_lift->setTarget(0, isVisible());
    if (m_onEnd)
        m_onEnd();
}

} // namespace pelmora
