// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioHost.h"
#include "host/PulseAudioTaps.h"
#include "host/RunLoop.h"

#include <chrono>
#include <memory>
#include <string>

namespace pelmora {

// The sound devices of a PulseAudio server (PipeWire's pulse service serves as well): outputs are
// its sinks, inputs its sources that are not monitors, programs its playback and recording
// streams. Reads and writes wait for the server's answer, at most `answerTime`; the server's
// events reach the observers through the loop. Connects when first used, never starts a daemon,
// and after the server went away (or was not there) tries again every `retryInterval` (reads
// and writes in between answer as if there were no server), telling the observers that
// everything changed once it is back. Main thread only.
class PulseAudioHost final : public AudioHost {
public:
    static constexpr Duration answerTime = std::chrono::seconds(2);
    static constexpr Duration retryInterval = std::chrono::seconds(2);
    static constexpr const char* applicationName = "PELMORA";

    // `server` is a PulseAudio server address ("unix:/path/native"); empty for the usual one
    // (PULSE_SERVER, then the session's).
    explicit PulseAudioHost(RunLoop& loop, std::string server = {});
    ~PulseAudioHost() override;
    PulseAudioHost(const PulseAudioHost&) = delete;
    PulseAudioHost& operator=(const PulseAudioHost&) = delete;

    AudioSystem read() override;
    bool setDefault(AudioScope scope, std::uint32_t id) override;
    bool setVolume(AudioScope scope, std::uint32_t id, double volume) override;
    bool setMuted(AudioScope scope, std::uint32_t id, bool muted) override;
    bool setBalance(AudioScope scope, std::uint32_t id, double balance) override;
    AudioTaps& taps() override { return m_taps; }

    // Whether the server answers now (connecting when it did not).
    bool connected();

    struct Core;

private:
    bool ensure();
    bool attempt();
    void lost();
    void cameBack();
    void tellEverything();

    RunLoop& m_loop;
    std::shared_ptr<Core> m_core;
    PulseAudioTaps m_taps;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Timer m_retry;
    bool m_down = false; // the last attempt found no server
    bool m_up = false;   // connected since the last loss
};

} // namespace pelmora
