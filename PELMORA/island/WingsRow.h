// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "island/IslandActivity.h"
#include "island/IslandTimer.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace pelmora {

class Breathing;
class EqualizerBars;
class LiveActivity;
class FeatureHub;

// The two wings beside the notch that show the collapsed island's activity: a picture on the
// left, a value on the right. Countdowns redraw every 0.5 s and running times every second, only
// while the row is shown. A new activity (or only a new payload) replaces both sides: the old
// ones blur out while shrinking, the new ones fade in. A screen recording shows a red mark and
// its running time; a call its badge and how long it has lasted, or a crossed microphone while
// the call's microphone is off.
class WingsRow : public QWidget {
public:
    static constexpr double padding = 2;
    // How long one side takes to give way to the next.
    static constexpr int swapMs = 350;

    WingsRow(FeatureHub& suite, QWidget* parent = nullptr);
    ~WingsRow() override;
    void setActivity(const IslandActivity& activity, IslandModel::Size notch);
    // The part of the row the island beneath paints solid black, in the row's own coordinates:
    // a side's view that lies within it lays the black itself (the music's bars), and its
    // frames leave the island and the row undrawn. Empty (the default): nothing is known solid.
    void setSolidGround(const QRegion& solid);
    const IslandActivity& activity() const { return m_activity; }

    // The right side's text now ("4:59", "0:00", "43%"); empty when that side shows no text.
    std::string valueText() const;
    // The symbol drawn on a side instead of a picture or text; empty for none.
    std::string leftSymbol() const;
    std::string rightSymbol() const;
    // The view in the left cell (a ring, a glyph, the mascot); none when the side is painted.
    QWidget* leftView() const { return m_left; }
    // The view in the right cell (the music's equalizer); none when the side is painted.
    EqualizerBars* rightView() const { return m_right; }
    // The busy badge's count; none when no badge shows.
    std::optional<std::int64_t> busyBadge() const;
    // Whether the old sides are still giving way.
    bool swapping() const;
    // Ends a running swap at once (pictures, tests).
    void settle();
    QRectF leftCell() const;
    QRectF rightCell() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QImage sidesPicture();
    class Front;

    const IslandTimer* timer() const;
    std::shared_ptr<LiveActivity> live() const;
    bool agentWaits() const;
    void rebuildSides();
    void followDownload();
    void tick(bool on);
    void placeSides();
    // The front is shown only while it has a badge or old sides to draw: each frame of a side's
    // view beneath it would paint it too.
    void followFront();
    double entering() const;
    // What the row itself draws, to repaint on a change of it only.
    std::string face() const;
    bool redraw();

    FeatureHub& m_suite;
    IslandActivity m_activity;
    IslandModel::Size m_notch;
    Timer m_timeline;
    int m_suiteObserver = 0;
    std::string m_face; // as last asked to be drawn
    QRegion m_solid;
    QWidget* m_left = nullptr;
    EqualizerBars* m_right = nullptr;
    Breathing* m_pulse = nullptr;
    Front* m_front;
    QImage m_outgoing;
    QVariantAnimation* m_swap;
};

} // namespace pelmora
