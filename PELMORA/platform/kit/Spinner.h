// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "platform/kit/Palette.h"

#include <QWidget>

namespace pelmora {

// A turning arc that shows work in progress: one clockwise turn every 0.9 s, in phase with the
// clock, redrawn at most 30 times a second and not at all while motion is paused or hidden.
class Spinner : public QWidget {
public:
    explicit Spinner(RunLoop& loop, double size = 14, QColor color = Palette::ink(),
                     QWidget* parent = nullptr);

    static constexpr double kLineWidth = 1.8;
    static constexpr double kTurnSeconds = 0.9;

    void setColor(const QColor& color);
    double size() const { return m_size; }
    // Degrees clockwise the arc is turned at a moment.
    static double angleAt(base::WallTime t);
    double angle() const { return angleAt(m_loop.now()); }
    bool isTurning() const { return m_frames.active(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();

    RunLoop& m_loop;
    double m_size;
    QColor m_color;
    Timer m_frames;
};

} // namespace pelmora
