// SPDX-License-Identifier: MIT
#include "photos/PhotoMeaning.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace pelmora {

namespace {

float widenedHalf(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1f;
    const int fraction = half & 0x3ff;
    float magnitude = 0;
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(fraction), -24);
    else if (exponent == 0x1f)
        magnitude = fraction == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(static_cast<float>(fraction + 1024), exponent - 25);
    return (half & 0x8000) ? -magnitude : magnitude;
}

// Every half float widened once: the likeness reads 512 of them per picture.
const std::array<float, 65536>& widenedHalves() {
    static const auto table = [] {
        std::array<float, 65536> out{};
        for (std::uint32_t i = 0; i < out.size(); ++i)
            out[i] = widenedHalf(static_cast<std::uint16_t>(i));
        return out;
    }();
    return table;
}

} // namespace

float PhotoMeaning::widen(std::uint16_t half) { return widenedHalves()[half]; }

std::uint16_t PhotoMeaning::narrow(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const std::uint32_t fraction = bits & 0x7fffff;
    const int exponent = static_cast<int>((bits >> 23) & 0xff);
    if (exponent == 0xff)
        return static_cast<std::uint16_t>(sign | 0x7c00 | (fraction ? 0x200 : 0));
    const int halfExponent = exponent - 127 + 15;
    if (halfExponent >= 0x1f)
        return static_cast<std::uint16_t>(sign | 0x7c00);
    // Rounded to nearest, ties to even; a carry out of the fraction moves into the exponent.
    const auto rounded = [](std::uint32_t kept, std::uint32_t rest, std::uint32_t half) {
        return kept + ((rest > half || (rest == half && (kept & 1))) ? 1u : 0u);
    };
    if (halfExponent <= 0) {
        if (halfExponent < -10)
            return sign;
        const std::uint32_t full = fraction | 0x800000;
        const int shift = 14 - halfExponent;
        const std::uint32_t kept = full >> shift;
        const std::uint32_t rest = full & ((1u << shift) - 1);
        return static_cast<std::uint16_t>(sign | rounded(kept, rest, 1u << (shift - 1)));
    }
    const std::uint32_t kept = (static_cast<std::uint32_t>(halfExponent) << 10) | (fraction >> 13);
    return static_cast<std::uint16_t>(sign | rounded(kept, fraction & 0x1fff, 0x1000));
}

float PhotoMeaning::likeness(std::span<const float> vector, std::span<const std::uint8_t> packed) {
    const std::size_t count = std::min(vector.size(), packed.size() / 2);
    const auto& halves = widenedHalves();
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += vector[i] * halves[static_cast<std::uint16_t>(packed[2 * i] | (packed[2 * i + 1] << 8))];
    return sum;
}

std::vector<std::uint8_t> PhotoMeaning::pack(std::span<const float> vector) {
    std::vector<std::uint8_t> out;
    out.reserve(vector.size() * 2);
    for (const float value : vector) {
        const std::uint16_t half = narrow(value);
        out.push_back(static_cast<std::uint8_t>(half & 0xff));
        out.push_back(static_cast<std::uint8_t>(half >> 8));
    }
    return out;
}

} // namespace pelmora
