// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace base {

bool isValidUtf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// part, as the Unicode standard recommends. Valid input comes back unchanged.
std::string makeValidUtf8(std::string_view bytes);

} // namespace base
