// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace ostrel::routerhash {

inline void mix(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Negative zero hashes like zero, as it compares.
inline std::size_t real(double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); }

inline std::size_t real(const std::optional<double>& value) { return value ? real(*value) : 0x5bd1e995u; }

} // namespace ostrel::routerhash
