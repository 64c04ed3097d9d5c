// SPDX-License-Identifier: MIT
#include <OstrelContext/CodeOutline.h>

#include "ContextHashing.h"
#include "OutlineScanners.h"
#include "TextLines.h"

#include <algorithm>
#include <utility>

namespace ostrel {
namespace {

constexpr std::array<std::string_view, 13> kindNames{"type",     "interface", "enumeration", "extension", "function",
                                                     "method",   "initializer", "property",  "constant",  "alias",
                                                     "module",   "heading",   "macro"};

using contexthash::mix;

struct Extension {
    std::string_view extension;
    std::string_view language;
};
constexpr Extension extensions[] = {
    {"swift", "swift"},     {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"jsx", "javascript"},
    {"ts", "typescript"},   {"tsx", "typescript"}, {"mts", "typescript"}, {"cts", "typescript"}, {"py", "python"},
    {"pyi", "python"},      {"go", "go"},          {"rs", "rust"},        {"c", "c"},             {"h", "c"},
    {"cc", "cpp"},          {"cpp", "cpp"},        {"cxx", "cpp"},        {"hpp", "cpp"},         {"hh", "cpp"},
    {"hxx", "cpp"},         {"m", "objc"},         {"mm", "objc"},        {"java", "java"},       {"kt", "kotlin"},
    {"kts", "kotlin"},      {"cs", "csharp"},      {"rb", "ruby"},        {"php", "php"},         {"md", "markdown"},
    {"markdown", "markdown"}, {"mdx", "markdown"}, {"sh", "shell"},       {"bash", "shell"},      {"zsh", "shell"},
    {"command", "shell"},   {"scala", "scala"},    {"dart", "dart"}};

const OutlineRules& bracesRules(std::string_view language)
{
    auto among = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), language) != names.end();
    };
    if (language == "swift")
        return OutlineRules::swift();
    if (among({"javascript", "typescript", "javascriptreact", "typescriptreact", "jsx", "tsx"}))
        return OutlineRules::script();
    if (language == "go")
        return OutlineRules::go();
    if (language == "rust")
        return OutlineRules::rust();
    if (among({"c", "cpp", "c++", "objc", "objective-c", "objcpp", "objective-cpp"}))
        return OutlineRules::cFamily();
    if (among({"java", "csharp", "c#", "scala", "dart"}))
        return OutlineRules::java();
    if (language == "kotlin")
        return OutlineRules::kotlin();
    if (language == "php")
        return OutlineRules::php();
    if (among({"shell", "bash", "zsh", "sh"}))
        return OutlineRules::shell();
    return OutlineRules::generic();
}

} // namespace

std::string_view CodeOutline::rawValue(Kind kind)
{
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<CodeOutline::Kind> CodeOutline::kindNamed(std::string_view raw)
{
    for (Kind kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::size_t CodeOutline::Symbol::hash() const
{
    std::size_t seed = std::hash<std::string>{}(name);
    mix(seed, std::hash<std::string_view>{}(rawValue(kind)));
    mix(seed, std::hash<int>{}(line));
    mix(seed, std::hash<int>{}(depth));
    mix(seed, detail.has_value());
    if (detail)
        mix(seed, std::hash<std::string>{}(*detail));
    return seed;
}

JSONValue CodeOutline::Symbol::toJSON() const
{
    JSONObject object{{"name", name}, {"kind", rawValue(kind)}, {"line", line}, {"depth", depth}};
    if (detail)
        object.set("detail", *detail);
    return object;
}

Result<CodeOutline::Symbol> CodeOutline::Symbol::fromJSON(const JSONValue& json)
{
    auto bad = [](const char* key) {
        return OstrelError::invalidValue(std::string("outline symbol: \"") + key + "\" is missing or of the wrong type");
    };
    if (!json.isObject())
        return OstrelError::invalidValue("outline symbol: not a JSON object");
    Symbol symbol;
    const std::string* name = json["name"].asString();
    if (!name)
        return bad("name");
    symbol.name = *name;
    const std::string* kindName = json["kind"].asString();
    const auto kind = kindName ? kindNamed(*kindName) : std::nullopt;
    if (!kind)
        return bad("kind");
    symbol.kind = *kind;
    const auto line = json["line"].asInt();
    if (!line || *line < INT32_MIN || *line > INT32_MAX)
        return bad("line");
    symbol.line = static_cast<int>(*line);
    const auto depth = json["depth"].asInt();
    if (!depth || *depth < INT32_MIN || *depth > INT32_MAX)
        return bad("depth");
    symbol.depth = static_cast<int>(*depth);
    if (const JSONValue* detail = json.find("detail"); detail && !detail->isNull()) {
        if (!detail->isString())
            return bad("detail");
        symbol.detail = *detail->asString();
    }
    return symbol;
}

std::optional<std::string> CodeOutline::language(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = textlines::asciiLowercased(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string_view extension = std::string_view(name).substr(dot + 1);
        for (const auto& entry : extensions)
            if (entry.extension == extension)
                return std::string(entry.language);
    }
    if (name == "makefile" || name == "gnumakefile")
        return "make";
    return std::nullopt;
}

std::vector<CodeOutline::Symbol> CodeOutline::symbols(std::string_view text, std::string_view language)
{
    const std::vector<std::string_view> lines = textlines::split(text);
    const std::string name = textlines::asciiLowercased(language);
    if (name == "python")
        return outline::python(lines);
    if (name == "markdown" || name == "md")
        return outline::markdown(lines);
    if (name == "ruby")
        return outline::ruby(lines);
    if (name == "make" || name == "makefile")
        return outline::make(lines);
    return outline::braces(lines, bracesRules(name));
}

} // namespace ostrel
