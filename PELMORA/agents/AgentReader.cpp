// SPDX-License-Identifier: MIT
#include "agents/AgentReader.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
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

// Walks the folder open as fd (and closes it). Entries are looked up relative to their folder, so
// a deep tree costs no path walk per file, and a folder entry is opened without following a link.
void visit(int fd, const std::string& folder, int level, int depth, const std::string& suffix, double within,
           AgentDate now, std::vector<RecentFile>& result) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const int at = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string_view name = entry->d_name;
        // The extension is what follows the last dot of a name that does not start with one.
        const auto dot = name.rfind('.');
        const bool wanted = dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == suffix;
        // A plain file of another kind needs no look at its state.
        if (!wanted && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat info {};
        // The entry itself, not what a link points at: a linked folder or file may lie anywhere
        // on the disk, and nothing outside the agent's own folders is read.
        const bool known = ::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (known && S_ISLNK(info.st_mode))
            continue;
        if (known && S_ISDIR(info.st_mode)) {
            if (level < depth) {
                const int sub = ::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    visit(sub, folder + "/" + entry->d_name, level + 1, depth, suffix, within, now, result);
            }
            continue;
        }
        if (!wanted || !known)
            continue;
        const FileState state = FileState::of(info);
        if (secondsBetween(now, state.modified) < within)
            result.push_back({folder + "/" + entry->d_name, state});
    }
    ::closedir(dir);
}

} // namespace

std::vector<RecentFile> recentFileStates(const std::filesystem::path& root, int depth, const std::string& ext,
                                         double within, AgentDate now) {
    std::vector<RecentFile> result;
    // The root itself may be a link (a moved configuration folder).
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        visit(fd, root.string(), 0, depth, ext, within, now, result);
    return result;
}

std::vector<std::filesystem::path> recentFiles(const std::filesystem::path& root, int depth, const std::string& ext,
                                               double within, AgentDate now) {
    std::vector<std::filesystem::path> result;
    for (auto& file : recentFileStates(root, depth, ext, within, now))
        result.emplace_back(std::move(file.path));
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
