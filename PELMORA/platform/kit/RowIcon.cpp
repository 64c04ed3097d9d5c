// SPDX-License-Identifier: MIT
#include "platform/kit/RowIcon.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

RowIcon::RowIcon(std::string symbol, QColor tint, double size, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(tint), m_size(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize RowIcon::sizeHint() const {
    const int edge = int(std::ceil(m_size));
    return {edge, edge};
}

void RowIcon::setSymbol(std::string symbol) {
    m_symbol = std::move(symbol);
    update();
}

void RowIcon::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void RowIcon::paint(QPainter& p, const QRectF& square, const std::string& symbol,
                    const QColor& tint) {
    const double size = square.width();
    const GlassShape shape = GlassShape::rounded(0.3 * size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape.path(square), Palette::withOpacity(tint, 0.15));
    Symbols::paint(p, symbol, square.center(), 0.45 * size, tint);
    strokeInside(p, shape, square, 0.5, {Palette::white(0.08)});
    p.restore();
}

void RowIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_symbol, m_tint);
}

} // namespace pelmora
