// SPDX-License-Identifier: MIT
#include "island/CallBadge.h"

#include "island/Breathing.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

CallBadge::CallBadge(std::optional<CallMonitor::Call> call, double size, QWidget* parent)
    : QWidget(parent), m_size(std::isfinite(size) && size > 0 ? size : 0), m_ring(new Breathing(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = int(std::ceil(m_size));
    setFixedSize(side, side);
    if (call && call->appPath && !call->appPath->empty())
        m_icon = IconCache::shared().iconForPath(*call->appPath);
}

void CallBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = m_size;
    const QRectF box(0, 0, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::withOpacity(Palette::positive(), 0.16));
    p.drawEllipse(box);
    // The ring is stroked on the circle's edge, so half its width lies outside the disc.
    p.setOpacity(m_ring->opacity());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::withOpacity(Palette::positive(), 0.9), 1.4));
    p.drawEllipse(box.adjusted(0.7, 0.7, -0.7, -0.7));
    p.setOpacity(1);
    const QPointF centre = box.center();
    if (!m_icon.isNull()) {
        const double side = 0.74 * s;
        const QRectF icon(centre.x() - side / 2, centre.y() - side / 2, side, side);
        m_icon.paint(&p, icon.toAlignedRect(), Qt::AlignCenter);
    } else {
        Symbols::paint(p, "phone.fill", centre, 0.45 * s, Palette::positive());
    }
}

} // namespace pelmora
