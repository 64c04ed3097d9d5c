// SPDX-License-Identifier: MIT
// Character counts and beginnings of photo words, in user-perceived characters. Internal to the
// photo library; words come composed (PhotoWords::normalize).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pelmora::photo_characters {

// The byte offsets where the word's characters end, the last being the word's size.
std::vector<std::size_t> ends(std::string_view word);
std::size_t count(std::string_view word);
// Whether `word`, whose character ends are given, begins with `start` at a character boundary.
bool beginsWith(std::string_view word, const std::vector<std::size_t>& wordEnds, std::string_view start);
bool beginsWith(std::string_view word, std::string_view start);

} // namespace pelmora::photo_characters
