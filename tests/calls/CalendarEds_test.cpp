// SPDX-License-Identifier: MIT
// The feed over a real calendar service: a private one (see eds-session.sh), whose local
// calendar the test fills through libecal as any calendar application would.
#include "calls/EdsCalendarStore.h"
#include "calls/StoreCalendarFeed.h"

#include "host/ManualRunLoop.h"

#include <libecal/libecal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// The service's clock is the real one; the feed's loop starts at the same moment.
base::WallTime wholeSecondNow() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string stamp(base::WallTime at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string day(base::WallTime at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

class CalendarEdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        registry = e_source_registry_new_sync(nullptr, &error);
        ASSERT_TRUE(registry) << (error ? error->message : "no registry");
        ESource* source = e_source_registry_ref_builtin_calendar(registry);
        ASSERT_TRUE(source);
        client = E_CAL_CLIENT(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 1, nullptr, &error));
        g_object_unref(source);
        ASSERT_TRUE(client) << (error ? error->message : "no calendar");
    }
    void TearDown() override {
        if (client)
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
    }

    void add(const std::string& body) {
        const std::string text = "BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n";
        ICalComponent* component = i_cal_component_new_from_string(text.c_str());
        ASSERT_TRUE(component) << text;
        GError* error = nullptr;
        gchar* uid = nullptr;
        const bool made = e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr,
                                                          &error);
        g_object_unref(component);
        g_free(uid);
        ASSERT_TRUE(made) << (error ? error->message : "");
    }

    void remove(const char* uid) {
        GError* error = nullptr;
        ASSERT_TRUE(e_cal_client_remove_object_sync(client, uid, nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                                    nullptr, &error))
            << (error ? error->message : "");
    }

    // Lets the service's signals in until the feed shows what is wanted, or five seconds pass.
    // The calendar service is other processes (the registry, the calendar factory, which may
    // start the address book too): a busy machine stretches their answers.
    template <typename Done> bool until(Done done) {
        const auto give = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < give) {
            EdsCalendarStore::pump();
            loop.runPending();
            if (done())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    base::WallTime now = wholeSecondNow();
    ManualRunLoop loop{now};
    ESourceRegistry* registry = nullptr;
    ECalClient* client = nullptr;
};

