// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextEdge.h>
#include <OstrelContext/ContextNode.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// One change a source asks of the context graph. It only travels inside the process.
struct ContextDelta {
    // Add the fact or change it in place.
    struct Upsert {
        ContextNode node;
        bool operator==(const Upsert&) const = default;
    };
    // Remove the fact with that id, and its edges.
    struct Remove {
        std::string id;
        bool operator==(const Remove&) const = default;
    };
    // The nodes become the complete set of facts of that kind from that source.
    struct Replace {
        ContextNode::Kind kind = ContextNode::Kind::custom;
        std::string source;
        std::vector<ContextNode> nodes;
        bool operator==(const Replace&) const = default;
    };
    // Add the edge, when both its ends are stored.
    struct Link {
        ContextEdge edge;
        bool operator==(const Link&) const = default;
    };
    struct Unlink {
        ContextEdge edge;
        bool operator==(const Unlink&) const = default;
    };

    std::variant<Upsert, Remove, Replace, Link, Unlink> change;

    static ContextDelta upsert(ContextNode node) { return {Upsert{std::move(node)}}; }
    static ContextDelta remove(std::string id) { return {Remove{std::move(id)}}; }
    static ContextDelta replace(ContextNode::Kind kind, std::string source, std::vector<ContextNode> nodes)
    {
        return {Replace{kind, std::move(source), std::move(nodes)}};
    }
    static ContextDelta link(ContextEdge edge) { return {Link{std::move(edge)}}; }
    static ContextDelta unlink(ContextEdge edge) { return {Unlink{std::move(edge)}}; }

    // Same case with equal payloads.
    bool operator==(const ContextDelta&) const = default;
    // The case's position first, then the payload's fields.
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ContextDelta> {
    std::size_t operator()(const ostrel::ContextDelta& d) const noexcept { return d.hash(); }
};
