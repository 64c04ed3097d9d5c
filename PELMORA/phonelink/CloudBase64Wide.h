// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora {

// The bulk of base64url coding, 24 bytes to 32 characters at a time with AVX2 where the
// processor has it; the callers finish the tail one group at a time.
struct CloudBase64Wide {
    static bool available();
    // Encodes whole blocks of 24 bytes while at least 28 can be read; returns the bytes consumed
    // (a multiple of 3), having written 4/3 as many characters.
    static std::size_t encode(const std::uint8_t* src, std::size_t size, char* dst);
    // Decodes whole blocks of 32 characters of the base64url or standard alphabet while 32
    // bytes can be written; returns the characters consumed, or SIZE_MAX at a character
    // outside both alphabets.
    static std::size_t decode(const char* src, std::size_t size, std::uint8_t* dst,
                              std::size_t room);
};

} // namespace pelmora
