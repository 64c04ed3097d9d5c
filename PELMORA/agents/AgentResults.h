// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentChanges.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include <OstrelCore/SerialExecutor.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Keeps the outcome of each finished Claude Code run for the phone: the task, the agent's
// last message, and the files it changed with their diff. The hook's prompt and stop events
// arrive here; git runs on a worker thread of this object and its answers come back through
// the loop. The last ten results live in memory only. Main thread only.
class AgentResults {
public:
    static constexpr std::size_t kKept = 10;
    static constexpr std::size_t kMessage = 8'000;
    static constexpr std::size_t kTask = 140;
    static constexpr const char* kWantedKey = "agentResultsWanted";
    static constexpr const char* kSlotKey = "agentResultSlot";

    // gitPath: where git is, asked afresh for every snapshot; defaults may be none (nothing
    // kept between runs, results never wanted unless set).
    AgentResults(RunLoop& loop, DefaultsStore* defaults,
                 std::function<std::optional<std::string>()> gitPath = [] { return AgentChanges::gitPath(); });
    ~AgentResults();
    AgentResults(const AgentResults&) = delete;
    AgentResults& operator=(const AgentResults&) = delete;

    // Whether prompts and stops are collected ("agentResultsWanted"). Setting another value
    // stores it and calls wantedChanged.
    bool wanted() const;
    void setWanted(bool on);
    std::function<void()> wantedChanged;
    // The list changed ("PELMORA.agentResultsChanged").
    std::function<void()> changed;

    // Newest first, at most ten, ids "r0" ... "r9" unique.
    const std::vector<AgentRunResult>& recent() const { return m_recent; }

    void prompted(const std::string& session, const std::string& folder, const std::string& prompt);
    void stopped(const std::string& session, const std::string& folder, const std::string& message);

    // The prompt's first non-empty line, trimmed, at most 140 characters with "…".
    static std::string task(std::string_view prompt);

    // Waits until the git work asked for so far has run (its answers are then posted).
    void drain();

private:
    struct Start {
        std::filesystem::path folder;
        std::optional<std::string> tree;
        std::string task;
        base::WallTime date{};
    };

    void add(AgentRunResult result);

    RunLoop& m_loop;
    DefaultsStore* m_defaults;
    std::function<std::optional<std::string>()> m_gitPath;
    std::map<std::string, Start> m_starts;
    std::vector<AgentRunResult> m_recent;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Last member: joined first, while the rest still stands.
    std::unique_ptr<ostrel::SerialExecutor> m_worker;
};

} // namespace pelmora
