// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Utf8.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::utf8 {

// Whether a byte stands in a JSON string as it is: printable ASCII other than '"' and '\\'.
inline bool plainJSONByte(unsigned char c) noexcept { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

// Where skipPlainJSON would stop, or an earlier place at most 63 bytes before end: 64 bytes at
// a time where the processor can, otherwise p itself. Out of line, for long runs.
const unsigned char* skipLongPlainJSON(const unsigned char* p, const unsigned char* end) noexcept;

// The first byte from p that is not plainJSONByte (or end), sixteen or eight bytes at a time
// while it can, and wider on long runs.
inline const unsigned char* skipPlainJSON(const unsigned char* p, const unsigned char* end) noexcept
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (int block = 0; end - p >= 16; ++block) {
        if (block == 2 && end - p >= 128)
            p = skipLongPlainJSON(p, end);
        if (end - p < 16)
            break;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, everything from 0x80 up is below the space too.
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                           _mm_cmplt_epi8(v, space));
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(marks)))
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        // A high bit marks each byte below 0x20, equal to '"' or '\\', or above 0x7F; a borrow
        // only runs upward from a marked byte, so the lowest mark is exact.
        const std::uint64_t marks
            = ((((v - 0x20 * ones) | ((v ^ ('"' * ones)) - ones) | ((v ^ ('\\' * ones)) - ones)) & ~v) | v) & highs;
        if (marks) {
            if constexpr (std::endian::native == std::endian::little)
                return p + __builtin_ctzll(marks) / 8;
            else
                return p + __builtin_clzll(marks) / 8;
        }
        p += 8;
    }
    while (p < end && plainJSONByte(*p))
        ++p;
    return p;
}

// The length (2 to 4) of the well-formed multi-byte sequence at p, or 0 when the bytes there are
// not one (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
inline std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char c = p[0];
    const std::size_t left = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (c == 0xF4 && p[1] >= 0x90)
            return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}

inline void appendCodePoint(std::string& out, std::uint32_t cp) { base::appendUtf8(out, static_cast<char32_t>(cp)); }

inline constexpr const char* replacementCharacter = "\xEF\xBF\xBD";

// The text with every byte that does not begin a well-formed sequence replaced by U+FFFD.
inline std::string sanitized(const unsigned char* p, const unsigned char* end)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(end - p));
    while (p < end) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
            continue;
        }
        const std::size_t n = sequenceLength(p, end);
        if (n == 0) {
            out += replacementCharacter;
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

} // namespace ostrel::utf8
