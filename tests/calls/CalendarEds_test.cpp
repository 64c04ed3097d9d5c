// SPDX-License-Identifier: MIT
// The feed over a real calendar service: a private one (see eds-session.sh), whose local
// calendar the test fills through libecal as any calendar application would.
#include "calls/EdsCalendarStore.h"
#include "calls/StoreCalendarFeed.h"

#include "host/ManualRunLoop.h"

#include <libecal/libecal.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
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

// Ends the test program, naming the step it was in, when a step outlasts its bound: the writer's
// calls into the service block, and a service that never answers must fail the test with a
// message rather than hold it until ctest gives up.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound) : m_bound(bound), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void step(std::string name) {
        {
            std::lock_guard lock(m_mutex);
            m_step = std::move(name);
            m_since = std::chrono::steady_clock::now();
        }
        m_wake.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_over) {
            const auto due = m_since + m_bound;
            if (m_wake.wait_until(lock, due, [&] { return m_over || m_since + m_bound != due; }))
                continue;
            std::fprintf(stderr, "the test hung for %lld s in: %s\n",
                         static_cast<long long>(m_bound.count()), m_step.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    const std::chrono::seconds m_bound;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_over = false;
    std::string m_step = "the start";
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    std::thread m_thread;
};

// Lets the service's answers in and runs the loop's work until `done`, or `bound` passes.
template <typename Done>
bool pumpUntil(ManualRunLoop& loop, Done done, std::chrono::seconds bound = 30s) {
    const auto give = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < give) {
        EdsCalendarStore::pump();
        loop.runPending();
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class CalendarEdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        watchdog.step("the writer's connection");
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
    template <typename Done> bool until(Done done) { return pumpUntil(loop, done); }

    Watchdog watchdog{90s};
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

// The local calendar's file as a calendar application left it in an earlier session: the
// service reads it when it starts.
void seedLocalCalendar(const std::string& event) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data && *data);
    const std::string folder = std::string(data) + "/evolution/calendar/system";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PELMORA tests//EN\r\n" +
                             event + "END:VCALENDAR\r\n";
    ASSERT_TRUE(g_file_set_contents((folder + "/calendar.ics").c_str(), text.c_str(),
                                    gssize(text.size()), nullptr));
}

// Nothing of the service runs yet: its registry and calendar factory start on the first
// question, which takes them a second or more. Nothing but the store talks to the service: a
// second client's registry, asked while the store's is on its way, once waited without end
// inside the service's client library.
TEST(CalendarEdsColdTest, StartsAtOnceAndTheEventsComeLater) {
    Watchdog watchdog{90s};
    const base::WallTime now = wholeSecondNow();
    seedLocalCalendar("BEGIN:VEVENT\r\nUID:cold\r\nDTSTAMP:" + stamp(now) +
                      "\r\nSUMMARY:Stand-up\r\nDTSTART:" + stamp(now + 3600s) +
                      "\r\nDTEND:" + stamp(now + 4500s) + "\r\nEND:VEVENT\r\n");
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

    watchdog.step("the store's reading");
    ASSERT_TRUE(pumpUntil(loop, [&] { return !feed.events().empty(); }))
        << "the event never reached the feed";
    ASSERT_EQ(feed.events().size(), 1u);
    EXPECT_EQ(feed.events()[0].title, "Stand-up");
}

