// SPDX-License-Identifier: MIT
#pragma once

// Small text helpers shared by the assistant's intents and reports.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::MindText {

// The first `count` user-perceived characters (all of the text when it is shorter).
std::string firstCharacters(std::string_view text, std::size_t count);
// The number of user-perceived characters.
std::size_t characters(std::string_view text);
// The number of Unicode scalars, the unit in which keyword lengths are compared.
std::size_t scalars(std::string_view text);
// The text up to its `count`-th scalar.
std::string_view firstScalars(std::string_view text, std::size_t count);

} // namespace pelmora::MindText
