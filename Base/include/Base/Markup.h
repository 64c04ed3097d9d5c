// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace base {

// Text fit for HTML or XML anywhere it goes, a text node or a double-quoted attribute value:
// "&", "<", ">" and the double quote as entities. The single quote stays, as every attribute the
// program writes is double-quoted.
std::string escapedMarkup(std::string_view text);

// Text for a text node only: "&", "<" and ">" as entities, the double quote as typed.
std::string escapedMarkupText(std::string_view text);

} // namespace base
