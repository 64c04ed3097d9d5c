// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <QAbstractButton>

#include <functional>

namespace pelmora {

class Spinner;
class SpringAnimation;

// An on/off switch drawn at the value its owner gives; a click only reports through action.
// While busy it shows a spinner on the knob and ignores clicks.
class GlassSwitch : public QAbstractButton {
public:
    GlassSwitch(RunLoop& loop, bool isOn, std::function<void()> action, bool busy = false,
                QWidget* parent = nullptr);

    static constexpr double kWidth = 46;
    static constexpr double kHeight = 28;
    static constexpr double kKnobInset = 2.5;

    void setOn(bool on);
    void setBusy(bool busy);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    bool isOn() const { return m_on; }
    bool isBusy() const { return m_busy; }
    // "1" when on, "0" when off.
    QString accessibilityValue() const { return m_on ? "1" : "0"; }
    // The knob's frame as drawn now.
    QRectF knobRect() const;
    const Spinner* spinner() const { return m_spinner; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override {} // the owner decides the value

private:
    void placeSpinner();

    bool m_on;
    bool m_busy;
    std::function<void()> m_action;
    SpringAnimation* m_knob; // 0 leading, 1 trailing
    Spinner* m_spinner;
};

} // namespace pelmora