TEST_F(CalendarEdsTest, ListsTheComingEventsOfTheLocalCalendar) {
    add("UID:weekly\r\nSUMMARY:Weekly sync\r\nDTSTART:" + stamp(now - 7 * 86400s + 3600s) + "\r\nDTEND:" +
        stamp(now - 7 * 86400s + 5400s) + "\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nLOCATION:https://zoom.us/j/42?pwd=x\r\n");
    add("UID:declined\r\nSUMMARY:Declined review\r\nDTSTART:" + stamp(now + 1800s) + "\r\nDTEND:" + stamp(now + 3600s) +
        "\r\nORGANIZER:mailto:boss@example.org\r\nATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org\r\n");
    add("UID:tentative\r\nSUMMARY:Maybe lunch\r\nDTSTART:" + stamp(now + 7200s) + "\r\nDTEND:" + stamp(now + 9000s) +
        "\r\nORGANIZER:mailto:boss@example.org\r\nATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.org\r\n"
        "ATTENDEE;PARTSTAT=DECLINED:mailto:other@example.org\r\n");
    add("UID:cancelled\r\nSUMMARY:Called off\r\nSTATUS:CANCELLED\r\nDTSTART:" + stamp(now + 600s) + "\r\nDTEND:" +
        stamp(now + 1200s) + "\r\n");
    add("UID:holiday\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:" + day(now + 86400s) + "\r\nDTEND;VALUE=DATE:" +
        day(now + 2 * 86400s) + "\r\n");
    add("UID:crafted\r\nDTSTART:" + stamp(now + 240s) + "\r\nDTEND:" + stamp(now + 900s) +
        "\r\nURL:https://evil.example/?go=https://meet.google.com/abc-defg-hij\r\n"
        "DESCRIPTION:Agenda\\nhttps://whereby.com/notes-room\r\n");

    auto store = std::make_shared<EdsCalendarStore>(loop);
    StoreCalendarFeed feed({loop, store});
    std::vector<std::string> soon;
    feed.onSoon = [&](const CalendarFeed::Event& event) { soon.push_back(event.id); };
    feed.start();
    ASSERT_EQ(feed.access(), CalendarFeed::Access::granted);
    // The start asks the service and does not wait for its answer: the events come later.
    EXPECT_TRUE(feed.events().empty());
    ASSERT_TRUE(until([&] { return feed.events().size() == 4; }));
    const std::vector<CalendarFeed::Event> events = feed.events();
    std::vector<std::string> titles;
    for (const auto& event : events)
        titles.push_back(event.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Event", "Weekly sync", "Maybe lunch", "Holiday"}));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].meeting, "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(events[1].meeting, "https://zoom.us/j/42?pwd=x");
    EXPECT_EQ(events[1].start, now + 3600s); // this week's occurrence
    EXPECT_EQ(events[1].id, StoreCalendarFeed::occurrenceId("weekly", now + 3600s));
    EXPECT_TRUE(events[3].allDay);
    EXPECT_EQ(events[1].calendar, events[0].calendar);
    EXPECT_EQ(soon, std::vector<std::string>{events[0].id});
}

TEST_F(CalendarEdsTest, FollowsChangesWithoutRestart) {
    auto store = std::make_shared<EdsCalendarStore>(loop);
    StoreCalendarFeed feed({loop, store});
    feed.start();
    ASSERT_TRUE(until([&] { return feed.started() && store->reachable(); }));
    EXPECT_TRUE(feed.events().empty());
    add("UID:late\r\nSUMMARY:Late addition\r\nDTSTART:" + stamp(now + 3600s) + "\r\nDTEND:" + stamp(now + 7200s) + "\r\n");
    EXPECT_TRUE(until([&] { return feed.events().size() == 1; }));
    remove("late");
    EXPECT_TRUE(until([&] { return feed.events().empty(); }));
}

// Nothing of the service runs yet: its registry and calendar factory start on the first
// question, which takes them a second or more.
TEST(CalendarEdsColdTest, StartsAtOnceAndTheEventsComeLater) {
    const base::WallTime now = wholeSecondNow();
    ManualRunLoop loop{now};
    const auto before = std::chrono::steady_clock::now();
    auto store = std::make_shared<EdsCalendarStore>(loop);
    StoreCalendarFeed feed({loop, store});
    feed.start();
    loop.runPending();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 250ms) << "the start waited for the service";
    EXPECT_EQ(feed.access(), CalendarFeed::Access::granted);
    EXPECT_TRUE(feed.events().empty());

    // The local calendar's event, written by another client, reaches the feed by its signals.
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    ASSERT_TRUE(registry) << (error ? error->message : "no registry");
    ESource* source = e_source_registry_ref_builtin_calendar(registry);
    auto* client = E_CAL_CLIENT(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 5, nullptr, &error));
    g_object_unref(source);
    ASSERT_TRUE(client) << (error ? error->message : "no calendar");
    const std::string text = "BEGIN:VEVENT\r\nUID:cold\r\nSUMMARY:Stand-up\r\nDTSTART:" + stamp(now + 3600s) +
                             "\r\nDTEND:" + stamp(now + 4500s) + "\r\nEND:VEVENT\r\n";
    ICalComponent* component = i_cal_component_new_from_string(text.c_str());
    ASSERT_TRUE(e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error))
        << (error ? error->message : "");
    g_object_unref(component);
    const auto give = std::chrono::steady_clock::now() + 30s;
    while (feed.events().empty() && std::chrono::steady_clock::now() < give) {
        EdsCalendarStore::pump();
        loop.runPending();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(feed.events().size(), 1u);
    EXPECT_EQ(feed.events()[0].title, "Stand-up");
    g_object_unref(client);
    g_object_unref(registry);
}

TEST(CalendarEdsAbsentTest, NoServiceMeansDenied) {
    // A bus address that leads nowhere: the registry cannot answer.
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelmora-bus", 1), 0);
    ManualRunLoop loop;
    auto store = std::make_shared<EdsCalendarStore>(loop);
    StoreCalendarFeed feed({loop, store});
    feed.start();
    const auto give = std::chrono::steady_clock::now() + 30s;
    while (feed.access() != CalendarFeed::Access::denied && std::chrono::steady_clock::now() < give) {
        EdsCalendarStore::pump();
        loop.runPending();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(feed.access(), CalendarFeed::Access::denied);
    EXPECT_TRUE(feed.events().empty());
}

} // namespace

// An invitation whose rule repeats every second: the calendar library would expand it for
// minutes; the store still answers at once, and shows it as the one event it is.
TEST_F(CalendarEdsTest, AnEventRepeatingEverySecondDoesNotHoldUpTheFeed) {
    add("UID:every-second\r\nSUMMARY:Spam\r\nDTSTART:" + stamp(now - 3600s) + "\r\nDTEND:" + stamp(now - 3599s) +
        "\r\nRRULE:FREQ=SECONDLY\r\n");
    add("UID:later\r\nSUMMARY:Later\r\nDTSTART:" + stamp(now + 7200s) + "\r\nDTEND:" + stamp(now + 9000s) + "\r\n");
    auto store = std::make_shared<EdsCalendarStore>(loop);
    std::vector<StoreEvent> events;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] {
        events = store->events(now - 14'400s, now + 129'600s);
        return std::any_of(events.begin(), events.end(), [](const StoreEvent& e) { return e.title == "Later"; });
    }));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, 5s) << "the events took " << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const StoreEvent& e) { return e.title == "Spam"; }), 1);
}
