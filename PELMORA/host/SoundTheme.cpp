// SPDX-License-Identifier: MIT
#include "host/SoundTheme.h"

#include <algorithm>
#include <cstdlib>

namespace pelmora {

namespace {

bool absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

} // namespace

std::vector<std::filesystem::path> SoundTheme::dataDirs(const Getenv& getenv) {
    std::vector<std::filesystem::path> dirs;
    if (auto home = getenv("XDG_DATA_HOME"); home && absolute(*home))
        dirs.emplace_back(*home);
    else if (auto folder = getenv("HOME"); folder && absolute(*folder))
        dirs.push_back(std::filesystem::path(*folder) / ".local/share");
    std::string list = "/usr/local/share:/usr/share";
    if (auto value = getenv("XDG_DATA_DIRS"); value && !value->empty())
        list = *value;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (std::string entry = list.substr(start, end - start); absolute(entry))
            dirs.emplace_back(std::move(entry));
        start = end + 1;
    }
    return dirs;
}

std::vector<std::filesystem::path> SoundTheme::dataDirs() {
    return dataDirs([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    });
}

std::filesystem::path SoundTheme::find(std::string_view name, const std::vector<std::filesystem::path>& dataDirs) {
    // A name is one file name of the theme, never a way out of its folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    for (const auto& dir : dataDirs)
        for (const char* extension : {".oga", ".ogg", ".wav"}) {
            std::filesystem::path file = dir / "sounds" / "freedesktop" / "stereo" / (std::string(name) + extension);
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error))
                return file;
        }
    return {};
}

} // namespace pelmora
