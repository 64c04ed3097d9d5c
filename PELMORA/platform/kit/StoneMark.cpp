// SPDX-License-Identifier: MIT
#include "platform/kit/StoneMark.h"

#include "platform/kit/Mark.h"

#include <QPainter>

#include <algorithm>

namespace pelmora {

StoneMark::StoneMark(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StoneMark::setColor(const QColor& color) {
    m_color = color;
    update();
}

void StoneMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    for (const QRectF& tile : Mark::rects(QRectF(rect()))) {
        const double r = 0.14 * std::min(tile.width(), tile.height());
        p.drawRoundedRect(tile, r, r);
    }
}

} // namespace pelmora
