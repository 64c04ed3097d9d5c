// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

class QTextDocument;

// A styled text reduced to headings, list items, code and paragraphs of styled runs, written out
// as an XHTML body (an EPUB chapter) or as Markdown.
namespace pelmora::RichText {

struct Run {
    std::string text; // line breaks already spaces
    bool bold = false;
    bool italic = false;
    bool code = false;
    std::optional<std::string> link;

    // Same marks and the same link; the text is not compared.
    bool styledLike(const Run& other) const
    {
        return bold == other.bold && italic == other.italic && code == other.code && link == other.link;
    }
    bool operator==(const Run&) const = default;
};

struct Heading {
    int level = 1; // 1 to 3
    std::vector<Run> runs;
    bool operator==(const Heading&) const = default;
};
struct Item {
    bool ordered = false;
    std::vector<Run> runs;
    bool operator==(const Item&) const = default;
};
struct Code {
    std::string text;
    bool operator==(const Code&) const = default;
};
struct Paragraph {
    std::vector<Run> runs;
    bool operator==(const Paragraph&) const = default;
};

using Block = std::variant<Heading, Item, Code, Paragraph>;

std::vector<Block> blocks(const QTextDocument& text);
// Lines joined by line feeds, none at the end.
std::string xhtml(const std::vector<Block>& blocks);
// Ends in exactly one line feed.
std::string markdown(const std::vector<Block>& blocks);
// A backslash before each of \ ` * _ [ ].
std::string escape(const std::string& text);
// Only web, mail and relative targets are kept as links.
bool safeLink(const std::string& target);

} // namespace pelmora::RichText
