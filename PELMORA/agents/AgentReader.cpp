// SPDX-License-Identifier: MIT
#include "agents/AgentReader.h"

#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

const std::string& agentHome() {
    static const std::string home = [] {
        if (const char* value = std::getenv("HOME"); value && *value)
            return std::string(value);
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            return std::string(entry->pw_dir);
        return std::string("/");
    }();
    return home;
}

namespace {

void visit(const std::string& folder, int level, int depth, const std::string& suffix, double within, AgentDate now,
           std::vector<std::filesystem::path>& result) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        // The entry itself, not what a link points at: a linked folder or file may lie anywhere
        // on the disk, and nothing outside the agent's own folders is read.
        const bool known = ::lstat(path.c_str(), &info) == 0;
        if (known && S_ISLNK(info.st_mode))
            continue;
        if (known && S_ISDIR(info.st_mode)) {
            if (level < depth)
                visit(path, level + 1, depth, suffix, within, now, result);
            continue;
        }
        const std::string_view name = entry->d_name;
        // The extension is what follows the last dot of a name that does not start with one.
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != suffix)
            continue;
        const AgentDate modified =
            known ? AgentDate{std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::microseconds{info.st_mtim.tv_nsec / 1000}}
                  : kDistantPast;
        if (secondsBetween(now, modified) < within)
            result.emplace_back(path);
    }
    ::closedir(dir);
}

} // namespace

std::vector<std::filesystem::path> recentFiles(const std::filesystem::path& root, int depth, const std::string& ext,
                                               double within, AgentDate now) {
    std::vector<std::filesystem::path> result;
    visit(root.string(), 0, depth, ext, within, now, result);
    return result;
}

namespace AgentProcesses {

bool running(const std::set<std::string>& names) { return running(names, base::SystemReader()); }

bool running(const std::set<std::string>& names, const base::SystemReader& system) {
    const auto processes = system.processes();
    if (processes.empty())
        return true; // no process list at all: assume the agent may run
    for (const auto& process : processes)
        if (names.contains(process.name))
            return true;
    return false;
}

} // namespace AgentProcesses
} // namespace pelmora
