// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// How private a request is; the cases order by their numbers, which are also their JSON form.
enum class Sensitivity : std::int8_t {
    open = 0,     // may go anywhere
    personal = 1, // to a cloud model only when the policy allows it
    secret = 2,   // never leaves this computer
};

// The case with that number, or nothing.
std::optional<Sensitivity> sensitivityFromNumber(std::int64_t number);

} // namespace ostrel
