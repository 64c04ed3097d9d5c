// SPDX-License-Identifier: MIT
#include "spine/TextTrim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace pelmora {

namespace {

template <typename Cut> std::string trimWhere(std::string_view text, Cut cut) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !cut(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        // Never back into what the front cut took, whatever bytes stand between.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !cut(c))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

} // namespace

std::string trimWhite(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimBlanks(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

} // namespace pelmora
