// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"
#include "agents/LogTail.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

// Reads Ostrel Engine Studio's live state file ("activity.json") and its monthly usage logs
// ("Usage/yyyy-MM.jsonl") into one status with at most one chat, and one finish when a run seen
// working has stopped. The studio's files are only read. Not thread-safe: one owner thread.
class OstrelReader final : public AgentReader {
public:
    // Whether the studio process pid still runs and is the one that wrote the activity file at
    // updated (a process started after that is another program that got the same id).
    using Alive = std::function<bool(std::int32_t pid, AgentDate updated)>;

    struct Options {
        std::string support = defaultSupport();
        Alive alive = studioAlive;
    };

    // The totals of one day in one usage log.
    struct Day {
        std::int64_t tokens = 0;
        double cost = 0;
        std::int64_t calls = 0;
        std::optional<AgentDate> last;
        std::optional<std::string> model;
        bool operator==(const Day&) const = default;
    };

    // What the studio writes into "activity.json".
    struct Activity {
        bool working = false;
        std::optional<bool> waiting;
        std::optional<std::string> question;
        std::optional<std::string> model;
        std::optional<std::string> modelID;
        std::optional<std::string> project;
        std::optional<std::string> projectPath;
        std::optional<std::string> task;
        std::optional<AgentDate> since;
        std::optional<std::int64_t> tokens;
        AgentDate updated = kDistantPast;
        std::optional<std::int32_t> pid;

        // None when a required key is missing or a key holds a value of the wrong type.
        static std::optional<Activity> decode(std::string_view json);
    };

    OstrelReader();
    explicit OstrelReader(Options options);

    AgentKind kind() const override { return AgentKind::ostrel; }
    ScanResult scan(AgentDate now, bool initial) override;

    // "$XDG_DATA_HOME/Ostrel Engine Studio", by default "~/.local/share/Ostrel Engine Studio".
    static std::string defaultSupport();
    // The model name without its provider prefix: "openai:gpt-4o" → "gpt-4o".
    static std::string readable(const std::string& model);
    static bool studioAlive(std::int32_t pid, AgentDate updated);
    static bool studioAliveOn(const base::SystemReader& system, std::int32_t pid, AgentDate updated);

    // The sum of one day number over every usage log read.
    Day day(std::int64_t key) const;
    std::size_t logCount() const { return m_logs.size(); }

private:
    struct Log {
        std::unique_ptr<LogTail> tail;
        std::map<std::int64_t, Day> days;
    };
    struct Underway {
        AgentDate since = kDistantPast;
        std::optional<std::string> project;
        std::optional<std::string> task;
    };

    void readLogs(AgentDate now);
    bool working(const Activity& activity, AgentDate now) const;
    void fillWorking(AgentStatus& status, const Activity& activity);

    Options m_options;
    std::map<std::string, Log> m_logs;
    std::optional<Underway> m_underway;
};

} // namespace pelmora
