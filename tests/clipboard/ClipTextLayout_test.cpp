// SPDX-License-Identifier: MIT
// The preview's text layout beside Qt's own on the same texts: the same lines, pixels, hits and
// sizes; and in the panel, a text of one line in 20,000 characters placed a pane at a time, the
// rest on the loop after the key. Row titles elided from a part of a long text as from the whole.
#include "clipboard/ClipTextLayout.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Thumbnails.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

QString clipWords(int characters, bool lineBreaks) {
    static const char* const words[] = {"Lorem",  "ipsum",   "dolor", "sit",    "amet,",
                                        "Привет", "мир",     "école", "Straße", "const",
                                        "value",  "return;", "0x1F"};
    QString out;
    for (int i = 0; out.size() < characters; ++i) {
        out += QString::fromUtf8(words[(i * 7 + i / 3) % std::size(words)]);
        out += lineBreaks && i % 9 == 8 ? QChar('\n') : QChar(' ');
    }
    return out.left(characters);
}

struct LayoutCase {
    const char* name;
    QString text;
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    double width = 423;
    bool monospaced = false;
};

std::vector<LayoutCase> clipLayoutCases() {
    QString hex;
    for (int i = 0; i < 3000; ++i)
        hex += QChar("0123456789abcdef"[(i * 7919) % 16]);
    QString rtl;
    while (rtl.size() < 3000)
        rtl += QString::fromUtf8("שלום עולם مرحبا بالعالم 42 ");
    return {
        {"words in lines", clipWords(2000, true)},
        {"one line of words", clipWords(20000, false)},
        {"one word of 20,000 letters", QString(20000, 'x')},
        {"a long code then words", hex + " " + clipWords(600, false)},
        {"hexadecimal pairs between colons", QString("a1:").repeated(3000)},
        {"numbers between commas", "[" + QString("12,").repeated(2000) + "7]"},
        {"syllables between hyphens", QString("ab-").repeated(1000)},
        {"a long code going on in other letters",
         QString(600, 'x') + QString::fromUtf8("éßмир") + QString(300, 'y') + " end"},
        {"a long code going on in Arabic",
         QString(600, 'x') + QString::fromUtf8("مرحبابالعالم") + " end"},
        {"a long code going on in Devanagari",
         QString(600, 'x') + QString::fromUtf8("नमस्तेदुनिया") + " end"},
        {"a long code going on past a dot",
         QString(300, 'a') + ".bcd" + QString(700, 'e') + " end"},
        {"a long code narrower than its line", QString(300, 'i') + " " + clipWords(3000, false),
         QTextOption::WrapAtWordBoundaryOrAnywhere, 1400},
        {"right to left", rtl},
        {"tabs and an empty last line", QString("name\tvalue\tmore\n").repeated(40) + "\n"},
        {"monospaced code",
         QString("for (int i = 0; i < n; ++i) { total += values[i] * weights[i]; }\n").repeated(30),
         QTextOption::WrapAtWordBoundaryOrAnywhere, 423, true},
        {"an address broken anywhere",
         "https://example.com/" + QString(900, 'p') + "/index.html?q=1", QTextOption::WrapAnywhere},
        {"a colour unwrapped", "#0a0b0c", QTextOption::NoWrap, 0},
        {"nothing", QString()},
    };
}

// A document as the preview's view sets it up: no margin, its font, its wrap mode and width.
void clipSetUp(QTextDocument& document, const LayoutCase& c) {
    document.setDocumentMargin(0);
    document.setDefaultFont(c.monospaced ? KitFont::monospaced(13) : KitFont::system(13));
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(c.wrap);
    document.setDefaultTextOption(option);
    document.setPlainText(c.text);
    document.setTextWidth(c.width);
}

// The document from `top` down, `height` high, as a view paints it, a selection on it.
QImage clipPaint(QTextDocument& document, double top, double height, int selectFrom, int selectTo) {
    QImage image(1480, static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, top, 1480, height);
    context.palette.setColor(QPalette::Text, Qt::black);
    if (selectTo > selectFrom) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document);
        selection.cursor.setPosition(selectFrom);
        selection.cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
        selection.format.setBackground(Qt::darkBlue);
        selection.format.setForeground(Qt::white);
        context.selections.append(selection);
    }
    document.documentLayout()->draw(&painter, context);
    return image;
}

