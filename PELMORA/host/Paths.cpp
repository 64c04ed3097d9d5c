// SPDX-License-Identifier: MIT
#include "host/Paths.h"

#include "Base/Files.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace pelmora {

namespace {

std::filesystem::path homeFolder(const Paths::Getenv& getenv) {
    if (auto home = getenv("HOME"); home && !home->empty())
        return *home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg(const Paths::Getenv& getenv, const char* name, const std::filesystem::path& fallback) {
    if (auto value = getenv(name); value && !value->empty() && (*value)[0] == '/')
        return *value;
    return fallback;
}

} // namespace

Paths Paths::fromEnvironment() {
    return fromEnvironment([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    });
}

Paths Paths::fromEnvironment(const Getenv& getenv) {
    const std::filesystem::path home = homeFolder(getenv);
    if (auto root = getenv("PELMORA_HOME"); root && !root->empty())
        return rootedAt(std::filesystem::absolute(*root), home);
    Paths paths;
    paths.home = home;
    paths.applicationSupport = xdg(getenv, "XDG_DATA_HOME", home / ".local/share") / "PELMORA";
    paths.caches = xdg(getenv, "XDG_CACHE_HOME", home / ".cache") / "PELMORA";
    paths.logs = xdg(getenv, "XDG_STATE_HOME", home / ".local/state") / "PELMORA" / "Logs";
    paths.defaultsFile = xdg(getenv, "XDG_CONFIG_HOME", home / ".config") / "PELMORA" / "defaults.json";
    return paths;
}

Paths Paths::rootedAt(const std::filesystem::path& root, const std::filesystem::path& home) {
    Paths paths;
    paths.home = home;
    paths.applicationSupport = root / "Application Support";
    paths.caches = root / "Caches";
    paths.logs = root / "Logs";
    paths.defaultsFile = root / "Preferences" / "defaults.json";
    return paths;
}

std::vector<std::filesystem::path> Paths::ownFolders() const {
    // The logs sit one level down in the state folder; that folder is the program's own too.
    const std::filesystem::path state = logs.parent_path().filename() == "PELMORA" ? logs.parent_path() : logs;
    return {applicationSupport, caches, state, defaultsFile.parent_path()};
}

void Paths::makePrivate() const {
    for (const auto& folder : ownFolders())
        base::makePrivateTree(folder);
}

} // namespace pelmora
