// SPDX-License-Identifier: MIT
#include "assistant/MindMarkdown.h"

#include "Base/Markup.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>

namespace pelmora::MindMarkdown {

namespace {

bool validUTF8(std::string_view text) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

struct Style {
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;
    std::optional<std::string> link;
};

void push(std::vector<Span>& out, const Style& style, std::string_view text) {
    if (text.empty())
        return;
    if (!out.empty()) {
        Span& last = out.back();
        if (last.strong == style.strong && last.emphasis == style.emphasis && last.code == style.code &&
            last.strike == style.strike && last.link == style.link) {
            last.text += text;
            return;
        }
    }
    out.push_back(Span{std::string(text), style.strong, style.emphasis, style.code, style.strike, style.link});
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The closing delimiter for an opening at `from`: not preceded by a space, found before the text
// ends; the content must not start with a space either.
std::size_t closing(std::string_view text, std::size_t from, std::string_view delimiter) {
    if (from >= text.size() || isSpace(text[from]))
        return std::string_view::npos;
    for (std::size_t at = text.find(delimiter, from); at != std::string_view::npos;
         at = text.find(delimiter, at + 1)) {
        if (at > from && !isSpace(text[at - 1]))
            return at;
    }
    return std::string_view::npos;
}

void inlines(std::string_view text, Style style, std::vector<Span>& out) {
    std::size_t plain = 0;
    std::size_t i = 0;
    auto flush = [&](std::size_t upTo) {
        push(out, style, text.substr(plain, upTo - plain));
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
            flush(i);
            push(out, style, text.substr(i + 1, 1));
            i += 2;
            plain = i;
            continue;
        }
        if (c == '`') {
            const std::size_t end = text.find('`', i + 1);
            if (end != std::string_view::npos && end > i + 1) {
                flush(i);
                Style code = style;
                code.code = true;
                push(out, code, text.substr(i + 1, end - i - 1));
                i = end + 1;
                plain = i;
                continue;
            }
        }
        if (c == '[' && !style.link) {
            const std::size_t close = text.find(']', i + 1);
            if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(') {
                const std::size_t end = text.find(')', close + 2);
                const std::string_view url =
                    end == std::string_view::npos ? std::string_view() : text.substr(close + 2, end - close - 2);
                if (end != std::string_view::npos && !url.empty() &&
                    std::none_of(url.begin(), url.end(), isSpace)) {
                    flush(i);
                    Style link = style;
                    link.link = std::string(url);
                    inlines(text.substr(i + 1, close - i - 1), link, out);
                    i = end + 1;
                    plain = i;
                    continue;
                }
            }
        }
        struct Delimiter {
            std::string_view mark;
            bool Style::*flag;
        };
        static const Delimiter delimiters[] = {{"**", &Style::strong}, {"__", &Style::strong},
                                               {"~~", &Style::strike}, {"*", &Style::emphasis},
                                               {"_", &Style::emphasis}};
        bool matched = false;
        for (const Delimiter& d : delimiters) {
            if (text.substr(i, d.mark.size()) != d.mark)
                continue;
            // An underscore inside a word (snake_case) is no emphasis.
            if (d.mark[0] == '_' && i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])))
                break;
            const std::size_t end = closing(text, i + d.mark.size(), d.mark);
            if (end == std::string_view::npos)
                continue;
            if (d.mark[0] == '_' && end + d.mark.size() < text.size() &&
                std::isalnum(static_cast<unsigned char>(text[end + d.mark.size()])))
                continue;
            flush(i);
            Style inner = style;
            inner.*d.flag = true;
            inlines(text.substr(i + d.mark.size(), end - i - d.mark.size()), inner, out);
            i = end + d.mark.size();
            plain = i;
            matched = true;
            break;
        }
        if (!matched)
            ++i;
    }
    flush(text.size());
}

void escape(std::string& out, std::string_view text) { out += base::escapedMarkup(text); }

} // namespace

std::optional<std::vector<Span>> parse(std::string_view text) {
    if (!validUTF8(text))
        return std::nullopt;
    std::vector<Span> spans;
    inlines(text, {}, spans);
    return spans;
}

std::string html(std::string_view text) {
    std::string out = "<span style=\"white-space: pre-wrap\">";
    const auto spans = parse(text);
    if (!spans) {
        escape(out, text);
        return out + "</span>";
    }
    for (const Span& span : *spans) {
        std::string piece;
        escape(piece, span.text);
        if (span.code)
            piece = "<code>" + piece + "</code>";
        if (span.emphasis)
            piece = "<i>" + piece + "</i>";
        if (span.strong)
            piece = "<b>" + piece + "</b>";
        if (span.strike)
            piece = "<s>" + piece + "</s>";
        if (span.link) {
            std::string href;
            escape(href, *span.link);
            piece = "<a href=\"" + href + "\">" + piece + "</a>";
        }
        out += piece;
    }
    return out + "</span>";
}

bool opensLink(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace pelmora::MindMarkdown
