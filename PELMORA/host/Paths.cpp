// SPDX-License-Identifier: MIT
#include "host/Paths.h"

#include "Base/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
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

// The widgets' folder's name before it took a plain one.
constexpr const char* kEarlierWidgets = "XK93TQ58LM.com.pelmora.widgets";

bool pathsIsFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool pathsTaken(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Links are moved as links, never followed; two folders are merged entry by entry.
void pathsMoveInto(const std::filesystem::path& from, const std::filesystem::path& to, std::vector<std::filesystem::path>& left) {
    if (!pathsTaken(from))
        return;
    if (!pathsTaken(to)) {
        base::makePrivateFolders(to.parent_path());
        if (::rename(from.c_str(), to.c_str()) != 0)
            left.push_back(from);
        return;
    }
    if (!pathsIsFolder(from) || !pathsIsFolder(to)) {
        left.push_back(from);
        return;
    }
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path().filename());
    if (error)
        left.push_back(from);
    for (const auto& name : entries)
        pathsMoveInto(from / name, to / name, left);
    ::rmdir(from.c_str());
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
    paths.widgets = paths.applicationSupport / "Widgets";
    return paths;
}

Paths Paths::rootedAt(const std::filesystem::path& root, const std::filesystem::path& home) {
    Paths paths;
    paths.home = home;
    paths.root = root;
    paths.applicationSupport = root / "data";
    paths.caches = root / "cache";
    paths.logs = root / "state" / "Logs";
    paths.defaultsFile = root / "config" / "defaults.json";
    paths.widgets = paths.applicationSupport / "Widgets";
    return paths;
}

std::vector<std::filesystem::path> Paths::ownFolders() const {
    // The logs sit one level down in the state folder; that folder is the program's own too.
    return {applicationSupport, caches, logs.parent_path(), defaultsFile.parent_path()};
}

std::vector<std::pair<std::filesystem::path, std::filesystem::path>> Paths::earlierPlaces() const {
    if (root.empty())
        return {{applicationSupport.parent_path() / kEarlierWidgets, widgets}};
    return {{root / "Application Support", applicationSupport},
            {root / "Caches", caches},
            {root / "Logs", logs},
            {root / "Preferences", defaultsFile.parent_path()},
            {root / kEarlierWidgets, widgets}};
}

std::vector<std::filesystem::path> Paths::adoptEarlierPlaces() const {
    std::vector<std::filesystem::path> left;
    for (const auto& [from, to] : earlierPlaces())
        pathsMoveInto(from, to, left);
    return left;
}

void Paths::makePrivate() const {
    for (const auto& folder : ownFolders())
        base::makePrivateTree(folder);
}

} // namespace pelmora
