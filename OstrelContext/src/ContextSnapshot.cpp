// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextSnapshot.h>

#include "ContextHashing.h"

namespace ostrel {

using contexthash::mix;

JSONValue ContextSnapshot::toJSON() const
{
    JSONArray nodeArray;
    nodeArray.reserve(nodes.size());
    for (const ContextNode& node : nodes)
        nodeArray.push_back(node.toJSON());
    JSONArray edgeArray;
    edgeArray.reserve(edges.size());
    for (const ContextEdge& edge : edges)
        edgeArray.push_back(edge.toJSON());
    return JSONObject{{"version", version}, {"nodes", std::move(nodeArray)}, {"edges", std::move(edgeArray)}};
}

Result<ContextSnapshot> ContextSnapshot::fromJSON(const JSONValue& json)
{
    auto version = json["version"].asInt();
    const JSONArray* nodes = json["nodes"].asArray();
    const JSONArray* edges = json["edges"].asArray();
    if (!version || !nodes || !edges)
        return OstrelError::invalidValue("a context snapshot needs a whole \"version\" and the arrays \"nodes\" and \"edges\"");
    ContextSnapshot snapshot;
    snapshot.version = *version;
    for (const JSONValue& element : *nodes) {
        auto node = ContextNode::fromJSON(element);
        if (!node)
            return node.error();
        snapshot.nodes.push_back(std::move(*node));
    }
    for (const JSONValue& element : *edges) {
        auto edge = ContextEdge::fromJSON(element);
        if (!edge)
            return edge.error();
        snapshot.edges.push_back(std::move(*edge));
    }
    return snapshot;
}

std::size_t ContextSnapshot::hash() const
{
    std::size_t seed = std::hash<std::int64_t>{}(version);
    mix(seed, nodes.size());
    for (const ContextNode& node : nodes)
        mix(seed, node.hash());
    for (const ContextEdge& edge : edges)
        mix(seed, edge.hash());
    return seed;
}

} // namespace ostrel
