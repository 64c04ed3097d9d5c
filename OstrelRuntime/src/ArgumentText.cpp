// SPDX-License-Identifier: MIT
#include <OstrelRuntime/Journal.h>

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/Redactor.h>

#include <memory>

namespace ostrel {

namespace {

constexpr std::size_t stringLimit = 300;
constexpr std::size_t arrayLimit = 20;
constexpr std::size_t textLimit = 2000;
constexpr std::string_view ellipsis = "\u2026";

struct Cut {
    std::size_t bytes;      // the length of the first `limit` characters
    std::size_t characters; // in the whole text
};

Cut cutAfter(std::string_view text, std::size_t limit)
{
    Cut cut{};
    cut.bytes = characterPrefix(text, limit, &cut.characters);
    return cut;
}

JSONValue shorten(const JSONValue& value)
{
    if (const std::string* text = value.asString()) {
        if (text->size() <= stringLimit)
            return value;
        const Cut cut = cutAfter(*text, stringLimit);
        if (cut.characters <= stringLimit)
            return value;
        return text->substr(0, cut.bytes) + std::string(ellipsis) + "(" + std::to_string(cut.characters) + " chars)";
    }
    if (const JSONArray* array = value.asArray()) {
        JSONArray out;
        const std::size_t kept = std::min(array->size(), arrayLimit);
        out.reserve(kept + 1);
        for (std::size_t i = 0; i < kept; ++i)
            out.push_back(shorten((*array)[i]));
        if (array->size() > arrayLimit)
            out.push_back(std::string(ellipsis) + "(" + std::to_string(array->size()) + " items)");
        return out;
    }
    if (const JSONObject* object = value.asObject()) {
        JSONObject out;
        out.reserve(object->size());
        for (const auto& [key, member] : *object)
            out.set(key, shorten(member));
        return out;
    }
    return value;
}

} // namespace

std::string Journal::describe(const JSONValue& arguments)
{
    std::string text = shorten(Redactor::redact(arguments)).text();
    if (text.size() <= textLimit)
        return text;
    const Cut cut = cutAfter(text, textLimit);
    if (cut.characters <= textLimit)
        return text;
    text.resize(cut.bytes);
    return text + std::string(ellipsis);
}

} // namespace ostrel
