// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {

// Beam's pictures for --dump-panels, drawn by its own views on a loop of their own from sample
// items over a sample desktop: the stage in the middle of a landing, the landing sequence, the
// landing view, the burst, the dock, the ready glow and the card faces. Main thread only.
struct BeamPictures {
    // The file-name parts: "panels-" + name + ".png".
    static std::vector<std::string> names();
    // Writes every picture at scale 2; each is drawn even when a write fails, each failure is
    // told on stderr and makes the result false.
    static bool dump(const std::filesystem::path& folder);
};

} // namespace pelmora
