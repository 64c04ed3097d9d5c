// SPDX-License-Identifier: MIT
#include "OutlineScanners.h"

#include "TextLines.h"

#include <algorithm>

namespace ostrel::outline {
namespace {

using Kind = CodeOutline::Kind;
// `none` stands for no scope: nothing pending, or an empty stack's top.
enum class Scope { none, type, function, block };

bool holds(const std::vector<Scope>& stack, Scope scope)
{
    return std::find(stack.begin(), stack.end(), scope) != stack.end();
}

int typeDepth(const std::vector<Scope>& stack)
{
    return static_cast<int>(std::count(stack.begin(), stack.end(), Scope::type));
}

std::size_t occurrences(std::string_view text, std::string_view of)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(of); at != std::string_view::npos; at = text.find(of, at + of.size()))
        ++count;
    return count;
}

std::string_view trimmed(std::string_view text)
{
    return textlines::trimmed(text, true);
}

CodeOutline::Symbol symbol(std::string_view name, Kind kind, std::size_t index, int depth)
{
    return {std::string(name), kind, static_cast<int>(index + 1), depth, std::nullopt};
}

} // namespace

std::string Scanner::clean(std::string_view line)
{
    std::string out;
    const std::size_t n = line.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < n ? line[k] : '\0'; };
    while (i < n) {
        if (m_inBlockComment) {
            const std::size_t close = line.find("*/", i);
            if (close == std::string_view::npos)
                return out;
            i = close + 2;
            m_inBlockComment = false;
            continue;
        }
        if (m_inTripleString) {
            const std::size_t close = line.find("\"\"\"", i);
            if (close == std::string_view::npos)
                return out;
            i = close + 3;
            m_inTripleString = false;
            out += "\"\"";
            continue;
        }
        if (m_inBacktickString) {
            while (i < n) {
                if (line[i] == '\\') {
                    i += 2;
                } else if (line[i] == '`') {
                    ++i;
                    m_inBacktickString = false;
                    out += "\"\"";
                    break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        const char c = line[i];
        if (c == '/' && at(i + 1) == '/')
            return out;
        if (m_flags.hashComments && c == '#' && (i == 0 || line[i - 1] != '$'))
            return out;
        if (c == '/' && at(i + 1) == '*') {
            i += 2;
            m_inBlockComment = true;
            continue;
        }
        if (m_flags.tripleQuoteStrings && c == '"' && at(i + 1) == '"' && at(i + 2) == '"') {
            i += 3;
            m_inTripleString = true;
            continue;
        }
        if (m_flags.backtickStrings && c == '`') {
            ++i;
            m_inBacktickString = true;
            continue;
        }
        if (c == '"' || (m_flags.singleQuoteStrings && c == '\'')) {
            ++i;
            while (i < n) {
                if (line[i] == '\\') {
                    i += 2;
                } else if (line[i] == c) {
                    ++i;
                    break;
                } else {
                    ++i;
                }
            }
            out += "\"\"";
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

Symbols python(const Lines& lines)
{
    const auto& patterns = OutlinePatterns::shared();
    Symbols out;
    std::vector<std::pair<int, Scope>> stack; // indentation, scope
    std::string_view docstring;              // the open delimiter, if any
    std::vector<std::string_view> groups;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (!docstring.empty()) {
            if (occurrences(line, docstring) % 2 == 1)
                docstring = {};
            continue;
        }
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        int width = 0;
        for (char c : line) {
            if (c == ' ')
                width += 1;
            else if (c == '\t')
                width += 4;
            else
                break;
        }
        while (!stack.empty() && stack.back().first >= width)
            stack.pop_back();
        // Nested items are all popped above, so "some entry at least as wide" is the tail.
        const bool inFunction = std::any_of(stack.begin(), stack.end(), [](const auto& e) { return e.second == Scope::function; });
        if (!inFunction) {
            const int depth = static_cast<int>(stack.size());
            if (patterns.pythonClass && patterns.pythonClass->find(line, &groups) && !groups[2].empty()) {
                out.push_back(symbol(groups[2], Kind::type, index, depth));
                stack.emplace_back(width, Scope::type);
            } else if (patterns.pythonDef && patterns.pythonDef->find(line, &groups) && !groups[2].empty()) {
                Kind kind = Kind::function;
                if (!stack.empty() && stack.back().second == Scope::type)
                    kind = groups[2] == "__init__" ? Kind::initializer : Kind::method;
                out.push_back(symbol(groups[2], kind, index, depth));
                stack.emplace_back(width, Scope::function);
            } else if (stack.empty() && patterns.pythonConstant && patterns.pythonConstant->find(line, &groups)
                       && !groups[1].empty()) {
                out.push_back(symbol(groups[1], Kind::constant, index, 0));
            }
        }
        if (occurrences(line, "\"\"\"") % 2 == 1)
            docstring = "\"\"\"";
        else if (occurrences(line, "'''") % 2 == 1)
            docstring = "'''";
    }
    return out;
}

Symbols markdown(const Lines& lines)
{
    Symbols out;
    bool fenced = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trimmed(lines[index]);
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fenced = !fenced;
            continue;
        }
        if (fenced || !line.starts_with('#'))
            continue;
        const std::size_t run = std::min(line.find_first_not_of('#'), line.size());
        if (run > 6 || run == line.size() || line[run] != ' ')
            continue;
        std::string_view title = trimmed(line.substr(run));
        while (!title.empty() && title.front() == '#')
            title.remove_prefix(1);
        while (!title.empty() && title.back() == '#')
            title.remove_suffix(1);
        title = trimmed(title);
        if (!title.empty())
            out.push_back(symbol(title, Kind::heading, index, static_cast<int>(run) - 1));
    }
    return out;
}

Symbols ruby(const Lines& lines)
{
    const auto& patterns = OutlinePatterns::shared();
    Symbols out;
    std::vector<Scope> stack;
    std::vector<std::string_view> groups;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view code = lines[index].substr(0, lines[index].find('#'));
        const bool inFunction = holds(stack, Scope::function);
        const int depth = typeDepth(stack);
        const bool oneLine = code.find(" end") != std::string_view::npos;
        if (!inFunction && patterns.rubyClass && patterns.rubyClass->find(code, &groups) && !groups[2].empty()) {
            out.push_back(symbol(groups[2], groups[1] == "module" ? Kind::module : Kind::type, index, depth));
            stack.push_back(Scope::type);
            continue;
        }
        if (!inFunction && patterns.rubyDef && patterns.rubyDef->find(code, &groups) && !groups[1].empty()) {
            const bool inType = !stack.empty() && stack.back() == Scope::type;
            out.push_back(symbol(groups[1], inType ? Kind::method : Kind::function, index, depth));
            if (!oneLine)
                stack.push_back(Scope::function);
            continue;
        }
        if (patterns.rubyOpens && patterns.rubyOpens->find(code)) {
            if (oneLine)
                continue;
            stack.push_back(Scope::block);
        }
        if ((trimmed(code) == "end" || code.ends_with(" end")) && !stack.empty())
            stack.pop_back();
    }
    return out;
}

Symbols make(const Lines& lines)
{
    const auto& patterns = OutlinePatterns::shared();
    Symbols out;
    std::vector<std::string_view> groups;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        if (line.starts_with('\t') || line.starts_with('.'))
            continue;
        if (patterns.makeTarget && patterns.makeTarget->find(line, &groups) && !groups[1].empty())
            out.push_back(symbol(groups[1], Kind::function, index, 0));
    }
    return out;
}

