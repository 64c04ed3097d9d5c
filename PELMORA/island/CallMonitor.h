// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

// What the island reads of a call in progress. The calls feature that watches for calls is not
// in this program, so the hub never has a call; the island's call views take these fields.
struct CallMonitor {
    struct Call {
        std::string bundle; // the call application's id (its desktop entry's name)
        std::string name;   // the application's display name
        // Where the application's icon comes from: its desktop entry; none when unknown.
        std::optional<std::string> appPath;
        bool browser = false;
        std::chrono::system_clock::time_point since;
        bool camera = false;
        std::int32_t pid = 0;
        // The application's own mute state, when known.
        std::optional<bool> micMuted;
    };
};

} // namespace pelmora
