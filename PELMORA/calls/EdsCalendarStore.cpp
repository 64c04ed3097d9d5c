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
