// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/Step.h>

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A plan: a titled list of tool calls that may depend on each other.
// Stored form: {"id": text, "title": text, "steps": [step, …]}; all three required.
struct ActionGraph {
    std::string id;
    std::string title;
    std::vector<Step> steps;

    // The first step of that id, or nullptr.
    const Step* step(std::string_view id) const;

    JSONValue toJSON() const;
    static Result<ActionGraph> fromJSON(const JSONValue& json);

    bool operator==(const ActionGraph&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ActionGraph> {
    std::size_t operator()(const ostrel::ActionGraph& g) const noexcept { return g.hash(); }
};
