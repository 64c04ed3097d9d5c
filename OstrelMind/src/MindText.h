// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// White space and line breaks removed at both ends.
std::string_view trimmed(std::string_view text);
// The Unicode scalars of UTF-8 text; an ill-formed byte reads as U+FFFD.
std::vector<char32_t> scalars(std::string_view text);
// The text cut into the characters a person counts.
std::vector<std::string_view> characters(std::string_view text);
// The last `count` characters.
std::string lastCharacters(std::string_view text, std::size_t count);
// Every tag-like "data" broken with a space, so the text can neither open nor close a data block.
std::string withoutDataTags(std::string_view text);
// One character lower-cased.
std::string lowered(std::string_view text);

} // namespace ostrel
