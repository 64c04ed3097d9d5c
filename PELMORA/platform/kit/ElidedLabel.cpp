// SPDX-License-Identifier: MIT
#include "platform/kit/ElidedLabel.h"

#include "platform/kit/KitFont.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

namespace pelmora {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(std::move(text));
}

void ElidedLabel::setFullText(QString text) {
    m_full = std::move(text);
    fit();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(m_full) + 2 * margin() + margins.left() + margins.right() + 1,
            metrics.height() + 2 * margin() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("M…"))), sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

void ElidedLabel::fit() {
    const int room = std::max(contentsRect().width() - 2 * margin(), 0);
    const QString shown = fontMetrics().horizontalAdvance(m_full) <= room
                              ? m_full
                              : elideText(m_full, font(), room);
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
}

} // namespace pelmora
