// SPDX-License-Identifier: MIT
#include "island/AgentGlyph.h"

#include "island/Spinning.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QConicalGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

AgentGlyph::AgentGlyph(AgentKind kind, double size, bool working, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_size(std::isfinite(size) && size > 0 ? size : 0) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = int(std::ceil(m_size));
    setFixedSize(side, side);
    if (working)
        m_spin = new Spinning(this);
}

QColor AgentGlyph::tint(AgentKind kind) {
    const AgentTint t = agentTint(kind);
    return QColor::fromRgbF(float(t.red), float(t.green), float(t.blue));
}

void AgentGlyph::setOpacity(double opacity) {
    const double clamped = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    if (clamped == m_opacity)
        return;
    m_opacity = clamped;
    update();
}

bool AgentGlyph::spinning() const { return m_spin && m_spin->running(); }

void AgentGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const double s = m_size;
    const QRectF box(0, 0, s, s);
    const QPointF centre = box.center();
    const QColor tint = AgentGlyph::tint(m_kind);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::withOpacity(tint, 0.16));
    p.drawEllipse(box);
    if (m_spin) {
        p.save();
        p.translate(centre);
        p.rotate(m_spin->angle());
        p.translate(-centre);
        // The gradient runs once round the circle clockwise from three o'clock, clear to the
        // tint; the arc covers its first 0.3, so it brightens towards its leading end.
        QConicalGradient fade(centre, 0);
        fade.setColorAt(0, tint);
        fade.setColorAt(1, Palette::withOpacity(tint, 0));
        const QRectF ring = box.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        p.setPen(QPen(QBrush(fade), lineWidth, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(ring, 0, int(std::lround(-arcSpan * 360 * 16)));
        p.restore();
    }
    Symbols::paint(p, agentSymbol(m_kind), centre, 0.46 * s, tint);
}

} // namespace pelmora