Symbols braces(const Lines& lines, const OutlineRules& rules)
{
    Symbols out;
    Scanner scanner(rules.flags);
    std::vector<Scope> stack;
    Scope pending = Scope::none;
    std::vector<std::string_view> groups;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string cleaned = scanner.clean(lines[index]);
        const bool inFunction = holds(stack, Scope::function);
        const int depth = typeDepth(stack);
        const Scope top = stack.empty() ? Scope::none : stack.back();

        bool found = false;
        if (!inFunction) {
            for (const auto& entry : rules.patterns) {
                if (!entry.pattern || !entry.pattern->find(cleaned, &groups))
                    continue;
                const std::size_t nameGroup = entry.hasDetail ? 2 : 1;
                if (groups.size() <= nameGroup || groups[nameGroup].empty())
                    continue;
                found = true;
                Kind kind = entry.kind;
                bool dropped = false;
                if (kind == Kind::function && top == Scope::type)
                    kind = Kind::method;
                if ((kind == Kind::property || kind == Kind::constant)
                    && (holds(stack, Scope::function) || holds(stack, Scope::block)))
                    dropped = true;
                if (kind == Kind::method && top != Scope::type && !rules.flags.topLevelMethods)
                    dropped = true;
                if (kind == Kind::constant && top == Scope::type)
                    kind = Kind::property;
                if (dropped) {
                    pending = Scope::none;
                } else {
                    CodeOutline::Symbol item = symbol(groups[nameGroup], kind, index, depth);
                    if (entry.hasDetail && !groups[1].empty())
                        item.detail = std::string(groups[1]);
                    out.push_back(std::move(item));
                    switch (kind) {
                    case Kind::type:
                    case Kind::interface:
                    case Kind::enumeration:
                    case Kind::extension:
                    case Kind::module:
                        pending = Scope::type;
                        break;
                    case Kind::function:
                    case Kind::method:
                    case Kind::initializer:
                        pending = Scope::function;
                        break;
                    default:
                        pending = Scope::none;
                    }
                }
                break;
            }
        }

        const bool opens = cleaned.find('{') != std::string::npos;
        if (!found && !opens && pending != Scope::none && !textlines::isBlank(cleaned)) {
            const std::string_view content = trimmed(cleaned);
            const bool continued = content.ends_with(',') || content.find('(') != std::string_view::npos;
            if (!continued && content.ends_with(';'))
                pending = Scope::none;
        }

        std::size_t openedHere = 0;
        for (char c : cleaned) {
            if (c == '{') {
                stack.push_back(Scope::block);
                ++openedHere;
            } else if (c == '}') {
                if (!stack.empty())
                    stack.pop_back();
                if (openedHere > 0)
                    --openedHere;
            }
        }
        if (openedHere > 0 && pending != Scope::none) {
            stack[stack.size() - openedHere] = pending;
            pending = Scope::none;
        }
        if (!opens && cleaned.find(';') != std::string::npos)
            pending = Scope::none;
    }
    return out;
}

} // namespace ostrel::outline
