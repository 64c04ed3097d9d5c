// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// Unicode white space, line breaks included, cut from both ends.
std::string trimWhite(std::string_view text);
// Tabs and the other space separators cut from both ends; line breaks stay.
std::string trimBlanks(std::string_view text);

} // namespace pelmora
