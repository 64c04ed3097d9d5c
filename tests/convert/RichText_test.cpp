// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

#include "convert/RichText.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace pelmora::testing {
namespace {

using namespace RichText;

using TextRun = RichText::Run;

TextRun plain(std::string text)
{
    TextRun run;
    run.text = std::move(text);
    return run;
}
TextRun bold(std::string text)
{
    TextRun run = plain(std::move(text));
    run.bold = true;
    return run;
}
TextRun italic(std::string text)
{
    TextRun run = plain(std::move(text));
    run.italic = true;
    return run;
}

// A document of paragraphs, each one run in the given point size.
std::unique_ptr<QTextDocument> sized(const std::vector<std::pair<QString, double>>& paragraphs)
{
    auto document = std::make_unique<QTextDocument>();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(12);
    document->setDefaultFont(font);
    QTextCursor cursor(document.get());
    bool first = true;
    for (const auto& [text, size] : paragraphs) {
        if (!first)
            cursor.insertBlock();
        first = false;
        QTextCharFormat format;
        format.setFontPointSize(size);
        cursor.insertText(text, format);
    }
    return document;
}

TEST(RichTextTest, HeadingsGoBySizeAndLengthAlone)
{
    const QString body = QString(1000, u'x');
    const std::vector<std::pair<double, int>> cases{{20, 1}, {19.2, 2}, {16, 2}, {14, 3}, {13, 0}, {22, 1}};
    for (const auto& [size, level] : cases) {
        auto document = sized({{body, 12}, {QStringLiteral("Title"), size}});
        const auto made = blocks(*document);
        ASSERT_EQ(made.size(), 2u) << size;
        if (level == 0)
            EXPECT_TRUE(std::holds_alternative<Paragraph>(made[1])) << size;
        else
            EXPECT_EQ(made[1], Block(Heading{level, {plain("Title")}})) << size;
    }
    // 140 characters may be a heading, 141 may not.
    auto edge = sized({{body, 12}, {QString(140, u'h'), 22}, {QString(141, u'h'), 22}});
    const auto made = blocks(*edge);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Heading>(made[1]));
    EXPECT_TRUE(std::holds_alternative<Paragraph>(made[2]));
    // Weight never makes a heading; blank paragraphs make no block.
    QTextDocument weighty;
    weighty.setHtml(QStringLiteral("<p><b>Short and bold</b></p><p>\u00a0 \t</p>"));
    EXPECT_EQ(blocks(weighty), std::vector<Block>{Paragraph{{bold("Short and bold")}}});
}

TEST(RichTextTest, ReadsRunsListsCodeAndLinksFromHtml)
{
    QTextDocument document;
    document.setHtml(QStringLiteral(
        "<p>Plain <b>strong</b> <i>soft</i> <a href=\"https://example.org/\">site</a> <code>x</code></p>"
        "<ul><li>bullet</li></ul><ol><li>first</li></ol><ol style=\"list-style-type: lower-alpha\"><li>letter</li></ol>"
        "<pre>one</pre><p></p><pre>two</pre>"));
    TextRun link = plain("site");
    link.link = "https://example.org/";
    TextRun code = plain("x");
    code.code = true;
    const std::vector<Block> expected{
        Paragraph{{plain("Plain "), bold("strong"), plain(" "), italic("soft"), plain(" "), link, plain(" "), code}},
        Item{false, {plain("bullet")}},
        Item{true, {plain("first")}},
        Item{false, {plain("letter")}},
        Code{"one\ntwo"},
    };
    EXPECT_EQ(blocks(document), expected);
}

