// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace pelmora {

class SpringAnimation;

// A horizontal slider over a range, drawn at the value its owner gives. A drag reports new values
// through onChange; with Alt (the Option key) held the value moves at a tenth of the pointer's
// speed. An optional detent catches values near it.
class FineSlider : public QWidget {
public:
    FineSlider(double value, std::function<void(double)> onChange, double lo = 0, double hi = 1,
               std::optional<double> detent = std::nullopt, QColor tint = Palette::accent(),
               std::function<void()> onEnd = nullptr, QWidget* parent = nullptr);

    static constexpr double kKnob = 20;
    static constexpr double kHeight = 24;

    void setValue(double value);
    // A range whose ends are not numbers is refused; reversed ends are swapped.
    void setRange(double lo, double hi);
    void setDetent(std::optional<double> detent);
    void setTint(const QColor& tint);
    void setOnChange(std::function<void(double)> f) { m_onChange = std::move(f); }
    void setOnEnd(std::function<void()> f) { m_onEnd = std::move(f); }
    // Played when a drag enters the detent's catch zone.
    void setHaptic(std::function<void()> f) { m_haptic = std::move(f); }

    double value() const { return m_value; }
    const QColor& tint() const { return m_tint; }
    double lo() const { return m_lo; }
    double hi() const { return m_hi; }
    bool isDragging() const { return m_dragging; }

    static double trackWidth(double width);
    static double fraction(double value, double lo, double hi);
    // The knob's frame as drawn now (before the drag's scale).
    QRectF knobRect() const;
    double fillWidth() const;
    std::optional<double> detentMarkX() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Anchor {
        double x;
        double value;
        bool fine;
    };
    void dragTo(double x, bool fine);
    double shownFraction() const;

    double m_value;
    double m_lo = 0;
    double m_hi = 1;
    std::optional<double> m_detent;
    QColor m_tint;
    std::function<void(double)> m_onChange;
    std::function<void()> m_onEnd;
    std::function<void()> m_haptic;
    bool m_dragging = false;
    std::optional<Anchor> m_anchor;
    bool m_animateNextValue = false;
    SpringAnimation* m_lift;  // 0 idle, 1 dragging
    SpringAnimation* m_shown; // the fraction drawn
};

} // namespace pelmora
