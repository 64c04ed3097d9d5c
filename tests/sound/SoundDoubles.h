// SPDX-License-Identifier: MIT
#pragma once

#include "host/AudioHost.h"

#include <optional>
#include <string>

namespace soundtest {

// A device as the tables write it: everything a test does not name is neutral.
inline pelmora::AudioDevice device(std::uint32_t id, std::string name,
                                   pelmora::AudioTransport transport = pelmora::AudioTransport::unknown,
                                   std::optional<double> volume = 0.5, std::optional<bool> muted = false) {
    pelmora::AudioDevice d;
    d.id = id;
    d.uid = "device-" + std::to_string(id);
    d.name = std::move(name);
    d.transport = transport;
    d.volume = volume;
    d.muted = muted;
    return d;
}

} // namespace soundtest
