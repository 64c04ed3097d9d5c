// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextRenderer.h>

#include "ContextWeight.h"

#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ostrel {

namespace {

constexpr std::size_t describedAttributes = 8;
constexpr std::size_t valueLimit = 120;
using contextweight::ellipsis;
using contextweight::weightKey;

bool isContentKey(std::string_view key)
{
    return std::find(ContextRenderer::contentKeys.begin(), ContextRenderer::contentKeys.end(), key)
        != ContextRenderer::contentKeys.end();
}

// The first `count` characters of the text (all of it when it has no more), and whether it was cut.
std::string firstCharacters(std::string_view text, std::size_t count, bool& cutShort)
{
    std::size_t total = 0;
    const std::size_t bytes = characterPrefix(text, count, &total);
    cutShort = total > count;
    return std::string(text.substr(0, bytes));
}

// The raw content of a fact: its first non-empty text under a content key.
const std::string* contentOf(const ContextNode& node)
{
    for (std::string_view key : ContextRenderer::contentKeys)
        if (const JSONValue* value = node.attributes.find(key))
            if (const std::string* text = value->asString(); text && !text->empty())
                return text;
    return nullptr;
}


// Three quarters of a non-negative count, rounded down, without overflowing.
std::int64_t threeQuarters(std::int64_t count) { return count / 4 * 3 + count % 4 * 3 / 4; }

} // namespace

std::string ContextRenderer::describe(const ContextNode& node)
{
    std::string line = "- ";
    line.append(ContextNode::rawValue(node.kind)).append(": ").append(node.title);
    std::size_t written = 0;
    for (const auto& [key, value] : node.attributes) { // keys in ascending order
        if (isContentKey(key))
            continue;
        if (written == describedAttributes)
            break;
        line.append(written == 0 ? " (" : ", ").append(key).append(": ");
        const std::string* text = value.asString();
        const std::string shown = text ? *text : value.text();
        bool cutShort = false;
        line.append(firstCharacters(shown, valueLimit, cutShort));
        if (cutShort)
            line.append(ellipsis);
        ++written;
    }
    if (written > 0)
        line.append(")");
    return line;
}

ContextRendering ContextRenderer::render(const ContextSnapshot& snapshot, std::int64_t budget, bool allowSensitive,
                                         const std::optional<std::set<ContextNode::Kind>>& kinds)
{
    ContextRendering out;
    std::vector<std::string> lines;
    std::int64_t used = 0;
    for (ContextNode::Kind kind : kindOrder) {
        if (kinds && !kinds->contains(kind))
            continue;
        std::vector<const ContextNode*> ofKind;
        for (const ContextNode& node : snapshot.nodes)
            if (node.kind == kind)
                ofKind.push_back(&node);
        std::stable_sort(ofKind.begin(), ofKind.end(), [](const ContextNode* a, const ContextNode* b) {
            return weightKey(a->weight) > weightKey(b->weight);
        });
        for (const ContextNode* node : ofKind) {
            if (node->sensitive && !allowSensitive) {
                ++out.withheld;
                continue;
            }
            std::string line = describe(*node);
            const auto cost = static_cast<std::int64_t>(characterCount(line)) + (lines.empty() ? 0 : 1);
            const std::int64_t next = used + cost;
            if (next > budget)
                continue; // a later, shorter line may still fit
            lines.push_back(std::move(line));
            out.included.push_back(node->id);
            used = next;

            const std::string* content = contentOf(*node);
            if (!content)
                continue;
            const auto length = static_cast<std::int64_t>(characterCount(*content));
            const std::int64_t take = std::min(threeQuarters(budget - next), length);
            if (take <= 80 && take != length)
                continue; // too little room to be worth showing
            bool cutShort = false;
            std::string text = firstCharacters(*content, static_cast<std::size_t>(take), cutShort);
            if (cutShort)
                text.append(ellipsis);
            used += static_cast<std::int64_t>(characterCount(text));
            std::string label(ContextNode::rawValue(node->kind));
            label.append(": ").append(node->title);
            out.untrusted.push_back({std::move(label), std::move(text)});
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.facts.push_back('\n');
        out.facts.append(lines[i]);
    }
    return out;
}

} // namespace ostrel
