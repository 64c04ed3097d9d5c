// SPDX-License-Identifier: MIT
#pragma once

#include "island/CallMonitor.h"
#include "island/Observers.h"

#include <Base/Clock.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What the home tab reads of the features that feed it (now playing and lyrics, the calendar,
// calls; downloads in DownloadWatcher.h). Each feature implements its interface and hands it to
// the hub; while a feature is not part of the program the hub holds none and the home tab leaves
// its block out. Main thread only.

// Observers hear of every change of what the feed shows.
class HomeFeed {
public:
    virtual ~HomeFeed() = default;
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

protected:
    void changed() const { m_observers.notify(); }

private:
    Observers<> m_observers;
};

// The current track as the player last reported it.
struct NowPlayingItem {
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0; // 0: the length is not given
    double elapsed = 0;
    double rate = 0;
    base::WallTime stamp{}; // when elapsed was read
    bool playing = false;
    std::int32_t pid = 0;

    // The position at a moment: extrapolated while playing at a positive rate, never below 0,
    // never past a known duration.
    double position(base::WallTime at) const;
};

class NowPlaying : public HomeFeed {
public:
    virtual std::optional<NowPlayingItem> item() const = 0;
    // The cover; null without one.
    virtual QImage artwork() const = 0;
    virtual QColor tint() const = 0;
    // The desktop entry of the application that plays, or none.
    virtual std::optional<std::string> appPath() const = 0;
    virtual std::optional<std::string> appName() const = 0;
    // False once the source has given up on this computer.
    virtual bool available() const = 0;
    bool playing() const;

    virtual void openPlayer() = 0;
    virtual void toggle() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // A fraction of the track; nothing without an item of positive duration.
    virtual void seek(double fraction) = 0;
};

class Lyrics : public HomeFeed {
public:
    enum class State { idle, loading, synced, plain, missing };
    struct Lines {
        std::optional<std::string> current;
        std::optional<std::string> next;
        double progress = 0;
    };
    virtual State state() const = 0;
    // The lines at a playback position in seconds (a line turns current 0.25 s early).
    virtual Lines lines(double position) const = 0;
};

class CalendarFeed : public HomeFeed {
public:
    enum class Access { unknown, granted, denied };
    struct Event {
        std::string id;
        std::string title;
        base::WallTime start{};
        base::WallTime end{};
        bool allDay = false;
        QColor color;
        std::string calendar;
        std::optional<std::string> location;
        std::optional<std::string> meeting;
        // start ≤ now < end.
        bool isNow(base::WallTime now) const { return start <= now && now < end; }
    };
    virtual Access access() const = 0;
    // The coming events in start order.
    virtual std::vector<Event> events() const = 0;
    // The first event that is not all-day, else the first; none without events.
    std::optional<Event> next() const;
    // Opens the event's meeting link, else the calendar.
    virtual void open(const Event& event) = 0;
    virtual void requestAccess() = 0;
};

// The call in progress, with its changes.
class CallFeed : public HomeFeed {
public:
    virtual std::optional<CallMonitor::Call> current() const = 0;
    // Stops watching and shows the given call, or none, as if it were in progress: the panel
    // pictures' sample call. A feed that only shows what it was given keeps it.
    virtual void preview(std::optional<CallMonitor::Call>) {}
};

// The same call: every field alike.
bool sameCall(const CallMonitor::Call& a, const CallMonitor::Call& b);

} // namespace pelmora
