// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {

// The picture of --dump-panels "panels-face-setup.png": every step and state of the set-up
// window from sample models, five across, and below them the settings row.
struct FaceSetupRender {
    static constexpr const char* fileName = "panels-face-setup.png";
    static constexpr int columns = 5;

    // The states drawn, in order.
    static std::vector<std::string> states();
    // One window's content in a state, at 440 × 600.
    static QImage state(const std::string& name);
    static QImage picture();
    static bool dump(const std::filesystem::path& folder);
};

} // namespace pelmora
