// SPDX-License-Identifier: MIT
#include "calls/EdsCalendarStore.h"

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

std::string lowered(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (value.rfind("mailto:", 0) == 0)
        value.erase(0, 7);
    return value;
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
            return std::chrono::system_clock::from_time_t(timegm(&local));
        return std::chrono::system_clock::from_time_t(std::mktime(&local));
    }
    return std::chrono::system_clock::from_time_t(
        static_cast<std::time_t>(i_cal_time_as_timet_with_zone(time, i_cal_time_get_timezone(time))));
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
                addresses.insert(lowered(address));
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
                calendar.addresses.insert(lowered(address));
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
    StoreEvent event;
    event.uid = text(i_cal_component_get_uid(component));
    event.title = text(i_cal_component_get_summary(component));
    event.start = instant(start);
    event.end = instant(end);
    event.allDay = i_cal_time_is_date(start);
    if (event.end < event.start)
        event.end = event.start;
    event.color = gathering->calendar->color;
    event.calendar = gathering->calendar->title;
    event.location = text(i_cal_component_get_location(component));
    event.notes = text(i_cal_component_get_description(component));
    if (ICalProperty* url = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
        event.url = text(i_cal_property_get_url(url));
        g_object_unref(url);
    }
    event.cancelled = i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
    for (ICalProperty* attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); attendee;) {
        const std::string address = lowered(text(i_cal_property_get_attendee(attendee)));
        const bool self = gathering->calendar->addresses.contains(address) || gathering->identities->contains(address);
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
    gathering->out->push_back(std::move(event));
    return TRUE;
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
    for (const State::Calendar& calendar : m_state->calendars) {
        Gathering gathering{&calendar, &identities, &found};
        e_cal_client_generate_instances_sync(calendar.client.get(), std::chrono::system_clock::to_time_t(from),
                                             std::chrono::system_clock::to_time_t(to), nullptr, collect, &gathering);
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
