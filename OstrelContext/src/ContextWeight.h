// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <limits>
#include <string_view>

// Shared by the graph and the renderer, which order and cut facts the same way.
namespace ostrel::contextweight {

inline constexpr std::string_view ellipsis = "\u2026";

// A weight that is not a number counts as the lightest rather than upsetting the order.
inline double weightKey(double weight) { return std::isnan(weight) ? -std::numeric_limits<double>::infinity() : weight; }

} // namespace ostrel::contextweight
