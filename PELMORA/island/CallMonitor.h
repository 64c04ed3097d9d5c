// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

// One call in progress, as the calls feature publishes it (calls/CallDetector.h) and the island's
// call views draw it. Two records are the same call state when every field is alike.
struct CallMonitor {
    struct Call {
        std::string bundle; // the call application's id (its desktop entry's name)
        std::string name;   // the application's display name
        // Where the application's icon comes from: its desktop entry; none when unknown.
        std::optional<std::string> appPath = std::nullopt;
        bool browser = false;
        std::chrono::system_clock::time_point since;
        bool camera = false;
        std::int32_t pid = 0;
        // The application's own mute state, when known.
        std::optional<bool> micMuted = std::nullopt;
        bool operator==(const Call&) const = default;
    };
};

} // namespace pelmora
