// SPDX-License-Identifier: MIT
#include "calls/StoreCalendarFeed.h"

#include "calls/MeetingLink.h"
#include "spine/Phrase.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kEvent{"Event", "Событие", "Подія", "Événement"};
constexpr std::size_t kLimit = 8;
constexpr auto kBack = std::chrono::seconds(14'400);
constexpr auto kAhead = std::chrono::seconds(129'600);
constexpr auto kTick = std::chrono::seconds(30);
constexpr double kSoon = 300;

bool sameEvent(const CalendarFeed::Event& a, const CalendarFeed::Event& b) {
    return a.id == b.id && a.title == b.title && a.start == b.start && a.end == b.end && a.allDay == b.allDay &&
           a.color == b.color && a.calendar == b.calendar && a.location == b.location && a.meeting == b.meeting;
}

double seconds(base::WallTime at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

} // namespace

std::string StoreCalendarFeed::occurrenceId(const std::string& uid, base::WallTime start) {
    char text[64];
    const double value = seconds(start);
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string number(text, written.ptr);
    if (number.find('.') == std::string::npos)
        number += ".0";
    return uid + number;
}

StoreCalendarFeed::StoreCalendarFeed(Hosts hosts) : m_hosts(std::move(hosts)) {}

StoreCalendarFeed::~StoreCalendarFeed() {
    *m_alive = false;
    stop();
}

void StoreCalendarFeed::start() {
    m_access = m_hosts.store->reachable() ? Access::granted : Access::denied;
    if (m_started) {
        changed();
        return;
    }
    m_started = true;
    std::weak_ptr<bool> alive = m_alive;
    m_hosts.store->watch([this, alive] {
        if (auto held = alive.lock(); held && *held)
            refresh();
    });
    m_ticker = Timer(m_hosts.loop, m_hosts.loop.every(kTick, [this, alive] {
                         if (auto held = alive.lock(); held && *held)
                             refresh();
                     }));
    refresh();
}

void StoreCalendarFeed::stop() {
    if (!m_started)
        return;
    m_started = false;
    m_hosts.store->unwatch();
    m_ticker.cancel();
}

void StoreCalendarFeed::refresh() {
    const Access was = m_access;
    m_access = m_hosts.store->reachable() ? Access::granted : Access::denied;
    if (m_access != Access::granted) {
        const bool had = !m_events.empty();
        m_events.clear();
        if (had || was != m_access)
            changed();
        return;
    }
    const base::WallTime now = m_hosts.loop.now();
    std::vector<StoreEvent> found = m_hosts.store->events(now - kBack, now + kAhead);
    std::erase_if(found, [now](const StoreEvent& event) {
        return event.end <= now || event.cancelled || event.answer == StoreEvent::Answer::declined;
    });
    std::stable_sort(found.begin(), found.end(), [](const StoreEvent& a, const StoreEvent& b) {
        if (a.allDay != b.allDay)
            return !a.allDay;
        return a.start < b.start;
    });
    if (found.size() > kLimit)
        found.resize(kLimit);

    std::vector<Event> made;
    made.reserve(found.size());
    for (const StoreEvent& stored : found) {
        Event event;
        event.id = occurrenceId(stored.uid, stored.start);
        event.title = stored.title.empty() ? std::string(kEvent.text()) : stored.title;
        event.start = stored.start;
        event.end = stored.end;
        event.allDay = stored.allDay;
        event.color = stored.color.value_or(QColor(0, 122, 255));
        event.calendar = stored.calendar;
        if (!stored.location.empty())
            event.location = stored.location;
        event.meeting = MeetingLink::of(stored.url, stored.location, stored.notes);
        made.push_back(std::move(event));
    }
    const bool same = made.size() == m_events.size() &&
                      std::equal(made.begin(), made.end(), m_events.begin(), sameEvent);
    if (!same) {
        m_events = made;
        changed();
    } else if (was != m_access) {
        changed();
    }

    std::weak_ptr<bool> alive = m_alive;
    for (const Event& event : made) {
        if (event.allDay || m_warned.contains(event.id))
            continue;
        const double away = seconds(event.start) - seconds(now);
        if (away > 0 && away <= kSoon) {
            m_warned.insert(event.id);
            if (onSoon)
                onSoon(event);
            if (alive.expired() || !*m_alive)
                return;
        }
    }
}

void StoreCalendarFeed::preview(std::vector<Event> events) {
    m_access = Access::granted;
    m_events = std::move(events);
    changed();
}

void StoreCalendarFeed::open(const Event& event) {
    // A crafted invitation may carry any address: only web links go to the browser.
    if (event.meeting && MeetingLink::openable(*event.meeting)) {
        if (m_hosts.openLink)
            m_hosts.openLink(*event.meeting);
        return;
    }
    if (m_hosts.openCalendar)
        m_hosts.openCalendar();
}

void StoreCalendarFeed::requestAccess() {
    if (m_hosts.openCalendar)
        m_hosts.openCalendar();
    m_hosts.store->reset();
    refresh();
}

bool openCalendarApplication() {
    for (const char* program : {"gnome-calendar", "korganizer", "evolution"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty())
            continue;
        QStringList arguments;
        if (QLatin1String(program) == QLatin1String("evolution"))
            arguments << QStringLiteral("--component=calendar");
        return QProcess::startDetached(path, arguments);
    }
    return false;
}

} // namespace pelmora
