// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace pelmora {

// Where a beamed picture goes: the Downloads folder, under a dated name that never replaces
// another file. Any thread.
struct BeamSaving {
    // A picture format told by the bytes' own signature, never by what the sender claims.
    struct Format {
        std::string extension; // ".jpg", ".png", ...
        std::string mime;      // "image/jpeg", ...
    };
    static std::optional<Format> sniff(std::span<const std::uint8_t> bytes);

    // "iPhone 2025-03-03 14-05-09" in local time.
    static std::string baseName(base::WallTime now);

    // Writes the bytes into the folder as base name + extension, or base name + " 2", " 3", ...
    // when taken; none when the bytes are no picture format known here, or the write fails.
    static std::optional<std::filesystem::path> save(std::span<const std::uint8_t> bytes,
                                                     const std::filesystem::path& folder, base::WallTime now);
};

} // namespace pelmora
