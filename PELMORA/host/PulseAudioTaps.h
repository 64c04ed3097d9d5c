// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioTaps.h"

#include <memory>
#include <string>

namespace pelmora {

struct PulseConnection;

// Taps on a PulseAudio server (PipeWire's pulse service serves as well). A playing tap loads a
// private null sink described as "PELMORA Mixer", moves the program's streams into it (off the
// speakers), records the sink's monitor as stereo floats and plays what its block writes to the
// chosen output. A listening tap records only the program's own stream, which plays on as
// before. Each tap has a connection and a thread of its own, and the block runs on that thread.
// The steps fail as: `tap` (no server, the sink refused, none of the streams left), `aggregate`
// (the output stream), `ioProc` (the recording stream), `start` (the streams would not run).
// Main thread only.
class PulseAudioTaps final : public AudioTaps {
public:
    // `server` as for PulseAudioHost; empty for the usual one.
    explicit PulseAudioTaps(std::string server = {});
    ~PulseAudioTaps() override;

    std::unique_ptr<AudioTap> make(Request request) override;
    double sampleRate(const std::string& outputUID) override;
    void sweep() override;

private:
    std::string m_server;
    std::unique_ptr<PulseConnection> m_control;
};

} // namespace pelmora
