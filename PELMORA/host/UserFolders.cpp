// SPDX-License-Identifier: MIT
#include "host/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace pelmora {

std::filesystem::path UserFolders::find(std::string_view key, std::string_view fallback,
                                        const std::filesystem::path& home, const std::filesystem::path& config) {
    std::ifstream dirs(config / "user-dirs.dirs");
    const std::string prefix = "XDG_" + std::string(key) + "_DIR=";
    std::string line;
    while (std::getline(dirs, line)) {
        if (!line.starts_with(prefix))
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/" alone names the home folder itself, which xdg-user-dirs uses for a folder
        // the person turned off.
        if (value == "$HOME" || value == "$HOME/")
            return home;
        if (value.starts_with("$HOME/"))
            return home / value.substr(6);
        if (value.starts_with('/'))
            return value;
    }
    return home / fallback;
}

std::filesystem::path UserFolders::find(std::string_view key, std::string_view fallback) {
    const char* homeVariable = std::getenv("HOME");
    const std::filesystem::path home = homeVariable && *homeVariable ? homeVariable : "/";
    const char* configVariable = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path config =
        configVariable && *configVariable == '/' ? std::filesystem::path(configVariable) : home / ".config";
    return find(key, fallback, home, config);
}

} // namespace pelmora
