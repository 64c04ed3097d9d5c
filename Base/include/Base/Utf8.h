// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace base {

bool isValidUtf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// part, as the Unicode standard recommends. Valid input comes back unchanged.
std::string makeValidUtf8(std::string_view bytes);

// Appends the code point's UTF-8 bytes; the caller gives a valid scalar value.
inline void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace base
