// SPDX-License-Identifier: MIT
#pragma once

// "automations-folders.json", beside the automations file: for each folder a file automation
// watches, the names its watcher had seen, so that files that came while the program was not
// running still fire once at the next start. Written whole and atomically (0600) at each change;
// a file that does not read is set aside and the watchers start from what is in their folders.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace pelmora {

class SeenFolders {
public:
    // An empty path keeps everything in memory.
    explicit SeenFolders(std::filesystem::path file);
    static std::filesystem::path beside(const std::filesystem::path& automationsFile);

    void read();
    // What the folder's watcher had seen; none for a folder not watched before.
    std::optional<std::set<std::string>> of(const std::string& folder) const;
    void remember(const std::string& folder, std::set<std::string> names);
    // A folder no automation watches any more: what lands there meanwhile is not news.
    void forget(const std::string& folder);

private:
    void write() const;

    std::filesystem::path m_file;
    std::map<std::string, std::set<std::string>> m_folders;
};

} // namespace pelmora
