// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolName.h>
#include <OstrelCore/ToolSpec.h>
#include <OstrelContext/ContextRendering.h>
#include <OstrelMemory/Memory.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The texts the conversation engine sends to models. Pure functions: no state, no input or output.
// Everything a person did not type reaches a model inside a data block, which the system prompt's
// first rule tells the model to treat as information only.
struct Prompts {
    static std::string system(std::string_view persona, const std::optional<std::string>& language,
                              const std::vector<GrantedRoot>& roots, bool tools,
                              const std::vector<std::string>& instructions);
    // None when there are no facts, memories or outside blocks.
    static std::optional<std::string> context(const ContextRendering& rendering, const std::vector<MemoryHit>& memories,
                                              std::string_view title);
    // The text can neither open nor close a block; the source cannot break out of its quotes.
    static std::string data(std::string_view text, std::string_view source);

    // The English name of the text's language; never English.
    static std::optional<std::string> language(std::string_view text);
    static std::optional<std::string> recognize(std::string_view text);

    // A JSON object found in a reply: the whole text, a fenced block, or the span of braces.
    static std::optional<JSONValue> json(std::string_view reply);
    // Any JSON value: as json(), and also an array found between brackets.
    static std::optional<JSONValue> value(std::string_view reply);

    static std::string planning(const std::vector<ToolSpec>& tools);
    static JSONSchema planSchema(const std::vector<ToolName>& tools);
};

// The stand-in for the platform's language recogniser: one best language with a confidence.
struct LanguageGuess {
    std::string code; // "und" when undetermined
    double confidence = 0;
};
LanguageGuess guessLanguage(std::string_view text);
// The English name of a language code ("ru" gives "Russian"); none when it has none.
std::optional<std::string> englishLanguageName(std::string_view code);

} // namespace ostrel
