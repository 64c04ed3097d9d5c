// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ostrel::contexthash {

inline void mix(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline void text(std::size_t& seed, const std::string& value) { mix(seed, std::hash<std::string>{}(value)); }

// Negative zero hashes like zero, as it compares.
inline std::size_t real(double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); }

} // namespace ostrel::contexthash
