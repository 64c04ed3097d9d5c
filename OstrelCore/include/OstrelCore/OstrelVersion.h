// SPDX-License-Identifier: MIT
#pragma once

namespace ostrel {

// The engine's version, reported by the engine and sent as the client version to tool servers.
struct OstrelVersion {
    static constexpr const char* current = "1.2.0";
};

} // namespace ostrel
