// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioOutput.h"
#include "host/RunLoop.h"

#include <memory>
#include <string>

namespace pelmora {

struct PulseConnection;

// Playback streams on a PulseAudio server (PipeWire's pulse service serves as well), with a short
// target latency so that the first samples sound at once. The connection is made at the first
// open and made again after the server went away; never starts a daemon.
class PulseAudioOutput final : public AudioOutput {
public:
    // `server` as for PulseSoundPlayer: empty for the usual one.
    PulseAudioOutput(RunLoop& loop, std::string server = {});
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    std::unique_ptr<AudioStream> open(double rate, int channels, const std::string& name,
                                      Callbacks callbacks) override;

private:
    class Stream;
    RunLoop& m_loop;
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace pelmora