// Each text laid out at once at its width, or first at another one, as when the view's scroll
// bar comes after the first lines are placed.
class ClipTextLayoutTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

} // namespace

TEST_P(ClipTextLayoutTest, PlacesDrawsAndHitsAsQtsOwnLayout) {
    const LayoutCase c = clipLayoutCases()[static_cast<std::size_t>(std::get<0>(GetParam()))];
    const bool widened = std::get<1>(GetParam());
    SCOPED_TRACE(c.name);
    ManualRunLoop loop;
    QTextDocument standard, lazy;
    auto* layout = new ClipTextLayout(&lazy, loop);
    lazy.setDocumentLayout(layout);
    clipSetUp(standard, c);
    clipSetUp(lazy, c);
    if (widened) {
        lazy.setTextWidth(c.width + 37);
        clipPaint(lazy, 0, 420, 0, 0);
        lazy.setTextWidth(c.width);
    }

    // The top as it first shows, before the loop placed the rest.
    const int select = std::min(40, lazy.characterCount() - 1);
    const QImage top = clipPaint(lazy, 0, 420, 3, select);
    EXPECT_EQ(top, clipPaint(standard, 0, 420, 3, select));
    QImage blank(top.size(), top.format());
    blank.fill(Qt::white);
    EXPECT_EQ(top == blank, c.text.isEmpty()) << "something drawn";
    loop.advance(Duration::zero());
    ASSERT_TRUE(layout->finished());
    EXPECT_EQ(layout->placedCharacters(), lazy.characterCount());

    const QSizeF size = standard.documentLayout()->documentSize();
    EXPECT_EQ(lazy.documentLayout()->documentSize(), size);
    ASSERT_EQ(lazy.blockCount(), standard.blockCount());
    for (QTextBlock a = standard.begin(), b = lazy.begin(); a.isValid();
         a = a.next(), b = b.next()) {
        ASSERT_EQ(b.layout()->lineCount(), a.layout()->lineCount()) << "block " << a.blockNumber();
        EXPECT_EQ(b.layout()->position(), a.layout()->position());
        EXPECT_EQ(lazy.documentLayout()->blockBoundingRect(b),
                  standard.documentLayout()->blockBoundingRect(a));
        for (int i = 0; i < a.layout()->lineCount(); ++i) {
            const QTextLine x = a.layout()->lineAt(i), y = b.layout()->lineAt(i);
            ASSERT_EQ(y.textStart(), x.textStart()) << "block " << a.blockNumber() << " line " << i;
            EXPECT_EQ(y.textLength(), x.textLength());
            EXPECT_EQ(y.position(), x.position());
            EXPECT_EQ(y.height(), x.height());
            EXPECT_EQ(y.naturalTextWidth(), x.naturalTextWidth());
        }
    }
    // The middle and the end, the selection across them.
    const int characters = lazy.characterCount();
    for (const double top :
         {std::max(0.0, size.height() / 2 - 210), std::max(0.0, size.height() - 420)})
        EXPECT_EQ(clipPaint(lazy, top, 420, characters / 3, characters - 1),
                  clipPaint(standard, top, 420, characters / 3, characters - 1))
            << "from " << top;
    for (double y = -8; y < size.height() + 16; y += 13)
        for (const double x : {-4.0, 2.0, 97.5, 211.0, 420.0, 700.0})
            for (const Qt::HitTestAccuracy accuracy : {Qt::FuzzyHit, Qt::ExactHit})
                ASSERT_EQ(lazy.documentLayout()->hitTest({x, y}, accuracy),
                          standard.documentLayout()->hitTest({x, y}, accuracy))
                    << "at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ClipTextLayoutTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(clipLayoutCases().size())),
                       ::testing::Bool()));

// A paragraph placed a part at a time: each step on the loop places a bounded part, and a new
// text starts the placing over.
TEST(ClipTextLayout, TheLoopPlacesTheRestAStepAtATime) {
    ManualRunLoop loop;
    QTextDocument document;
    auto* layout = new ClipTextLayout(&document, loop);
    document.setDocumentLayout(layout);
    layout->setReadyHeight(400);
    clipSetUp(document, {"one line", clipWords(20000, false)});
    const int first = layout->placedCharacters();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 4000) << "only the part that shows";
    const double estimate = document.documentLayout()->documentSize().height();
    loop.advance(Duration::zero());
    EXPECT_TRUE(layout->finished());
    EXPECT_LE(layout->steps(), 20000 / ClipTextLayout::stepCharacters + 1);
    EXPECT_NEAR(document.documentLayout()->documentSize().height(), estimate, estimate / 4)
        << "the height estimated at first";

    document.setPlainText(QString(20000, 'y'));
    EXPECT_FALSE(layout->finished());
    EXPECT_LT(layout->placedCharacters(), 4000);
}

