// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <array>
#include <cstdint>
#include <optional>

namespace ostrel {

class JSONValue;

// How much harm one call can do, ordered by raw value: none < low < reversible < sensitive.
// Written and stored as the integer raw value.
enum class Risk : std::uint8_t { none = 0, low = 1, reversible = 2, sensitive = 3 };

inline constexpr std::array<Risk, 4> allRisks{Risk::none, Risk::low, Risk::reversible, Risk::sensitive};

inline int rawValue(Risk risk) { return static_cast<int>(risk); }
// Nothing outside 0 to 3.
std::optional<Risk> riskFromRawValue(std::int64_t value);

JSONValue toJSON(Risk risk);
// Any value but the integers 0 to 3 fails.
Result<Risk> riskFromJSON(const JSONValue& json);

} // namespace ostrel
