// SPDX-License-Identifier: MIT
#include "platform/kit/SpringAnimation.h"

#include <cmath>

namespace pelmora {

SpringAnimation::SpringAnimation(const Spring& spring, double value, std::function<void()> onFrame,
                                 QObject* parent)
    : QAbstractAnimation(parent), m_spring(spring), m_value(value), m_target(value),
      m_onFrame(std::move(onFrame)) {}

void SpringAnimation::setTarget(double target, bool animate) {
    if (!std::isfinite(target) || target == m_target)
        return;
    m_target = target;
    if (!animate) {
        stop();
        m_value = target;
        m_velocity = 0;
        if (m_onFrame)
            m_onFrame();
        return;
    }
    // Retargeting keeps the current velocity, so an interrupted move carries on smoothly.
    m_startOffset = m_value - target;
    m_startVelocity = state() == Running ? m_velocity : 0;
    stop();
    start();
}

int SpringAnimation::duration() const {
    return int(std::ceil(m_spring.settleTime() * 1000));
}

void SpringAnimation::updateCurrentTime(int ms) {
    if (ms >= duration()) {
        m_value = m_target;
        m_velocity = 0;
    } else {
        const auto s = m_spring.at(m_startOffset, m_startVelocity, ms / 1000.0);
        m_value = m_target + s.offset;
        m_velocity = s.velocity;
    }
    if (m_onFrame)
        m_onFrame();
}

} // namespace pelmora