TEST(RichTextTest, XhtmlOfBlocks)
{
    TextRun styled = plain("x");
    styled.bold = styled.italic = true;
    styled.link = "https://a.b/?q=1&r=\"2\"";
    TextRun evil = plain("click");
    evil.link = "javascript:alert(1)";
    const std::vector<std::pair<std::vector<Block>, std::string>> cases{
        {{}, ""},
        {{Item{false, {plain("a")}}, Item{true, {plain("b")}}, Paragraph{{plain("c")}}},
         "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>\n<p>c</p>"},
        {{Heading{2, {bold("Bold title")}}}, "<h2>Bold title</h2>"},
        {{Code{"a < b\nc"}}, "<pre><code>a &lt; b\nc</code></pre>"},
        {{Paragraph{{styled}}}, "<p><a href=\"https://a.b/?q=1&amp;r=&quot;2&quot;\"><strong><em>x</em></strong></a></p>"},
        {{Paragraph{{evil}}}, "<p>click</p>"},
        {{Paragraph{{plain("Tom & 'Jerry' <1>")}}}, "<p>Tom &amp; 'Jerry' &lt;1&gt;</p>"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(xhtml(input), expected) << expected;
}

TEST(RichTextTest, MarkdownOfBlocks)
{
    TextRun code = plain("a*b");
    code.code = true;
    TextRun linked = plain("site");
    linked.link = "https://example.org";
    TextRun evil = plain("click");
    evil.link = "javascript:alert(1)";
    TextRun both = plain("x");
    both.bold = both.italic = true;
    const std::vector<std::pair<std::vector<Block>, std::string>> cases{
        {{}, "\n"},
        {{Paragraph{{plain("p")}}, Item{true, {plain("one")}}, Item{true, {plain("two")}}, Paragraph{{plain("q")}}},
         "p\n\n1. one\n2. two\n\nq\n"},
        {{Item{false, {plain(" a ")}}, Item{true, {plain("b")}}}, "- a\n2. b\n"},
        {{Paragraph{{plain("x"), bold(" bold "), plain("y")}}}, "x **bold** y\n"},
        {{Paragraph{{plain("a*b [c] _d_ \\")}}}, "a\\*b \\[c\\] \\_d\\_ \\\\\n"},
        {{Paragraph{{code}}}, "`a*b`\n"},
        {{Heading{1, {bold("Title")}}, Code{"let a\nlet b"}}, "# Title\n\n```\nlet a\nlet b\n```\n"},
        {{Paragraph{{linked, plain(" "), evil, plain(" "), both}}}, "[site](https://example.org) click ***x***\n"},
        {{Paragraph{{plain("a"), bold("  "), plain("b")}}}, "a  b\n"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(markdown(input), expected) << expected;
}

class RichTextConvertTest : public ConvertTest {};

TEST_F(RichTextConvertTest, DocumentsBecomeMarkdownAndBooks)
{
    write(work() / "page.html", "<h1>Report</h1><p>Some <b>bold</b> text and <a href=\"javascript:x()\">bad</a>.</p>"
                                "<ul><li>one</li><li>two</li></ul>");
    auto md = FileConvert::convert(work() / "page.html", FileFormat::md);
    ASSERT_TRUE(md.ok()) << md.error().description();
    EXPECT_EQ(read(md->front()), "# Report\n\nSome **bold** text and bad.\n\n- one\n- two\n");

    write(work() / "notes.MD", "# Notes\n\nA [link](https://example.org) & more.\n");
    for (const fs::path& source : {work() / "page.html", work() / "notes.MD"}) {
        auto book = FileConvert::convert(source, FileFormat::epub);
        ASSERT_TRUE(book.ok()) << book.error().description();
        EXPECT_EQ(book->front(), fs::path(source).replace_extension("epub"));
        const std::string checked = epubCheck(book->front());
        EXPECT_EQ(checked.find("ERROR"), std::string::npos) << checked;
        const std::string text = output({"unzip", "-p", book->front().string(), "OEBPS/text.xhtml"});
        EXPECT_NE(text.find(source.stem().string() == "page" ? "<h1>Report</h1>" : "<a href=\"https://example.org\">link</a>"),
                  std::string::npos) << text;
        EXPECT_NE(output({"unzip", "-p", book->front().string(), "OEBPS/content.opf"}).find("<dc:title>" + source.stem().string() + "</dc:title>"),
                  std::string::npos);
    }
    EXPECT_EQ(names(work()), (std::vector<std::string>{"notes.MD", "notes.epub", "page.epub", "page.html", "page.md"}));
}

} // namespace
} // namespace pelmora::testing
