// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QVariantAnimation;
class QWidget;

namespace pelmora {

// A slow fade in and out: the view's opacity swings from 0.35 to 1 in 0.9 s, easing in and out,
// and back in 0.9 s, starting dim each time the view appears. It runs while the view is shown and
// motion is not paused, asks the view to redraw each frame, and stops when the view goes; the
// view draws at opacity(). Each view owns its own, so two views breathe out of phase.
class Breathing : public QObject {
public:
    static constexpr double halfSeconds = 0.9;
    static constexpr double dim = 0.35;

    explicit Breathing(QWidget* view);

    double opacity() const;
    bool running() const;
    // The opacity a breath shows that many seconds after it began.
    static double opacityAfter(double seconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* m_view;
    QVariantAnimation* m_clock;
};

} // namespace pelmora