namespace {

class ClipPreviewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("clip-text-layout-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        history = std::make_unique<ClipboardHistory>(loop, board, folder);
        panel = std::make_unique<ClipboardPanel>(*history, ClipboardPanel::Hooks{});
    }
    void TearDown() override {
        panel.reset();
        history.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static ClipItem entry(std::string id, QString text) {
        ClipItem item;
        item.id = std::move(id);
        item.text = text.toStdString();
        item.signature = "s:" + item.id;
        return item;
    }

    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    Thumbnails thumbnails{loop};
    fs::path folder;
    std::unique_ptr<ClipboardHistory> history;
    std::unique_ptr<ClipboardPanel> panel;
};

} // namespace

// The key that shows the index's 20,000 characters of a copy in one line places the lines of the
// preview's pane only; the loop places the rest after it, and the scroll bar then reaches the end.
TEST_F(ClipPreviewLayoutTest, ALongLineIsPlacedAPaneAtATimeAfterTheKey) {
    for (const QString& text :
         {clipWords(20000, false), QString(20000, 'x'), QString("a1:").repeated(6667)}) {
        history->preview({entry("long", text), entry("short", "a few words")});
        panel->close();
        panel->open();
        ClipboardView view(*panel, loop, thumbnails);
        ClipboardBrowser::Key down;
        down.code = ClipboardBrowser::Key::Code::down;
        panel->key(down);
        view.refresh();
        view.picture();
        loop.advance(Duration::zero());

        ClipboardBrowser::Key up;
        up.code = ClipboardBrowser::Key::Code::up;
        panel->key(up);
        view.refresh();
        view.picture();
        ClipTextLayout* layout = view.preview()->textLayout();
        ASSERT_EQ(view.preview()->item()->id, "long");
        EXPECT_EQ(view.preview()->textView()->toPlainText(), text);
        EXPECT_LT(layout->placedCharacters(), 5000) << "the key placed only what shows";
        EXPECT_GT(view.preview()->textView()->verticalScrollBar()->maximum(), 0);

        loop.advance(Duration::zero());
        EXPECT_TRUE(layout->finished());
        QScrollBar* bar = view.preview()->textView()->verticalScrollBar();
        const double height =
            view.preview()->textView()->document()->documentLayout()->documentSize().height();
        EXPECT_EQ(bar->maximum(), QSizeF(0, height).toSize().height() -
                                      view.preview()->textView()->viewport()->height());
        bar->setValue(bar->maximum());
        view.picture();
        EXPECT_TRUE(layout->finished());
    }
}

// A row's title of 20,000 characters is elided from a part of it, as from the whole.
TEST(ClipElidedText, ALongTitleIsElidedFromAPartAsFromTheWhole) {
    QString rtl;
    while (rtl.size() < 20000)
        rtl += QString::fromUtf8("مرحبا بالعالم ");
    const QFont font = KitFont::system(12.5, KitFont::Medium);
    struct Case {
        QString text;
        Qt::TextElideMode mode;
        bool cut;
    };
    const Case cases[] = {
        {clipWords(20000, false), Qt::ElideRight, true},
        {QString(20000, 'x'), Qt::ElideRight, true},
        {rtl, Qt::ElideRight, true},
        {QString(300, ' ') + rtl, Qt::ElideRight, true},
        {clipWords(20000, false), Qt::ElideLeft, true},
        {"Pinned", Qt::ElideRight, false},
        {QString(200, 'i'), Qt::ElideRight, false},
        {clipWords(20000, false), Qt::ElideMiddle, false},
    };
    for (const Case& c : cases) {
        for (const double width : {40.0, 226.0}) {
            qsizetype measured = 0;
            EXPECT_EQ(clipElidedText(c.text, font, c.mode, width, &measured),
                      QFontMetricsF(font).elidedText(c.text, c.mode, width))
                << c.text.left(20).toStdString() << " in " << width;
            if (c.cut)
                EXPECT_LE(measured, 1024) << c.text.left(20).toStdString();
            else
                EXPECT_EQ(measured, c.text.size());
        }
    }
}
