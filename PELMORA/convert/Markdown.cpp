// SPDX-License-Identifier: MIT
#include "convert/Markdown.h"
#include "convert/DataFile.h"
#include "spine/TextTrim.h"

#include "Base/Markup.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace pelmora::Markdown {
namespace {

struct Item {
    bool ordered = false;
    std::string text;
};

std::optional<Item> listItem(const std::string& line)
{
    if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
        std::string text = line.substr(2);
        if (text.starts_with("[ ] "))
            text = "☐ " + text.substr(4);
        else if (lowered(text.substr(0, 4)) == "[x] ")
            text = "☑ " + text.substr(4);
        return Item{false, text};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    const int32_t length = static_cast<int32_t>(line.size());
    int32_t at = 0;
    int digits = 0;
    while (at < length) {
        int32_t next = at;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        const auto type = u_charType(c);
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER)
            break;
        ++digits;
        at = next;
    }
    if (digits < 1 || digits > 3 || at + 1 >= length)
        return std::nullopt;
    if ((line[static_cast<std::size_t>(at)] != '.' && line[static_cast<std::size_t>(at)] != ')')
        || line[static_cast<std::size_t>(at) + 1] != ' ')
        return std::nullopt;
    return Item{true, line.substr(static_cast<std::size_t>(at) + 2)};
}

std::string replaced(const std::string& text, const char* pattern, const char* replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), input, 0, status);
    if (U_FAILURE(status))
        return text;
    // Outside text: a pattern gets a bounded amount of work.
    matcher.setTimeLimit(2000, status);
    const icu::UnicodeString result = matcher.replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

// Links go only to the web, to mail, or to a relative place: a "javascript:" or "data:" target
// leaves the link's text alone.
std::string safeLinks(std::string html)
{
    static constexpr std::string_view open = "<a href=\"";
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        const std::size_t start = at + open.size();
        const std::size_t quote = html.find("\">", start);
        const std::size_t close = quote == std::string::npos ? quote : html.find("</a>", quote);
        if (close == std::string::npos)
            break;
        const std::string target = html.substr(start, quote - start);
        const std::size_t colon = target.find(':');
        const std::size_t other = target.find_first_of("/?#");
        bool allowed = colon == std::string::npos || (other != std::string::npos && other < colon);
        if (!allowed) {
            const std::string scheme = lowered(target.substr(0, colon));
            allowed = scheme == "http" || scheme == "https" || scheme == "mailto";
        }
        if (!allowed) {
            const std::string text = html.substr(quote + 2, close - quote - 2);
            html.replace(at, close + 4 - at, text);
        }
    }
    return html;
}

bool isFence(const std::string& line) { return line.starts_with("```") || line.starts_with("~~~"); }

bool isRule(const std::string& line)
{
    if (line.size() < 3 || (line[0] != '-' && line[0] != '*' && line[0] != '_'))
        return false;
    return line.find_first_not_of(std::string{line[0], ' '}) == std::string::npos;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

} // namespace

std::string inlineText(std::string_view text)
{
    std::vector<std::string> pieces{""};
    for (char c : text) {
        if (c == '`')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    const bool odd = (pieces.size() - 1) % 2 == 1;
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool code = i % 2 == 1 && !(odd && i == pieces.size() - 1);
        if (code) {
            out += "<code>" + base::escapedMarkup(pieces[i]) + "</code>";
            continue;
        }
        // Quotes as entities too: a link's target below goes into an attribute.
        std::string plain = base::escapedMarkup(pieces[i]);
        plain = replaced(plain, R"(!\[([^\]]*)\]\([^)]*\))", "$1");
        plain = safeLinks(
            replaced(plain, R"(\[([^\]]+)\]\(([^)\s]+)(?:\s+&quot;[^)]*&quot;)?\))", "<a href=\"$2\">$1</a>"));
        plain = replaced(plain, R"(\*\*([^*]+)\*\*)", "<strong>$1</strong>");
        plain = replaced(plain, R"((?<![\w])__([^_]+)__(?![\w]))", "<strong>$1</strong>");
        plain = replaced(plain, R"((?<![*\w])\*([^*\s][^*]*?)\*(?![*\w]))", "<em>$1</em>");
        plain = replaced(plain, R"((?<![\w])_([^_\s][^_]*?)_(?![\w]))", "<em>$1</em>");
        plain = replaced(plain, R"(~~([^~]+)~~)", "<del>$1</del>");
        out += plain;
    }
    if (odd)
        for (std::size_t at = out.find("<code></code>"); at != std::string::npos; at = out.find("<code></code>"))
            out.erase(at, 13);
    return out;
}

