// SPDX-License-Identifier: MIT
#include "agents/AgentKind.h"

namespace pelmora {

namespace {
struct KindNames {
    std::string_view raw, title, shortName;
};
constexpr std::array<KindNames, 6> kNames = {{
    {"claude", "Claude Code", "Claude"},
    {"codex", "Codex", "Codex"},
    {"cursor", "Cursor", "Cursor"},
    {"opencode", "OpenCode", "OpenCode"},
    {"copilot", "Copilot", "Copilot"},
    {"ostrel", "Ostrel Engine Studio", "Studio"},
}};
} // namespace

std::string_view rawValue(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].raw; }
std::string_view agentTitle(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].title; }
std::string_view agentShortName(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].shortName; }

std::optional<AgentKind> agentKindFromRaw(std::string_view raw) {
    for (AgentKind kind : kAllAgentKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

} // namespace pelmora
