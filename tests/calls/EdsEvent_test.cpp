// SPDX-License-Identifier: MIT
// How one occurrence the calendar service hands over becomes an event, over components parsed
// from iCalendar text as an invitation brings them.
#include "calls/EdsEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace pelmora;

namespace {

using Seconds = std::chrono::seconds;

// The earliest and latest whole seconds an event's times can hold.
const Seconds kEarliest = std::chrono::duration_cast<Seconds>(base::WallTime::min().time_since_epoch());
const Seconds kLatest = std::chrono::duration_cast<Seconds>(base::WallTime::max().time_since_epoch());

Seconds since1970(base::WallTime at) { return std::chrono::duration_cast<Seconds>(at.time_since_epoch()); }

struct Span {
    const char* start;
    const char* end;
    Seconds expectedStart;
    Seconds expectedEnd;
};

// An invitation may carry any year: one its times cannot hold is read as the nearest instant
// they can, so a span keeps its order and a far date stays far.
TEST(EdsEventTest, DatesBeyondWhatTimesHoldAreReadAsTheNearestInstant) {
    const Span spans[] = {
        {"20260105T100000Z", "20260105T110000Z", Seconds(1767607200), Seconds(1767610800)},
        {"00010101T000000Z", "10000101T000000Z", kEarliest, kEarliest},
        {"16000101T000000Z", "23000101T000000Z", kEarliest, kLatest},
        {"23000101T000000Z", "99991231T000000Z", kLatest, kLatest},
        {"19691231T235959Z", "99991231T000000Z", Seconds(-1), kLatest},
        {"00010101", "00010102", kEarliest, kEarliest},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(std::string(span.start) + " to " + span.end);
        ICalComponent* component =
            i_cal_component_new_from_string("BEGIN:VEVENT\r\nUID:far@example.org\r\nSUMMARY:Far\r\nEND:VEVENT\r\n");
        ASSERT_NE(component, nullptr);
        ICalTime* start = i_cal_time_new_from_string(span.start);
        ICalTime* end = i_cal_time_new_from_string(span.end);
        const StoreEvent event = edsEvent(component, start, end, "Work", std::nullopt, {}, {});
        // A date without a time is the local day's midnight: within a day of the UTC one.
        const Seconds slack = i_cal_time_is_date(start) ? Seconds(86400) : Seconds(0);
        EXPECT_LE(std::chrono::abs(since1970(event.start) - span.expectedStart), slack);
        EXPECT_LE(std::chrono::abs(since1970(event.end) - span.expectedEnd), slack);
        EXPECT_LE(event.start, event.end);
        EXPECT_EQ(event.title, "Far");
        g_object_unref(start);
        g_object_unref(end);
        g_object_unref(component);
    }
}

} // namespace
