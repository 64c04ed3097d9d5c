// SPDX-License-Identifier: MIT
#include "calls/EdsCalendarStore.h"
#include "calls/EdsEvent.h"

#include "host/RunLoop.h"

#include <libecal/libecal.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

namespace pelmora {

namespace {

// A calendar answers from its cache: waiting long for a remote one to connect would hold up
// the main thread (and a service without network waits out the whole time).
constexpr guint32 kConnectWait = 1;

template <typename T> struct GObjectUnref {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

} // namespace

struct EdsCalendarStore::State {
    explicit State(RunLoop& loop) : loop(loop) {}

    struct Calendar {
        GPtr<ECalClient> client;
        GPtr<ECalClientView> view;
        std::string title;
        std::optional<QColor> color;
        std::set<std::string> addresses; // the calendar's own address, lowered
    };

    RunLoop& loop;
    GPtr<ESourceRegistry> registry;
    bool tried = false;
    std::vector<Calendar> calendars;
    bool loaded = false;
    std::function<void()> changed;
    std::vector<gulong> registrySignals;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    static void notify(gpointer data) {
        auto* state = static_cast<State*>(data);
        if (!state->changed)
            return;
        std::weak_ptr<bool> alive = state->alive;
        // The signal may come in the middle of a query: the feed reads again afterwards.
        state->loop.post([state, alive] {
            if (alive.lock() && state->changed)
                state->changed();
        });
    }
    static void onSources(ESourceRegistry*, ESource*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->loaded = false; // a calendar came or went: connect anew at the next read
        notify(data);
    }
    static void onObjects(ECalClientView*, gpointer, gpointer data) { notify(data); }

    ESourceRegistry* open() {
        if (!registry && !tried) {
            tried = true;
            GError* error = nullptr;
            registry.reset(e_source_registry_new_sync(nullptr, &error));
            g_clear_error(&error);
        }
        return registry.get();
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

    void load() {
        if (loaded)
            return;
        unwatchCalendars(); // the old views stop telling before they go
        calendars.clear();
        loaded = true;
        GList* sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList* item = sources; item; item = item->next) {
            ESource* source = E_SOURCE(item->data);
            GError* error = nullptr;
            EClient* client =
                e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectWait, nullptr, &error);
            if (!client) {
                g_clear_error(&error);
                continue; // an offline or broken calendar: the others still show
            }
            Calendar calendar;
            calendar.client.reset(E_CAL_CLIENT(client));
            calendar.title = text(e_source_get_display_name(source));
            auto* selectable = static_cast<ESourceSelectable*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
            if (const char* color = e_source_selectable_get_color(selectable); color && *color) {
                const QColor parsed(QString::fromUtf8(color));
                if (parsed.isValid())
                    calendar.color = parsed;
            }
            gchar* address = nullptr;
            if (e_client_get_backend_property_sync(client, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address, nullptr,
                                                   nullptr) &&
                address && *address)
                calendar.addresses.insert(edsLowered(address));
            g_free(address);
            calendars.push_back(std::move(calendar));
        }
        g_list_free_full(sources, g_object_unref);
        if (changed)
            watchCalendars();
    }

    void watchCalendars() {
        for (Calendar& calendar : calendars) {
            if (calendar.view)
                continue;
            ECalClientView* view = nullptr;
            GError* error = nullptr;
            if (!e_cal_client_get_view_sync(calendar.client.get(), "#t", &view, nullptr, &error) || !view) {
                g_clear_error(&error);
                continue;
            }
            calendar.view.reset(view);
            for (const char* name : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, name, G_CALLBACK(onObjects), this);
            e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
            e_cal_client_view_start(view, &error);
            g_clear_error(&error);
        }
    }

