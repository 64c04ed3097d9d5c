// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Locked.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Tool.h>
#include <OstrelCore/ToolFilter.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

// Every tool of one engine, by name: the gate through which a tool enters the engine. Each
// spec is checked when its tool is added; every refusal is invalidValue with a message naming
// the tool, and leaves the registry as it was. Thread-safe: each operation takes effect as one
// step. Tools are handed out by shared pointer and run outside the registry.
class ToolRegistry {
public:
    ToolRegistry() = default;
    ToolRegistry(const ToolRegistry&) = delete;
    ToolRegistry& operator=(const ToolRegistry&) = delete;

    // A registry holding the tools, or the first refusal (a bad spec, or a name that came
    // earlier in the list).
    static Result<std::shared_ptr<ToolRegistry>> make(const std::vector<std::shared_ptr<Tool>>& tools);

    // Fails on a bad spec or a name already registered.
    Result<void> registerTool(std::shared_ptr<Tool> tool); // "register" is taken by the language
    // All or none: fails on a bad spec, a registered name or a name repeated in the list.
    Result<void> registerTools(const std::vector<std::shared_ptr<Tool>>& tools);
    // Adds the tool or puts it in place of the one of the same name; fails only on a bad spec.
    Result<void> replace(std::shared_ptr<Tool> tool);
    // An unknown name is ignored.
    void unregister(const ToolName& name);

    std::shared_ptr<Tool> tool(const ToolName& name) const;
    bool contains(const ToolName& name) const;
    // Sorted ascending.
    std::vector<ToolName> names() const;
    // The specs the filter allows, sorted by name.
    std::vector<ToolSpec> specs(const ToolFilter& filter) const;

    // The checks a spec must pass, in order: a valid name, an object input schema, declared
    // effects, and a risk that fits the effects (read only: any; within read and interface: at
    // least low; anything else: at least reversible).
    static Result<void> check(const ToolSpec& spec);

private:
    Locked<std::map<ToolName, std::shared_ptr<Tool>>> m_tools;
};

} // namespace ostrel
