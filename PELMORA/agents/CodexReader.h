// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"
#include "agents/LogTail.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
class JSONValue;
}

namespace pelmora {

class EditorWorkspaces;

// Reads Codex's session logs (JSON lines below ~/.codex/sessions) and its session index into
// one status, the finished runs and the plan's usage windows. Reads only what was appended
// since the last scan. Not thread-safe: one owner thread.
class CodexReader final : public AgentReader {
public:
    struct Options {
        std::string home = agentHome();
        // Where the editor workspaces are looked up; the shared instance when null.
        EditorWorkspaces* workspaces = nullptr;
        // Whether Codex runs: its command-line program or its desktop application.
        std::function<bool()> running = defaultRunning;
    };

    struct Session {
        std::string id;
        bool sub = false;
        std::optional<std::string> cwd;
        std::optional<std::string> model;
        std::optional<AgentEffort> effort;
        std::optional<std::string> openTurn;
        std::optional<AgentDate> started;
        AgentDate last = kDistantPast;
        std::int64_t lastTotal = -1;
        // Every total counted: a log replaced by a copy of itself is read again from its
        // start, and its reports must not count twice.
        std::set<std::int64_t> counted;
        std::optional<std::string> prompt;
        std::optional<std::string> originator;
    };

    struct Window {
        std::int64_t minutes = 0;
        double used = 0; // percent, as Codex reports it
        std::optional<AgentDate> resets;
    };

    struct Limits {
        AgentDate stamp = kDistantPast;
        std::vector<Window> windows;
        std::optional<std::string> plan;
    };

    CodexReader();
    explicit CodexReader(Options options);
    ~CodexReader() override;

    AgentKind kind() const override { return AgentKind::codex; }
    ScanResult scan(AgentDate now, bool initial) override;

    static AgentSurface surface(const Session& session, EditorWorkspaces& workspaces);
    // A process named "codex", or the desktop application.
    static bool defaultRunning();
    // Whether a desktop application with this identifier runs: the launcher puts each one it
    // starts into a scope named after it ("app-<launcher>-<id>-<n>.scope", flatpak likewise).
    static bool appRunning(std::string_view appID, const std::string& procRoot = "/proc");

private:
    std::optional<AgentFinish> handle(std::string_view line, Session& session, const std::string& path, AgentDate now,
                                      bool initial);
    std::optional<AgentFinish> handleEvent(const ostrel::JSONValue& payload, Session& session, const std::string& path,
                                           AgentDate stamp, bool initial);
    void countTokens(const ostrel::JSONValue& usage, const Session& session, AgentDate stamp);
    void readLimits(const ostrel::JSONValue& rates, AgentDate stamp);
    void countPatch(const ostrel::JSONValue& payload, const Session& session, AgentDate stamp);
    void readTitles();
    std::optional<AgentChat> chat(const std::string& path, const Session& session, AgentDate now, bool running);
    void fillDaySums(AgentStatus& status, AgentDate now) const;
    void fillLimits(AgentStatus& status, AgentDate now) const;
    EditorWorkspaces& workspaces() const;

    // Which file a log's tail has read, to tell a replaced or truncated log from a grown one.
    struct Followed {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    Options m_options;
    std::string m_root;
    std::map<std::string, Followed> m_followed;
    std::map<std::string, std::unique_ptr<LogTail>> m_tails;
    std::map<std::string, Session> m_sessions;
    std::map<std::int64_t, std::int64_t> m_tokens;
    std::map<std::int64_t, std::int64_t> m_cached;
    std::map<std::int64_t, double> m_cost;
    std::map<std::int64_t, CodeTally> m_code;
    std::map<std::int64_t, SurfaceMap> m_surfaceDays;
    std::set<std::string> m_patches;
    std::map<std::int64_t, std::set<std::string>> m_activeDays;
    Limits m_limits;
    std::optional<AgentDate> m_blocked;
    std::map<std::string, std::string> m_titles;
    std::unique_ptr<LogTail> m_titlesTail;
};

} // namespace pelmora
