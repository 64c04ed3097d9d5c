// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

namespace pelmora {

// Pictures for --dump-panels of the small windows the panel shows: its toasts
// ("panels-toasts.png", one of each tone from the hub's notices, in the current language) and a
// pinned picture ("panels-pin-window.png"). Main thread only; false, with the reason on
// standard error, when a picture could not be written.
struct ViewPictures {
    static bool writeToasts(const std::filesystem::path& folder);
    static bool writePin(const std::filesystem::path& folder);
};

} // namespace pelmora
