// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/DataFile.h"
#include "convert/Markdown.h"

namespace pelmora::testing {
namespace {

class MarkdownTest : public ConvertTest {};

TEST_F(MarkdownTest, BlocksFollowTheRules)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"# Title", "<h1>Title</h1>"},
        {"#Title", "<p>#Title</p>"},
        {"####### x", "<p>####### x</p>"},
        {"### Closing ##", "<h3>Closing ##</h3>"},
        {"- [x] done", "<ul><li>☑ done</li></ul>"},
        {"- [X] done", "<ul><li>☑ done</li></ul>"},
        {"* [ ] todo", "<ul><li>☐ todo</li></ul>"},
        {"1) one", "<ol><li>one</li></ol>"},
        {"1. one\n2. two", "<ol><li>one</li><li>two</li></ol>"},
        {"١. arabic", "<ol><li>arabic</li></ol>"},
        {"1234. x", "<p>1234. x</p>"},
        {"- a\n1. b", "<ul><li>a</li></ul>\n<ol><li>b</li></ol>"},
        {"> a\n> - b", "<blockquote><p>a</p>\n<ul><li>b</li></ul></blockquote>"},
        {"| A | B |\n|---|:--:|\n| 1 | 2 |", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>"},
        {"![logo](x.png) and [site](page.html \"T\")", "<p>logo and <a href=\"page.html\">site</a></p>"},
        {"[no](a b)", "<p>[no](a b)</p>"},
        // Only web, mail and relative targets stay links.
        {"[x](javascript:alert(1)) [y](JaVaScript:go) [m](mailto:a@b.c) [r](dir/a:b) [d](data:text/html,x)",
         "<p>x) y <a href=\"mailto:a@b.c\">m</a> <a href=\"dir/a:b\">r</a> d</p>"},
        {"- - -", "<hr/>"},
        {"***", "<hr/>"},
        {"- one\nnext", "<ul><li>one</li></ul>\n<p>next</p>"},
        {"- one\n  more", "<ul><li>one more</li></ul>"},
        {"```swift\nlet a = 1 < 2\n\n  b", "<pre><code>let a = 1 &lt; 2\n\n  b</code></pre>"},
        {"```\ncode\n~~~\nafter", "<pre><code>code</code></pre>\n<p>after</p>"},
        {"two\nlines\r\n\r\nnew", "<p>two lines</p>\n<p>new</p>"},
        {"\u00a0 spaced\t", "<p>spaced</p>"},
        {"a <b> & \"q\" 'it'", "<p>a &lt;b&gt; &amp; &quot;q&quot; 'it'</p>"},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(Markdown::html(markdown), expected) << markdown;
}

TEST_F(MarkdownTest, InlineMarksAndCodeSpans)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a `b` c", "a <code>b</code> c"},
        {"a `b c", "a b c"},
        {"a ``b", "a <code></code>b"},
        {"a ``b`c", "a bc"},
        {"**strong** and __also__", "<strong>strong</strong> and <strong>also</strong>"},
        {"*soft* and _soft_", "<em>soft</em> and <em>soft</em>"},
        {"snake_case_name", "snake_case_name"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"~~gone~~", "<del>gone</del>"},
        {"`<b>`", "<code>&lt;b&gt;</code>"},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(Markdown::inlineText(markdown), expected) << markdown;

    const std::string page = Markdown::page("", "A & B");
    EXPECT_EQ(page, "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>A &amp; B</title>\n<style>\n"
                        + std::string(DataFile::style()) + "\n</style></head><body>\n\n</body></html>");
}

TEST_F(MarkdownTest, AMarkdownFileBecomesAPageAndADocument)
{
    write(work() / "notes.MD", "# Notes\n\nSome **bold** and *soft* words, `code` and a [link](https://example.com/p).\n\n"
                               "- one\n- two\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n");
    auto html = FileConvert::convert(work() / "notes.MD", FileFormat::html);
    ASSERT_TRUE(html.ok()) << html.error().description();
    EXPECT_EQ(read(html->front()), Markdown::page(read(work() / "notes.MD"), "notes"));
    auto txt = FileConvert::convert(work() / "notes.MD", FileFormat::txt);
    ASSERT_TRUE(txt.ok());
    const std::string plain = read(txt->front());
    EXPECT_NE(plain.find("Notes"), std::string::npos);
    EXPECT_NE(plain.find("Some bold and soft words, code and a link."), std::string::npos) << plain;
    auto pdf = FileConvert::convert(work() / "notes.MD", FileFormat::pdf);
    ASSERT_TRUE(pdf.ok());
    EXPECT_NE(output({"pdftotext", pdf->front().string(), "-"}).find("Some bold and soft words"), std::string::npos);

    write(work() / "latin.md", std::string("caf\xE9"));
    auto refused = FileConvert::convert(work() / "latin.md", FileFormat::html);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(fs::exists(work() / "latin.html"));
}

} // namespace
} // namespace pelmora::testing
