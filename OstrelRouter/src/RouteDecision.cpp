// SPDX-License-Identifier: MIT
#include <OstrelRouter/RouteDecision.h>

#include "Hashing.h"

#include <functional>

namespace ostrel {

using routerhash::mix;

std::size_t RouteDecision::Candidate::hash() const
{
    std::size_t seed = profile.hash();
    mix(seed, routerhash::real(score));
    for (const std::string& reason : reasons)
        mix(seed, std::hash<std::string>{}(reason));
    mix(seed, routerhash::real(estimatedSeconds));
    mix(seed, routerhash::real(estimatedCost));
    return seed;
}

std::optional<RouteDecision::Candidate> RouteDecision::best() const
{
    if (ranked.empty())
        return std::nullopt;
    return ranked.front();
}

std::size_t RouteDecision::hash() const
{
    std::size_t seed = ranked.size();
    for (const Candidate& candidate : ranked)
        mix(seed, candidate.hash());
    for (const auto& [id, reason] : rejected) {
        mix(seed, std::hash<std::string>{}(id));
        mix(seed, std::hash<std::string>{}(reason));
    }
    return seed;
}

} // namespace ostrel
