// SPDX-License-Identifier: MIT
#pragma once

// "automations-folders.json", beside the automations file: what the file automations leave
// unfinished when the program stops. For each watched folder the names its watcher had seen, so
// that files that came while the program was not running still fire once at the next start; the
// runs a file started that have not ended, with the step each was at, so that a run cut short
// carries on at the next start instead of being lost; and the files the automations' own steps
// put into watched folders, with the automations whose steps made them, so that no automation is
// set off by its own work. Written whole and atomically (0600); a file that does not read is set
// aside and the watchers start from what is in their folders.

#include "automations/Automation.h"

#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

class SeenFolders {
public:
    // A run a file started that has not ended yet.
    struct Run {
        std::uint64_t id = 0;
        QUuid automation;
        // The next step to carry out.
        std::size_t step = 0;
        // The file the watcher told of.
        std::string origin;
        // The event as the run's steps have left it so far.
        AutomationEvent event;
        // The automations whose steps made the file.
        std::set<QUuid> madeBy;
        // The moves the step under way makes, written before it makes them: from, to.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
    };

    // An empty path keeps everything in memory.
    explicit SeenFolders(std::filesystem::path file);
    static std::filesystem::path beside(const std::filesystem::path& automationsFile);

    // Also removes the temporaries an earlier writer of the file left when it was stopped.
    void read();
    // What the folder's watcher had seen; none for a folder not watched before.
    std::optional<std::set<std::string>> of(const std::string& folder) const;
    // Writes what changed since the last write, the names or anything below.
    void remember(const std::string& folder, std::set<std::string> names);
    // A folder no automation watches any more: what lands there meanwhile is not news.
    void forget(const std::string& folder);

    // The runs below change the memory only; commit() or remember() writes them, so that a file's
    // runs and its name being seen are one write.
    const std::vector<Run>& runs() const { return m_runs; }
    std::uint64_t begin(Run run);
    Run* run(std::uint64_t id);
    void end(std::uint64_t id);
    // Whether the automation has a run under way or waiting for that file.
    bool pending(const QUuid& automation, const std::string& origin) const;

    // The automations whose steps put a file at that path; none for a file they did not make.
    std::optional<std::set<QUuid>> madeBy(const std::filesystem::path& file) const;
    void made(const std::filesystem::path& file, std::set<QUuid> by);
    // The watcher told of the file: what made it matters no more.
    void told(const std::filesystem::path& file);
    // Keeps only what was made in these folders and is there, or is still to be moved there.
    void keepMadeIn(const std::set<std::string>& folders);

    void commit();

private:
    void write();

    std::filesystem::path m_file;
    std::map<std::string, std::set<std::string>> m_folders;
    std::vector<Run> m_runs;
    std::map<std::string, std::set<QUuid>> m_made;
    std::uint64_t m_nextRun = 1;
    bool m_dirty = false;
};

} // namespace pelmora
