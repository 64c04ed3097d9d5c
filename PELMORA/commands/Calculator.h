// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The command bar's arithmetic: decides whether a query is a calculation, computes it and
// writes numbers for display. Stateless.
namespace Calculator {

// The value of the query, always finite, or nothing when it is no calculation or cannot be
// computed. Accepts ×, ÷, − and π, a decimal comma between digits, "15% of 80" and "15% от 80",
// postfix % and !, right-associative ^ and the usual functions; no implicit multiplication.
std::optional<double> evaluate(std::string_view query);

// The display form: "%.6g" for very large and very small values, otherwise up to ten fraction
// digits grouped by spaces, with "." in English and "," in the other languages.
std::string format(double value, Language language);
std::string format(double value); // in the current language

// Nesting deeper than this (parentheses, signs, powers) is no calculation.
inline constexpr int kMaxDepth = 200;

} // namespace Calculator

} // namespace pelmora