// Takes a name on the test's bus and answers nothing sent to it: a service that hangs.
class SilentService {
public:
    explicit SilentService(const char* name) {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            m_connection = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        if (!m_connection) {
            m_problem = error ? error->message : "no bus";
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_add_filter(m_connection, &SilentService::drop, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        if (answer != 1)
            m_problem = error ? error->message : "the name is taken";
        g_clear_error(&error);
    }
    ~SilentService() {
        if (m_connection)
            g_object_unref(m_connection);
    }
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    const std::string& problem() const { return m_problem; }

private:
    static GDBusMessage* drop(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer) {
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* m_connection = nullptr;
    std::string m_problem;
};

// Every call into the store returns at once; checked around each step.
#define EXPECT_AT_ONCE(statement)                                                                  \
    do {                                                                                           \
        const auto began = std::chrono::steady_clock::now();                                       \
        statement;                                                                                 \
        EXPECT_LT(std::chrono::steady_clock::now() - began, 250ms) << #statement " waited";        \
    } while (false)

TEST(CalendarEdsSilentTest, AServiceThatNeverAnswersIsLoggedAndHoldsNothingUp) {
    Watchdog watchdog{90s};
    SilentService registry("org.gnome.evolution.dataserver.Sources5");
    ASSERT_EQ(registry.problem(), "");
    const base::WallTime now = wholeSecondNow();
    ManualRunLoop loop{now};
    std::vector<std::string> logged;
    auto store = std::make_shared<EdsCalendarStore>(
        loop, [&](const std::string& line) { logged.push_back(line); });
    StoreCalendarFeed feed({loop, store});
    EXPECT_AT_ONCE(feed.start());
    pumpUntil(
        loop, [] { return false; }, 1s);                     // a second for answers that would come
    EXPECT_EQ(feed.access(), CalendarFeed::Access::granted); // still asking
    EXPECT_TRUE(logged.empty());

    EXPECT_AT_ONCE(loop.advance(EdsCalendarStore::kAnswerWait - 1s));
    EXPECT_TRUE(logged.empty());
    EXPECT_AT_ONCE(loop.advance(1s));
    EXPECT_AT_ONCE(loop.runPending());
    EXPECT_EQ(logged, std::vector<std::string>{"the calendar service did not answer within 15 s; "
                                               "the calendar shows no events until it does"});
    EXPECT_EQ(feed.access(), CalendarFeed::Access::denied);
    EXPECT_TRUE(feed.events().empty());
    // The feed's later readings neither wait nor ask again.
    EXPECT_AT_ONCE(loop.advance(5min));
    EXPECT_AT_ONCE(EdsCalendarStore::pump());
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(feed.access(), CalendarFeed::Access::denied);
}

// Stops the calendar's backend as soon as it has answered for a view of this process's: the
// view is made, and whatever the store does with it next meets a backend that hangs. It watches
// the messages of the process's own bus connection, which libecal shares: the last question
// before a view is handed over is for its properties.
class StopAfterViews {
public:
    explicit StopAfterViews(pid_t backend)
        : m_backend(backend), m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        if (m_bus)
            m_filter = g_dbus_connection_add_filter(m_bus, &StopAfterViews::see, this, nullptr);
    }
    ~StopAfterViews() {
        if (m_bus) {
            g_dbus_connection_remove_filter(m_bus, m_filter);
            g_object_unref(m_bus);
        }
    }
    StopAfterViews(const StopAfterViews&) = delete;
    StopAfterViews& operator=(const StopAfterViews&) = delete;

    bool stopped() const { return m_stopped; }

private:
    // On the connection's worker thread.
    static GDBusMessage* see(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                             gpointer data) {
        auto* self = static_cast<StopAfterViews*>(data);
        const GDBusMessageType type = g_dbus_message_get_message_type(message);
        std::lock_guard lock(self->m_mutex);
        if (!incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
            g_strcmp0(g_dbus_message_get_member(message), "GetAll") == 0) {
            GVariant* body = g_dbus_message_get_body(message);
            const gchar* interface = nullptr;
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
                g_variant_get(body, "(&s)", &interface);
            if (g_strcmp0(interface, "org.gnome.evolution.dataserver.CalendarView") == 0)
                self->m_asked.push_back(g_dbus_message_get_serial(message));
        }
        else if (incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && !self->m_stopped &&
                 std::find(self->m_asked.begin(), self->m_asked.end(),
                           g_dbus_message_get_reply_serial(message)) != self->m_asked.end())
            self->m_stopped = kill(self->m_backend, SIGSTOP) == 0;
        return message;
    }

    const pid_t m_backend;
    GDBusConnection* m_bus;
    guint m_filter = 0;
    std::mutex m_mutex;
    std::vector<guint32> m_asked;
    std::atomic<bool> m_stopped{false};
};

// The calendar's backend stops answering after its first reading (stopped, as a hung process
// is): the next reading is given up after the wait, said in the log, and the events come back
// once the backend answers again.
TEST_F(CalendarEdsTest, ACalendarThatStopsAnsweringIsLoggedAndComesBack) {
    add("UID:far\r\nSUMMARY:Far ahead\r\nDTSTART:" + stamp(now + 30h) +
        "\r\nDTEND:" + stamp(now + 31h) + "\r\n");
    std::vector<std::string> logged;
    auto store = std::make_shared<EdsCalendarStore>(
        loop, [&](const std::string& line) { logged.push_back(line); });
    StoreCalendarFeed feed({loop, store});
    watchdog.step("the first reading");
    feed.start();
    ASSERT_TRUE(until([&] { return feed.events().size() == 1; })) << "the first reading never came";

    // The backend's process, by its name on the bus.
    watchdog.step("the backend's process");
    gchar* name = e_client_dup_bus_name(E_CLIENT(client));
    ASSERT_TRUE(name);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_free(name);
    g_object_unref(bus);
    ASSERT_TRUE(reply);
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    ASSERT_GT(pid, 1u);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); } // a stopped backend could not end with the bus
    } resume{pid_t(pid)};

    // The feed watches anew: the store asks for new views, and the backend stops the moment it
    // has answered, before the loop has taken the answers. Starting the views, and letting them
    // go, must not wait for it.
    watchdog.step("the views asked anew");
    pumpUntil(
        loop, [] { return !g_main_context_pending(nullptr); }, 5s);
    StopAfterViews stopper{pid_t(pid)};
    feed.stop();
    feed.start();
    for (int polls = 0; polls < 500 && !stopper.stopped(); ++polls)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(stopper.stopped()) << "the store asked for no view";
    EXPECT_AT_ONCE(EdsCalendarStore::pump());
    EXPECT_AT_ONCE(loop.runPending());
    EXPECT_AT_ONCE(feed.stop());
    EXPECT_AT_ONCE(feed.start());

    // Seven hours on, the window has left what was read: the store asks again.
    watchdog.step("the unanswered reading");
    EXPECT_AT_ONCE(loop.advance(7h));
    EXPECT_AT_ONCE(EdsCalendarStore::pump());
    EXPECT_AT_ONCE(loop.advance(EdsCalendarStore::kAnswerWait));
    // The local calendar's backend also holds the birthdays calendar: both are said.
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "the calendar \"Personal\" did not answer within 15 s; its events are left "
                        "out of this reading"),
              logged.end())
        << ::testing::PrintToString(logged);
    EXPECT_TRUE(feed.events().empty());
    const std::size_t said = logged.size();
    EXPECT_AT_ONCE(loop.advance(2min)); // the feed's readings meanwhile neither wait nor pile up
    EXPECT_EQ(logged.size(), said);

    watchdog.step("the answers after the backend resumed");
    ASSERT_EQ(kill(pid_t(pid), SIGCONT), 0);
    // Its late answer is the sign: the store reads again at once, without the feed's next tick.
    ASSERT_TRUE(until([&] { return feed.events().size() == 1; })) << "the events did not come back";
    EXPECT_EQ(feed.events()[0].title, "Far ahead");
}

