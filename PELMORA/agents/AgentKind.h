// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

// The six coding agents, in the order every list of agents follows.
enum class AgentKind { claude, codex, cursor, opencode, copilot, ostrel };

inline constexpr std::array<AgentKind, 6> kAllAgentKinds = {AgentKind::claude,   AgentKind::codex,
                                                            AgentKind::cursor,   AgentKind::opencode,
                                                            AgentKind::copilot,  AgentKind::ostrel};

// The lower-case case name ("claude", ...), which is also how a kind is written down.
std::string_view rawValue(AgentKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<AgentKind> agentKindFromRaw(std::string_view raw);
// The agent's own product name, the same in every language.
std::string_view agentTitle(AgentKind kind);
std::string_view agentShortName(AgentKind kind);
// The name of the agent's symbol in the system symbol set the icon table maps.
std::string_view agentSymbol(AgentKind kind);

// An sRGB colour with full opacity, each component 0...1.
struct AgentTint {
    double red = 0, green = 0, blue = 0;
    bool operator==(const AgentTint&) const = default;
};
AgentTint agentTint(AgentKind kind);

} // namespace pelmora
