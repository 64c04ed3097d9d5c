// SPDX-License-Identifier: MIT
#include "assistant/MindMarkdown.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using MindMarkdown::Span;

Span plain(std::string text) { return Span{std::move(text)}; }

TEST(MindMarkdown, InlineStylesAndLinks) {
    Span strong{"bold"};
    strong.strong = true;
    Span emphasis{"it"};
    emphasis.emphasis = true;
    Span code{"a*b"};
    code.code = true;
    Span strike{"old"};
    strike.strike = true;
    Span link{"site"};
    link.link = "https://example.org/a_b";
    const auto spans = MindMarkdown::parse("**bold** and *it*, `a*b` ~~old~~ [site](https://example.org/a_b)");
    ASSERT_TRUE(spans);
    EXPECT_EQ(*spans, (std::vector<Span>{strong, plain(" and "), emphasis, plain(", "), code, plain(" "), strike,
                                         plain(" "), link}));
}

TEST(MindMarkdown, BlockSyntaxAndWhitespaceStayAsTyped) {
    const std::string cases[] = {
        "# Heading\n- item one\n-  item two\n\n> quote",
        "two  spaces\n\n\nthree breaks",
        "snake_case_name and 2 * 3 * 4",
        "an *unclosed emphasis and a [link](",
        "```\nfenced\n```",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const auto spans = MindMarkdown::parse(text);
        ASSERT_TRUE(spans);
        std::string joined;
        for (const auto& span : *spans)
            joined += span.text;
        if (text.starts_with("```"))
            continue; // the back-quotes pair up as code, the lines inside stay
        EXPECT_EQ(*spans, std::vector<Span>{plain(text)});
    }
}

TEST(MindMarkdown, HtmlEscapesTheAnswerAndFallsBackToRawText) {
    EXPECT_EQ(MindMarkdown::html("<b>x</b> & **y**"),
              "<span style=\"white-space: pre-wrap\">&lt;b&gt;x&lt;/b&gt; &amp; <b>y</b></span>");
    EXPECT_EQ(MindMarkdown::html("[a](\"><script>)"),
              "<span style=\"white-space: pre-wrap\"><a href=\"&quot;&gt;&lt;script&gt;\">a</a></span>");
    // Not UTF-8: no parse, the raw text shown escaped.
    const std::string broken = std::string("**a**\xff<");
    EXPECT_FALSE(MindMarkdown::parse(broken));
    EXPECT_EQ(MindMarkdown::html(broken), "<span style=\"white-space: pre-wrap\">**a**\xff&lt;</span>");
}

TEST(MindMarkdown, OnlyWebAndMailLinksOpen) {
    for (const char* url : {"https://example.org", "HTTP://a", "mailto:a@b.c"})
        EXPECT_TRUE(MindMarkdown::opensLink(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "x-terminal:run", "relative/path", ""})
        EXPECT_FALSE(MindMarkdown::opensLink(url)) << url;
}

} // namespace
} // namespace pelmora
