// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pelmora {

// One picture a photo search found: where it comes from ("file" or "library"), where it is
// (a library identifier or a file path), its name and when it was taken, when known.
struct PhotoHit {
    std::string source;
    std::string location;
    std::string name;
    std::optional<std::chrono::system_clock::time_point> taken;

    // The picture's identity in a grid: source, ":", location.
    std::string id() const { return source + ":" + location; }
    bool operator==(const PhotoHit&) const = default;
};

} // namespace pelmora
