// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/SchemaViolation.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The subset of JSON Schema that describes tool inputs and outputs, expected step outputs and
// structured model answers. A plain value: copies are independent; validation is a pure
// function and may run on any thread.
//
// Note the default: additionalProperties is false. Only an object-kind schema reports unknown
// members.
struct JSONSchema {
    enum class Kind { object, array, string, number, integer, boolean, null };
    static std::string_view text(Kind kind);
    static std::optional<Kind> kindFromText(std::string_view text);

    std::optional<Kind> kind;
    std::optional<std::string> description;
    std::map<std::string, JSONSchema> properties;
    std::vector<std::string> required;
    bool additionalProperties = false;
    std::optional<std::vector<JSONValue>> enumeration;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<std::int64_t> minLength; // in characters as a person sees them
    std::optional<std::int64_t> maxLength;
    std::optional<std::int64_t> minItems;
    std::optional<std::int64_t> maxItems;
    std::optional<std::string> format; // only "path" has a rule
    std::vector<JSONSchema> itemSchemas; // only the first entry is ever used

    JSONSchema() = default;
    explicit JSONSchema(Kind kind, std::optional<std::string> description = std::nullopt)
        : kind(kind), description(std::move(description))
    {
    }

    // The element schema of an array: the first of itemSchemas, or nullptr.
    const JSONSchema* items() const { return itemSchemas.empty() ? nullptr : &itemSchemas.front(); }
    void setItems(std::optional<JSONSchema> schema);

    // Builders. `required` is stored sorted.
    static const JSONSchema& any();   // accepts every value but a top-level NaN or infinity
    static const JSONSchema& empty(); // only an object without members
    static JSONSchema object(std::map<std::string, JSONSchema> properties, std::vector<std::string> required,
                             std::optional<std::string> description = std::nullopt, bool additionalProperties = false);
    // oneOf becomes the enumeration; an empty oneOf allows nothing.
    static JSONSchema string(std::optional<std::string> description = std::nullopt,
                             std::optional<std::int64_t> minLength = std::nullopt,
                             std::optional<std::int64_t> maxLength = std::nullopt,
                             std::optional<std::string> format = std::nullopt,
                             std::optional<std::vector<std::string>> oneOf = std::nullopt);
    static JSONSchema integer(std::optional<std::string> description = std::nullopt,
                              std::optional<std::int64_t> minimum = std::nullopt,
                              std::optional<std::int64_t> maximum = std::nullopt);
    static JSONSchema number(std::optional<std::string> description = std::nullopt,
                             std::optional<double> minimum = std::nullopt, std::optional<double> maximum = std::nullopt);
    static JSONSchema boolean(std::optional<std::string> description = std::nullopt);
    static JSONSchema array(JSONSchema of, std::optional<std::string> description = std::nullopt,
                            std::optional<std::int64_t> minItems = std::nullopt,
                            std::optional<std::int64_t> maxItems = std::nullopt);
    // A file-system path text: 1 to 4096 characters, format "path", no NUL.
    static JSONSchema path(std::optional<std::string> description = std::nullopt);

    // Every violation, depth first, in rule order; empty when the value conforms.
    std::vector<SchemaViolation> validate(const JSONValue& value) const;
    bool accepts(const JSONValue& value) const { return validate(value).empty(); }

    // The schema as a JSON Schema document, and back. Reading fails with invalidValue("a schema
    // must be a JSON object") or invalidValue("unknown schema type " + text); keys it does not
    // know, and known keys of the wrong type, are ignored.
    JSONValue toJSON() const;
    static Result<JSONSchema> fromJSON(const JSONValue& document);

    bool operator==(const JSONSchema&) const = default;
    std::size_t hash() const;

private:
    void check(const JSONValue& value, const std::string& path, std::vector<SchemaViolation>& out) const;
};

// The number of extended grapheme clusters in UTF-8 text: what a person counts as characters.
std::size_t characterCount(std::string_view text);
// The byte length of the first `limit` grapheme clusters of UTF-8 text (all of it when it has no
// more); with `total`, the text's whole character count is stored there too, in the same pass.
std::size_t characterPrefix(std::string_view text, std::size_t limit, std::size_t* total = nullptr);

} // namespace ostrel

template <> struct std::hash<ostrel::JSONSchema> {
    std::size_t operator()(const ostrel::JSONSchema& s) const noexcept { return s.hash(); }
};
