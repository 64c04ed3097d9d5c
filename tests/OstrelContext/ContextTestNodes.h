// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextNode.h>

#include <chrono>
#include <string>

// Facts for the context tests: times count seconds from one fixed moment.
inline const base::WallTime contextEpoch{std::chrono::seconds{1'800'000'000}};

inline ostrel::ContextNode fact(std::string id, ostrel::ContextNode::Kind kind = ostrel::ContextNode::Kind::custom,
                                double weight = 1, int updated = 0, std::string source = "test",
                                ostrel::JSONObject attributes = {})
{
    ostrel::ContextNode node;
    node.title = "Title of " + id;
    node.id = std::move(id);
    node.kind = kind;
    node.attributes = std::move(attributes);
    node.weight = weight;
    node.source = std::move(source);
    node.updated = contextEpoch + std::chrono::seconds(updated);
    return node;
}
