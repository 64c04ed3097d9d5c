// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class JSONValue;

// A dotted tool name such as "files.read_text". Made from any text without checking; whether
// the text is a well-formed name is asked separately (isValid, validate).
class ToolName {
public:
    // Longest raw name, in characters.
    static constexpr std::size_t maxLength = 60;
    // Longest wire name that model providers take.
    static constexpr std::size_t maxWireLength = 64;

    ToolName() = default;
    ToolName(std::string raw) : m_raw(std::move(raw)) {}
    ToolName(std::string_view raw) : m_raw(raw) {}
    ToolName(const char* raw) : m_raw(raw) {}

    const std::string& rawValue() const { return m_raw; }
    const std::string& description() const { return m_raw; }

    // The first non-empty dot-separated part; the raw text when there is none.
    std::string namespaceName() const;

    // Two or more dot-separated parts, at most 60 characters in all; each part begins with a
    // to z and holds only a to z, 0 to 9 and single underscores, never ending with one; and
    // the wire form fits in 64 characters.
    bool isValid() const { return validate().ok(); }
    // The same check, failing with invalidValue naming the first rule broken.
    Result<void> validate() const;

    // The name as sent to model providers: every "." becomes "__".
    std::string wireName() const;
    // The name back from its wire form ("__" becomes ".", scanning from the left); nothing
    // unless the result is a valid name.
    static std::optional<ToolName> fromWireName(std::string_view wire);

    // Encoded as the raw text; decoding takes any string.
    JSONValue toJSON() const;
    static Result<ToolName> fromJSON(const JSONValue& json);

    bool operator==(const ToolName&) const = default;
    std::strong_ordering operator<=>(const ToolName& other) const { return m_raw.compare(other.m_raw) <=> 0; }

private:
    std::string m_raw;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ToolName> {
    std::size_t operator()(const ostrel::ToolName& n) const noexcept { return std::hash<std::string>{}(n.rawValue()); }
};
