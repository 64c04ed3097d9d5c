// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pelmora {

// Meaning vectors: a picture's or a description's place in the meaning model's space. A vector
// is stored packed, each value an IEEE 754 half float in two bytes, least significant first.
// Stateless; safe on any thread.
struct PhotoMeaning {
    // The dot product of a vector and a packed vector, read in place, over the shorter of the
    // two (an odd last byte does not count); 0 when either is empty. Not normalised.
    static float likeness(std::span<const float> vector, std::span<const std::uint8_t> packed);
    // Each value as the nearest half float; values beyond its range become infinities.
    static std::vector<std::uint8_t> pack(std::span<const float> vector);
    // One half float widened, and a float narrowed to the nearest half float.
    static float widen(std::uint16_t half);
    static std::uint16_t narrow(float value);
};

} // namespace pelmora
