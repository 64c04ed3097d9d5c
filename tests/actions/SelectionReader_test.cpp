// SPDX-License-Identifier: MIT
// The clipboard side of reading the selection, on the offscreen platform's clipboard.
#include "ActionsSupport.h"

#include "actions/SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;

namespace {

void putOnClipboard() {
    auto* data = new QMimeData;
    data->setText("the person's text");
    data->setHtml("<b>the person's text</b>");
    data->setData("application/x-own", QByteArray("\x01\x02", 2));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

TEST(SelectionReader, ACopiedSelectionIsReadAndTheClipboardComesBackWhole) {
    putOnClipboard();
    ManualRunLoop loop;
    std::vector<bool> paused;
    SelectionReader reader(loop, {[] { QGuiApplication::clipboard()->setText("selected words"); },
                                  [&](bool on) { paused.push_back(on); }});
    std::optional<ActionContext> got;
    reader.read([&](ActionContext context) { got = std::move(context); });
    loop.advance(25ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "selected words");
    EXPECT_FALSE(got->fromClipboard);
    EXPECT_EQ(paused, (std::vector<bool>{true, false}));
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(now->text().toStdString(), "the person's text");
    EXPECT_TRUE(now->hasHtml());
    EXPECT_EQ(now->data("application/x-own"), QByteArray("\x01\x02", 2));
}

TEST(SelectionReader, NothingCopiedGivesTheClipboardMarkedWithinTheLimit) {
    putOnClipboard();
    ManualRunLoop loop;
    SelectionReader reader(loop, {[] {}, nullptr});
    std::optional<ActionContext> got;
    reader.read([&](ActionContext context) { got = std::move(context); });
    loop.advance(425ms);
    EXPECT_FALSE(got);
    loop.advance(25ms);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->fromClipboard);
    EXPECT_EQ(got->text, "the person's text");
    // Without a way to send keys the clipboard is read at once.
    SelectionReader direct(loop, {});
    got.reset();
    direct.read([&](ActionContext context) { got = std::move(context); });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->fromClipboard);
}

TEST(SelectionReader, TextsThatAreLinksOrPathsBecomeThem) {
    ActionsFolder dir;
    const auto file = dir.write("a.txt", "x");
    EXPECT_EQ(SelectionReader::context(" https://a.example/x \n").url, "https://a.example/x");
    EXPECT_FALSE(SelectionReader::context("see https://a.example").url);
    EXPECT_EQ(SelectionReader::context(file.string()).files, std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(SelectionReader::context((dir / "missing.txt").string()).files.empty());
    EXPECT_EQ(SelectionReader::context("plain words").text, "plain words");
}

// What the front application holds as its selection is taken before any key, and no key goes
// where keys may not: the clipboard is then read as it is, marked, and left alone.
TEST(SelectionReader, AHeldSelectionNeedsNoKeyAndATerminalGetsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> held;
        bool keysAllowed;
        int copies;
        std::string text;
        bool fromClipboard;
    };
    const Case cases[] = {
        {"held selection", std::string("held words"), true, 0, "held words", false},
        {"held selection in a terminal", std::string("held words"), false, 0, "held words", false},
        {"only spaces held: the copy", std::string(" \n "), true, 1, "selected words", false},
        {"nothing held: the copy", std::nullopt, true, 1, "selected words", false},
        {"nothing held in a terminal: the clipboard", std::nullopt, false, 0, "the person's text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard();
        ManualRunLoop loop;
        int copies = 0;
        SelectionReader::Hooks hooks;
        hooks.sendCopy = [&] {
            ++copies;
            QGuiApplication::clipboard()->setText("selected words");
        };
        hooks.heldSelection = [&] { return c.held; };
        hooks.keysAllowed = [&] { return c.keysAllowed; };
        SelectionReader reader(loop, std::move(hooks));
        std::optional<ActionContext> got;
        reader.read([&](ActionContext context) { got = std::move(context); });
        loop.advance(25ms);
        ASSERT_TRUE(got);
        EXPECT_EQ(copies, c.copies);
        EXPECT_EQ(got->text, c.text);
        EXPECT_EQ(got->fromClipboard, c.fromClipboard);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "the person's text");
    }
}
