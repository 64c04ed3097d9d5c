// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextNode.h>
#include <OstrelContext/ContextRendering.h>
#include <OstrelContext/ContextSnapshot.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrel {

// Turns a snapshot of the context graph into prompt text within a budget of characters. Pure
// functions; any thread.
class ContextRenderer {
public:
    ContextRenderer() = delete;

    // Attribute keys whose text values are a fact's raw content, in the order they are looked up.
    static constexpr std::array<std::string_view, 4> contentKeys{"text", "content", "body", "excerpt"};
    // The order in which kinds are rendered, whatever their weights.
    static constexpr std::array<ContextNode::Kind, 13> kindOrder{
        ContextNode::Kind::device,   ContextNode::Kind::app,      ContextNode::Kind::selection,
        ContextNode::Kind::file,     ContextNode::Kind::page,     ContextNode::Kind::window,
        ContextNode::Kind::project,  ContextNode::Kind::agent,    ContextNode::Kind::calendar,
        ContextNode::Kind::media,    ContextNode::Kind::clipboard, ContextNode::Kind::event,
        ContextNode::Kind::custom,
    };

    // Kind by kind, and heaviest first within a kind, each fact's line while it fits the budget
    // (a later, shorter line may still fit), each taken fact's content in a block of at most
    // three quarters of what is left. The lines and the block texts together never exceed the
    // budget. Sensitive facts are counted as withheld unless allowed; kinds not asked for (all
    // when `kinds` is none) are skipped without a count.
    static ContextRendering render(const ContextSnapshot& snapshot, std::int64_t budget, bool allowSensitive,
                                   const std::optional<std::set<ContextNode::Kind>>& kinds = std::nullopt);

    // "- <kind>: <title>", then " (key: value, …)" with at most 8 of the attributes that are not
    // content, smallest keys first; a string as itself, any other value as compact JSON, each
    // value cut to 120 characters followed by "…".
    static std::string describe(const ContextNode& node);
};

} // namespace ostrel
