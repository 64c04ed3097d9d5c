// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Effect.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/ToolName.h>
#include <OstrelCore/ToolSpec.h>

#include <optional>
#include <set>
#include <string>

namespace ostrel {

// Which tools a request may use. An absent field sets no limit; a present empty set is a limit
// (empty namespaces admit nothing). Not written to JSON.
struct ToolFilter {
    std::optional<Effects> effects;                   // a tool's effects must all lie in it
    std::optional<Risk> maxRisk;                      // a tool's risk must not exceed it
    std::optional<std::set<std::string>> namespaces;  // a tool's namespace must be one of them
    std::set<ToolName> excluded;                      // never allowed

    static ToolFilter all() { return {}; }
    static ToolFilter readOnly() { return {Effects{Effect::read}, std::nullopt, std::nullopt, {}}; }

    bool allows(const ToolSpec& spec) const;

    bool operator==(const ToolFilter&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ToolFilter> {
    std::size_t operator()(const ostrel::ToolFilter& f) const noexcept { return f.hash(); }
};
