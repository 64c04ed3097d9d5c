// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace ostrel {

namespace {

constexpr std::pair<JSONSchema::Kind, std::string_view> kindTexts[] = {
    {JSONSchema::Kind::object, "object"},   {JSONSchema::Kind::array, "array"},
    {JSONSchema::Kind::string, "string"},   {JSONSchema::Kind::number, "number"},
    {JSONSchema::Kind::integer, "integer"}, {JSONSchema::Kind::boolean, "boolean"},
    {JSONSchema::Kind::null, "null"},
};

std::string_view typeOf(const JSONValue& value)
{
    switch (value.type()) {
    case JSONValue::Type::null: return "null";
    case JSONValue::Type::boolean: return "boolean";
    case JSONValue::Type::number: return "number";
    case JSONValue::Type::string: return "string";
    case JSONValue::Type::array: return "array";
    case JSONValue::Type::object: return "object";
    }
    return "null";
}

bool matches(JSONSchema::Kind kind, const JSONValue& value)
{
    switch (kind) {
    case JSONSchema::Kind::object: return value.isObject();
    case JSONSchema::Kind::array: return value.isArray();
    case JSONSchema::Kind::string: return value.isString();
    case JSONSchema::Kind::number: return value.isNumber();
    case JSONSchema::Kind::integer: {
        const auto number = value.asNumber();
        return number && std::isfinite(*number) && *number == std::trunc(*number);
    }
    case JSONSchema::Kind::boolean: return value.isBool();
    case JSONSchema::Kind::null: return value.isNull();
    }
    return false;
}

// Bounds in messages: whole numbers in the 64-bit range as integers, others in shortest form.
std::string messageNumber(double number)
{
    if (number == std::trunc(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(number));
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

std::string joinedJSON(const std::vector<JSONValue>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ", ";
        values[i].appendTo(out);
    }
    return out;
}

} // namespace

std::string_view JSONSchema::text(Kind kind)
{
    for (const auto& [k, t] : kindTexts)
        if (k == kind)
            return t;
    return {};
}

std::optional<JSONSchema::Kind> JSONSchema::kindFromText(std::string_view text)
{
    for (const auto& [k, t] : kindTexts)
        if (t == text)
            return k;
    return std::nullopt;
}

void JSONSchema::setItems(std::optional<JSONSchema> schema)
{
    itemSchemas.clear();
    if (schema)
        itemSchemas.push_back(std::move(*schema));
}

std::vector<SchemaViolation> JSONSchema::validate(const JSONValue& value) const
{
    std::vector<SchemaViolation> out;
    check(value, "$", out);
    return out;
}

void JSONSchema::check(const JSONValue& value, const std::string& at, std::vector<SchemaViolation>& out) const
{
    if (kind && !matches(*kind, value)) {
        out.push_back({at, "expected " + std::string(text(*kind)) + ", got " + std::string(typeOf(value))});
        return;
    }
    if (enumeration && std::find(enumeration->begin(), enumeration->end(), value) == enumeration->end())
        out.push_back({at, "must be one of " + joinedJSON(*enumeration)});

    switch (value.type()) {
    case JSONValue::Type::number: {
        const double number = *value.asNumber();
        if (!std::isfinite(number))
            out.push_back({at, "not a finite number"});
        if (minimum && number < *minimum)
            out.push_back({at, "less than " + messageNumber(*minimum)});
        if (maximum && number > *maximum)
            out.push_back({at, "more than " + messageNumber(*maximum)});
        break;
    }
    case JSONValue::Type::string: {
        const std::string& text = *value.asString();
        if (minLength || maxLength) {
            const auto length = static_cast<std::int64_t>(characterCount(text));
            if (minLength && length < *minLength)
                out.push_back({at, "shorter than " + std::to_string(*minLength) + " characters"});
            if (maxLength && length > *maxLength)
                out.push_back({at, "longer than " + std::to_string(*maxLength) + " characters"});
        }
        if (format == "path" && text.find('\0') != std::string::npos)
            out.push_back({at, "contains a NUL character"});
        break;
    }
    case JSONValue::Type::array: {
        const JSONArray& elements = *value.asArray();
        const auto count = static_cast<std::int64_t>(elements.size());
        if (minItems && count < *minItems)
            out.push_back({at, "fewer than " + std::to_string(*minItems) + " items"});
        if (maxItems && count > *maxItems)
            out.push_back({at, "more than " + std::to_string(*maxItems) + " items"});
        if (const JSONSchema* element = items())
            for (std::size_t i = 0; i < elements.size(); ++i)
                element->check(elements[i], at + "[" + std::to_string(i) + "]", out);
        break;
    }
    case JSONValue::Type::object: {
        const JSONObject& members = *value.asObject();
        for (const auto& name : required) {
            const JSONValue* member = members.find(name);
            if (!member) {
                out.push_back({at + "." + name, "is required"});
            } else if (member->isNull()) {
                auto property = properties.find(name);
                if (property != properties.end() && property->second.kind && *property->second.kind != Kind::null)
                    out.push_back({at + "." + name, "is required"});
            }
        }
        for (const auto& [name, member] : members) {
            auto property = properties.find(name);
            if (property != properties.end())
                property->second.check(member, at + "." + name, out);
            else if (!additionalProperties && kind == Kind::object)
                out.push_back({at + "." + name, "is not allowed"});
        }
        break;
    }
    case JSONValue::Type::boolean:
    case JSONValue::Type::null: break;
    }
}

std::size_t JSONSchema::hash() const
{
    std::size_t seed = 0;
    auto mixOptional = [&seed](const auto& optional, auto hashValue) {
        hashMix(seed, optional.has_value());
        if (optional)
            hashMix(seed, hashValue(*optional));
    };
    mixOptional(kind, [](Kind k) { return static_cast<std::size_t>(k); });
    mixOptional(description, std::hash<std::string>{});
    hashMix(seed, properties.size());
    for (const auto& [name, schema] : properties) {
        hashMix(seed, std::hash<std::string>{}(name));
        hashMix(seed, schema.hash());
    }
    hashMix(seed, required.size());
    for (const auto& name : required)
        hashMix(seed, std::hash<std::string>{}(name));
    hashMix(seed, additionalProperties);
    mixOptional(enumeration, [](const std::vector<JSONValue>& values) {
        std::size_t h = values.size();
        for (const auto& v : values)
            hashMix(h, v.hash());
        return h;
    });
    // +0 and -0 are equal bounds, so they must hash alike.
    auto hashDouble = [](double d) { return std::hash<double>{}(d == 0 ? 0.0 : d); };
    mixOptional(minimum, hashDouble);
    mixOptional(maximum, hashDouble);
    for (const auto* bound : {&minLength, &maxLength, &minItems, &maxItems})
        mixOptional(*bound, std::hash<std::int64_t>{});
    mixOptional(format, std::hash<std::string>{});
    hashMix(seed, itemSchemas.size());
    for (const auto& schema : itemSchemas)
        hashMix(seed, schema.hash());
    return seed;
}

} // namespace ostrel
