// SPDX-License-Identifier: MIT
#include "platform/kit/PillButton.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {
QFont pillFont() {
    return KitFont::system(12.5, KitFont::Semibold);
}
} // namespace

PillButton::PillButton(std::string title, std::function<void()> action,
                       std::optional<std::string> symbol, bool prominent, QColor tint,
                       QWidget* parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_symbol(std::move(symbol)),
      m_prominent(prominent), m_tint(tint), m_action(std::move(action)),
      m_press(this, [this] { update(); }) {
    setAccessibleName(QString::fromStdString(m_title));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(int(kHeight));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    connect(this, &QAbstractButton::pressed, this,
            [this] { m_press.setPressed(true, isVisible()); });
    connect(this, &QAbstractButton::released, this,
            [this] { m_press.setPressed(false, isVisible()); });
}

void PillButton::setTitle(std::string title) {
    m_title = std::move(title);
    setAccessibleName(QString::fromStdString(m_title));
    updateGeometry();
    update();
}

void PillButton::setSymbol(std::optional<std::string> symbol) {
    m_symbol = std::move(symbol);
    updateGeometry();
    update();
}

void PillButton::setProminent(bool prominent) {
    m_prominent = prominent;
    update();
}

void PillButton::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

double PillButton::contentWidth() const {
    double w = textWidth(QString::fromStdString(m_title), pillFont());
    if (m_symbol)
        w += kSymbolSize + kSpacing;
    return w;
}

QSize PillButton::sizeHint() const {
    return {int(std::ceil(contentWidth() + 2 * kInset)), int(kHeight)};
}

QSize PillButton::minimumSizeHint() const {
    return {int(kHeight), int(kHeight)};
}

QString PillButton::shownTitle() const {
    double room = width() - 2 * kInset - (m_symbol ? kSymbolSize + kSpacing : 0);
    return elideText(QString::fromStdString(m_title), pillFont(), room);
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, width(), kHeight);
    m_press.apply(p, frame);
    FloatingGlass{GlassShape::capsule(), false, 1.0}.paint(p, frame);
    const QColor fill = m_prominent ? Palette::ink() : Palette::white(m_hover ? 0.08 : 0);
    if (fill.alpha() > 0)
        p.fillPath(GlassShape::capsule().path(frame), fill);
    const QColor ink = m_prominent ? Palette::onLight() : m_tint;
    const QString title = shownTitle();
    const double used = (m_symbol ? kSymbolSize + kSpacing : 0) + textWidth(title, pillFont());
    double x = std::max(kInset, (width() - used) / 2);
    if (m_symbol) {
        Symbols::paint(p, *m_symbol, QPointF(x + kSymbolSize / 2, kHeight / 2), kSymbolSize, ink);
        x += kSymbolSize + kSpacing;
    }
    p.setFont(pillFont());
    p.setPen(ink);
    p.drawText(QRectF(x, 0, width() - x - kInset + 1, kHeight), Qt::AlignLeft | Qt::AlignVCenter,
               title);
}

bool PillButton::hitButton(const QPoint& pos) const {
    return GlassShape::capsule()
        .path(QRectF(0, 0, width(), kHeight))
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pelmora