// The calendar factory ends (an update, a crash) and the bus starts it again on the next
// question: the store connects anew and the events are there again, with no restart of ours.
TEST_F(CalendarEdsTest, ACalendarServiceThatEndsAndStartsAgainIsFollowed) {
    add("UID:after\r\nSUMMARY:After the restart\r\nDTSTART:" + stamp(now + 2h) + "\r\nDTEND:" + stamp(now + 3h) + "\r\n");
    std::vector<std::string> logged;
    auto store = std::make_shared<EdsCalendarStore>(loop, [&](const std::string& line) { logged.push_back(line); });
    StoreCalendarFeed feed({loop, store});
    watchdog.step("the first reading");
    feed.start();
    ASSERT_TRUE(until([&] { return feed.events().size() == 1; })) << "the first reading never came";

    watchdog.step("the factory's end");
    gchar* name = e_client_dup_bus_name(E_CLIENT(client));
    ASSERT_TRUE(name);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(reply);
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    ASSERT_GT(pid, 1u);
    ASSERT_EQ(kill(pid_t(pid), SIGTERM), 0);
    // Gone once its name has no owner on the bus.
    ASSERT_TRUE(until([&] {
        GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean has = TRUE;
        if (owned) {
            g_variant_get(owned, "(b)", &has);
            g_variant_unref(owned);
        }
        return !has;
    })) << "the calendar factory did not end";
    g_free(name);
    g_object_unref(bus);

    // An event written once the factory is back (a new connection starts it again) shows: the
    // store connected anew and watches the new factory's calendars.
    watchdog.step("the writer's new connection");
    g_object_unref(client);
    GError* error = nullptr;
    ESource* source = e_source_registry_ref_builtin_calendar(registry);
    ASSERT_TRUE(source);
    client = E_CAL_CLIENT(e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 5, nullptr, &error));
    g_object_unref(source);
    ASSERT_TRUE(client) << (error ? error->message : "no calendar");
    add("UID:later\r\nSUMMARY:Written later\r\nDTSTART:" + stamp(now + 4h) + "\r\nDTEND:" + stamp(now + 5h) + "\r\n");
    watchdog.step("the events after the restart");
    EXPECT_TRUE(until([&] { return feed.events().size() == 2; }))
        << "the feed shows " << feed.events().size() << " events; " << ::testing::PrintToString(logged);
}

