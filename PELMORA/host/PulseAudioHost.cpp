// SPDX-License-Identifier: MIT
#include "host/PulseAudioHost.h"

#include "host/AudioTaps.h"
#include "host/PulseConnection.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace pelmora {

namespace {

std::string lowered(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string property(const pa_proplist* props, const char* key) {
    const char* value = props ? pa_proplist_gets(props, key) : nullptr;
    return value ? value : "";
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

template <typename Port>
AudioTransport transportOf(const pa_proplist* props, const char* driver, const Port* port, bool hardware) {
    const std::string bus = property(props, "device.bus");
    const std::string form = property(props, "device.form_factor");
    const std::string kind = property(props, "device.class");
    const std::string portName = lowered(port ? port->name : nullptr);
    const std::string module = lowered(driver);
    if (bus == "bluetooth" || property(props, "device.api") == "bluez")
        return AudioTransport::bluetooth;
    if ((port && port->type == PA_DEVICE_PORT_TYPE_HDMI) || contains(portName, "hdmi") ||
        contains(portName, "displayport"))
        return AudioTransport::display;
    if (bus == "usb")
        return AudioTransport::usb;
    if (bus == "pci" || bus == "isa" || bus == "platform" || form == "internal")
        return AudioTransport::builtIn;
    if (contains(module, "combine"))
        return AudioTransport::aggregate;
    if (contains(module, "raop") || contains(module, "tunnel"))
        return AudioTransport::network;
    if (kind == "abstract" || kind == "filter" || !hardware)
        return AudioTransport::virtualDevice;
    return AudioTransport::unknown;
}

// The device of a sink's or source's introspection record.
template <typename Info> AudioDevice deviceOf(const Info& info, bool hardware) {
    AudioDevice device;
    device.id = info.index + 1;
    device.uid = info.name ? info.name : "";
    device.name = info.description && *info.description ? info.description : device.uid;
    device.transport = transportOf(info.proplist, info.driver, info.active_port, hardware);
    if (info.active_port) {
        device.port = info.active_port->name ? info.active_port->name : "";
        device.headphonePort = info.active_port->type == PA_DEVICE_PORT_TYPE_HEADPHONES ||
                               contains(lowered(info.active_port->name), "headphone");
    }
    if (pa_cvolume_valid(&info.volume) && info.volume.channels > 0) {
        const double level = double(pa_cvolume_max(&info.volume)) / double(PA_VOLUME_NORM);
        device.volume = std::clamp(level, 0.0, 1.0);
        if (pa_channel_map_valid(&info.channel_map) && pa_channel_map_can_balance(&info.channel_map))
            device.balance = std::clamp((double(pa_cvolume_get_balance(&info.volume, &info.channel_map)) + 1) / 2, 0.0, 1.0);
    }
    device.muted = info.mute != 0;
    return device;
}

template <typename Info> AudioProcess processOf(const Info& info, bool output) {
    AudioProcess process;
    process.object = info.index + 1;
    const std::string pid = property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    try {
        std::size_t used = 0;
        const long value = std::stol(pid, &used);
        if (used == pid.size() && value > 0 && value <= 0x7fffffff)
            process.pid = std::int32_t(value);
    } catch (...) {
    }
    const bool running = !info.corked;
    process.playback = output;
    (output ? process.output : process.input) = running;
    for (const char* key : {"pipewire.access.portal.app_id", "application.id"})
        if (std::string id = property(info.proplist, key); !id.empty()) {
            process.appId = id;
            break;
        }
    process.appName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    return process;
}

} // namespace

// The connection, the loop's thread and what the main thread waits for. Every field is read and
// written with the loop's lock held.
struct PulseAudioHost::Core : PulseConnection {
    // What a write waits for: the device's record first when it needs one, then the server's yes.
    enum class Write { none, volume, balance, defaultDevice };

    // The read under way.
    std::string defaultSink, defaultSource;
    std::vector<std::pair<std::uint32_t, AudioDevice>> sinks, sources; // by server index
    std::set<std::uint32_t> monitors;
    std::vector<std::pair<std::uint32_t, AudioProcess>> recording; // by source index
    std::vector<AudioProcess> playing;

    // The write under way.
    Write write = Write::none;
    double value = 0;
    bool ok = false;

    // The defaults as the events last saw them, to tell which one moved.
    std::string seenSink, seenSource;
    bool seenDefaults = false;

    // Hands a change to the main thread; callable from any thread.
    std::function<void(Change)> deliver;

    explicit Core(std::string address) : PulseConnection(std::move(address), applicationName) {
        onReady = [this] { follow(); };
    }
    ~Core() override {
        // No callback may reach the fields below once they start to go.
        PulseLoopLock lock(loop);
        dropContext();
    }

    // Follows the server's events and notes the defaults as they are now, so the first event
    // that moves one is told apart.
    void follow() {
        pa_context_set_subscribe_callback(context, &Core::onEvent, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                 PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        seenDefaults = false;
        pending = 1;
        track(pa_context_get_server_info(context, &Core::onSeenDefaults, this));
        waitForAnswers();
    }

    static void onSeenDefaults(pa_context*, const pa_server_info* info, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        core.noteDefaults(info, false);
        core.answered();
    }

    static void onDefaultsMoved(pa_context*, const pa_server_info* info, void* userdata) {
        static_cast<Core*>(userdata)->noteDefaults(info, true);
    }

    void noteDefaults(const pa_server_info* info, bool tell) {
        if (!info)
            return;
        const std::string sink = info->default_sink_name ? info->default_sink_name : "";
        const std::string source = info->default_source_name ? info->default_source_name : "";
        const bool sinkMoved = seenDefaults && sink != seenSink;
        const bool sourceMoved = seenDefaults && source != seenSource;
        seenSink = sink;
        seenSource = source;
        seenDefaults = true;
        if (tell && deliver) {
            if (sinkMoved)
                deliver({Change::Kind::defaultOutput});
            if (sourceMoved)
                deliver({Change::Kind::defaultInput});
        }
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (!core.deliver)
            return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool comesOrGoes = what == PA_SUBSCRIPTION_EVENT_NEW || what == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
        case PA_SUBSCRIPTION_EVENT_SOURCE: {
            const AudioScope scope =
                facility == PA_SUBSCRIPTION_EVENT_SINK ? AudioScope::output : AudioScope::input;
            core.deliver(comesOrGoes ? Change{Change::Kind::devices} : Change{Change::Kind::device, scope, index + 1});
            break;
        }
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            core.deliver({Change::Kind::processes});
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            if (pa_operation* operation = pa_context_get_server_info(context, &Core::onDefaultsMoved, &core))
                pa_operation_unref(operation);
            break;
        default:
            break;
        }
    }

    // --- reading

    static void onServer(pa_context*, const pa_server_info* info, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (info) {
            core.defaultSink = info->default_sink_name ? info->default_sink_name : "";
            core.defaultSource = info->default_source_name ? info->default_source_name : "";
        }
        core.answered();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (eol)
            return core.answered();
        // The mixer's private sinks are its plumbing, not devices anyone chooses.
        if (info->name && std::string_view(info->name).starts_with(AudioTaps::sinkPrefix))
            return;
        core.sinks.emplace_back(info->index, deviceOf(*info, (info->flags & PA_SINK_HARDWARE) != 0));
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (eol)
            return core.answered();
        if (info->monitor_of_sink != PA_INVALID_INDEX) {
            core.monitors.insert(info->index);
            return;
        }
        core.sources.emplace_back(info->index, deviceOf(*info, (info->flags & PA_SOURCE_HARDWARE) != 0));
    }

    static void onPlayer(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (eol)
            return core.answered();
        core.playing.push_back(processOf(*info, true));
    }

    static void onRecorder(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (eol)
            return core.answered();
        core.recording.emplace_back(info->source, processOf(*info, false));
    }

    AudioSystem readLocked() {
        defaultSink.clear();
        defaultSource.clear();
        sinks.clear();
        sources.clear();
        monitors.clear();
        recording.clear();
        playing.clear();
        pending = 5;
        track(pa_context_get_server_info(context, &Core::onServer, this));
        track(pa_context_get_sink_info_list(context, &Core::onSink, this));
        track(pa_context_get_source_info_list(context, &Core::onSource, this));
        track(pa_context_get_sink_input_info_list(context, &Core::onPlayer, this));
        track(pa_context_get_source_output_info_list(context, &Core::onRecorder, this));
        AudioSystem system;
        if (!waitForAnswers())
            return system;
        system.connected = true;
        // The server's order is the order of its indexes.
        const auto byIndex = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::sort(sinks.begin(), sinks.end(), byIndex);
        std::sort(sources.begin(), sources.end(), byIndex);
        for (auto& [index, device] : sinks) {
            if (device.uid == defaultSink)
                system.defaultOutput = device.id;
            system.outputs.push_back(std::move(device));
        }
        for (auto& [index, device] : sources) {
            if (device.uid == defaultSource)
                system.defaultInput = device.id;
            system.inputs.push_back(std::move(device));
        }
        system.processes = std::move(playing);
        // A program that records what another plays (a meter, a visualiser) is not recording
        // the person.
        for (auto& [source, process] : recording)
            if (!monitors.contains(source))
                system.processes.push_back(std::move(process));
        return system;
    }

    // --- writing

    static void onSuccess(pa_context*, int success, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        core.ok = success != 0;
        core.answered();
    }

    template <typename Info> pa_operation* follow(const Info& info, bool output) {
        pa_cvolume volume = info.volume;
        switch (write) {
        case Write::defaultDevice:
            return output ? pa_context_set_default_sink(context, info.name, &Core::onSuccess, this)
                          : pa_context_set_default_source(context, info.name, &Core::onSuccess, this);
        case Write::volume: {
            const auto target = pa_volume_t(std::lround(value * double(PA_VOLUME_NORM)));
            if (!pa_cvolume_valid(&volume) || volume.channels == 0)
                return nullptr;
            // Scaling keeps the balance between the channels.
            pa_cvolume_scale(&volume, target);
            break;
        }
        case Write::balance:
            if (!pa_channel_map_can_balance(&info.channel_map) || !pa_cvolume_valid(&volume))
                return nullptr;
            pa_cvolume_set_balance(&volume, &info.channel_map, float(value * 2 - 1));
            break;
        case Write::none:
            return nullptr;
        }
        return output ? pa_context_set_sink_volume_by_index(context, info.index, &volume, &Core::onSuccess, this)
                      : pa_context_set_source_volume_by_index(context, info.index, &volume, &Core::onSuccess, this);
    }

    static void onSinkToWrite(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (eol)
            return core.answered();
        ++core.pending;
        core.track(core.follow(*info, true));
    }

    static void onSourceToWrite(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto& core = *static_cast<Core*>(userdata);
        if (eol)
            return core.answered();
        ++core.pending;
        core.track(core.follow(*info, false));
    }

    // With the lock held: the write of `kind` on the device, its record read first.
    bool writeLocked(Write kind, AudioScope scope, std::uint32_t id, double to) {
        write = kind;
        value = to;
        ok = false;
        pending = 1;
        track(scope == AudioScope::output
                  ? pa_context_get_sink_info_by_index(context, id - 1, &Core::onSinkToWrite, this)
                  : pa_context_get_source_info_by_index(context, id - 1, &Core::onSourceToWrite, this));
        const bool answered = waitForAnswers();
        write = Write::none;
        return answered && ok;
    }
};

PulseAudioHost::PulseAudioHost(RunLoop& loop, std::string server)
    : m_loop(loop), m_core(std::make_shared<Core>(server)), m_taps(server) {
    // Events come on the loop's thread and go to the main thread; the host may be gone by then.
    const std::weak_ptr<int> alive = m_alive;
    RunLoop* main = &m_loop;
    m_core->deliver = [alive, main, this](Change change) {
        main->post([alive, this, change] {
            if (!alive.expired())
                changed(change);
        });
    };
    m_core->onLost = [alive, main, this] {
        main->post([alive, this] {
            if (!alive.expired())
                lost();
        });
    };
}

PulseAudioHost::~PulseAudioHost() {
    m_alive.reset();
    // The loop's thread must not hand anything over once the host is gone.
    PulseLoopLock lock(m_core->loop);
    m_core->deliver = nullptr;
    m_core->onLost = nullptr;
}

bool PulseAudioHost::ensure() {
    // While the server is away only the retry timer looks for it: readers polling every second
    // would otherwise open a new connection attempt each time.
    if (m_down && m_retry.active())
        return false;
    return attempt();
}

bool PulseAudioHost::attempt() {
    bool ready = false;
    {
        PulseLoopLock lock(m_core->loop);
        ready = m_core->connectLocked();
    }
    if (ready && m_down)
        cameBack();
    else if (ready)
        m_up = true;
    else
        lost();
    return ready;
}

bool PulseAudioHost::connected() { return ensure(); }

void PulseAudioHost::lost() {
    // Whatever was read before went with the server.
    if (m_up)
        tellEverything();
    m_up = false;
    m_down = true;
    if (!m_retry.active())
        m_retry = Timer(m_loop, m_loop.every(retryInterval, [alive = std::weak_ptr<int>(m_alive), this] {
                            if (!alive.expired())
                                attempt();
                        }));
}

void PulseAudioHost::cameBack() {
    m_down = false;
    m_up = true;
    m_retry.cancel();
    tellEverything();
}

void PulseAudioHost::tellEverything() {
    // Posted, not called: a read that found the server again must not reach its observers from
    // inside itself.
    for (auto kind : {Change::Kind::defaultOutput, Change::Kind::defaultInput, Change::Kind::devices,
                      Change::Kind::processes})
        m_core->deliver({kind});
}

AudioSystem PulseAudioHost::read() {
    if (!ensure())
        return {};
    PulseLoopLock lock(m_core->loop);
    if (!m_core->ready)
        return {};
    return m_core->readLocked();
}

bool PulseAudioHost::setDefault(AudioScope scope, std::uint32_t id) {
    if (id == 0 || !ensure())
        return false;
    PulseLoopLock lock(m_core->loop);
    return m_core->ready && m_core->writeLocked(Core::Write::defaultDevice, scope, id, 0);
}

bool PulseAudioHost::setVolume(AudioScope scope, std::uint32_t id, double volume) {
    if (id == 0 || !ensure())
        return false;
    PulseLoopLock lock(m_core->loop);
    const double clamped = std::isnan(volume) ? 0 : std::clamp(volume, 0.0, 1.0);
    return m_core->ready && m_core->writeLocked(Core::Write::volume, scope, id, clamped);
}

bool PulseAudioHost::setBalance(AudioScope scope, std::uint32_t id, double balance) {
    if (id == 0 || !ensure())
        return false;
    PulseLoopLock lock(m_core->loop);
    const double clamped = std::isnan(balance) ? 0.5 : std::clamp(balance, 0.0, 1.0);
    return m_core->ready && m_core->writeLocked(Core::Write::balance, scope, id, clamped);
}

bool PulseAudioHost::setMuted(AudioScope scope, std::uint32_t id, bool muted) {
    if (id == 0 || !ensure())
        return false;
    PulseLoopLock lock(m_core->loop);
    Core& core = *m_core;
    if (!core.ready)
        return false;
    core.ok = false;
    core.pending = 1;
    core.track(scope == AudioScope::output
                   ? pa_context_set_sink_mute_by_index(core.context, id - 1, muted, &Core::onSuccess, &core)
                   : pa_context_set_source_mute_by_index(core.context, id - 1, muted, &Core::onSuccess, &core));
    return core.waitForAnswers() && core.ok;
}

} // namespace pelmora
