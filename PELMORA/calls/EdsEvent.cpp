// SPDX-License-Identifier: MIT
#include "calls/EdsEvent.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace pelmora {

namespace {

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// Wall times count nanoseconds, about 292 years either side of 1970: a date further away (an
// invitation's year 1 or 9999) is the nearest instant they hold, where converting it would overflow.
base::WallTime wallTime(std::time_t count) {
    using std::chrono::seconds;
    constexpr seconds earliest = std::chrono::duration_cast<seconds>(base::WallTime::min().time_since_epoch());
    constexpr seconds latest = std::chrono::duration_cast<seconds>(base::WallTime::max().time_since_epoch());
    const seconds held = std::clamp(seconds(count), earliest, latest);
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(held));
}

// A date without a time is the local day's midnight; a time with a zone is that instant;
// a floating time is read as local time.
base::WallTime instant(ICalTime* time) {
    if (i_cal_time_is_date(time) || !i_cal_time_get_timezone(time)) {
        std::tm local{};
        local.tm_year = i_cal_time_get_year(time) - 1900;
        local.tm_mon = i_cal_time_get_month(time) - 1;
        local.tm_mday = i_cal_time_get_day(time);
        if (!i_cal_time_is_date(time)) {
            local.tm_hour = i_cal_time_get_hour(time);
            local.tm_min = i_cal_time_get_minute(time);
            local.tm_sec = i_cal_time_get_second(time);
        }
        local.tm_isdst = -1;
        if (i_cal_time_is_utc(time))
            return wallTime(timegm(&local));
        return wallTime(std::mktime(&local));
    }
    return wallTime(static_cast<std::time_t>(i_cal_time_as_timet_with_zone(time, i_cal_time_get_timezone(time))));
}

StoreEvent::Answer answerOf(ICalParameterPartstat status) {
    switch (status) {
    case I_CAL_PARTSTAT_ACCEPTED: return StoreEvent::Answer::accepted;
    case I_CAL_PARTSTAT_TENTATIVE: return StoreEvent::Answer::tentative;
    case I_CAL_PARTSTAT_DECLINED: return StoreEvent::Answer::declined;
    default: return StoreEvent::Answer::pending;
    }
}

} // namespace

std::string edsLowered(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (value.rfind("mailto:", 0) == 0)
        value.erase(0, 7);
    return value;
}

StoreEvent edsEvent(ICalComponent* component, ICalTime* start, ICalTime* end, const std::string& calendar,
                    const std::optional<QColor>& color, const std::set<std::string>& addresses,
                    const std::set<std::string>& identities) {
    StoreEvent event;
    event.uid = text(i_cal_component_get_uid(component));
    event.title = text(i_cal_component_get_summary(component));
    event.start = instant(start);
    event.end = instant(end);
    event.allDay = i_cal_time_is_date(start);
    if (event.end < event.start)
        event.end = event.start;
    event.color = color;
    event.calendar = calendar;
    event.location = text(i_cal_component_get_location(component));
    event.notes = text(i_cal_component_get_description(component));
    if (ICalProperty* url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
        event.url = text(i_cal_property_get_url(url));
        g_object_unref(url);
    }
    event.cancelled = i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
    for (ICalProperty* attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); attendee;) {
        const std::string address = edsLowered(text(i_cal_property_get_attendee(attendee)));
        const bool self = addresses.contains(address) || identities.contains(address);
        if (self) {
            ICalParameter* status = i_cal_property_get_first_parameter(attendee, I_CAL_PARTSTAT_PARAMETER);
            event.answer = status ? answerOf(i_cal_parameter_get_partstat(status)) : StoreEvent::Answer::pending;
            if (status)
                g_object_unref(status);
            g_object_unref(attendee);
            break;
        }
        g_object_unref(attendee);
        attendee = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
    }
    return event;
}

bool edsRepeatsTooOften(ICalComponent* component) {
    for (ICalPropertyKind kind : {I_CAL_RRULE_PROPERTY, I_CAL_EXRULE_PROPERTY})
        for (ICalProperty* rule = i_cal_component_get_first_property(component, kind); rule;) {
            ICalRecurrence* recurrence =
                kind == I_CAL_RRULE_PROPERTY ? i_cal_property_get_rrule(rule) : i_cal_property_get_exrule(rule);
            const ICalRecurrenceFrequency frequency =
                recurrence ? i_cal_recurrence_get_freq(recurrence) : I_CAL_NO_RECURRENCE;
            if (recurrence)
                g_object_unref(recurrence);
            g_object_unref(rule);
            if (frequency == I_CAL_SECONDLY_RECURRENCE || frequency == I_CAL_MINUTELY_RECURRENCE)
                return true;
            rule = i_cal_component_get_next_property(component, kind);
        }
    return false;
}

} // namespace pelmora
