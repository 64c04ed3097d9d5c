// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"
#include "agents/LogTail.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace pelmora {

class CursorTracking;

// Reads the Cursor editor's agent transcripts (one JSON-lines file per chat below
// ".cursor/projects/<project>/agent-transcripts") by looking at the end of each changed file,
// and takes the code its AI wrote from the tracking database. Not thread-safe: one owner thread.
class CursorReader final : public AgentReader {
public:
    struct Options {
        std::string home = agentHome();
        // The tracking database; the shared instance when null.
        CursorTracking* tracking = nullptr;
        // Whether the Cursor editor runs.
        std::function<bool()> running = [] { return AgentProcesses::running({"cursor", "Cursor"}); };
    };

    struct Transcript {
        std::optional<std::string> project;
        std::optional<std::string> path;
        bool working = false;
        bool awaiting = false;
        std::optional<AgentDate> runStart;
        AgentDate last = kDistantPast;
        std::optional<std::string> prompt;
    };

    CursorReader();
    explicit CursorReader(Options options);
    ~CursorReader() override;

    AgentKind kind() const override { return AgentKind::cursor; }
    ScanResult scan(AgentDate now, bool initial) override;

    // The folder a project folder's name stands for ("Users-me-my-app" → "/Users/me/my-app"),
    // found by probing the disk for each way of joining the parts; cached for the reader's life.
    std::string path(const std::string& name);

private:
    void read(const std::string& file, const std::string& folderName, bool initial, std::vector<AgentFinish>& finishes);
    void fill(AgentStatus& status, AgentDate now, const std::function<bool()>& running);
    CursorTracking& tracking() const;

    Options m_options;
    std::string m_root;
    std::unordered_map<std::string, std::unique_ptr<LogTail>> m_tails;
    std::map<std::string, Transcript> m_transcripts;
    std::unordered_map<std::string, std::string> m_names;
};

} // namespace pelmora
