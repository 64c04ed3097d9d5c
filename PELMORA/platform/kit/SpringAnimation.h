// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Spring.h"

#include <QAbstractAnimation>

#include <functional>

namespace pelmora {

// One number that follows its target along a spring; owned by a view.
// A target set while the widget is hidden is taken at once (nothing on screen to animate).
class SpringAnimation final : public QAbstractAnimation {
public:
    SpringAnimation(const Spring& spring, double value, std::function<void()> onFrame,
                    QObject* parent);

    double value() const { return m_value; }
    double target() const { return m_target; }
    void setTarget(double target, bool animate);

    int duration() const override;

protected:
    void updateCurrentTime(int ms) override;

private:
    Spring m_spring;
    double m_value;
    double m_target;
    double m_startOffset = 0;
    double m_startVelocity = 0;
    double m_velocity = 0;
    std::function<void()> m_onFrame;
};

} // namespace pelmora
