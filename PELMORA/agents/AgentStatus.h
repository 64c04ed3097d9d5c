// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentEffort.h"
#include "agents/AgentKind.h"
#include "agents/AgentLimit.h"
#include "agents/AgentTime.h"
#include "agents/CodeTally.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Counts come from the agents' files: a sum stops at the largest count instead of wrapping.
inline std::int64_t addCounts(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// What an agent used on one surface over a day or the week.
struct SurfaceUsage {
    std::int64_t tokens = 0;
    std::int64_t cache = 0;
    CodeTally code;
    std::optional<std::string> model; // of the latest use
    AgentDate last = kDistantPast;

    // Sums the counts and code; takes model and last only from a strictly later use.
    void add(const SurfaceUsage& other);
    bool operator==(const SurfaceUsage&) const = default;
};

using SurfaceMap = std::map<AgentSurface, SurfaceUsage>;

// One conversation of an agent.
struct AgentChat {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> project;
    std::optional<std::string> projectPath;
    std::optional<AgentSurface> surface;
    std::optional<std::string> model;
    std::optional<AgentEffort> effort;
    bool working = false;
    bool waiting = false;
    std::optional<std::string> waitingFor;
    std::optional<AgentDate> since;
    AgentDate last = kDistantPast;
    std::optional<std::string> task;
    std::optional<std::int32_t> pid;

    AgentChat() = default;
    explicit AgentChat(std::string chatId) : id(std::move(chatId)) {}

    // Waiting with "permission" in waitingFor, any case.
    bool asksPermission() const;
    // Waiting first, then working (earliest since first, absent last), then idle (latest first); stable.
    static std::vector<AgentChat> ordered(std::vector<AgentChat> chats);
    bool operator==(const AgentChat&) const = default;
};

// The state of one agent, as its reader last saw it. Plain value, compared whole.
struct AgentStatus {
    AgentKind kind = AgentKind::claude;
    bool installed = false;
    bool working = false;
    std::int64_t runs = 0;
    std::optional<AgentDate> since;
    std::optional<std::string> project;
    std::optional<std::string> projectPath;
    std::optional<std::string> model;
    std::optional<std::string> task;
    std::int64_t tokensToday = 0;
    std::int64_t cacheToday = 0;
    std::optional<double> costToday;
    CodeTally code;
    std::optional<AgentSurface> surface;
    SurfaceMap surfaces;
    std::int64_t tokensWeek = 0;
    CodeTally codeWeek;
    SurfaceMap surfacesWeek;
    std::vector<AgentLimit> limits;
    std::optional<std::string> plan;
    std::optional<AgentDate> lastActive;
    std::int64_t sessionsToday = 0;
    bool limitHit = false;
    std::optional<AgentDate> limitUntil;
    bool waiting = false;
    std::optional<std::string> question;
    std::optional<AgentEffort> effort;
    std::vector<AgentChat> chats;

    AgentStatus() = default;
    explicit AgentStatus(AgentKind agentKind) : kind(agentKind) {}
    AgentKind id() const { return kind; }
    bool operator==(const AgentStatus&) const = default;
};

} // namespace pelmora
