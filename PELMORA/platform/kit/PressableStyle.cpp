// SPDX-License-Identifier: MIT
#include "platform/kit/PressableStyle.h"

#include "platform/kit/SpringAnimation.h"

#include <QPainter>

namespace pelmora {

PressableStyle::PressableStyle(QObject* owner, std::function<void()> repaint)
    : m_progress(new SpringAnimation(Animation::quickSpring(), 0, std::move(repaint), owner)) {}

void PressableStyle::setPressed(bool pressed, bool animate) {
    m_progress->setTarget(pressed ? 1 : 0, animate);
}

double PressableStyle::scale() const {
    return 1 - (1 - kPressedScale) * m_progress->value();
}

double PressableStyle::opacity() const {
    return 1 - (1 - kPressedOpacity) * m_progress->value();
}

void PressableStyle::apply(QPainter& painter, const QRectF& bounds) const {
    const QPointF c = bounds.center();
    painter.translate(c);
    painter.scale(scale(), scale());
    painter.translate(-c);
    painter.setOpacity(painter.opacity() * opacity());
}

} // namespace pelmora
