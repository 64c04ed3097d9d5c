// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <compare>
#include <cstddef>
#include <string>
#include <utility>

namespace ostrel {

// A directed, labelled link between two facts.
struct ContextEdge {
    std::string from;     // a node id
    std::string to;       // a node id
    std::string relation; // a free label

    ContextEdge() = default;
    // Subject, relation, object: ContextEdge("a", "uses", "b") links a to b.
    ContextEdge(std::string from, std::string relation, std::string to)
        : from(std::move(from)), to(std::move(to)), relation(std::move(relation))
    {
    }

    JSONValue toJSON() const;
    static Result<ContextEdge> fromJSON(const JSONValue& json);

    bool operator==(const ContextEdge&) const = default;
    // By from, then relation, then to: the order of a snapshot's edges.
    std::strong_ordering operator<=>(const ContextEdge& other) const;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ContextEdge> {
    std::size_t operator()(const ostrel::ContextEdge& e) const noexcept { return e.hash(); }
};
