// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Line and white-space helpers shared by the rule loader, the code index and the outline.
namespace ostrel::textlines {

// The lines of a text, split at every line feed, each without one trailing carriage return, so
// files with CR LF line ends read like any other. A text ending in a line feed has a last, empty
// line; an empty text is one empty line.
std::vector<std::string_view> split(std::string_view text);

// The text without Unicode white space at either end; line ends count as white space only when
// `lineEnds` is set.
std::string_view trimmed(std::string_view text, bool lineEnds);

// Whether the text holds nothing but white space (line ends included).
bool isBlank(std::string_view text);

// Only ASCII letters change; other bytes pass unchanged.
std::string asciiLowercased(std::string_view text);

} // namespace ostrel::textlines
