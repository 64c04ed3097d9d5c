// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

class JSONValue;
template <typename T> class Result;

// One failed schema rule: where it failed ("$", "$.files[2].name") and the rule's English message.
struct SchemaViolation {
    std::string path;
    std::string message;

    // "path: message".
    std::string description() const { return path + ": " + message; }

    // Stored form: {"path": text, "message": text}; both keys are required when reading.
    JSONValue toJSON() const;
    static Result<SchemaViolation> fromJSON(const JSONValue& json);

    bool operator==(const SchemaViolation&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::SchemaViolation> {
    std::size_t operator()(const ostrel::SchemaViolation& v) const noexcept { return v.hash(); }
};
