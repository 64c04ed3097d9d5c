// SPDX-License-Identifier: MIT
// The schema's builders and its JSON Schema document form.
#include <OstrelCore/JSONSchema.h>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// A count keyword: a whole number of magnitude below 9e15, judged on the number's value so that
// integer literals too long for that limit are refused like their exponent forms.
std::optional<std::int64_t> wholeCount(const JSONValue& value)
{
    const auto number = value.asNumber();
    if (!number || !std::isfinite(*number) || *number != std::trunc(*number) || std::fabs(*number) >= 9e15)
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

} // namespace

const JSONSchema& JSONSchema::any()
{
    static const JSONSchema schema;
    return schema;
}

const JSONSchema& JSONSchema::empty()
{
    static const JSONSchema schema(Kind::object);
    return schema;
}

JSONSchema JSONSchema::object(std::map<std::string, JSONSchema> properties, std::vector<std::string> required,
                              std::optional<std::string> description, bool additionalProperties)
{
    JSONSchema schema(Kind::object, std::move(description));
    schema.properties = std::move(properties);
    std::sort(required.begin(), required.end());
    schema.required = std::move(required);
    schema.additionalProperties = additionalProperties;
    return schema;
}

JSONSchema JSONSchema::string(std::optional<std::string> description, std::optional<std::int64_t> minLength,
                              std::optional<std::int64_t> maxLength, std::optional<std::string> format,
                              std::optional<std::vector<std::string>> oneOf)
{
    JSONSchema schema(Kind::string, std::move(description));
    schema.minLength = minLength;
    schema.maxLength = maxLength;
    schema.format = std::move(format);
    if (oneOf)
        schema.enumeration = std::vector<JSONValue>(oneOf->begin(), oneOf->end());
    return schema;
}

JSONSchema JSONSchema::integer(std::optional<std::string> description, std::optional<std::int64_t> minimum,
                               std::optional<std::int64_t> maximum)
{
    JSONSchema schema(Kind::integer, std::move(description));
    if (minimum)
        schema.minimum = static_cast<double>(*minimum);
    if (maximum)
        schema.maximum = static_cast<double>(*maximum);
    return schema;
}

JSONSchema JSONSchema::number(std::optional<std::string> description, std::optional<double> minimum,
                              std::optional<double> maximum)
{
    JSONSchema schema(Kind::number, std::move(description));
    schema.minimum = minimum;
    schema.maximum = maximum;
    return schema;
}

JSONSchema JSONSchema::boolean(std::optional<std::string> description)
{
    return JSONSchema(Kind::boolean, std::move(description));
}

JSONSchema JSONSchema::array(JSONSchema of, std::optional<std::string> description, std::optional<std::int64_t> minItems,
                             std::optional<std::int64_t> maxItems)
{
    JSONSchema schema(Kind::array, std::move(description));
    schema.itemSchemas.push_back(std::move(of));
    schema.minItems = minItems;
    schema.maxItems = maxItems;
    return schema;
}

JSONSchema JSONSchema::path(std::optional<std::string> description)
{
    return string(std::move(description), 1, 4096, "path");
}

JSONValue JSONSchema::toJSON() const
{
    JSONObject document;
    if (kind)
        document.set("type", std::string(text(*kind)));
    if (description)
        document.set("description", *description);
    if (kind == Kind::object || !properties.empty()) {
        JSONObject members;
        for (const auto& [name, schema] : properties)
            members.set(name, schema.toJSON());
        document.set("properties", std::move(members));
        if (!required.empty()) {
            std::vector<std::string> names = required;
            std::sort(names.begin(), names.end());
            document.set("required", JSONArray(names.begin(), names.end()));
        }
        document.set("additionalProperties", additionalProperties);
    }
    if (const JSONSchema* element = items())
        document.set("items", element->toJSON());
    if (enumeration)
        document.set("enum", JSONArray(enumeration->begin(), enumeration->end()));
    if (minimum)
        document.set("minimum", *minimum);
    if (maximum)
        document.set("maximum", *maximum);
    const std::pair<const char*, const std::optional<std::int64_t>*> counts[] = {
        {"minLength", &minLength}, {"maxLength", &maxLength}, {"minItems", &minItems}, {"maxItems", &maxItems}};
    for (const auto& [key, value] : counts)
        if (*value)
            document.set(key, **value);
    if (format)
        document.set("format", *format);
    return document;
}

Result<JSONSchema> JSONSchema::fromJSON(const JSONValue& document)
{
    if (!document.isObject())
        return OstrelError::invalidValue("a schema must be a JSON object");
    JSONSchema schema;
    if (const std::string* type = document["type"].asString()) {
        schema.kind = kindFromText(*type);
        if (!schema.kind)
            return OstrelError::invalidValue("unknown schema type " + *type);
    }
    if (const std::string* text = document["description"].asString())
        schema.description = *text;
    if (const JSONObject* members = document["properties"].asObject()) {
        for (const auto& [name, member] : *members) {
            auto read = fromJSON(member);
            if (!read)
                return read.error();
            schema.properties.emplace(name, std::move(*read));
        }
    }
    if (const JSONArray* names = document["required"].asArray()) {
        for (const auto& name : *names)
            if (const std::string* text = name.asString())
                schema.required.push_back(*text);
        std::sort(schema.required.begin(), schema.required.end());
    }
    schema.additionalProperties = document["additionalProperties"].boolOr(false);
    if (const JSONValue* items = document.find("items")) {
        auto read = fromJSON(*items);
        if (!read)
            return read.error();
        schema.itemSchemas.push_back(std::move(*read));
    }
    if (const JSONArray* values = document["enum"].asArray())
        schema.enumeration = *values;
    schema.minimum = document["minimum"].asNumber();
    schema.maximum = document["maximum"].asNumber();
    schema.minLength = wholeCount(document["minLength"]);
    schema.maxLength = wholeCount(document["maxLength"]);
    schema.minItems = wholeCount(document["minItems"]);
    schema.maxItems = wholeCount(document["maxItems"]);
    if (const std::string* text = document["format"].asString())
        schema.format = *text;
    return schema;
}

} // namespace ostrel
