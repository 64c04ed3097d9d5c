// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as a calendar (iCalendar text, as an invitation or a calendar file
// brings it). Each event is expanded over two months the way the calendar service does, and each
// occurrence read into an event as the program reads the service's answers.
#include "calls/EdsEvent.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

using namespace pelmora;

namespace {

struct Reading {
    ICalComponent* calendar = nullptr;
    int occurrences = 0;
};

const std::set<std::string> kIdentities = {"ann@example.org"};
const std::set<std::string> kAddresses = {"ann.work@example.com"};

gboolean occurrence(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto* reading = static_cast<Reading*>(data);
    const StoreEvent event = edsEvent(component, start, end, "Work", std::nullopt, kAddresses, kIdentities);
    if (event.end < event.start)
        std::abort();
    // A rule that repeats every second still ends here: the program asks for a short window too.
    return ++reading->occurrences < 500;
}

ICalTimezone* zoneOf(const gchar* tzid, gpointer data, GCancellable*, GError**) {
    auto* reading = static_cast<Reading*>(data);
    if (!tzid)
        return nullptr;
    if (ICalTimezone* builtin = i_cal_timezone_get_builtin_timezone_from_tzid(tzid))
        return builtin;
    return reading->calendar ? i_cal_component_get_timezone(reading->calendar, tzid) : nullptr;
}

void expand(ICalComponent* event, Reading& reading) {
    // As the program reads such a series: once, unexpanded (see edsRepeatsTooOften).
    if (edsRepeatsTooOften(event)) {
        ICalTime* start = i_cal_component_get_dtstart(event);
        ICalTime* end = i_cal_component_get_dtend(event);
        if (start && end)
            occurrence(event, start, end, &reading, nullptr, nullptr);
        if (start)
            g_object_unref(start);
        if (end)
            g_object_unref(end);
        return;
    }
    ICalTime* from = i_cal_time_new_from_string("20260101T000000Z");
    ICalTime* to = i_cal_time_new_from_string("20260301T000000Z");
    GError* error = nullptr;
    e_cal_recur_generate_instances_sync(event, from, to, occurrence, &reading, zoneOf, &reading,
                                        i_cal_timezone_get_utc_timezone(), nullptr, &error);
    g_clear_error(&error);
    g_object_unref(from);
    g_object_unref(to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ICalComponent* root = i_cal_component_new_from_string(text.c_str());
    if (!root)
        return 0;
    Reading reading;
    if (i_cal_component_isa(root) == I_CAL_VEVENT_COMPONENT) {
        expand(root, reading);
    } else if (i_cal_component_isa(root) == I_CAL_VCALENDAR_COMPONENT) {
        reading.calendar = root;
        for (ICalComponent* event = i_cal_component_get_first_component(root, I_CAL_VEVENT_COMPONENT); event;) {
            expand(event, reading);
            g_object_unref(event);
            event = i_cal_component_get_next_component(root, I_CAL_VEVENT_COMPONENT);
        }
    }
    g_object_unref(root);
    return 0;
}
