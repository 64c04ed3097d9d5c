// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class Base64Alphabet { standard, url };

// Encodes with padding for the standard alphabet and without it for the URL-safe one.
std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::standard);

// Strict decoding: only the alphabet's characters, no white space; padding required for the
// standard alphabet and refused for the URL-safe one; a length no encoder makes, or stray bits in
// the last character, give nothing.
std::optional<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard);

} // namespace base
