// SPDX-License-Identifier: MIT
#pragma once

#include "host/SoundPlayer.h"

#include <memory>
#include <string>

namespace pelmora {

// Plays clips through a PulseAudio server (PipeWire's pulse service serves as well), one
// playback stream per play, the clip's gain set as the stream's volume. Files are decoded
// with libsndfile. The connection is made when first needed and made again after the server
// went away; a play asked for while connecting starts once the server answers. Never starts
// a daemon; without a server every play is silent. Main thread only.
class PulseSoundPlayer final : public SoundPlayer {
public:
    // `server` is a PulseAudio server address ("unix:/path/native"); empty for the usual one
    // (PULSE_SERVER, then the session's).
    explicit PulseSoundPlayer(std::string server = {});
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;

    // The name of the next stream's application, as mixers show it.
    static constexpr const char* applicationName = "PELMORA";

    struct Core;

private:
    class Clip;
    std::shared_ptr<Core> m_core;
};

} // namespace pelmora