std::string html(std::string_view text)
{
    std::string normal(text);
    for (std::size_t at = normal.find("\r\n"); at != std::string::npos; at = normal.find("\r\n", at))
        normal.replace(at, 2, "\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = normal.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(normal.substr(start, end - start));
    lines.push_back(normal.substr(start));

    std::vector<std::string> output, paragraph, quote;
    std::vector<std::vector<std::string>> table;
    std::optional<std::pair<bool, std::vector<std::string>>> list; // ordered, items
    std::optional<std::vector<std::string>> code;

    auto flush = [&] {
        if (!paragraph.empty()) {
            output.push_back("<p>" + inlineText(joined(paragraph, " ")) + "</p>");
            paragraph.clear();
        }
        if (list) {
            std::string piece = list->first ? "<ol>" : "<ul>";
            for (const auto& item : list->second)
                piece += "<li>" + item + "</li>";
            piece += list->first ? "</ol>" : "</ul>";
            output.push_back(piece);
            list.reset();
        }
        if (!quote.empty()) {
            output.push_back("<blockquote>" + html(joined(quote, "\n")) + "</blockquote>");
            quote.clear();
        }
        if (!table.empty()) {
            std::string piece = "<table><tr>";
            for (const auto& cell : table.front())
                piece += "<th>" + inlineText(cell) + "</th>";
            piece += "</tr>";
            for (std::size_t r = 1; r < table.size(); ++r) {
                piece += "<tr>";
                for (const auto& cell : table[r])
                    piece += "<td>" + inlineText(cell) + "</td>";
                piece += "</tr>";
            }
            output.push_back(piece + "</table>");
            table.clear();
        }
    };
    auto closeFence = [&] {
        output.push_back("<pre><code>" + base::escapedMarkup(joined(*code, "\n")) + "</code></pre>");
        code.reset();
    };

    for (const auto& raw : lines) {
        const std::string line = trimBlanks(raw);
        if (code) {
            if (isFence(line))
                closeFence();
            else
                code->push_back(raw);
            continue;
        }
        if (isFence(line)) {
            flush();
            code.emplace();
            continue;
        }
        if (line.empty()) {
            flush();
            continue;
        }
        const std::size_t hashes = line.find_first_not_of('#');
        if (hashes != std::string::npos && hashes >= 1 && hashes <= 6 && line[hashes] == ' ') {
            flush();
            output.push_back("<h" + std::to_string(hashes) + ">" + inlineText(trimBlanks(line.substr(hashes))) + "</h"
                             + std::to_string(hashes) + ">");
            continue;
        }
        if (isRule(line)) {
            flush();
            output.push_back("<hr/>");
            continue;
        }
        if (line.front() == '>') {
            if (quote.empty())
                flush();
            quote.push_back(trimBlanks(line.substr(1)));
            continue;
        }
        if (line.front() == '|') {
            std::string inner = line;
            while (!inner.empty() && inner.front() == '|')
                inner.erase(0, 1);
            while (!inner.empty() && inner.back() == '|')
                inner.pop_back();
            std::vector<std::string> cells;
            std::size_t from = 0;
            for (std::size_t bar; (bar = inner.find('|', from)) != std::string::npos; from = bar + 1)
                cells.push_back(trimBlanks(inner.substr(from, bar - from)));
            cells.push_back(trimBlanks(inner.substr(from)));
            const bool separator = std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
                return !cell.empty() && cell.find_first_not_of("-:") == std::string::npos;
            });
            if (separator)
                continue;
            if (table.empty())
                flush();
            table.push_back(std::move(cells));
            continue;
        }
        if (auto item = listItem(line)) {
            if (!(paragraph.empty() && quote.empty() && table.empty() && (!list || list->first == item->ordered))) {
                flush();
            }
            if (!list)
                list.emplace(item->ordered, std::vector<std::string>{});
            list->second.push_back(inlineText(item->text));
            continue;
        }
        if (list && (raw.starts_with("  ") || raw.starts_with("\t"))) {
            if (!list->second.empty())
                list->second.back() += " " + inlineText(line);
            continue;
        }
        if (list || !quote.empty() || !table.empty())
            flush();
        paragraph.push_back(line);
    }
    if (code)
        closeFence();
    flush();
    return joined(output, "\n");
}

std::string page(std::string_view text, std::string_view title)
{
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + base::escapedMarkup(title) + "</title>\n<style>\n"
           + std::string(DataFile::style()) + "\n</style></head><body>\n" + html(text) + "\n</body></html>";
}

} // namespace pelmora::Markdown
