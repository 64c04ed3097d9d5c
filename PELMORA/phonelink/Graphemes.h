// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora {

// Counting and cutting UTF-8 text by user-perceived characters (extended grapheme clusters),
// so an emoji sequence or a letter with its accents counts once and is never split.
struct Graphemes {
    // The first `count` characters of `text` (all of it when it is shorter).
    static std::string prefix(std::string_view text, std::size_t count);
    static std::size_t count(std::string_view text);
    static bool validUTF8(std::string_view text);
};

} // namespace pelmora
