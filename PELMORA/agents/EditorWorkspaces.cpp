// SPDX-License-Identifier: MIT
#include "agents/EditorWorkspaces.h"

#include "agents/AgentLog.h"
#include "agents/AgentReader.h"

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace pelmora {

EditorWorkspaces::EditorWorkspaces(std::string configRoot, const base::Clock& clock)
    : m_configRoot(std::move(configRoot)), m_clock(clock) {}

EditorWorkspaces& EditorWorkspaces::shared() {
    static EditorWorkspaces instance(agentHome() + "/.config", base::SystemClock::shared());
    return instance;
}

std::optional<std::string> EditorWorkspaces::filePath(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "file")
        return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

std::vector<EditorWorkspaces::Entry> EditorWorkspaces::load(const std::string& editorFolder) const {
    std::vector<Entry> entries;
    const std::string storage = m_configRoot + "/" + editorFolder + "/User/workspaceStorage";
    DIR* dir = ::opendir(storage.c_str());
    if (!dir)
        return entries;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string folder = storage + "/" + name;
        const auto bytes = AgentLog::smallFile(folder + "/workspace.json");
        if (!bytes)
            continue;
        auto object = AgentLog::object(*bytes);
        if (!object)
            continue;
        const std::string* url = AgentLog::text(*object, "folder");
        if (!url)
            continue;
        auto path = filePath(*url);
        if (!path)
            continue;
        Entry entry{*path, kDistantPast};
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0)
            entry.used = AgentDate{std::chrono::seconds{info.st_mtim.tv_sec} +
                                   std::chrono::microseconds{info.st_mtim.tv_nsec / 1000}};
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

void EditorWorkspaces::refresh() {
    const AgentDate now = agentDate(m_clock.now());
    {
        std::lock_guard lock(m_lock);
        if (secondsBetween(now, m_loaded) <= 60)
            return;
        m_loaded = now;
    }
    std::map<AgentSurface, std::vector<Entry>> folders;
    folders[AgentSurface::vscode] = load("Code");
    folders[AgentSurface::cursor] = load("Cursor");
    std::lock_guard lock(m_lock);
    m_folders = std::move(folders);
}

AgentSurface EditorWorkspaces::surface(const std::optional<std::string>& folder, AgentSurface fallback) {
    if (!folder || (fallback != AgentSurface::vscode && fallback != AgentSurface::cursor))
        return fallback;
    refresh();
    std::lock_guard lock(m_lock);
    auto best = [&](AgentSurface editor) -> std::optional<AgentDate> {
        std::optional<AgentDate> latest;
        auto found = m_folders.find(editor);
        if (found == m_folders.end())
            return latest;
        for (const Entry& entry : found->second) {
            const bool matches = *folder == entry.path || folder->starts_with(entry.path + "/");
            if (matches && (!latest || entry.used > *latest))
                latest = entry.used;
        }
        return latest;
    };
    const auto code = best(AgentSurface::vscode);
    const auto cursor = best(AgentSurface::cursor);
    if (!code && !cursor)
        return fallback;
    if (!cursor)
        return AgentSurface::vscode;
    if (!code)
        return AgentSurface::cursor;
    return *cursor > *code ? AgentSurface::cursor : AgentSurface::vscode;
}

std::optional<std::string> EditorWorkspaces::current(AgentSurface surface) {
    refresh();
    std::lock_guard lock(m_lock);
    auto found = m_folders.find(surface);
    if (found == m_folders.end() || found->second.empty())
        return std::nullopt;
    const Entry* latest = &found->second.front();
    for (const Entry& entry : found->second)
        if (entry.used > latest->used)
            latest = &entry;
    return latest->path;
}

} // namespace pelmora
