// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Effect.h>
#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/ToolName.h>

#include <chrono>
#include <optional>
#include <string>

namespace ostrel {

// A tool's declaration. Every field is stated; nothing is checked here (the registry checks).
// Not written to JSON as a whole: stored records refer to a tool by its name.
struct ToolSpec {
    ToolName name;
    std::string title;   // short, for the person
    std::string summary; // what the tool does, for the model
    JSONSchema input;    // an object schema
    std::optional<JSONSchema> output;
    Effects effects;
    Risk risk = Risk::none;
    std::chrono::milliseconds timeout{0}; // the longest one run may take
    bool idempotent = false;              // running the same call again changes nothing more

    // True when every declared effect is read (also for no effects).
    bool readOnly() const { return effects.empty() || (effects.size() == 1 && *effects.begin() == Effect::read); }

    bool operator==(const ToolSpec&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ToolSpec> {
    std::size_t operator()(const ostrel::ToolSpec& s) const noexcept { return s.hash(); }
};
