// SPDX-License-Identifier: MIT
#include "platform/kit/GlassIconButton.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

GlassIconButton::GlassIconButton(std::string symbol, std::string help, std::function<void()> action,
                                 double size, bool selected, QColor tint, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_size(size), m_selected(selected),
      m_tint(tint), m_action(std::move(action)), m_press(this, [this] { update(); }) {
    setHelp(help);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(this, &QAbstractButton::pressed, this,
            [this] { m_press.setPressed(true, isVisible()); });
    connect(this, &QAbstractButton::released, this,
            [this] { m_press.setPressed(false, isVisible()); });
}

void GlassIconButton::setSymbol(std::string symbol) {
    m_symbol = std::move(symbol);
    update();
}

void GlassIconButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void GlassIconButton::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void GlassIconButton::setHelp(const std::string& help) {
    setToolTip(QString::fromStdString(help));
    setAccessibleName(QString::fromStdString(help));
}

QSize GlassIconButton::sizeHint() const {
    const int edge = int(std::ceil(m_size));
    return {edge, edge};
}

void GlassIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, m_size, m_size);
    m_press.apply(p, frame);
    FloatingGlass{GlassShape::circle(), false, 1.0}.paint(p, frame);
    QColor fill = m_selected ? Palette::ink() : Palette::white(m_hover ? 0.09 : 0);
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(frame);
    }
    Symbols::paint(p, m_symbol, frame.center(), symbolSize(),
                   m_selected ? Palette::onLight() : m_tint);
}

bool GlassIconButton::hitButton(const QPoint& pos) const {
    const double r = m_size / 2;
    const double dx = pos.x() + 0.5 - r, dy = pos.y() + 0.5 - r;
    return dx * dx + dy * dy <= r * r;
}

void GlassIconButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlassIconButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pelmora
