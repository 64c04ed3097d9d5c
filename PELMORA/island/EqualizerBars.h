// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "host/SessionPresence.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class X11Tile;

// A few bars that dance with the playing sound: each follows a level of the spectrum when
// there is one, else a lively motion of its own; all still at 22 % while nothing plays. Redrawn
// up to 30 times a second on the loop, only while playing and shown, and only when a bar moved;
// a frame of their own motion is drawn at once rather than at the loop's next turn. While no one
// can see the screen (the session locked, the screen saver on, the display asleep) the frames
// stop, and a look once a second finds when they can go on.
// On X, while they move on a ground of their own that nothing covers, their frames go to a small
// window of their own inside the island's (the same pixels, drawn by the same code): a frame then
// costs no paint of the window's backing store, whose shared image Qt waits for the X server to
// be done with before each paint.
class EqualizerBars : public QWidget {
public:
    EqualizerBars(bool playing, QColor tint, std::vector<float> levels, int count, double height, RunLoop& loop,
                  QWidget* parent = nullptr);
    ~EqualizerBars() override;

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
    // Something above the bars showed or hid: whether their frames may go to a window of their
    // own is asked again.
    void restack();
    // The window of their own the frames go to now, if any (its X id).
    std::uint32_t tileWindow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintBars(QPainter& p);
    // Whether a frame may go to the window of their own: a ground of their own, moving, nothing
    // above them, nothing between them and the window that changes their pixels.
    bool tileable() const;
    // Draws the bars as they are now in the window of their own; false (and that window put
    // away) when they may not go there.
    bool present();
    // Back to the island's window: the bars painted there as they are now, then the window of
    // their own hidden.
    void retire();
    void watchAncestors(bool on);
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
    std::unique_ptr<X11Tile> m_tile;
    std::uintptr_t m_untileable = 0;  // the native window no window of their own could go in
    QImage m_picture;                 // the frame for the window of their own, kept between frames
    std::vector<QWidget*> m_watched;  // the ancestors whose moves move that window
};

} // namespace pelmora
