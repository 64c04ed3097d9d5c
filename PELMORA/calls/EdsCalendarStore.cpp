// SPDX-License-Identifier: MIT
#include "calls/EdsCalendarStore.h"
#include "calls/EdsEvent.h"

#include "host/RunLoop.h"

#include <libecal/libecal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

namespace pelmora {

namespace {

// A calendar answers from its cache: a remote one that does not connect soon is left out until
// the next change of the calendars, rather than holding back the others.
constexpr guint32 kConnectWait = 1;
// The events are read for a wider span than asked, so the feed's sliding window is answered from
// what is held and the service is asked again only on a change or every few hours.
constexpr auto kSpanBefore = std::chrono::hours(1);
constexpr auto kSpanAfter = std::chrono::hours(6);

template <typename T> struct GObjectUnref {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

const std::string kWaited = std::to_string(EdsCalendarStore::kAnswerWait.count()) + " s";

// "20260101T000000Z", as the service's queries write a time.
std::string utcText(std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

struct EdsCalendarStore::State {
    State(RunLoop& loop, Log log) : loop(loop), log(std::move(log)) {
        if (!this->log)
            this->log = [](const std::string& line) {
                std::fprintf(stderr, "PELMORA: %s\n", line.c_str());
            };
    }
    ~State() {
        *alive = false;
        g_cancellable_cancel(cancellable.get());
    }

    struct Calendar {
        GPtr<ECalClient> client;
        GPtr<ECalClientView> view;
        bool viewAsked = false;
        bool asked = false; // a reading is out and not answered yet
        std::string title;
        std::optional<QColor> color;
        std::set<std::string> addresses; // the calendar's own address, lowered
    };

    // What an answer of the service needs to find its way back: nothing when the store is gone or
    // its calendars were connected anew since the question.
    struct Ticket {
        State* state;
        std::weak_ptr<bool> alive;
        unsigned generation;
        GPtr<ESource> source;
        ECalClient* client = nullptr;
        std::string uid;

        State* live() const {
            const std::shared_ptr<bool> held = alive.lock();
            return held && *held && state->generation == generation ? state : nullptr;
        }
    };

    // One reading of every calendar; done when the last calendar's answer is in.
    struct Batch {
        State* state;
        std::weak_ptr<bool> alive;
        int remaining = 0;
        bool done = false;                  // every answer is in, or the wait for the rest is over
        bool cut = false;                   // done without some answers
        std::multiset<std::string> waiting; // the calendars not answered yet
        base::WallTime from{};
        base::WallTime to{};
        std::set<std::string> identities;
        std::vector<StoreEvent> found;
    };
    struct Gathering {
        std::shared_ptr<Batch> batch;
        std::shared_ptr<Calendar> calendar;
        GPtr<ECalClient> client;
        std::string title;
        std::optional<QColor> color;
        std::set<std::string> addresses;
    };

    // late: the registry was asked and has not answered within the wait; its answer is still
    // taken when it comes.
    enum class Phase { idle, opening, open, absent, late };

    RunLoop& loop;
    Log log;
    GPtr<GCancellable> cancellable{g_cancellable_new()};
    Phase phase = Phase::idle;
    bool registryAsked = false; // a question for the registry is out
    Timer registryWait;
    GPtr<ESourceRegistry> registry;
    std::vector<std::shared_ptr<Calendar>> calendars;
    std::map<std::string, std::string> connecting; // uid to title, of this generation's connections
    Timer connectWait;
    Timer readWait;
    bool loaded = false;
    unsigned generation = 0; // counts the connections of the calendars anew
    std::function<void()> changed;
    std::vector<gulong> registrySignals;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    std::vector<StoreEvent> held; // the last reading, for [heldFrom, heldTo)
    base::WallTime heldFrom{};
    base::WallTime heldTo{};
    bool fresh = false; // nothing changed since the last reading began
    bool reading = false;
    bool stale = false; // something changed while reading

    static void notify(gpointer data) {
        auto* state = static_cast<State*>(data);
        if (!state->changed)
            return;
        std::weak_ptr<bool> alive = state->alive;
        // The signal may come in the middle of a query: the feed reads again afterwards.
        state->loop.post([state, alive] {
            if (auto held = alive.lock(); held && *held && state->changed)
                state->changed();
        });
    }
    void invalidate() {
        fresh = false;
        if (reading)
            stale = true;
    }
    static void onSources(ESourceRegistry*, ESource*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->loaded = false; // a calendar came or went: connect anew at the next read
        state->invalidate();
        notify(data);
    }
    static void onObjects(ECalClientView*, gpointer, gpointer data) {
        static_cast<State*>(data)->invalidate();
        notify(data);
    }

    // Asks for the service's source registry; its answer comes through the main loop. While an
    // earlier question is still out it is not asked again: a service that hangs would otherwise
    // collect one waiting thread per try.
    void open() {
        if (phase != Phase::idle)
            return;
        // The service's library ends the whole program when its settings' schemas are missing.
        if (const auto missing = EdsCalendarStore::missingSchemas(); !missing.empty()) {
            phase = Phase::absent;
            log(EdsCalendarStore::schemasMissingText(missing));
            return;
        }
        phase = Phase::opening;
        if (!registryAsked) {
            registryAsked = true;
            e_source_registry_new(cancellable.get(), &State::onRegistry,
                                  new Ticket{this, alive, generation, nullptr, nullptr, {}});
        }
        registryWait = Timer(loop, loop.after(kAnswerWait, [this] {
            if (phase != Phase::opening)
                return;
            phase = Phase::late;
            log("the calendar service did not answer within " + kWaited +
                "; the calendar shows no events until it does");
            notify(this);
        }));
    }

    static void onRegistry(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
        GError* error = nullptr;
        GPtr<ESourceRegistry> registry(e_source_registry_new_finish(result, &error));
        g_clear_error(&error);
        const std::shared_ptr<bool> alive = ticket->alive.lock();
        if (!alive || !*alive)
            return;
        State* state = ticket->state;
        state->registryAsked = false;
        if (state->phase != Phase::opening && state->phase != Phase::late)
            return;
        if (state->phase == Phase::late)
            state->log(
                registry ? "the calendar service answered late; the calendar shows its events again"
                         : "the calendar service answered late that it is not there");
        state->registryWait.cancel();
        state->phase = registry ? Phase::open : Phase::absent;
        state->registry = std::move(registry);
        state->invalidate();
        if (state->changed && state->registry)
            state->watchRegistry();
        notify(state);
    }

    void watchRegistry() {
        if (!registry || !registrySignals.empty())
            return;
        for (const char* name : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
            registrySignals.push_back(g_signal_connect(registry.get(), name, G_CALLBACK(onSources), this));
    }

    void unwatchRegistry() {
        for (gulong id : registrySignals)
            g_signal_handler_disconnect(registry.get(), id);
        registrySignals.clear();
    }

    std::set<std::string> identities() {
        std::set<std::string> addresses;
        GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList* item = sources; item; item = item->next) {
            auto* identity = static_cast<ESourceMailIdentity*>(
                e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            if (const char* address = e_source_mail_identity_get_address(identity); address && *address)
                addresses.insert(edsLowered(address));
        }
        g_list_free_full(sources, g_object_unref);
        return addresses;
    }

    // Connects every enabled calendar anew; each one joins the readings when its answer is in.
    void load() {
        if (loaded)
            return;
        unwatchCalendars(); // the old views stop telling before they go
        calendars.clear();
        loaded = true;
        ++generation;
        invalidate();
        connecting.clear();
        GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item; item = item->next) {
            ESource* source = E_SOURCE(item->data);
            auto* ticket = new Ticket{this,       alive,
                                      generation, GPtr<ESource>(E_SOURCE(g_object_ref(source))),
                                      nullptr,    text(e_source_get_uid(source))};
            connecting[ticket->uid] = text(e_source_get_display_name(source));
            e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectWait,
                                 cancellable.get(), &State::onConnected, ticket);
        }
        g_list_free_full(sources, g_object_unref);
        // A calendar that does not connect is left out of the readings; it joins when its answer
        // comes, or is asked anew when the calendars change.
        connectWait = Timer(loop, loop.after(kAnswerWait, [this] {
            for (const auto& [uid, title] : connecting)
                log("the calendar \"" + title + "\" did not connect within " + kWaited +
                    "; it is left out until it does");
        }));
    }

    static void onConnected(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
        GError* error = nullptr;
        GPtr<EClient> client(e_cal_client_connect_finish(result, &error));
        g_clear_error(&error);
        State* state = ticket->live();
        if (state)
            state->connecting.erase(ticket->uid);
        if (!state || !client)
            return; // gone, superseded, or an offline or broken calendar: the others still show
        ESource* source = ticket->source.get();
        auto calendar = std::make_shared<Calendar>();
        calendar->client.reset(E_CAL_CLIENT(client.release()));
        calendar->title = text(e_source_get_display_name(source));
        auto* selectable = static_cast<ESourceSelectable*>(
            e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        if (const char* color = e_source_selectable_get_color(selectable); color && *color) {
            const QColor parsed(QString::fromUtf8(color));
            if (parsed.isValid())
                calendar->color = parsed;
        }
        // The client holds the calendar's properties since it connected: no round trip.
        gchar* address = nullptr;
        if (e_client_get_backend_property_sync(E_CLIENT(calendar->client.get()),
                                               E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address,
                                               nullptr, nullptr) &&
            address && *address)
            calendar->addresses.insert(edsLowered(address));
        g_free(address);
        // The service's calendar factory can end and be started again (an update, a crash, the
        // session's manager): its clients are dead then, so every calendar is connected anew.
        g_signal_connect_data(calendar->client.get(), "backend-died", G_CALLBACK(&State::onDied),
                              new Ticket{state, ticket->alive, ticket->generation, nullptr, nullptr, {}},
                              [](gpointer data, GClosure*) { delete static_cast<Ticket*>(data); }, GConnectFlags(0));
        state->calendars.push_back(std::move(calendar));
        if (state->changed)
            state->watchCalendars();
        state->invalidate();
        notify(state);
    }

    static void onDied(EClient*, gpointer data) {
        const auto* ticket = static_cast<const Ticket*>(data);
        State* state = ticket->live();
        if (!state || !state->loaded)
            return;
        state->log("the calendar service went away; its calendars are connected anew");
        state->loaded = false;
        state->invalidate();
        notify(state);
    }

    void watchCalendars() {
        for (const std::shared_ptr<Calendar>& calendar : calendars) {
            if (calendar->viewAsked)
                continue;
            calendar->viewAsked = true;
            auto* ticket = new Ticket{this, alive, generation, nullptr, calendar->client.get(), {}};
            e_cal_client_get_view(calendar->client.get(), "#t", cancellable.get(), &State::onView,
                                  ticket);
        }
    }

    static void onView(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
        ECalClientView* made = nullptr;
        GError* error = nullptr;
        if (!e_cal_client_get_view_finish(ticket->client, result, &made, &error))
            made = nullptr;
        g_clear_error(&error);
        GPtr<ECalClientView> view(made);
        State* state = ticket->live();
        if (!state || !view)
            return;
        for (const std::shared_ptr<Calendar>& calendar : state->calendars) {
            if (calendar->client.get() != ticket->client || !calendar->viewAsked || calendar->view)
                continue;
            if (!state->changed) { // unwatched meanwhile
                calendar->viewAsked = false;
                return;
            }
            calendar->view = std::move(view);
            for (const char* name : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(calendar->view.get(), name, G_CALLBACK(onObjects), state);
            startView(calendar->view.get());
            return;
        }
    }

    // Starting a view waits for the calendar's backend (libecal has only the blocking form): a
    // worker thread starts it, so a backend that hangs holds that thread and not the main one.
    static void startView(ECalClientView* view) {
        GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
        g_task_set_task_data(task, g_object_ref(view), g_object_unref);
        g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
            auto* started = static_cast<ECalClientView*>(data);
            GError* error = nullptr;
            e_cal_client_view_set_flags(started, E_CAL_CLIENT_VIEW_FLAGS_NONE, &error);
            g_clear_error(&error);
            e_cal_client_view_start(started, &error);
            g_clear_error(&error);
        });
        g_object_unref(task);
    }

    void unwatchCalendars() {
        for (const std::shared_ptr<Calendar>& calendar : calendars) {
            calendar->viewAsked = false;
            // Let go without stopping it: stopping waits for the backend, while the view's
            // disposal tells it without waiting.
            if (calendar->view) {
                g_signal_handlers_disconnect_by_data(calendar->view.get(), this);
                calendar->view.reset();
            }
        }
    }

    // Reads every connected calendar for a span around [from, to); the answers come through the
    // main loop, and the feed is told when the last is in. The service is asked for the single
    // events in the span and for every series, which are expanded here: its own test of a series
    // against a span expands the series first, and a rule that repeats every second holds it for
    // minutes.
    void read(base::WallTime from, base::WallTime to) {
        reading = true;
        stale = false;
        auto batch = std::make_shared<Batch>();
        batch->state = this;
        batch->alive = alive;
        batch->from = from - kSpanBefore;
        batch->to = to + kSpanAfter;
        batch->identities = identities();
        batch->remaining = 1; // one more until every question is out
        const std::string range =
            "(make-time \"" + utcText(std::chrono::system_clock::to_time_t(batch->from)) +
            "\") (make-time \"" + utcText(std::chrono::system_clock::to_time_t(batch->to)) + "\")";
        const std::string query =
            "(or (has-recurrences?) (and (not (has-recurrences?)) (occur-in-time-range? " + range +
            ")))";
        for (const std::shared_ptr<Calendar>& calendar : calendars) {
            // One that has not answered the last reading is not asked again until it does.
            if (calendar->asked)
                continue;
            calendar->asked = true;
            ++batch->remaining;
            batch->waiting.insert(calendar->title);
            auto* gathering =
                new Gathering{batch,
                              calendar,
                              GPtr<ECalClient>(E_CAL_CLIENT(g_object_ref(calendar->client.get()))),
                              calendar->title,
                              calendar->color,
                              calendar->addresses};
            e_cal_client_get_object_list(calendar->client.get(), query.c_str(), cancellable.get(),
                                         &State::onObjectList, gathering);
        }
        std::weak_ptr<Batch> weak = batch;
        readWait = Timer(loop, loop.after(kAnswerWait, [this, weak] {
            const std::shared_ptr<Batch> late = weak.lock();
            if (!late || late->done)
                return;
            for (const std::string& title : late->waiting)
                log("the calendar \"" + title + "\" did not answer within " + kWaited +
                    "; its events are left out of this reading");
            late->remaining = 1;
            late->cut = true;
            finishOne(late);
        }));
        finishOne(std::move(batch));
    }

    static void onObjectList(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Gathering> gathering(static_cast<Gathering*>(data));
        GSList* objects = nullptr;
        GError* error = nullptr;
        if (!e_cal_client_get_object_list_finish(gathering->client.get(), result, &objects, &error))
            objects = nullptr;
        g_clear_error(&error);
        gathering->calendar->asked = false;
        if (auto at = gathering->batch->waiting.find(gathering->title);
            at != gathering->batch->waiting.end())
            gathering->batch->waiting.erase(at);
        const std::shared_ptr<bool> alive = gathering->batch->alive.lock();
        if (alive && *alive && gathering->batch->done) {
            // A late answer: the calendar is back, read it again now.
            gathering->batch->state->invalidate();
            notify(gathering->batch->state);
        }
        if (alive && *alive && !gathering->batch->done) {
            const std::time_t start = std::chrono::system_clock::to_time_t(gathering->batch->from);
            const std::time_t end = std::chrono::system_clock::to_time_t(gathering->batch->to);
            for (GSList* item = objects; item; item = item->next) {
                auto* component = static_cast<ICalComponent*>(item->data);
                // A moved occurrence comes with its series.
                if (i_cal_component_isa(component) != I_CAL_VEVENT_COMPONENT ||
                    e_cal_util_component_has_property(component, I_CAL_RECURRENCEID_PROPERTY))
                    continue;
                if (edsRepeatsTooOften(component)) {
                    collectOnce(component, start, end, *gathering);
                    continue;
                }
                e_cal_client_generate_instances_for_object_sync(gathering->client.get(), component,
                                                                start, end, nullptr, collect,
                                                                gathering.get());
            }
        }
        g_slist_free_full(objects, g_object_unref);
        finishOne(std::move(gathering->batch));
    }

    static gboolean collect(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
                            GCancellable*, GError**) {
        auto* gathering = static_cast<Gathering*>(data);
        gathering->batch->found.push_back(edsEvent(component, start, end, gathering->title,
                                                   gathering->color, gathering->addresses,
                                                   gathering->batch->identities));
        return TRUE;
    }

    // The event at its own start only, when that falls in the span.
    static void collectOnce(ICalComponent* component, std::time_t start, std::time_t end,
                            Gathering& gathering) {
        ICalTime* first = i_cal_component_get_dtstart(component);
        ICalTime* last = i_cal_component_get_dtend(component);
        if (first && !i_cal_time_is_null_time(first)) {
            const bool hasEnd = last && !i_cal_time_is_null_time(last);
            const StoreEvent event =
                edsEvent(component, first, hasEnd ? last : first, gathering.title, gathering.color,
                         gathering.addresses, gathering.batch->identities);
            if (event.end >= std::chrono::system_clock::from_time_t(start) &&
                event.start < std::chrono::system_clock::from_time_t(end))
                gathering.batch->found.push_back(event);
        }
        if (first)
            g_object_unref(first);
        if (last)
            g_object_unref(last);
    }

    static void finishOne(std::shared_ptr<Batch> batch) {
        if (batch->done || --batch->remaining > 0)
            return;
        batch->done = true;
        const std::shared_ptr<bool> alive = batch->alive.lock();
        if (!alive || !*alive)
            return;
        State* state = batch->state;
        state->readWait.cancel();
        state->reading = false;
        state->held = std::move(batch->found);
        state->heldFrom = batch->from;
        state->heldTo = batch->to;
        // Without a watcher no change is heard; a reading that lacks a calendar is read again.
        state->fresh = !state->stale && state->changed && !batch->cut;
        notify(state);
    }

    std::vector<StoreEvent> events(base::WallTime from, base::WallTime to) {
        open();
        if (phase != Phase::open)
            return {};
        load();
        if (!reading && (!fresh || from < heldFrom || to > heldTo))
            read(from, to);
        std::vector<StoreEvent> found;
        for (const StoreEvent& event : held)
            if (event.start < to &&
                (event.end > from || (event.end == event.start && event.start >= from)))
                found.push_back(event);
        return found;
    }
};

std::vector<std::string> EdsCalendarStore::missingSchemas() {
    std::vector<std::string> missing;
    // Not owned; none when no folder of XDG_DATA_DIRS (nor GSETTINGS_SCHEMA_DIR) holds schemas.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    for (const char* id : {"org.gnome.evolution-data-server", "org.gnome.evolution-data-server.calendar"}) {
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
        if (schema)
            g_settings_schema_unref(schema);
        else
            missing.emplace_back(id);
    }
    return missing;
}

std::string EdsCalendarStore::schemasMissingText(const std::vector<std::string>& missing) {
    std::string names;
    for (const auto& id : missing)
        names += (names.empty() ? "" : ", ") + id;
    return "the calendar is off: the GSettings schema" + std::string(missing.size() > 1 ? "s " : " ") + names +
           (missing.size() > 1 ? " are" : " is") +
           " not installed in any folder of XDG_DATA_DIRS, and the calendar service's library cannot start without "
           "them (the package evolution-data-server-common has them)";
}

EdsCalendarStore::EdsCalendarStore(RunLoop& loop, Log log)
    : m_state(std::make_unique<State>(loop, std::move(log))) {}

EdsCalendarStore::~EdsCalendarStore() {
    unwatch();
}

// Until the service answers, the store counts as reachable with no events: the feed is told once
// it knows better.
bool EdsCalendarStore::reachable() {
    m_state->open();
    return m_state->phase != State::Phase::absent && m_state->phase != State::Phase::late;
}

std::vector<StoreEvent> EdsCalendarStore::events(base::WallTime from, base::WallTime to) {
    return m_state->events(from, to);
}

void EdsCalendarStore::watch(std::function<void()> changed) {
    m_state->changed = std::move(changed);
    m_state->open();
    m_state->watchRegistry();
    if (m_state->loaded)
        m_state->watchCalendars();
}

void EdsCalendarStore::unwatch() {
    m_state->changed = nullptr;
    m_state->unwatchCalendars();
    m_state->unwatchRegistry();
    m_state->invalidate();
}

void EdsCalendarStore::reset() {
    m_state->unwatchCalendars();
    m_state->unwatchRegistry();
    m_state->calendars.clear();
    m_state->connecting.clear();
    m_state->connectWait.cancel();
    m_state->loaded = false;
    ++m_state->generation; // connections still on their way are dropped
    m_state->invalidate();
    m_state->held.clear();
    // The service may have come up since; a question still out is waited for anew, not asked again.
    if (m_state->phase == State::Phase::absent || m_state->phase == State::Phase::late)
        m_state->phase = State::Phase::idle;
    if (m_state->changed) {
        m_state->open();
        m_state->watchRegistry();
    }
}

void EdsCalendarStore::pump() {
    for (int dispatched = 0; dispatched < 1000 && g_main_context_iteration(nullptr, FALSE);
         ++dispatched) {
    }
}

} // namespace pelmora
