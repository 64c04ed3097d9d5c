// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class JSONValue;

// One change a call would make, shown to the person before it runs.
// Stored form: {"kind": raw text, "subject": text, "detail": text (left out when absent)}.
struct Change {
    // Written as its lower-case raw text; delete_ is "delete".
    enum class Kind : std::uint8_t { create, modify, move, rename, copy, delete_, send, setting, open, other };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    Kind kind = Kind::other;
    std::string subject;               // what is changed: a file's path, a feature's id
    std::optional<std::string> detail; // more about it: the new value of a setting

    JSONValue toJSON() const;
    // "kind" and "subject" are required; a kind outside the ten raw texts fails.
    static Result<Change> fromJSON(const JSONValue& json);

    bool operator==(const Change&) const = default;
    std::size_t hash() const;
};

// What a call would do. Stored form: {"summary", "changes", "omitted", "warnings"}; all four
// are written; only "summary" is required when read.
struct ToolPreview {
    std::string summary;
    std::vector<Change> changes;
    std::int64_t omitted = 0; // how many further changes were left out of `changes`
    std::vector<std::string> warnings;

    // Keeps the first `limit` changes and counts the rest as omitted. `limit` is not negative.
    static ToolPreview limited(std::string summary, std::vector<Change> changes, std::size_t limit,
                               std::vector<std::string> warnings = {});

    JSONValue toJSON() const;
    static Result<ToolPreview> fromJSON(const JSONValue& json);

    bool operator==(const ToolPreview&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::Change> {
    std::size_t operator()(const ostrel::Change& c) const noexcept { return c.hash(); }
};
template <> struct std::hash<ostrel::ToolPreview> {
    std::size_t operator()(const ostrel::ToolPreview& p) const noexcept { return p.hash(); }
};
