// SPDX-License-Identifier: MIT
#include <OstrelGraph/References.h>

#include <array>

namespace ostrel {

namespace {

// The tab and the Unicode space separators, as UTF-8.
constexpr std::array<std::string_view, 18> blanks{
    "\t",           " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Spaces and tabs off both ends; line breaks stay.
std::string_view trimBlanks(std::string_view text)
{
    for (bool moved = true; moved && !text.empty();) {
        moved = false;
        for (std::string_view blank : blanks) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                moved = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                moved = true;
            }
        }
    }
    return text;
}

// The name of a reference object: the object's only member is "$ref", holding a text.
const std::string* referenceName(const JSONValue& value)
{
    const JSONObject* object = value.asObject();
    if (!object || object->size() != 1)
        return nullptr;
    const JSONValue* ref = object->find("$ref");
    return ref ? ref->asString() : nullptr;
}

void collectInto(const JSONValue& value, std::vector<std::string>& names)
{
    if (const std::string* text = value.asString()) {
        for (auto& placeholder : References::placeholders(*text))
            names.push_back(std::move(placeholder.name));
    } else if (const JSONArray* array = value.asArray()) {
        for (const JSONValue& element : *array)
            collectInto(element, names);
    } else if (const std::string* name = referenceName(value)) {
        names.push_back(*name);
    } else if (const JSONObject* object = value.asObject()) {
        for (const auto& member : *object)
            collectInto(member.second, names);
    }
}

Result<JSONValue> found(const References::Lookup& lookup, const std::string& name)
{
    if (auto value = lookup(name))
        return std::move(*value);
    return OstrelError::invalidPlan({"nothing at " + name});
}

} // namespace

std::vector<References::Placeholder> References::placeholders(std::string_view text)
{
    std::vector<Placeholder> out;
    std::size_t cursor = 0;
    for (;;) {
        const std::size_t open = text.find("{{", cursor);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        out.push_back({open, close + 2, std::string(trimBlanks(text.substr(open + 2, close - open - 2)))});
        cursor = close + 2;
    }
    return out;
}

std::vector<std::string> References::templates(std::string_view text)
{
    std::vector<std::string> names;
    for (auto& placeholder : placeholders(text))
        names.push_back(std::move(placeholder.name));
    return names;
}

std::vector<std::string> References::collect(const JSONValue& value)
{
    std::vector<std::string> names;
    collectInto(value, names);
    return names;
}

std::optional<std::pair<std::string, std::string>> References::split(std::string_view name)
{
    // Dots before the head are dropped; the first dot after it ends the head.
    std::size_t start = 0;
    while (start < name.size() && name[start] == '.')
        ++start;
    if (start == name.size())
        return std::nullopt;
    const std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos)
        return std::pair{std::string(name.substr(start)), std::string()};
    return std::pair{std::string(name.substr(start, dot - start)), std::string(name.substr(dot + 1))};
}

std::optional<std::string> References::step(std::string_view name)
{
    auto parts = split(name);
    std::string head = parts ? std::move(parts->first) : std::string(name);
    if (head == "input")
        return std::nullopt;
    return head;
}

Result<JSONValue> References::resolve(const JSONValue& value, const Lookup& lookup)
{
    if (const std::string* text = value.asString()) {
        const auto marks = placeholders(*text);
        if (marks.empty())
            return value;
        if (marks.size() == 1) {
            const auto& only = marks.front();
            if (trimBlanks(*text) == std::string_view(*text).substr(only.begin, only.end - only.begin))
                return found(lookup, only.name);
        }
        std::string out;
        std::size_t previous = 0;
        for (const auto& placeholder : marks) {
            auto looked = found(lookup, placeholder.name);
            if (!looked)
                return looked.error();
            out.append(*text, previous, placeholder.begin - previous);
            if (const std::string* string = looked->asString())
                out += *string;
            else
                looked->appendTo(out);
            previous = placeholder.end;
        }
        out.append(*text, previous);
        return JSONValue(std::move(out));
    }
    if (const JSONArray* array = value.asArray()) {
        JSONArray out;
        out.reserve(array->size());
        for (const JSONValue& element : *array) {
            auto resolved = resolve(element, lookup);
            if (!resolved)
                return resolved.error();
            out.push_back(std::move(*resolved));
        }
        return JSONValue(std::move(out));
    }
    if (const std::string* name = referenceName(value))
        return found(lookup, *name);
    if (const JSONObject* object = value.asObject()) {
        JSONObject out;
        out.reserve(object->size());
        for (const auto& [key, member] : *object) {
            auto resolved = resolve(member, lookup);
            if (!resolved)
                return resolved.error();
            out.set(key, std::move(*resolved));
        }
        return JSONValue(std::move(out));
    }
    return value;
}

} // namespace ostrel
