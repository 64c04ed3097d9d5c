// SPDX-License-Identifier: MIT
#include "sound/AudioService.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace pelmora {

namespace {

std::string lowerCase(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

AudioEndpoint endpointOf(const AudioDevice& device, AudioScope scope) {
    return AudioEndpoint{device.id, shownName(device), AudioService::symbol(device, scope), device.volume, device.muted};
}

} // namespace

AudioService::AudioService(RunLoop& loop, AudioHost& host, std::unique_ptr<DesktopEntries> entries, int ownPid)
    : m_loop(loop), m_host(host), m_entries(std::move(entries)), m_ownPid(ownPid ? ownPid : int(::getpid())) {
    if (!m_entries)
        m_entries = std::make_unique<DesktopEntries>(DesktopEntries::dataDirsFromEnvironment(),
                                                     DesktopEntries::languageFromEnvironment());
}

AudioService::~AudioService() {
    if (m_listener)
        m_host.unobserve(m_listener);
}

int AudioService::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void AudioService::unobserve(int id) { m_observers.erase(id); }

void AudioService::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

std::optional<AudioEndpoint> AudioService::currentOutput() const {
    for (const AudioEndpoint& endpoint : m_outputs)
        if (endpoint.id == m_defaultOutput && m_defaultOutput != 0)
            return endpoint;
    return std::nullopt;
}

std::optional<AudioEndpoint> AudioService::currentInput() const {
    for (const AudioEndpoint& endpoint : m_inputs)
        if (endpoint.id == m_defaultInput && m_defaultInput != 0)
            return endpoint;
    return std::nullopt;
}

bool AudioService::changedHere() const { return m_loop.now() < m_holdUntil + kHold; }

void AudioService::hold() { m_holdUntil = m_loop.now() + kHold; }

void AudioService::start() {
    reload(true);
    if (m_listener)
        return;
    // Listener reloads are forced: a new default or device shows even during a hold.
    m_listener = m_host.observe([alive = std::weak_ptr<int>(m_alive), this](const AudioHost::Change& change) {
        using Kind = AudioHost::Change::Kind;
        if (alive.expired())
            return;
        if (change.kind == Kind::defaultOutput || change.kind == Kind::defaultInput || change.kind == Kind::devices)
            reload(true);
    });
}

void AudioService::stop() {
    if (m_listener)
        m_host.unobserve(m_listener);
    m_listener = 0;
}

void AudioService::reload(bool force) {
    if (!force && m_loop.now() < m_holdUntil)
        return;
    const AudioSystem system = m_host.read();
    std::vector<AudioEndpoint> outputs;
    std::vector<AudioEndpoint> inputs;
    for (const AudioDevice& device : system.outputs)
        outputs.push_back(endpointOf(device, AudioScope::output));
    for (const AudioDevice& device : system.inputs)
        inputs.push_back(endpointOf(device, AudioScope::input));
    if (system.defaultOutput != m_defaultOutput) {
        m_defaultOutput = system.defaultOutput;
        changed(Field::defaultOutput);
    }
    if (system.defaultInput != m_defaultInput) {
        m_defaultInput = system.defaultInput;
        changed(Field::defaultInput);
    }
    if (outputs != m_outputs) {
        m_outputs = std::move(outputs);
        changed(Field::outputs);
    }
    if (inputs != m_inputs) {
        m_inputs = std::move(inputs);
        changed(Field::inputs);
    }
    const AudioDevice* output = system.find(AudioScope::output, system.defaultOutput);
    const bool hasBalance = output && output->balance;
    if (hasBalance && std::abs(*output->balance - m_balance) > 0.0005) {
        m_balance = *output->balance;
        changed(Field::balance);
    }
    if (hasBalance != m_hasBalance) {
        m_hasBalance = hasBalance;
        changed(Field::hasBalance);
    }
    publishPlaying(system);
}

void AudioService::refreshPlaying() { publishPlaying(m_host.read()); }

void AudioService::publishPlaying(const AudioSystem& system) {
    std::vector<PlayingApp> apps;
    for (const AudioProcess& process : system.processes) {
        if (!process.output || process.pid <= 0 || process.pid == m_ownPid)
            continue;
        PlayingApp app = describe(process);
        if (std::any_of(apps.begin(), apps.end(), [&app](const PlayingApp& other) { return other.id == app.id; }))
            continue;
        apps.push_back(std::move(app));
        if (apps.size() == kPlayingLimit)
            break;
    }
    if (apps != m_playing) {
        m_playing = std::move(apps);
        changed(Field::playing);
    }
}

PlayingApp AudioService::describe(const AudioProcess& process) { return describe(m_entries.get(), process); }

PlayingApp AudioService::describe(DesktopEntries* entries, const AudioProcess& process) {
    const std::string number = std::to_string(process.pid);
    std::error_code error;
    const std::filesystem::path executable =
        process.pid > 0 ? std::filesystem::read_symlink("/proc/" + number + "/exe", error) : std::filesystem::path();
    const std::string appId = process.appId.value_or("");
    std::optional<DesktopEntries::Entry> entry;
    if (entries && (!appId.empty() || (!error && !executable.empty()))) {
        entries->refresh();
        entry = entries->match(appId, appId, error ? std::string() : executable.string());
    }
    if (entry)
        return PlayingApp{entry->id, entry->name.empty() ? entry->id : entry->name, entry->path.string()};
    if (error || executable.empty()) {
        const std::string name = process.appName.empty() ? number : process.appName;
        return PlayingApp{"pid:" + number, name, std::nullopt};
    }
    // The name the program gives its stream, as the mixer's rows show it: a player started as
    // paplay runs the pacat executable, and is paplay to the person who started it.
    return PlayingApp{executable.string(), process.appName.empty() ? executable.filename().string() : process.appName,
                      std::nullopt};
}

std::string AudioService::symbol(const AudioDevice& device, AudioScope scope) {
    const bool output = scope == AudioScope::output;
    switch (device.transport) {
    case AudioTransport::bluetooth: {
        const std::string name = lowerCase(device.name);
        if (name.find("airpods max") != std::string::npos)
            return "airpodsmax";
        if (name.find("airpods pro") != std::string::npos)
            return "airpodspro";
        if (name.find("airpods") != std::string::npos)
            return "airpods";
        if (name.find("beats") != std::string::npos)
            return "beats.headphones";
        return "headphones";
    }
    case AudioTransport::builtIn:
        return output ? "laptopcomputer" : "mic";
    case AudioTransport::network:
        return "airplayaudio";
    case AudioTransport::display:
        return "display";
    case AudioTransport::aggregate:
    case AudioTransport::virtualDevice:
        return "waveform";
    case AudioTransport::usb:
        return output ? "hifispeaker" : "mic";
    case AudioTransport::unknown:
        break;
    }
    return output ? "speaker.wave.2" : "mic";
}

void AudioService::setVolume(double value, std::uint32_t device, AudioScope scope) {
    hold();
    const double clamped = std::isnan(value) || value <= 0 ? 0.0 : std::min(value, 1.0);
    // The device holds a 32-bit level; the endpoint shows what was written.
    const double written = double(float(clamped));
    m_host.setVolume(scope, device, written);
    auto& endpoints = list(scope);
    for (AudioEndpoint& endpoint : endpoints)
        if (endpoint.id == device) {
            endpoint.volume = written;
            changed(scope == AudioScope::output ? Field::outputs : Field::inputs);
            return;
        }
}

void AudioService::nudge(std::uint32_t device, AudioScope scope, double step) {
    double current = 0;
    for (const AudioEndpoint& endpoint : list(scope))
        if (endpoint.id == device) {
            current = endpoint.volume.value_or(0);
            break;
        }
    setVolume(current + step, device, scope);
}

void AudioService::setMuted(bool muted, std::uint32_t device, AudioScope scope) {
    hold();
    m_host.setMuted(scope, device, muted);
    for (AudioEndpoint& endpoint : list(scope))
        if (endpoint.id == device) {
            endpoint.muted = muted;
            changed(scope == AudioScope::output ? Field::outputs : Field::inputs);
            return;
        }
}

void AudioService::setBalance(double value) {
    hold();
    m_balance = std::isnan(value) ? 0.5 : std::clamp(value, 0.0, 1.0);
    changed(Field::balance);
    if (m_defaultOutput)
        m_host.setBalance(AudioScope::output, m_defaultOutput, m_balance);
}

void AudioService::select(std::uint32_t device, AudioScope scope) {
    m_host.setDefault(scope, device);
    reload(true);
}

} // namespace pelmora
