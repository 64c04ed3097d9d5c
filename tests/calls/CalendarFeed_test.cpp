// SPDX-License-Identifier: MIT
#include "calls/CalendarStore.h"
#include "calls/MeetingLink.h"
#include "calls/StoreCalendarFeed.h"
#include "spine/Language.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

struct CalendarFeedTest : ::testing::Test {
    ManualRunLoop loop;
    std::shared_ptr<MemoryCalendarStore> store = std::make_shared<MemoryCalendarStore>();
    std::vector<std::string> opened;
    int calendarOpened = 0;
    std::vector<std::string> warned;
    StoreCalendarFeed feed{{loop, store, [this](const std::string& link) { opened.push_back(link); },
                            [this] { ++calendarOpened; }}};

    void SetUp() override {
        feed.onSoon = [this](const CalendarFeed::Event& event) { warned.push_back(event.title); };
    }

    StoreEvent timed(std::string title, std::chrono::seconds in, std::chrono::seconds length = 1800s) {
        StoreEvent event;
        event.uid = title + "-uid";
        event.title = std::move(title);
        event.start = loop.now() + in;
        event.end = event.start + length;
        event.calendar = "Work";
        return event;
    }
    StoreEvent allDay(std::string title, std::chrono::seconds in) {
        StoreEvent event = timed(std::move(title), in, 86400s);
        event.allDay = true;
        return event;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& event : feed.events())
            out.push_back(event.title);
        return out;
    }
};

