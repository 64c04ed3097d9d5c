// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <QColor>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One occurrence of an event as a calendar store gives it, before the feed filters it.
struct StoreEvent {
    // The person's own answer to an invitation; none when they are not among the attendees.
    enum class Answer { none, accepted, tentative, pending, declined };

    std::string uid;
    std::string title;
    base::WallTime start{};
    base::WallTime end{};
    bool allDay = false;
    std::optional<QColor> color; // the calendar's colour, when it has one
    std::string calendar;
    std::string location;
    std::string notes;
    std::string url;
    bool cancelled = false;
    Answer answer = Answer::none;
};

// Where the events come from: the desktop's calendar service, or a list held in memory. Read
// only. Main thread only; `changed` runs on the main thread.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // Whether the service answers at all: the counterpart of a calendar permission.
    virtual bool reachable() = 0;
    // The occurrences of every calendar that overlap [from, to), recurrences expanded.
    virtual std::vector<StoreEvent> events(base::WallTime from, base::WallTime to) = 0;
    // Tells of every change of any calendar until unwatch().
    virtual void watch(std::function<void()> changed) = 0;
    virtual void unwatch() = 0;
    // Drops what is cached of calendars and events.
    virtual void reset() {}
};

// A store held in memory, for the logic tests and the panel pictures.
class MemoryCalendarStore final : public CalendarStore {
public:
    bool reachable() override { return m_reachable; }
    std::vector<StoreEvent> events(base::WallTime from, base::WallTime to) override;
    void watch(std::function<void()> changed) override { m_changed = std::move(changed); }
    void unwatch() override { m_changed = nullptr; }
    void reset() override { ++m_resets; }

    void setReachable(bool reachable) { m_reachable = reachable; }
    // Replaces the events and tells the watcher, as a calendar service does.
    void set(std::vector<StoreEvent> events);
    bool watched() const { return static_cast<bool>(m_changed); }
    int resets() const { return m_resets; }

private:
    bool m_reachable = true;
    std::vector<StoreEvent> m_events;
    std::function<void()> m_changed;
    int m_resets = 0;
};

} // namespace pelmora
