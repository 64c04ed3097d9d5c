// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Copy.h"

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

// The main panel's tabs. The raw value is the case's name and is what the panel stores.
enum class Pane { energy, sound, system, work, tools, features, settings, automations };

inline constexpr std::array<Pane, 8> kAllPanes = {Pane::energy,   Pane::sound,      Pane::system,
                                                  Pane::work,     Pane::tools,      Pane::features,
                                                  Pane::settings, Pane::automations};
// The tabs of the tab bar's row; settings and automations have controls of their own.
inline constexpr std::array<Pane, 6> kMainPanes = {Pane::energy, Pane::sound, Pane::system,
                                                   Pane::work,   Pane::tools, Pane::features};
// What the panel shows when the stored pane is missing or unknown.
inline constexpr Pane kFallbackPane = Pane::energy;

std::string_view rawValue(Pane pane);
// Exactly one of the eight raw values; "Energy" is none.
std::optional<Pane> paneFromRaw(std::string_view raw);
// The tab's title key; the caller looks it up in its language.
Copy title(Pane pane);
// The symbol of the tab when it is not selected, and when it is.
std::string_view symbol(Pane pane);
std::string_view selectedSymbol(Pane pane);

} // namespace pelmora