TEST_F(CalendarFeedTest, ListsEightTimedEventsBeforeAllDayOnes) {
    std::vector<StoreEvent> events{allDay("holiday", 3600s), allDay("trip", 1800s)};
    for (int i = 9; i >= 0; --i)
        events.push_back(timed("t" + std::to_string(i), std::chrono::seconds(1000 + i * 600)));
    store->set(events);
    feed.start();
    EXPECT_EQ(feed.access(), CalendarFeed::Access::granted);
    EXPECT_EQ(titles(), (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"}));
    ASSERT_TRUE(feed.next());
    EXPECT_EQ(feed.next()->title, "t0");
}

TEST_F(CalendarFeedTest, OnlyAllDayEventsAreListedByStartAndNextIsTheFirst) {
    store->set({allDay("b", 7200s), allDay("a", -3600s)});
    feed.start();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(feed.next()->title, "a");
}

TEST_F(CalendarFeedTest, DropsEndedCancelledAndDeclinedKeepsRunningAndTentative) {
    StoreEvent running = timed("running", -7200s, 10800s);
    StoreEvent ended = timed("ended", -3660s, 3600s);
    StoreEvent cancelled = timed("cancelled", 600s);
    cancelled.cancelled = true;
    StoreEvent declined = timed("declined", 700s);
    declined.answer = StoreEvent::Answer::declined;
    StoreEvent tentative = timed("tentative", 800s);
    tentative.answer = StoreEvent::Answer::tentative;
    store->set({running, ended, cancelled, declined, tentative});
    feed.start();
    EXPECT_EQ(titles(), (std::vector<std::string>{"running", "tentative"}));
    EXPECT_TRUE(feed.events()[0].isNow(loop.now()));
    EXPECT_FALSE(feed.events()[1].isNow(loop.now()));
}

TEST_F(CalendarFeedTest, EventIdsJoinUidAndStartSeconds) {
    EXPECT_EQ(StoreCalendarFeed::occurrenceId("X", base::WallTime{1'000'000'000s}), "X1000000000.0");
    EXPECT_EQ(StoreCalendarFeed::occurrenceId("X", base::WallTime{1'000'000'000'500ms}), "X1000000000.5");
    store->set({timed("standup", 600s)});
    feed.start();
    EXPECT_EQ(feed.events()[0].id, StoreCalendarFeed::occurrenceId("standup-uid", loop.now() + 600s));
}

TEST_F(CalendarFeedTest, EmptyTitleReadsEventInTheCurrentLanguage) {
    store->set({timed("", 600s)});
    setCurrentLanguage(Language::uk);
    feed.start();
    setCurrentLanguage(Language::en);
    EXPECT_EQ(feed.events()[0].title, "Подія");
}

TEST_F(CalendarFeedTest, WarnsOnceInsideTheLastFiveMinutes) {
    store->set({timed("exact", 300s), timed("later", 301s), timed("begun", 0s), allDay("day", 120s)});
    feed.start();
    EXPECT_EQ(warned, std::vector<std::string>{"exact"});
    loop.advance(30s); // "later" is now 271 s away
    EXPECT_EQ(warned, (std::vector<std::string>{"exact", "later"}));
    feed.stop();
    feed.start();
    loop.advance(60s);
    EXPECT_EQ(warned.size(), 2u);
}

TEST_F(CalendarFeedTest, AMovedMeetingIsANewEventAndIsWarnedAgain) {
    store->set({timed("sync", 200s)});
    feed.start();
    StoreEvent moved = timed("sync", 250s);
    store->set({moved});
    EXPECT_EQ(warned, (std::vector<std::string>{"sync", "sync"}));
}

TEST_F(CalendarFeedTest, FollowsStoreChangesAndTicksOnlyWhileStarted) {
    feed.start();
    EXPECT_TRUE(feed.events().empty());
    int changes = 0;
    feed.observe([&] { ++changes; });
    store->set({timed("new", 3600s)});
    EXPECT_EQ(titles(), std::vector<std::string>{"new"});
    EXPECT_EQ(changes, 1);
    loop.advance(30s); // the same list: nobody is told
    EXPECT_EQ(changes, 1);
    feed.stop();
    EXPECT_FALSE(store->watched());
    store->set({});
    loop.advance(120s);
    EXPECT_EQ(titles(), std::vector<std::string>{"new"});
}

TEST_F(CalendarFeedTest, WithoutTheServiceAccessIsDeniedAndTheListEmpty) {
    EXPECT_EQ(feed.access(), CalendarFeed::Access::unknown);
    store->set({timed("x", 100s)});
    store->setReachable(false);
    feed.start();
    EXPECT_EQ(feed.access(), CalendarFeed::Access::denied);
    EXPECT_TRUE(feed.events().empty());
    EXPECT_TRUE(warned.empty());
    store->setReachable(true);
    feed.requestAccess();
    EXPECT_EQ(calendarOpened, 1);
    EXPECT_EQ(store->resets(), 1);
    EXPECT_EQ(feed.access(), CalendarFeed::Access::granted);
    EXPECT_EQ(titles(), std::vector<std::string>{"x"});
}

TEST_F(CalendarFeedTest, PreviewShowsTheGivenListAsItIs) {
    std::vector<CalendarFeed::Event> given(12);
    for (int i = 0; i < 12; ++i) {
        given[std::size_t(i)].title = std::to_string(i);
        given[std::size_t(i)].start = loop.now() + std::chrono::seconds(12 - i);
    }
    feed.preview(given);
    EXPECT_EQ(feed.access(), CalendarFeed::Access::granted);
    EXPECT_EQ(feed.events().size(), 12u);
    EXPECT_EQ(feed.events()[0].title, "0");
}

TEST_F(CalendarFeedTest, OpensOnlyWebMeetingLinksElseTheCalendar) {
    CalendarFeed::Event event;
    event.meeting = "https://meet.google.com/abc-defg-hij";
    feed.open(event);
    event.meeting = "file:///etc/passwd";
    feed.open(event);
    event.meeting = std::nullopt;
    feed.open(event);
    EXPECT_EQ(opened, std::vector<std::string>{"https://meet.google.com/abc-defg-hij"});
    EXPECT_EQ(calendarOpened, 2);
}

struct LinkCase {
    const char* url;
    const char* location;
    const char* notes;
    std::optional<std::string> link;
};

TEST(MeetingLinkTest, PicksTheEventsJoinLink) {
    const LinkCase cases[] = {
        // the URL whole, query included, when it is the service's own address
        {"https://us02web.zoom.us/j/123?pwd=abc", "", "", "https://us02web.zoom.us/j/123?pwd=abc"},
        // a crafted URL carrying a link inside: only the matched link
        {"https://evil.example/?next=https://zoom.us/j/9", "", "", "https://zoom.us/j/9"},
        {"javascript:alert(1)//https://meet.google.com/abc-def", "", "", "https://meet.google.com/abc-def"},
        // some other page as URL, a link in the notes
        {"https://intranet.example/page", "", "Join: https://zoom.us/j/555 thanks", "https://zoom.us/j/555"},
        // the location wins over the notes
        {"", "https://meet.jit.si/Room1", "https://whereby.com/other", "https://meet.jit.si/Room1"},
        // Meet's code ends where the letters and hyphens end
        {"", "", "see https://meet.google.com/abc-mnop-xyz?authuser=0 now", "https://meet.google.com/abc-mnop-xyz"},
        {"", "", "<a href=\"https://teams.microsoft.com/l/meetup-join/19%3ameeting\">", "https://teams.microsoft.com/l/meetup-join/19%3ameeting"},
        {"", "", "https://teams.live.com/meet/9345", "https://teams.live.com/meet/9345"},
        {"", "", "HTTPS://ACME.WEBEX.COM/meet/bob", "HTTPS://ACME.WEBEX.COM/meet/bob"},
        {"", "", "https://telemost.yandex.ru/j/1234", "https://telemost.yandex.ru/j/1234"},
        {"", "", "https://discord.gg/abc", "https://discord.gg/abc"},
        {"", "", "https://facetime.apple.com/join#v=1&p=x", "https://facetime.apple.com/join#v=1&p=x"},
        {"", "", "https://app.slack.com/huddle/T1/C2", "https://app.slack.com/huddle/T1/C2"},
        {"", "", "trailing https://whereby.com/room.", "https://whereby.com/room."},
        {"", "", "https://zoom.us/meeting/123", std::nullopt},
        {"", "Room 4", "nothing here", std::nullopt},
    };
    for (const LinkCase& c : cases)
        EXPECT_EQ(MeetingLink::of(c.url, c.location, c.notes), c.link) << c.url << " | " << c.location << " | " << c.notes;
}

TEST(MeetingLinkTest, OnlyWebAddressesAreOpenable) {
    EXPECT_TRUE(MeetingLink::openable("https://zoom.us/j/1"));
    EXPECT_TRUE(MeetingLink::openable("http://meet.jit.si/a"));
    EXPECT_FALSE(MeetingLink::openable("file:///etc/passwd"));
    EXPECT_FALSE(MeetingLink::openable("--help"));
    EXPECT_FALSE(MeetingLink::openable("https://"));
}

TEST(MeetingLinkTest, AHugeHostileTextEndsWithoutALink) {
    std::string text = "https://";
    text.append(200'000, 'a');
    EXPECT_EQ(MeetingLink::find(text), std::nullopt);
}

} // namespace
