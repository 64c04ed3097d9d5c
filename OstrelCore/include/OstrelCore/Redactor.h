// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <string>
#include <string_view>

namespace ostrel {

// Masks secrets (private-key blocks, API keys and tokens, bearer credentials,
// named secrets, payment card numbers) before engine text leaves memory.
// Pure functions over tables built once; callable from any thread.
// Every expression runs under a step limit: text on which a pattern runs out of
// time is masked whole rather than passed through.
class Redactor {
public:
    Redactor() = delete;

    static std::string redact(std::string_view text);
    // Exact fits for text, so that a literal or a string never also fits the JSON form.
    static std::string redact(const char* text) { return redact(std::string_view(text)); }
    static std::string redact(const std::string& text) { return redact(std::string_view(text)); }
    // Every string inside masked as text; under a key that names a secret (letter case, "-"
    // for "_" and a left-out "_" aside) the value becomes "[redacted]" whatever its kind.
    // Keys are never changed.
    static JSONValue redact(const JSONValue& value);
    static bool containsSecret(std::string_view text);

    // The mask that replaces a whole text when a pattern cannot finish on it.
    static constexpr std::string_view wholeMask = "[redacted]";
};

} // namespace ostrel
