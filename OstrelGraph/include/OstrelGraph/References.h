// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// References inside a step's arguments to the run's inputs ("input", "input.dir") and to earlier
// steps' outputs ("fetch", "fetch.items.0.title"). Written either as "{{name}}" inside any
// string (the name trimmed of spaces and tabs), or as an object whose only member is "$ref"
// holding the name as written. Member names are never searched. Pure functions.
class References {
public:
    References() = delete;

    struct Placeholder {
        std::size_t begin = 0; // byte offset of the first "{"
        std::size_t end = 0;   // byte offset just past the last "}"
        std::string name;      // trimmed; may be empty

        bool operator==(const Placeholder&) const = default;
    };

    // A name's value, or nothing when the name finds nothing.
    using Lookup = std::function<std::optional<JSONValue>(const std::string& name)>;

    // Left to right; an unclosed "{{" and what follows it are plain text. No nesting, no escape.
    static std::vector<Placeholder> placeholders(std::string_view text);
    static std::vector<std::string> templates(std::string_view text);
    // Every reference name in the value (strings' placeholders, "$ref" objects' names).
    static std::vector<std::string> collect(const JSONValue& value);
    // The step a name points into; nothing for the run's inputs. The head is what comes before
    // the first "." that follows a non-empty piece; a name of only dots is its own head.
    static std::optional<std::string> step(std::string_view name);
    // The head and the path after it; nothing when the name is empty or only dots.
    static std::optional<std::pair<std::string, std::string>> split(std::string_view name);

    // A copy with every reference replaced: a placeholder that is the whole string (blanks
    // around it aside) and a "$ref" object give the value itself, other placeholders its text.
    // The first name that finds nothing fails with invalidPlan("nothing at " + name).
    static Result<JSONValue> resolve(const JSONValue& value, const Lookup& lookup);
};

} // namespace ostrel
