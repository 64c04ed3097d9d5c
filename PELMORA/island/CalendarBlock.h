// SPDX-License-Identifier: MIT
#pragma once

#include "island/HomeFeeds.h"
#include "island/IslandTiles.h"

#include "host/RunLoop.h"

namespace pelmora {

// One coming event: a bar in the calendar's colour, the title and when it happens ("Now", "in
// 25m", "Tomorrow · 9:00–9:30"), redrawn every 30 s while shown; the first row also offers to
// join an online meeting. A tap anywhere on the row opens the event.
class EventRow : public QWidget {
public:
    EventRow(CalendarFeed::Event event, CalendarFeed& feed, bool prominent, RunLoop& loop, QWidget* parent = nullptr);

    // The when line at a moment, in the current language.
    static std::string when(const CalendarFeed::Event& event, base::WallTime now);
    std::string whenText() const { return when(m_event, m_loop.now()); }
    // Green while the event is under way.
    bool live() const { return m_event.isNow(m_loop.now()); }
    const CalendarFeed::Event& event() const { return m_event; }
    bool prominent() const { return m_prominent; }
    SmallAction* joinButton() const { return m_join; }
    bool ticking() const { return m_timeline.active(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double textRight() const;

    CalendarFeed::Event m_event;
    CalendarFeed& m_feed;
    bool m_prominent;
    RunLoop& m_loop;
    SmallAction* m_join = nullptr;
    Timer m_timeline;
    bool m_pressed = false;
};

// The home tab's calendar tile: asks for access while it has none, says the next 36 hours are
// free when nothing is ahead, else shows the next event and the one after. It follows the feed,
// which must outlive it.
class CalendarBlock : public IslandTile {
public:
    enum class State { access, empty, list };

    CalendarBlock(CalendarFeed& feed, RunLoop& loop, QWidget* parent = nullptr);
    ~CalendarBlock() override;

    State state() const { return m_state; }
    std::vector<EventRow*> rows() const;
    // The access row's button; nullptr in the other states.
    SmallAction* accessButton() const { return m_button; }
    TileLabel* label() const { return m_label; }

private:
    void rebuild();

    CalendarFeed& m_feed;
    RunLoop& m_loop;
    int m_observer = 0;
    QWidget* m_body = nullptr;
    SmallAction* m_button = nullptr;
    TileLabel* m_label = nullptr;
    State m_state = State::empty;
};

} // namespace pelmora
