// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentLimit.h"
#include "agents/AgentStatus.h"
#include "agents/LogTail.h"

#include <Base/SystemReader.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// What every coding-agent reader promises its caller: one status and the runs that finished
// since the last scan, never an error. A reader keeps its incremental state in memory and
// re-reads only what changed; it is used from one thread at a time.
class AgentReader {
public:
    using ScanResult = std::pair<AgentStatus, std::vector<AgentFinish>>;

    virtual ~AgentReader() = default;
    virtual AgentKind kind() const = 0;
    // now: the instant all ages are measured against. initial: the first scan of the owner,
    // which rebuilds state from the files' whole history and reports no finished runs.
    virtual ScanResult scan(AgentDate now, bool initial) = 0;
};

// The person's home folder: $HOME, else the password database's entry, taken once per process.
const std::string& agentHome();

// Files below root, at most depth folder levels down, with the extension ext (exact case),
// modified less than within seconds before now. Hidden entries are skipped; listing order.
std::vector<std::filesystem::path> recentFiles(const std::filesystem::path& root, int depth, const std::string& ext,
                                               double within, AgentDate now);
// The same files with the state each had when listed (taken without following a link).
struct RecentFile {
    std::string path;
    FileState state;
};
std::vector<RecentFile> recentFileStates(const std::filesystem::path& root, int depth, const std::string& ext,
                                         double within, AgentDate now);

namespace AgentProcesses {
// Whether a process whose short name is one of names runs; true when the process list
// cannot be read.
bool running(const std::set<std::string>& names);
bool running(const std::set<std::string>& names, const base::SystemReader& system);
} // namespace AgentProcesses

} // namespace pelmora
