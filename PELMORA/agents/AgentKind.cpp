// SPDX-License-Identifier: MIT
#include "agents/AgentKind.h"

namespace pelmora {

namespace {
struct KindNames {
    std::string_view raw, title, shortName, symbol;
    AgentTint tint;
};
constexpr std::array<KindNames, 6> kNames = {{
    {"claude", "Claude Code", "Claude", "asterisk", {0.85, 0.47, 0.34}},
    {"codex", "Codex", "Codex", "hexagon", {0.62, 0.80, 0.98}},
    {"cursor", "Cursor", "Cursor", "cursorarrow.rays", {0.88, 0.88, 0.90}},
    {"opencode", "OpenCode", "OpenCode", "chevron.left.forwardslash.chevron.right", {0.98, 0.82, 0.42}},
    {"copilot", "Copilot", "Copilot", "airplane", {0.72, 0.58, 0.98}},
    {"ostrel", "Ostrel Engine Studio", "Studio", "o.square", {0.36, 0.58, 1.0}},
}};
} // namespace

std::string_view rawValue(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].raw; }
std::string_view agentTitle(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].title; }
std::string_view agentShortName(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].shortName; }
std::string_view agentSymbol(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].symbol; }
AgentTint agentTint(AgentKind kind) { return kNames[static_cast<std::size_t>(kind)].tint; }

std::optional<AgentKind> agentKindFromRaw(std::string_view raw) {
    for (AgentKind kind : kAllAgentKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

} // namespace pelmora
