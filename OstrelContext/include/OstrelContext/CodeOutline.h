// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The declarations of one source text (types, functions, methods, properties, constants,
// headings, …) with their lines and nesting, found line by line with fixed ICU patterns after
// comments and string contents are blanked, following braces or indentation for nesting. No
// parse tree. Pure; any thread. A pattern that runs past its step limit on a line counts as no
// match there.
class CodeOutline {
public:
    CodeOutline() = delete;

    enum class Kind : std::uint8_t {
        type, interface, enumeration, extension, function, method, initializer, property, constant, alias, module, heading, macro
    };
    static constexpr std::array<Kind, 13> allKinds{
        Kind::type, Kind::interface, Kind::enumeration, Kind::extension, Kind::function, Kind::method, Kind::initializer,
        Kind::property, Kind::constant, Kind::alias, Kind::module, Kind::heading, Kind::macro};
    // The case's name, as its JSON form.
    static std::string_view rawValue(Kind kind);
    // The kind whose name is exactly `raw`.
    static std::optional<Kind> kindNamed(std::string_view raw);

    struct Symbol {
        std::string name;
        Kind kind = Kind::function;
        int line = 0;  // 1-based
        int depth = 0; // enclosing types; for a heading its level minus 1
        std::optional<std::string> detail; // a Go method's receiver type

        bool operator==(const Symbol&) const = default;
        std::size_t hash() const;
        // {"name", "kind", "line", "depth"} and "detail" when present.
        JSONValue toJSON() const;
        // The four first keys are required; a kind outside the 13 names fails.
        static Result<Symbol> fromJSON(const JSONValue& json);
    };

    // The language of a file by its extension ("swift", "javascript", "typescript", "python",
    // "go", "rust", "c", "cpp", "objc", "java", "kotlin", "csharp", "ruby", "php", "markdown",
    // "shell", "scala", "dart"), "make" for a Makefile or GNUmakefile; nothing otherwise.
    static std::optional<std::string> language(std::string_view path);

    // The outline of a text in a language (any case). Lines split at every line feed, one
    // trailing carriage return removed. An unknown language uses generic brace rules.
    static std::vector<Symbol> symbols(std::string_view text, std::string_view language);
};

} // namespace ostrel

template <> struct std::hash<ostrel::CodeOutline::Symbol> {
    std::size_t operator()(const ostrel::CodeOutline::Symbol& symbol) const noexcept { return symbol.hash(); }
};
