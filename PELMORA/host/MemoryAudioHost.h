// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioHost.h"
#include "host/MemoryAudioTaps.h"
#include "host/RunLoop.h"

#include <memory>
#include <set>
#include <utility>

namespace pelmora {

// Sound devices held in memory, for tests and panel pictures. Writes change the picture when the
// device has the control and does not refuse it; every change, the test's own included, reaches
// the observers through the loop, as the server's would. Main thread only.
class MemoryAudioHost final : public AudioHost {
public:
    explicit MemoryAudioHost(RunLoop& loop);
    ~MemoryAudioHost() override;

    AudioSystem read() override {
        ++reads;
        return m_system;
    }
    bool setDefault(AudioScope scope, std::uint32_t id) override;
    bool setVolume(AudioScope scope, std::uint32_t id, double volume) override;
    bool setMuted(AudioScope scope, std::uint32_t id, bool muted) override;
    bool setBalance(AudioScope scope, std::uint32_t id, double balance) override;
    AudioTaps& taps() override { return memoryTaps; }

    // --- what a test does to the devices
    // The picture itself, changed without telling anyone.
    AudioSystem& system() { return m_system; }
    // A device comes, last in its list.
    void plug(AudioScope scope, AudioDevice device);
    // A device goes; when it was the default, the first one left (or none) takes its place.
    void unplug(AudioScope scope, std::uint32_t id);
    // Another program changes a device.
    void change(AudioScope scope, std::uint32_t id, const std::function<void(AudioDevice&)>& edit);
    // Writes to these devices fail although they have the control.
    std::set<std::pair<AudioScope, std::uint32_t>> refusing;
    // How often the picture was read: each read is a round trip on a real server.
    int reads = 0;
    // Every write that reached a device, in order ("volume output 3 0.25", "mute input 2 1").
    std::vector<std::string> writes;
    // The taps made on these devices.
    MemoryAudioTaps memoryTaps;

private:
    AudioDevice* find(AudioScope scope, std::uint32_t id);
    void post(Change change);

    RunLoop& m_loop;
    AudioSystem m_system;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
