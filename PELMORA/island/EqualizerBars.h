// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

namespace pelmora {

// A few bars that dance with the playing sound: each follows a level of the spectrum when
// there is one, else a lively motion of its own; all still at 22 % while nothing plays. Redrawn
// up to 30 times a second on the loop, only while playing and shown, and only when a bar moved;
// a frame of their own motion is drawn at once rather than at the loop's next turn.
class EqualizerBars : public QWidget {
public:
    EqualizerBars(bool playing, QColor tint, std::vector<float> levels, int count, double height, RunLoop& loop,
                  QWidget* parent = nullptr);

    void setPlaying(bool playing);
    void setTint(QColor tint);
    void setLevels(std::vector<float> levels);
    // The one colour right under the bars, when what lies beneath them paints it in full: the
    // bars then lay it themselves, and their frames leave the views beneath them undrawn.
    // None (the default), or a colour that lets anything through: drawn over whatever is beneath.
    void setGround(std::optional<QColor> ground);
    std::optional<QColor> ground() const { return m_ground; }
    bool playing() const { return m_playing; }

    // The level of bar i at t seconds since 1 January 2001, as a share of the height.
    static double level(int i, int count, const std::vector<float>& levels, bool playing, double t);
    static double barWidth(double height) { return std::max(0.22 * height, 2.5); }
    static double spacing(double height) { return std::max(0.16 * height, 2.0); }
    // The heights of the bars as drawn now.
    std::vector<double> barHeights() const;
    bool ticking() const { return m_timeline.active(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    // Repaints when the bars' heights differ from those last drawn; at once for a frame of
    // their own motion.
    void redraw(bool now = false);
    double seconds() const;

    bool m_playing;
    QColor m_tint;
    std::optional<QColor> m_ground;
    std::vector<float> m_levels;
    int m_count;
    double m_height;
    RunLoop& m_loop;
    Timer m_timeline;
    std::vector<double> m_drawn; // the heights last drawn or asked to be
};

} // namespace pelmora
