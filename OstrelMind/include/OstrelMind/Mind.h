// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>
#include <OstrelMind/MindRequest.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolSpec.h>
#include <OstrelGraph/ActionGraph.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The conversation engine.
class Mind {
public:
    // Reading replies and writing the person's turn: pure functions.

    // The person's message: the prompt, each attachment (text inside a data block) and the
    // language hint.
    static std::string compose(const MindRequest& request, const std::optional<std::string>& language);
    // A tool call the model wrote into its answer instead of calling it, for an offered tool.
    static std::optional<ToolCallRequest> writtenCall(std::string_view answer, const std::vector<ToolDescription>& offered);
    static std::optional<ToolCallRequest> parsedCall(std::string_view candidate,
                                                     const std::vector<ToolDescription>& offered);
    // Arguments without one lone wrapper key the tool does not declare.
    static JSONValue unwrapped(const JSONValue& arguments, const ToolSpec& spec);
    // Empty or complete JSON.
    static bool whole(std::string_view arguments);
    // The "path" value of argument text still being written, once its string is complete.
    static std::optional<std::string> path(std::string_view arguments);
    // The plan in a model's reply, with the given id; none when there is no readable plan.
    static std::optional<ActionGraph> graph(std::string_view reply, const std::string& id);
};

} // namespace ostrel
