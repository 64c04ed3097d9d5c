// SPDX-License-Identifier: MIT
#include "actions/ActionFiles.h"

#include <sys/stat.h>

namespace pelmora::ActionFiles {

namespace {

bool taken(const std::string& path) {
    struct stat values {};
    return ::lstat(path.c_str(), &values) == 0;
}

} // namespace

std::optional<std::string> free(const std::string& path) {
    if (!taken(path))
        return path;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot starts a hidden name, not an extension.
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (int n = 2; n <= 999; ++n) {
        std::string candidate = folder + base + " " + std::to_string(n) + extension;
        if (!taken(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace pelmora::ActionFiles
