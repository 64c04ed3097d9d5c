// SPDX-License-Identifier: MIT
#include <OstrelCore/ToolRegistry.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace ostrel {

namespace {

OstrelError duplicate(const ToolName& name)
{
    return OstrelError::invalidValue("a tool named " + name.rawValue() + " is already registered");
}

// The least risk a tool with these effects must declare.
Risk leastRisk(const Effects& effects)
{
    if (effects.size() == 1 && effects.contains(Effect::read))
        return Risk::none;
    const bool withinReadAndInterface = std::all_of(effects.begin(), effects.end(), [](Effect effect) {
        return effect == Effect::read || effect == Effect::interface;
    });
    return withinReadAndInterface ? Risk::low : Risk::reversible;
}

std::string sortedEffectTexts(const Effects& effects)
{
    std::vector<std::string_view> texts;
    for (Effect effect : effects)
        texts.push_back(rawValue(effect));
    std::sort(texts.begin(), texts.end());
    std::string out;
    for (std::string_view text : texts) {
        if (!out.empty())
            out += ", ";
        out += text;
    }
    return out;
}

// A missing tool is refused like a bad spec, before its spec is read.
Result<void> checkTool(const std::shared_ptr<Tool>& tool)
{
    if (!tool)
        return OstrelError::invalidValue("a tool to register is missing");
    return ToolRegistry::check(tool->spec());
}

} // namespace

Result<void> ToolRegistry::check(const ToolSpec& spec)
{
    const std::string& name = spec.name.rawValue();
    if (!spec.name.isValid())
        return OstrelError::invalidValue(name + " is not a valid tool name");
    if (spec.input.kind != JSONSchema::Kind::object)
        return OstrelError::invalidValue(name + ": input must be an object schema");
    if (spec.effects.empty())
        return OstrelError::invalidValue(name + ": a tool must declare its effects");
    if (spec.risk < leastRisk(spec.effects))
        return OstrelError::invalidValue(name + ": a tool with " + sortedEffectTexts(spec.effects)
                                         + " effects must be at least reversible");
    return {};
}

Result<std::shared_ptr<ToolRegistry>> ToolRegistry::make(const std::vector<std::shared_ptr<Tool>>& tools)
{
    std::map<ToolName, std::shared_ptr<Tool>> filed;
    for (const auto& tool : tools) {
        if (auto checked = checkTool(tool); !checked)
            return checked.error();
        const ToolName& name = tool->spec().name;
        if (filed.contains(name))
            return duplicate(name);
        filed.emplace(name, tool);
    }
    auto registry = std::make_shared<ToolRegistry>();
    registry->m_tools.with([&](auto& map) { map = std::move(filed); });
    return registry;
}

Result<void> ToolRegistry::registerTool(std::shared_ptr<Tool> tool)
{
    if (auto checked = checkTool(tool); !checked)
        return checked;
    const ToolName name = tool->spec().name;
    // try_emplace leaves a refused tool with the caller, who lets go of it after the lock.
    return m_tools.with([&](auto& map) -> Result<void> {
        if (!map.try_emplace(name, std::move(tool)).second)
            return duplicate(name);
        return {};
    });
}

Result<void> ToolRegistry::registerTools(const std::vector<std::shared_ptr<Tool>>& tools)
{
    // Specs are checked before the lock and names against the registry under it, so the whole
    // batch is filed or none of it; the outcomes are then taken in list order, so the first
    // tool that fails, for whichever reason, names the refusal.
    std::vector<Result<void>> checks;
    std::vector<ToolName> names;
    for (const auto& tool : tools) {
        checks.push_back(checkTool(tool));
        names.push_back(checks.back() ? tool->spec().name : ToolName());
    }
    return m_tools.with([&](auto& map) -> Result<void> {
        std::set<ToolName> seen;
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (!checks[i])
                return checks[i];
            if (map.contains(names[i]) || !seen.insert(names[i]).second)
                return duplicate(names[i]);
        }
        for (std::size_t i = 0; i < tools.size(); ++i)
            map.emplace(names[i], tools[i]);
        return {};
    });
}

Result<void> ToolRegistry::replace(std::shared_ptr<Tool> tool)
{
    if (auto checked = checkTool(tool); !checked)
        return checked;
    const ToolName name = tool->spec().name;
    // The tool replaced is let go of after the lock: its destructor is not ours to run under it.
    auto replaced = m_tools.with([&](auto& map) {
        auto& filed = map[name];
        std::swap(filed, tool);
        return std::move(tool);
    });
    return {};
}

void ToolRegistry::unregister(const ToolName& name)
{
    // Let go of after the lock, like a replaced tool.
    auto removed = m_tools.with([&](auto& map) {
        auto node = map.extract(name);
        return node ? std::move(node.mapped()) : std::shared_ptr<Tool>();
    });
}

std::shared_ptr<Tool> ToolRegistry::tool(const ToolName& name) const
{
    return m_tools.with([&](const auto& map) -> std::shared_ptr<Tool> {
        auto found = map.find(name);
        return found == map.end() ? nullptr : found->second;
    });
}

bool ToolRegistry::contains(const ToolName& name) const
{
    return m_tools.with([&](const auto& map) { return map.contains(name); });
}

std::vector<ToolName> ToolRegistry::names() const
{
    return m_tools.with([](const auto& map) {
        std::vector<ToolName> out;
        for (const auto& entry : map)
            out.push_back(entry.first);
        return out;
    });
}

std::vector<ToolSpec> ToolRegistry::specs(const ToolFilter& filter) const
{
    // Copied out so that matching runs outside the lock; the map keeps them sorted by name.
    auto tools = m_tools.with([](const auto& map) {
        std::vector<std::shared_ptr<Tool>> out;
        for (const auto& entry : map)
            out.push_back(entry.second);
        return out;
    });
    std::vector<ToolSpec> out;
    for (const auto& tool : tools)
        if (filter.allows(tool->spec()))
            out.push_back(tool->spec());
    return out;
}

} // namespace ostrel
