// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

// The expanded island's tabs, in the order its chips show them.
enum class IslandTab { home, call, agents, files, camera };

inline constexpr std::array<IslandTab, 5> kAllIslandTabs = {
    IslandTab::home, IslandTab::call, IslandTab::agents, IslandTab::files, IslandTab::camera};

// "home", "call", "agents", "files", "camera".
std::string_view rawValue(IslandTab tab);
// Exactly one of the raw values; anything else (even "Home") is no tab.
std::optional<IslandTab> islandTabFromRaw(std::string_view raw);
// The tab chip's symbol ("house.fill", ...).
std::string_view symbol(IslandTab tab);
const Phrase& title(IslandTab tab);

} // namespace pelmora
