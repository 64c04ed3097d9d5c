// SPDX-License-Identifier: MIT
#pragma once

// Answers read as inline Markdown: emphasis, strong emphasis, code, strikethrough and links.
// Block syntax (headings, list markers, quotes, fences) stays as typed, and every space and line
// break survives. The result is HTML for a rich-text label, with the model's text escaped, so
// the answer can never carry markup of its own. No state; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::MindMarkdown {

struct Span {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;
    std::optional<std::string> link = std::nullopt;
    bool operator==(const Span&) const = default;
};

// The text as styled runs; none when it cannot be read (not UTF-8), so the caller shows it raw.
std::optional<std::vector<Span>> parse(std::string_view text);

// The runs as HTML; whitespace kept with pre-wrap. Raw text, escaped, when parse() fails.
std::string html(std::string_view text);

// Only web and mail links are opened from an answer.
bool opensLink(std::string_view url);

} // namespace pelmora::MindMarkdown
