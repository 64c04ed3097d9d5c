// SPDX-License-Identifier: MIT
#include <OstrelGraph/GraphValidator.h>
#include <OstrelGraph/References.h>
#include <OstrelGraph/TextOrder.h>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace ostrel {

namespace {

bool asciiWordCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A character passes on its first scalar: a letter, anything with a numeric value, "_" or "-".
bool wordCharacter(UChar32 c)
{
    return c == '_' || c == '-' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<std::string> sortedText(const std::set<std::string>& ids)
{
    std::vector<std::string> out(ids.begin(), ids.end());
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return textLess(a, b); });
    return out;
}

// Per id of the plan (the first step of an id wins), its dependencies inside the plan in text order.
std::map<std::string, std::vector<std::string>> edges(const ActionGraph& graph)
{
    std::set<std::string> ids;
    for (const Step& step : graph.steps)
        ids.insert(step.id);
    std::map<std::string, std::vector<std::string>> out;
    for (const Step& step : graph.steps) {
        if (out.contains(step.id))
            continue;
        std::vector<std::string> targets;
        for (std::string& dependency : sortedText(step.dependencies()))
            if (ids.contains(dependency))
                targets.push_back(std::move(dependency));
        out.emplace(step.id, std::move(targets));
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

bool GraphValidator::isValidID(std::string_view id)
{
    if (id.empty() || id == "input")
        return false;
    if (std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::all_of(id.begin(), id.end(), [](char c) { return asciiWordCharacter(static_cast<unsigned char>(c)); });
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // Without character breaks every scalar stands alone; combining marks then pass too.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
            const UChar32 c = text.char32At(i);
            if (!wordCharacter(c) && u_getCombiningClass(c) == 0 && !(U_GET_GC_MASK(c) & U_GC_M_MASK))
                return false;
        }
        return true;
    }
    characters->setText(text);
    for (int32_t start = characters->first(); start != icu::BreakIterator::DONE && start < text.length();
         start = characters->next()) {
        if (!wordCharacter(text.char32At(start)))
            return false;
    }
    return true;
}

std::vector<std::string> GraphValidator::problems(const ActionGraph& graph, const ToolRegistry* registry)
{
    if (graph.steps.empty())
        return {"the plan has no steps"};
    std::vector<std::string> out;
    if (graph.steps.size() > maxSteps)
        out.push_back("the plan has " + std::to_string(graph.steps.size()) + " steps; at most " + std::to_string(maxSteps));

    std::set<std::string> seen;
    for (const Step& step : graph.steps) {
        if (!isValidID(step.id))
            out.push_back("step id '" + step.id + "' must be letters, digits, _ or - (and not 'input')");
        if (!seen.insert(step.id).second)
            out.push_back("two steps are called " + step.id);
    }

    for (const Step& step : graph.steps) {
        for (const std::string& dependency : sortedText(step.dependencies())) {
            if (dependency == step.id)
                out.push_back(step.id + " depends on itself");
            else if (!seen.contains(dependency))
                out.push_back(step.id + " depends on " + dependency + ", which isn't in the plan");
        }
        if (!registry)
            continue;
        std::shared_ptr<Tool> tool = registry->tool(step.tool);
        if (!tool) {
            out.push_back(step.id + " uses " + step.tool.rawValue() + ", which doesn't exist");
            continue;
        }
        // Arguments with references are only known at run time.
        if (!References::collect(step.arguments).empty())
            continue;
        for (const SchemaViolation& violation : tool->spec().input.validate(step.arguments))
            out.push_back(step.id + ": " + violation.description());
    }

    if (auto found = cycle(graph))
        out.push_back("the steps " + joined(*found, " \u2192 ") + " wait for each other");
    return out;
}

Result<void> GraphValidator::validate(const ActionGraph& graph, const ToolRegistry* registry)
{
    auto found = problems(graph, registry);
    if (!found.empty())
        return OstrelError::invalidPlan(std::move(found));
    return {};
}

std::optional<std::vector<std::string>> GraphValidator::cycle(const ActionGraph& graph)
{
    const auto targets = edges(graph);
    std::set<std::string> onPath;
    std::vector<std::string> path;
    std::set<std::string> finished;

    // Depth first without recursion, so a long chain of steps cannot exhaust the stack.
    struct Frame {
        const std::string* id;
        std::size_t next = 0;
    };
    for (const Step& root : graph.steps) {
        if (finished.contains(root.id) || onPath.contains(root.id))
            continue;
        std::vector<Frame> stack{{&targets.find(root.id)->first}};
        onPath.insert(root.id);
        path.push_back(root.id);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const auto& out = targets.find(*frame.id)->second;
            if (frame.next == out.size()) {
                onPath.erase(*frame.id);
                path.pop_back();
                finished.insert(*frame.id);
                stack.pop_back();
                continue;
            }
            const std::string& target = out[frame.next++];
            if (onPath.contains(target)) {
                auto from = std::find(path.begin(), path.end(), target);
                std::vector<std::string> found(from, path.end());
                found.push_back(target);
                return found;
            }
            if (finished.contains(target))
                continue;
            onPath.insert(target);
            path.push_back(target);
            stack.push_back({&targets.find(target)->first});
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> GraphValidator::order(const ActionGraph& graph)
{
    const auto targets = edges(graph);
    std::map<std::string, std::set<std::string>> remaining;
    for (const auto& [id, dependencies] : targets)
        remaining.emplace(id, std::set<std::string>(dependencies.begin(), dependencies.end()));

    std::deque<std::string> ready;
    std::set<std::string> queued;
    for (const Step& step : graph.steps)
        if (remaining[step.id].empty() && queued.insert(step.id).second)
            ready.push_back(step.id);

    std::vector<std::string> out;
    while (!ready.empty()) {
        std::string id = std::move(ready.front());
        ready.pop_front();
        remaining.erase(id);
        // Steps freed together join the queue in plan order.
        for (const Step& step : graph.steps) {
            auto entry = remaining.find(step.id);
            if (entry == remaining.end() || !entry->second.erase(id))
                continue;
            if (entry->second.empty() && queued.insert(step.id).second)
                ready.push_back(step.id);
        }
        out.push_back(std::move(id));
    }
    if (!remaining.empty())
        return std::nullopt;
    return out;
}

} // namespace ostrel
