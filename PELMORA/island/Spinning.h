// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QVariantAnimation;
class QWidget;

namespace pelmora {

// Endless turning for a view's busy arc: clockwise, one even turn every 1.1 s, from 0° each time
// the view appears. It runs while the view is shown and motion is not paused, asks the view to
// redraw each frame, and stops when the view goes; the view draws at angle(). Each view owns its
// own, so two arcs turn independently.
class Spinning : public QObject {
public:
    static constexpr double turnSeconds = 1.1;

    explicit Spinning(QWidget* view);

    // Degrees turned so far, 0…360.
    double angle() const;
    bool running() const;
    // The angle a spin shows that many seconds after it began.
    static double angleAfter(double seconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* m_view;
    QVariantAnimation* m_clock;
};

} // namespace pelmora
