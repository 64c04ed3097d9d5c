// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelRouter/ModelProfile.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The router's answer: the accepted models best first, and why each other model was left out.
struct RouteDecision {
    struct Candidate {
        ModelProfile profile;
        double score = 0;                 // higher is better
        std::vector<std::string> reasons; // short English phrases for the person
        double estimatedSeconds = 0;      // until the answer is complete
        double estimatedCost = 0;         // US dollars

        bool operator==(const Candidate&) const = default;
        std::size_t hash() const;
    };

    std::vector<Candidate> ranked;
    std::map<std::string, std::string> rejected; // profile id to reason

    // The first ranked candidate; none when nothing was accepted.
    std::optional<Candidate> best() const;

    bool operator==(const RouteDecision&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::RouteDecision::Candidate> {
    std::size_t operator()(const ostrel::RouteDecision::Candidate& c) const noexcept { return c.hash(); }
};
template <> struct std::hash<ostrel::RouteDecision> {
    std::size_t operator()(const ostrel::RouteDecision& d) const noexcept { return d.hash(); }
};
