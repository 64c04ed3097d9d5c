// SPDX-License-Identifier: MIT
#include "host/AudioHost.h"

#include <QString>

namespace pelmora {

const AudioDevice* AudioSystem::find(AudioScope scope, std::uint32_t id) const {
    for (const AudioDevice& device : devices(scope))
        if (device.id == id)
            return &device;
    return nullptr;
}

std::optional<std::uint32_t> AudioSystem::device(AudioScope scope, std::string_view uid) const {
    if (uid.empty())
        return std::nullopt;
    for (const AudioDevice& device : devices(scope))
        if (device.uid == uid)
            return device.id;
    return std::nullopt;
}

std::string AudioSystem::name(AudioScope scope, std::uint32_t id) const {
    const AudioDevice* device = find(scope, id);
    return device ? shownName(*device) : "Device " + std::to_string(id);
}

std::string shownName(const AudioDevice& device) {
    if (device.name.find_first_not_of(" \t\r\n") != std::string::npos)
        return device.name;
    return "Device " + std::to_string(device.id);
}

bool AudioSystem::isHeadphones(std::uint32_t output) const {
    const AudioDevice* device = find(AudioScope::output, output);
    return device && pelmora::isHeadphones(*device);
}

std::vector<std::int32_t> AudioSystem::inputPids() const {
    std::vector<std::int32_t> pids;
    for (const AudioProcess& process : processes)
        if (process.input && process.pid > 0)
            pids.push_back(process.pid);
    return pids;
}

bool isHeadphones(const AudioDevice& device) {
    switch (device.transport) {
    case AudioTransport::builtIn:
        return device.headphonePort;
    case AudioTransport::bluetooth:
        return true;
    case AudioTransport::usb: {
        // Lower-cased with Unicode's rules, so the Cyrillic words match in any case too.
        const std::string name = QString::fromStdString(device.name).toLower().toStdString();
        for (const char* word : {"headset", "headphone", "earbud", "наушник", "гарнитур"})
            if (name.find(word) != std::string::npos)
                return true;
        return false;
    }
    default:
        return false;
    }
}

int AudioHost::observe(std::function<void(const Change&)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void AudioHost::unobserve(int id) { m_observers.erase(id); }

void AudioHost::changed(const Change& change) {
    std::vector<std::function<void(const Change&)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(change);
}

namespace AudioCapturePermission {

State state() { return State::granted; }

void request(const std::function<void(bool)>& done) {
    if (done)
        done(true);
}

} // namespace AudioCapturePermission

} // namespace pelmora
