// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioInput.h"

#include <string>

namespace pelmora {

// Recordings from a PulseAudio server's sources (PipeWire's pulse service serves as well), each
// on a connection and loop thread of its own, in the source's own rate and channels as floats.
// A monitor of an output is refused: the suite would hear its own voice. The stream is pinned to
// its source, so a source that goes away or a server that leaves ends it.
class PulseAudioInput final : public AudioInput {
public:
    // `server` as for PulseAudioHost; empty for the usual one.
    explicit PulseAudioInput(std::string server = {});

    Opened open(const std::string& uid, const std::string& name, Callbacks callbacks) override;

private:
    std::string m_server;
};

} // namespace pelmora
