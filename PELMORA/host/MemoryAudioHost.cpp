// SPDX-License-Identifier: MIT
#include "host/MemoryAudioHost.h"

#include <algorithm>
#include <cstdio>

namespace pelmora {

namespace {

std::string scopeWord(AudioScope scope) { return scope == AudioScope::output ? "output" : "input"; }

std::string figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

MemoryAudioHost::MemoryAudioHost(RunLoop& loop) : m_loop(loop) { m_system.connected = true; }

MemoryAudioHost::~MemoryAudioHost() = default;

AudioDevice* MemoryAudioHost::find(AudioScope scope, std::uint32_t id) {
    auto& list = scope == AudioScope::output ? m_system.outputs : m_system.inputs;
    auto found = std::find_if(list.begin(), list.end(), [id](const AudioDevice& d) { return d.id == id; });
    if (found == list.end() || refusing.contains({scope, id}))
        return nullptr;
    return &*found;
}

void MemoryAudioHost::post(Change change) {
    m_loop.post([alive = std::weak_ptr<int>(m_alive), this, change] {
        if (!alive.expired())
            changed(change);
    });
}

bool MemoryAudioHost::setDefault(AudioScope scope, std::uint32_t id) {
    if (!find(scope, id))
        return false;
    std::uint32_t& current = scope == AudioScope::output ? m_system.defaultOutput : m_system.defaultInput;
    writes.push_back("default " + scopeWord(scope) + " " + std::to_string(id));
    if (current != id) {
        current = id;
        post({scope == AudioScope::output ? Change::Kind::defaultOutput : Change::Kind::defaultInput});
    }
    return true;
}

bool MemoryAudioHost::setVolume(AudioScope scope, std::uint32_t id, double volume) {
    AudioDevice* device = find(scope, id);
    if (!device || !device->volume)
        return false;
    device->volume = std::clamp(volume, 0.0, 1.0);
    writes.push_back("volume " + scopeWord(scope) + " " + std::to_string(id) + " " + figure(*device->volume));
    post({Change::Kind::device, scope, id});
    return true;
}

bool MemoryAudioHost::setMuted(AudioScope scope, std::uint32_t id, bool muted) {
    AudioDevice* device = find(scope, id);
    if (!device || !device->muted)
        return false;
    device->muted = muted;
    writes.push_back("mute " + scopeWord(scope) + " " + std::to_string(id) + " " + (muted ? "1" : "0"));
    post({Change::Kind::device, scope, id});
    return true;
}

bool MemoryAudioHost::setBalance(AudioScope scope, std::uint32_t id, double balance) {
    AudioDevice* device = find(scope, id);
    if (!device || !device->balance)
        return false;
    device->balance = std::clamp(balance, 0.0, 1.0);
    writes.push_back("balance " + scopeWord(scope) + " " + std::to_string(id) + " " + figure(*device->balance));
    post({Change::Kind::device, scope, id});
    return true;
}

void MemoryAudioHost::plug(AudioScope scope, AudioDevice device) {
    (scope == AudioScope::output ? m_system.outputs : m_system.inputs).push_back(std::move(device));
    post({Change::Kind::devices});
}

void MemoryAudioHost::unplug(AudioScope scope, std::uint32_t id) {
    auto& list = scope == AudioScope::output ? m_system.outputs : m_system.inputs;
    std::erase_if(list, [id](const AudioDevice& d) { return d.id == id; });
    post({Change::Kind::devices});
    std::uint32_t& current = scope == AudioScope::output ? m_system.defaultOutput : m_system.defaultInput;
    if (current == id) {
        current = list.empty() ? 0 : list.front().id;
        post({scope == AudioScope::output ? Change::Kind::defaultOutput : Change::Kind::defaultInput});
    }
}

void MemoryAudioHost::change(AudioScope scope, std::uint32_t id, const std::function<void(AudioDevice&)>& edit) {
    auto& list = scope == AudioScope::output ? m_system.outputs : m_system.inputs;
    for (AudioDevice& device : list)
        if (device.id == id) {
            edit(device);
            post({Change::Kind::device, scope, id});
        }
}

} // namespace pelmora
