// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// Where a chat runs.
enum class AgentSurface { terminal, vscode, cursor, desktop };

std::string_view rawValue(AgentSurface surface);
std::string_view title(AgentSurface surface);
std::optional<AgentSurface> agentSurfaceFromRaw(std::string_view raw);

// A model's reasoning-effort level, lowest first.
enum class AgentEffort { minimal, low, medium, high, xhigh, max, ultra };

inline constexpr std::array<AgentEffort, 7> kAllAgentEfforts = {
    AgentEffort::minimal, AgentEffort::low, AgentEffort::medium, AgentEffort::high,
    AgentEffort::xhigh,   AgentEffort::max, AgentEffort::ultra};

std::string_view rawValue(AgentEffort effort);
std::string_view title(AgentEffort effort);
int bars(AgentEffort effort);
std::optional<AgentEffort> agentEffortFromRaw(std::string_view raw);
// Reads a level from an agent's own words ("X-High", "extra_high", "min", ...).
std::optional<AgentEffort> agentEffortFromWords(const std::optional<std::string>& text);

} // namespace pelmora
