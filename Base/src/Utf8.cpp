// SPDX-License-Identifier: MIT
#include "Base/Utf8.h"

#include <cstdint>

namespace base {

namespace {

// Length of the well-formed sequence at `at`, or 0 with `consumed` set to the length of the
// maximal ill-formed part to replace.
std::size_t sequenceAt(std::string_view bytes, std::size_t at, std::size_t& consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        consumed = 1;
        return 1;
    }
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        need = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        consumed = 1;
        return 0;
    }
    std::size_t next = at + 1;
    for (std::size_t k = 0; k < need; ++k, ++next) {
        if (next >= bytes.size() || byte(next) < low || byte(next) > high) {
            consumed = next - at;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    consumed = need + 1;
    return consumed;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0, consumed = 0; at < bytes.size(); at += consumed)
        if (sequenceAt(bytes, at, consumed) == 0)
            return false;
    return true;
}

std::string makeValidUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0, consumed = 0; at < bytes.size(); at += consumed) {
        if (sequenceAt(bytes, at, consumed) == 0)
            text += "\xEF\xBF\xBD";
        else
            text.append(bytes.substr(at, consumed));
    }
    return text;
}

} // namespace base
