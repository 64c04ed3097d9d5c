// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace ostrel {

class JSONValue;

// What a tool may touch. Written as its lower-case raw text ("read", "delete", ...).
enum class Effect : std::uint8_t { read, write, delete_, network, interface, settings, process };

// A tool's effects: a set, so order and repetition carry no meaning.
using Effects = std::set<Effect>;

inline constexpr std::array<Effect, 7> allEffects{Effect::read,      Effect::write,    Effect::delete_, Effect::network,
                                                  Effect::interface, Effect::settings, Effect::process};

std::string_view rawValue(Effect effect);
std::optional<Effect> effectFromRawValue(std::string_view text);

JSONValue toJSON(Effect effect);
// Any text but the seven raw values fails.
Result<Effect> effectFromJSON(const JSONValue& json);

} // namespace ostrel
