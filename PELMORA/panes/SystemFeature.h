// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace pelmora {

class AppModel;

// Brings the energy tab (closed-lid mode and the power facts) and the system tab (the readings,
// the busiest programs and the fans card) and the work tab to the main panel, and the fans card's picture in
// each of its states for --dump-panels. Installed once by the program's entry.
struct SystemFeature {
    static void install();
    // "panels-fans.png": the fans card without the helper, in each mode and with a problem.
    static bool writeFans(AppModel& model, const std::filesystem::path& folder);
};

} // namespace pelmora
