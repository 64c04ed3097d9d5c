// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace pelmora {

class Suite;
class TimerBlock;

// The expanded island's home tab: the media card on the left and a column of context blocks on
// the right (call or calendar, timers, the first download), each behind its island switch.
// Blocks of features this program does not have are left out, as switched-off ones are; the
// tab lays itself out again when a switch changes.
class IslandHome : public QWidget {
public:
    static constexpr int insetX = 18, insetTop = 10, insetBottom = 16, gap = 14, columnGap = 8;

    explicit IslandHome(Suite& suite, QWidget* parent = nullptr);
    ~IslandHome() override;

    TimerBlock* timerBlock() const { return m_timers; }
    // The right column's area, in the tab's coordinates.
    QRect column() const;

private:
    void rebuild();

    Suite& m_suite;
    QWidget* m_column = nullptr;
    TimerBlock* m_timers = nullptr;
    int m_timersSwitch = 0;
};

} // namespace pelmora