    void unwatchCalendars() {
        for (Calendar& calendar : calendars)
            if (calendar.view) {
                g_signal_handlers_disconnect_by_data(calendar.view.get(), this);
                GError* error = nullptr;
                e_cal_client_view_stop(calendar.view.get(), &error);
                g_clear_error(&error);
                calendar.view.reset();
            }
    }
};

namespace {

struct Gathering {
    const EdsCalendarStore::State::Calendar* calendar;
    const std::set<std::string>* identities;
    std::vector<StoreEvent>* out;
};

gboolean collect(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto* gathering = static_cast<Gathering*>(data);
    StoreEvent event = edsEvent(component, start, end, gathering->calendar->title, gathering->calendar->color,
                                gathering->calendar->addresses, *gathering->identities);
    gathering->out->push_back(std::move(event));
    return TRUE;
}

// The event at its own start only, when that falls in the window.
void collectOnce(ICalComponent* component, std::time_t start, std::time_t end, Gathering& gathering) {
    ICalTime* first = i_cal_component_get_dtstart(component);
    ICalTime* last = i_cal_component_get_dtend(component);
    if (first && !i_cal_time_is_null_time(first)) {
        const bool hasEnd = last && !i_cal_time_is_null_time(last);
        const StoreEvent event = edsEvent(component, first, hasEnd ? last : first, gathering.calendar->title,
                                          gathering.calendar->color, gathering.calendar->addresses, *gathering.identities);
        if (event.end >= std::chrono::system_clock::from_time_t(start) &&
            event.start < std::chrono::system_clock::from_time_t(end))
            gathering.out->push_back(event);
    }
    if (first)
        g_object_unref(first);
    if (last)
        g_object_unref(last);
}

// "20260101T000000Z", as the service's queries write a time.
std::string utcText(std::time_t at) {
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace

EdsCalendarStore::EdsCalendarStore(RunLoop& loop) : m_state(std::make_unique<State>(loop)) {}

EdsCalendarStore::~EdsCalendarStore() {
    *m_state->alive = false;
    unwatch();
}

bool EdsCalendarStore::reachable() { return m_state->open() != nullptr; }

std::vector<StoreEvent> EdsCalendarStore::events(base::WallTime from, base::WallTime to) {
    std::vector<StoreEvent> found;
    if (!m_state->open())
        return found;
    m_state->load();
    const std::set<std::string> identities = m_state->identities();
    const std::time_t start = std::chrono::system_clock::to_time_t(from), end = std::chrono::system_clock::to_time_t(to);
    // The service is asked for the single events in the window and for every series, which are
    // expanded here: its own test of a series against the window expands the series first, and a
    // rule that repeats every second holds it (and this thread) for minutes.
    const std::string range = "(make-time \"" + utcText(start) + "\") (make-time \"" + utcText(end) + "\")";
    const std::string query =
        "(or (has-recurrences?) (and (not (has-recurrences?)) (occur-in-time-range? " + range + ")))";
    for (const State::Calendar& calendar : m_state->calendars) {
        Gathering gathering{&calendar, &identities, &found};
        GSList* objects = nullptr;
        GError* error = nullptr;
        if (!e_cal_client_get_object_list_sync(calendar.client.get(), query.c_str(), &objects, nullptr, &error)) {
            g_clear_error(&error);
            continue;
        }
        for (GSList* item = objects; item; item = item->next) {
            auto* component = static_cast<ICalComponent*>(item->data);
            // A moved occurrence comes with its series.
            if (i_cal_component_isa(component) != I_CAL_VEVENT_COMPONENT ||
                e_cal_util_component_has_property(component, I_CAL_RECURRENCEID_PROPERTY))
                continue;
            if (edsRepeatsTooOften(component)) {
                collectOnce(component, start, end, gathering);
                continue;
            }
            e_cal_client_generate_instances_for_object_sync(calendar.client.get(), component, start, end, nullptr,
                                                            collect, &gathering);
        }
        g_slist_free_full(objects, g_object_unref);
    }
    return found;
}

void EdsCalendarStore::watch(std::function<void()> changed) {
    m_state->changed = std::move(changed);
    if (!m_state->open())
        return;
    m_state->watchRegistry();
    if (m_state->loaded)
        m_state->watchCalendars();
}

void EdsCalendarStore::unwatch() {
    m_state->changed = nullptr;
    m_state->unwatchCalendars();
    m_state->unwatchRegistry();
}

void EdsCalendarStore::reset() {
    const bool watching = static_cast<bool>(m_state->changed);
    m_state->unwatchCalendars();
    m_state->unwatchRegistry();
    m_state->calendars.clear();
    m_state->loaded = false;
    if (!m_state->registry)
        m_state->tried = false; // the service may have come up since
    if (watching && m_state->open())
        m_state->watchRegistry();
}

void EdsCalendarStore::pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace pelmora
