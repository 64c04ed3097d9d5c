// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CalendarStore.h"
#include "island/HomeFeeds.h"

#include "host/RunLoop.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// The coming events of every calendar for the island and the assistant: at most eight, from
// four hours back to 36 hours ahead, without ended, cancelled or declined events, timed events
// first, each with its meeting link. Warns once per event through onSoon when a timed event is
// 300 seconds or less away. Refreshes every 30 s and on every change of the store while
// started. Main thread only.
class StoreCalendarFeed final : public CalendarFeed {
public:
    struct Hosts {
        RunLoop& loop;
        std::shared_ptr<CalendarStore> store;
        // Opens an http(s) link; the feed never hands it anything else.
        std::function<void(const std::string&)> openLink = nullptr;
        // Starts the desktop's calendar application, when there is one.
        std::function<void()> openCalendar = nullptr;
    };

    explicit StoreCalendarFeed(Hosts hosts);
    ~StoreCalendarFeed() override;
    StoreCalendarFeed(const StoreCalendarFeed&) = delete;
    StoreCalendarFeed& operator=(const StoreCalendarFeed&) = delete;

    Access access() const override { return m_access; }
    std::vector<Event> events() const override { return m_events; }
    void open(const Event& event) override;
    // No prompt exists here: the calendar application is started, so the person can set up a
    // calendar, and the feed reads the store again.
    void requestAccess() override;

    void start();
    void stop();
    void refresh();
    bool started() const { return m_started; }
    // Shows the given events as they are, with access granted; the store is not read.
    void preview(std::vector<Event> events);

    std::function<void(const Event&)> onSoon;

    // The id of one occurrence: the store's uid followed by its start in seconds since 1970,
    // written as the shortest decimal that reads back, with ".0" after a whole number.
    static std::string occurrenceId(const std::string& uid, base::WallTime start);

private:
    Hosts m_hosts;
    Access m_access = Access::unknown;
    std::vector<Event> m_events;
    std::set<std::string> m_warned;
    Timer m_ticker;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The desktop's calendar application, started without arguments; false when none is installed.
bool openCalendarApplication();

} // namespace pelmora
