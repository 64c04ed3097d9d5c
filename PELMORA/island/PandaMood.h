// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace pelmora {

// The mascot's moods, shared by notices, the island's companion and the mascot's views.
enum class PandaMood : std::uint8_t { done, ask, limit, working, hello, alarm, sleepy, dance };

inline constexpr std::array<PandaMood, 8> kAllPandaMoods = {
    PandaMood::done,  PandaMood::ask,   PandaMood::limit,  PandaMood::working,
    PandaMood::hello, PandaMood::alarm, PandaMood::sleepy, PandaMood::dance};

// The mascot's talk pose while the voice assistant listens or speaks.
enum class PandaTalk : std::uint8_t { listening, speaking };

} // namespace pelmora
