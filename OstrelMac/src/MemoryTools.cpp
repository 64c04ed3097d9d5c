// SPDX-License-Identifier: MIT
#include <OstrelMac/MemoryTools.h>

#include <OstrelCore/FunctionTool.h>
#include <OstrelMemory/MemoryStore.h>

#include <string>

namespace ostrel {

using namespace std::chrono_literals;

namespace {

std::string text(const JSONValue& arguments, const char* key) { return arguments[key].stringOr(""); }

ToolSpec declaration(const char* name, const char* title, const char* summary, JSONSchema input, Effect effect,
                     Risk risk, bool idempotent)
{
    return ToolSpec{ToolName(name), title, summary, std::move(input), std::nullopt, {effect}, risk, 30s, idempotent};
}

} // namespace

std::vector<std::shared_ptr<Tool>> MemoryTools::make(std::shared_ptr<MemoryStore> memory)
{
    auto remember = FunctionTool::make(
        declaration("memory.remember", "Remember",
                    "Remembers a fact about the person or a preference for later tasks. Only when the person asks to "
                    "remember something.",
                    JSONSchema::object({{"text", JSONSchema::string(std::nullopt, 3, 1000)},
                                        {"kind", JSONSchema::string(std::nullopt, std::nullopt, std::nullopt,
                                                                    std::nullopt,
                                                                    std::vector<std::string>{"fact", "preference", "note"})}},
                                       {"text"}),
                    Effect::write, Risk::reversible, false),
        [memory](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            const Memory::Kind kind = Memory::kindNamed(text(arguments, "kind")).value_or(Memory::Kind::fact);
            auto id = memory->remember(text(arguments, "text"), kind, {}, "asked", !context.origin.tainted, false,
                                       std::nullopt);
            if (!id)
                return id.error();
            UndoRecord undo{ToolName("memory.remember"), JSONObject{{"id", *id}}, "Forgot it again"};
            return ToolOutput{JSONObject{{"id", *id}}, std::string("Remembered"), std::move(undo), false};
        },
        [](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
            return ToolPreview{"Remember: " + text(arguments, "text"), {}, 0, {}};
        },
        [memory](const UndoRecord& record, const ToolContext&) -> Result<void> {
            auto id = record.payload["id"].asInt();
            if (!id)
                return {};
            return memory->forget(*id);
        });

    auto recall = FunctionTool::make(
        declaration("memory.recall", "Recall", "Looks up what is remembered about a subject.",
                    JSONSchema::object({{"query", JSONSchema::string(std::nullopt, 1, 300)}}, {"query"}), Effect::read,
                    Risk::low, true),
        [memory](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            auto hits = memory->recall(text(arguments, "query"), {}, std::nullopt, 10);
            if (!hits)
                return hits.error();
            JSONArray list;
            bool untrusted = false;
            for (const auto& hit : *hits) {
                list.push_back(JSONObject{{"text", hit.memory.text},
                                          {"kind", std::string(Memory::name(hit.memory.kind))},
                                          {"trusted", hit.memory.trusted}});
                untrusted = untrusted || !hit.memory.trusted;
            }
            std::string summary = std::to_string(hits->size()) + " memories";
            return ToolOutput{JSONObject{{"memories", std::move(list)}}, std::move(summary), std::nullopt, untrusted};
        });

    auto forget = FunctionTool::make(
        declaration("memory.forget", "Forget", "Forgets everything remembered that matches a subject.",
                    JSONSchema::object({{"query", JSONSchema::string(std::nullopt, 2, 300)}}, {"query"}),
                    Effect::delete_, Risk::sensitive, false),
        [memory](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
            auto forgotten = memory->forgetMatching(text(arguments, "query"));
            if (!forgotten)
                return forgotten.error();
            std::string summary = "Forgot " + std::to_string(*forgotten) + " memories";
            return ToolOutput{JSONObject{{"forgotten", *forgotten}}, std::move(summary), std::nullopt, false};
        },
        [memory](const JSONValue& arguments, const ToolContext&) -> Result<ToolPreview> {
            auto matches = memory->matching(text(arguments, "query"), MemoryStore::forgetLimit);
            if (!matches)
                return matches.error();
            std::vector<Change> changes;
            for (const auto& match : *matches)
                changes.push_back(Change{Change::Kind::delete_, match.text, std::nullopt});
            return ToolPreview::limited("Forget " + std::to_string(matches->size()) + " memories", std::move(changes), 50);
        });

    return {remember, recall, forget};
}

} // namespace ostrel
