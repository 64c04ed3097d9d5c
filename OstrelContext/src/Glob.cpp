// SPDX-License-Identifier: MIT
#include <OstrelContext/Glob.h>

#include "LinePattern.h"
#include "TextLines.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace ostrel {
namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// The glob cut into user-visible characters, so that a letter with its marks is one.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator)
        ubrk_setUText(iterator.get(), &utext, &status);
    if (U_FAILURE(status) || !iterator) {
        utext_close(&utext);
        for (std::size_t i = 0; i < text.size(); ++i)
            out.push_back(text.substr(i, 1));
        return out;
    }
    int32_t start = ubrk_first(iterator.get());
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE; end = ubrk_next(iterator.get())) {
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    utext_close(&utext);
    return out;
}

void appendEscaped(std::string& out, std::string_view character)
{
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    if (character.size() == 1 && special.find(character.front()) != std::string_view::npos)
        out += '\\';
    out += character;
}

} // namespace

std::string Glob::regex(std::string_view glob)
{
    const std::vector<std::string_view> chars = characters(glob);
    std::string out = glob.find('/') != std::string_view::npos ? "^" : "^(?:.*/)?";
    int depth = 0;
    auto is = [&](std::size_t i, char c) { return i < chars.size() && chars[i].size() == 1 && chars[i].front() == c; };
    std::size_t i = 0;
    while (i < chars.size()) {
        if (is(i, '*') && is(i + 1, '*')) {
            if (is(i + 2, '/')) {
                out += "(?:.*/)?";
                i += 3;
            } else {
                out += ".*";
                i += 2;
            }
        } else if (is(i, '*')) {
            out += "[^/]*";
            ++i;
        } else if (is(i, '?')) {
            out += "[^/]";
            ++i;
        } else if (is(i, '{')) {
            out += "(?:";
            ++depth;
            ++i;
        } else if (is(i, '}') && depth >= 1) {
            out += ")";
            --depth;
            ++i;
        } else if (is(i, ',') && depth >= 1) {
            out += "|";
            ++i;
        } else if (is(i, '[')) {
            if (i + 1 >= chars.size()) {
                out += "\\[";
                ++i;
            } else if (is(i + 1, ']')) {
                // An empty class: ICU has no "[]", so a class of no character at all.
                out += "[^\\x{0}-\\x{10FFFF}]";
                i += 2;
            } else {
                std::size_t close = i + 2;
                while (close < chars.size() && !is(close, ']'))
                    ++close;
                if (close >= chars.size()) {
                    out += "\\[";
                    ++i;
                    continue;
                }
                out += '[';
                for (std::size_t k = i + 1; k < close; ++k) {
                    if (k == i + 1 && is(k, '!'))
                        out += '^';
                    else if (is(k, '\\'))
                        out += "\\\\";
                    else
                        out += chars[k];
                }
                out += ']';
                i = close + 1;
            }
        } else {
            appendEscaped(out, chars[i]);
            ++i;
        }
    }
    out += '$';
    return out;
}

bool Glob::matches(std::string_view glob, std::string_view path)
{
    glob = textlines::trimmed(glob, true);
    if (glob.starts_with("./"))
        glob.remove_prefix(2);
    if (glob.starts_with('/'))
        glob.remove_prefix(1);
    if (glob.empty())
        return false;
    const auto pattern = LinePattern::compile(regex(glob));
    return pattern && pattern->find(path);
}

} // namespace ostrel
