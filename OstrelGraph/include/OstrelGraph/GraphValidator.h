// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/ActionGraph.h>

#include <OstrelCore/Result.h>
#include <OstrelCore/ToolRegistry.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Whether a plan may run, before any of it runs: its size, step ids, dependencies and cycles,
// and, given a registry, that every tool exists and that literal arguments fit its input
// schema. Problems are fixed lower-case English texts in the order the checks find them.
class GraphValidator {
public:
    GraphValidator() = delete;

    static constexpr std::size_t maxSteps = 128;

    // Empty when the plan is valid. Without a registry the tool and schema checks are skipped.
    static std::vector<std::string> problems(const ActionGraph& graph, const ToolRegistry* registry = nullptr);
    // Fails with invalidPlan carrying every problem.
    static Result<void> validate(const ActionGraph& graph, const ToolRegistry* registry = nullptr);
    // The step ids in an order in which every step follows the steps it depends on (plan order
    // among steps freed together); nothing when the dependencies form a cycle. Dependencies on
    // ids outside the plan are ignored.
    static std::optional<std::vector<std::string>> order(const ActionGraph& graph);
    // The first dependency cycle found, its first id repeated at the end; nothing without one.
    static std::optional<std::vector<std::string>> cycle(const ActionGraph& graph);
    // Letters, numbers (whole characters, any script), "_" and "-"; not empty, not "input".
    static bool isValidID(std::string_view id);
};

} // namespace ostrel
