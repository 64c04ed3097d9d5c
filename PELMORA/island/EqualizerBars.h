// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/SessionPresence.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <vector>

namespace pelmora {

// A few bars that dance with the playing sound: each follows a level of the spectrum when
// there is one, else a lively motion of its own; all still at 22 % while nothing plays. Redrawn
// up to 30 times a second on the loop, only while playing and shown, and only when a bar moved;
// a frame of their own motion is drawn at once rather than at the loop's next turn. While no one
// can see the screen (the session locked, the screen saver on, the display asleep) the frames
// stop, and a look once a second finds when they can go on.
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
    // Where the bars learn whether the screen can be seen; none (the default): always.
    void setPresence(const SessionPresence* presence);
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
    bool unseen() const { return m_presence && m_presence->screenUnseen(); }
    void frame();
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
    const SessionPresence* m_presence = nullptr;
    Timer m_timeline;
    Timer m_lookout;   // while the screen cannot be seen: when it can again
    int m_sinceLook = 0; // frames since the screen was last looked at
    std::vector<double> m_drawn; // the heights last drawn or asked to be
};

} // namespace pelmora