TEST(CalendarEdsAbsentTest, NoServiceMeansDenied) {
    // A bus address that leads nowhere: the registry cannot answer.
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelmora-bus", 1), 0);
    ManualRunLoop loop;
    auto store = std::make_shared<EdsCalendarStore>(loop);
    StoreCalendarFeed feed({loop, store});
    feed.start();
    const auto give = std::chrono::steady_clock::now() + 30s;
    while (feed.access() != CalendarFeed::Access::denied &&
           std::chrono::steady_clock::now() < give) {
        EdsCalendarStore::pump();
        loop.runPending();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(feed.access(), CalendarFeed::Access::denied);
    EXPECT_TRUE(feed.events().empty());
}

// GLib ends the process when the calendar library asks for settings whose schema is missing,
// as on a desktop whose XDG_DATA_DIRS leaves out the folder that holds them. The store looks
// before it asks: it keeps away from the service, says which schemas are missing, and the feed
// is denied. Run in a fresh process of this program, where nothing has read the schemas yet.
TEST(CalendarEdsNoSchemasTest, WithoutItsSettingsSchemasTheCalendarIsOffAndSaysWhich) {
    if (std::getenv("PELMORA_EDS_NO_SCHEMAS")) {
        std::vector<std::string> lines;
        ManualRunLoop loop;
        auto store = std::make_shared<EdsCalendarStore>(loop, [&lines](const std::string& line) { lines.push_back(line); });
        StoreCalendarFeed feed({loop, store});
        feed.start();
        for (int i = 0; i < 50; ++i) {
            EdsCalendarStore::pump();
            loop.runPending();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(feed.access(), CalendarFeed::Access::denied);
        EXPECT_EQ(EdsCalendarStore::missingSchemas(),
                  (std::vector<std::string>{"org.gnome.evolution-data-server", "org.gnome.evolution-data-server.calendar"}));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("org.gnome.evolution-data-server.calendar"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("XDG_DATA_DIRS"), std::string::npos) << lines[0];
        return;
    }
    char folder[] = "/tmp/pelmora-no-schemas-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string filter = "--gtest_filter=CalendarEdsNoSchemasTest.*";
    const std::string dataDirs = std::string("XDG_DATA_DIRS=") + folder;
    const std::string dataHome = std::string("XDG_DATA_HOME=") + folder;
    std::vector<std::string> environment{"PELMORA_EDS_NO_SCHEMAS=1", dataDirs, dataHome};
    for (char** entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        if (!line.starts_with("XDG_DATA_DIRS=") && !line.starts_with("XDG_DATA_HOME=") &&
            !line.starts_with("GSETTINGS_SCHEMA_DIR=") && !line.starts_with("GTEST_"))
            environment.push_back(line);
    }
    std::vector<char*> envp, argv;
    for (auto& line : environment)
        envp.push_back(line.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    argv = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check in the fresh process failed";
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
        return std::any_of(events.begin(), events.end(),
                           [](const StoreEvent& e) { return e.title == "Later"; });
    }));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, 5s) << "the events took " << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const StoreEvent& e) { return e.title == "Spam"; }),
              1);
}
