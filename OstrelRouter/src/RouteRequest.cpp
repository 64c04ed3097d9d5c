// SPDX-License-Identifier: MIT
#include <OstrelRouter/RouteRequest.h>

#include "Hashing.h"

#include <functional>

namespace ostrel {

using routerhash::mix;

std::size_t RouteRequest::hash() const
{
    std::size_t seed = 0;
    mix(seed, std::hash<std::int64_t>{}(inputTokens));
    mix(seed, std::hash<std::int64_t>{}(outputTokens));
    mix(seed, routerhash::real(complexity));
    mix(seed, (needsTools ? 1u : 0u) | (needsVision ? 2u : 0u) | (needsJSON ? 4u : 0u) | (interactive ? 8u : 0u));
    mix(seed, static_cast<std::size_t>(sensitivity));
    mix(seed, std::hash<std::string>{}(task));
    mix(seed, requiredInputTokens ? std::hash<std::int64_t>{}(*requiredInputTokens) : 0x5bd1e995u);
    return seed;
}

} // namespace ostrel
