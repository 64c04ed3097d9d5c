// SPDX-License-Identifier: MIT
#pragma once

#include "island/MediaCard.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class CalendarBlock;
class CalendarFeed;
class CallBlock;
class CallFeed;
class DownloadBlock;
class DownloadWatcher;
class Lyrics;
class NowPlaying;
class MediaCard;
class FeatureHub;
class TimerBlock;

// The expanded island's home tab: the media card on the left and a column of context blocks on
// the right (the call, or else the calendar; the timers; the first download), each behind its
// island switch. It reads the features through the hub; a block whose feature the hub does not
// hold is left out, as a switched-off one is. The tab lays itself out again when a switch, the
// call or the downloads change, and when a feed comes into or leaves its slot in the hub.
class IslandHome : public QWidget {
public:
    static constexpr int insetX = 18, insetTop = 10, insetBottom = 16, gap = 14, columnGap = 8;

    explicit IslandHome(FeatureHub& suite, QWidget* parent = nullptr);
    // idle: how the idle media card finds and starts players.
    IslandHome(FeatureHub& suite, MediaCard::Idle idle, QWidget* parent = nullptr);
    ~IslandHome() override;

    MediaCard* mediaCard() const { return m_media; }
    CallBlock* callBlock() const { return m_call; }
    CalendarBlock* calendarBlock() const { return m_calendar; }
    TimerBlock* timerBlock() const { return m_timers; }
    DownloadBlock* downloadBlock() const { return m_download; }
    // The right column's blocks, top to bottom.
    std::vector<QWidget*> blocks() const;
    // The right column's area, in the tab's coordinates.
    QRect column() const;

private:
    void rebuild();
    // Observes the call and download feeds now in the hub's slots.
    void follow();

    FeatureHub& m_suite;
    MediaCard::Idle m_idle;
    QWidget* m_column = nullptr;
    MediaCard* m_media = nullptr;
    CallBlock* m_call = nullptr;
    CalendarBlock* m_calendar = nullptr;
    TimerBlock* m_timers = nullptr;
    DownloadBlock* m_download = nullptr;
    std::vector<int> m_switches;
    int m_hubObserver = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    // The feeds observed and those the media card was made with.
    CallFeed* m_calls = nullptr;
    DownloadWatcher* m_downloads = nullptr;
    NowPlaying* m_mediaFeed = nullptr;
    Lyrics* m_mediaLyrics = nullptr;
    CalendarFeed* m_calendarFeed = nullptr;
    int m_callsObserver = 0, m_downloadsObserver = 0;
};

} // namespace pelmora
