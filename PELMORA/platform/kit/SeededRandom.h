// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace pelmora {

// A 64-bit linear congruential generator with Knuth's MMIX constants: the same seed gives the
// same sequence on every machine, which keeps drawn speckles identical run after run.
struct SeededRandom {
    std::uint64_t state;

    explicit SeededRandom(std::uint64_t seed) : state(seed) {}

    // Advances the state; a number in [0, 1) from its top 53 bits.
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * 0x1.0p-53;
    }
};

} // namespace pelmora
