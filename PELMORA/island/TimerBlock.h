// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandTiles.h"

#include "host/RunLoop.h"

#include <QUuid>

class QMenu;

namespace pelmora {

class TimerCenter;

// A chip that starts a timer of its length with one click: the number on a faint capsule,
// accent while hovered; its tooltip is the length's label.
class PresetChip : public IslandButton {
public:
    PresetChip(double minutes, std::function<void()> action, QWidget* parent = nullptr);
    double minutes() const { return m_minutes; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_minutes;
};

// One countdown in the home tab: its ring, the time left rounded up (or "Time is up" while it
// rings), its label, and buttons for one more minute, pause or play (not while ringing) and
// cancel. Redrawn every 0.5 s while shown.
class TimerRow : public QWidget {
public:
    TimerRow(const QUuid& id, TimerCenter& timers, RunLoop& loop, QWidget* parent = nullptr);
    const QUuid& id() const { return m_id; }
    // The time text as drawn now.
    std::string timeText() const;
    // The part of the ring's arc still to run (0 while ringing or when the timer is gone).
    double arc() const;
    // The round buttons, left to right.
    std::vector<RoundIcon*> buttons() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QUuid m_id;
    TimerCenter& m_timers;
    RunLoop& m_loop;
    Timer m_timeline;
};

// The home tab's timer tile: with no timer, the preset chips 1, 5, 10, 25 and 45, the unit and a
// menu of every preset length; otherwise rows for the first two timers, and under them how many
// more there are. It follows the centre, which must outlive it.
class TimerBlock : public IslandTile {
public:
    static constexpr double chips[] = {1, 5, 10, 25, 45};

    TimerBlock(TimerCenter& timers, RunLoop& loop, QWidget* parent = nullptr);
    ~TimerBlock() override;

    std::vector<PresetChip*> presetChips() const;
    std::vector<TimerRow*> rows() const;
    // The plus button's menu; nullptr while timers show.
    QMenu* menu() const { return m_menu; }
    QWidget* plusButton() const { return m_plus; }
    // The line under the rows telling of the timers without one ("+1 more timer"); empty when
    // every timer has its row.
    std::string moreText() const { return m_more; }

private:
    void rebuild();

    TimerCenter& m_timers;
    RunLoop& m_loop;
    int m_observer = 0;
    QWidget* m_body = nullptr;
    QMenu* m_menu = nullptr;
    QWidget* m_plus = nullptr;
    std::vector<QUuid> m_shown;
    std::vector<int> m_states;
    std::string m_more;
    bool m_built = false;
};

} // namespace pelmora
