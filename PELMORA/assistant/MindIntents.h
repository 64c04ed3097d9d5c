// SPDX-License-Identifier: MIT
#pragma once

// What to do with a typed request before any model is asked: run one tool with arguments built
// from its words, answer with a fixed text, search photos, or ask a model with the few tools the
// request may need. Pure functions over the request's tokens (PhotoWords::tokens); the keyword
// lists are built once, safely under concurrent first use.

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolName.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::MindIntents {

struct Route {
    enum class Kind { tool, answer, model, photos };

    Kind kind = Kind::model;
    ostrel::ToolName tool;       // tool: the one tool to run
    ostrel::JSONValue arguments; // tool: always an object
    std::string answer;          // answer: the reply
    std::set<std::string> tools; // model: the tools it may use; empty asks without tools

    static Route runTool(ostrel::ToolName name, ostrel::JSONValue arguments);
    static Route reply(std::string text);
    static Route model(std::set<std::string> tools);
    static Route photos();

    bool operator==(const Route&) const = default;
};

struct FeatureSwitch {
    std::string id; // the name of the switch's setting
    bool on = false;
    bool operator==(const FeatureSwitch&) const = default;
};

// The route of one request; never fails.
Route route(std::string_view text);
// The catalogue switch a request turns on or off; never one only the person may change.
std::optional<FeatureSwitch> feature(const std::vector<std::string>& tokens);
// A one-sentence automation as {"name", "trigger", "steps"}, or nothing.
std::optional<ostrel::JSONValue> automation(const std::vector<std::string>& tokens, std::string_view text);
// The tools a model may use for the request.
std::set<std::string> tools(const std::vector<std::string>& tokens);
// The extra instruction of a translation request, or nothing.
std::optional<std::string> instructions(const std::vector<std::string>& tokens);

} // namespace pelmora::MindIntents
