// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The desktop's named event sounds: the freedesktop sound theme ("complete", "bell", ...), as
// installed by sound-theme-freedesktop under <data dir>/sounds/freedesktop/stereo.
struct SoundTheme {
    using Getenv = std::function<std::optional<std::string>(const char*)>;

    // $XDG_DATA_HOME (or ~/.local/share), then each of $XDG_DATA_DIRS (or /usr/local/share and
    // /usr/share); relative entries are skipped, as the base-directory rules say.
    static std::vector<std::filesystem::path> dataDirs(const Getenv& getenv);
    static std::vector<std::filesystem::path> dataDirs();

    // The first file of that name (".oga", ".ogg" or ".wav") in the folders, in their order;
    // empty when there is none or the name is not a plain file name.
    static std::filesystem::path find(std::string_view name, const std::vector<std::filesystem::path>& dataDirs);
    static std::filesystem::path find(std::string_view name) { return find(name, dataDirs()); }
};

} // namespace pelmora
