// SPDX-License-Identifier: MIT
// The clipboard panel over a history of preview entries: opening, closing, the keys that paste,
// the views as drawn offscreen and the picture of the panel dump.
#include "clipboard/ClipPhrases.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Symbols.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
using Kind = ClipItem::Kind;
using Code = ClipboardBrowser::Key::Code;
namespace fs = std::filesystem;

namespace {

ClipItem clipEntry(std::string id, Kind kind, std::optional<std::string> text, bool pinned = false) {
    ClipItem item;
    item.id = std::move(id);
    item.kind = kind;
    item.text = std::move(text);
    item.pinned = pinned;
    item.appName = "Text Editor";
    item.date = std::chrono::system_clock::now() - std::chrono::minutes(3);
    item.signature = "s:" + item.id;
    return item;
}

class ClipboardPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("clipboard-panel-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        history = std::make_unique<ClipboardHistory>(loop, board, folder);
        ClipboardPanel::Hooks hooks;
        hooks.show = [this] { ++shows; };
        hooks.hide = [this] { ++hides; };
        hooks.changed = [this] { ++changes; };
        hooks.paste = [this](const ClipItem& item, bool plain) {
            EXPECT_FALSE(panel->isOpen()) << "closed before the paste";
            pasted.emplace_back(item.id, plain);
        };
        panel = std::make_unique<ClipboardPanel>(*history, std::move(hooks));
    }
    void TearDown() override {
        panel.reset();
        history.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    bool press(Code code, bool control = false, bool shift = false, std::string text = {}) {
        ClipboardBrowser::Key key;
        key.code = code;
        key.control = control;
        key.shift = shift;
        key.text = std::move(text);
        return panel->key(key);
    }
    void fill() {
        ClipItem rich = clipEntry("a", Kind::text, "Hello {world};");
        rich.rich = "html";
        history->preview({rich, clipEntry("b", Kind::link, "https://example.com/x"), clipEntry("c", Kind::color, "#ff0000", true),
                          clipEntry("d", Kind::text, "plain words")});
    }

    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    fs::path folder;
    std::unique_ptr<ClipboardHistory> history;
    std::unique_ptr<ClipboardPanel> panel;
    int shows = 0, hides = 0, changes = 0;
    std::vector<std::pair<std::string, bool>> pasted;
};

} // namespace

TEST_F(ClipboardPanelTest, OpensFreshEachTimeAndTogglesShut) {
    fill();
    EXPECT_FALSE(press(Code::down)) << "keys do nothing while closed";
    panel->open();
    panel->browser().setQuery("hello");
    panel->browser().setFilter(ClipboardBrowser::Filter::links);
    panel->open();
    EXPECT_EQ(shows, 1) << "a second open leaves it where it is";
    panel->toggle();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(hides, 1);
    panel->close();
    EXPECT_EQ(hides, 1);
    panel->toggle();
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(panel->browser().query(), "");
    EXPECT_EQ(panel->browser().filter(), ClipboardBrowser::Filter::all);
    EXPECT_EQ(panel->browser().selection(), 0);
}

TEST_F(ClipboardPanelTest, KeysPasteCloseOrGoOnToTheSearch) {
    fill();
    panel->open();
    EXPECT_TRUE(press(Code::down));
    EXPECT_TRUE(press(Code::enter, false, true));
    EXPECT_EQ(pasted, (std::vector<std::pair<std::string, bool>>{{"a", true}})) << "pinned c first, then a; Shift: plain";
    panel->open();
    EXPECT_FALSE(press(Code::other, true, false, "5"));
    EXPECT_TRUE(panel->isOpen());
    EXPECT_TRUE(press(Code::other, true, false, "4"));
    EXPECT_EQ(pasted.back(), (std::pair<std::string, bool>{"d", false}));
    EXPECT_FALSE(panel->isOpen());
    panel->open();
    history->preview({});
    EXPECT_TRUE(press(Code::enter));
    EXPECT_TRUE(panel->isOpen()) << "nothing to paste keeps it open";
    EXPECT_TRUE(press(Code::escape));
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(pasted.size(), 2u);
}

TEST_F(ClipboardPanelTest, ThePanelFollowsTheHistoryWhileOpen) {
    fill();
    const int before = changes;
    history->togglePin("a");
    EXPECT_EQ(changes, before) << "closed: nothing to draw";
    panel->open();
    const int opened = changes;
    history->togglePin("a");
    EXPECT_GT(changes, opened);
}

TEST_F(ClipboardPanelTest, ViewDrawsRowsChipsAndThePreviewButtons) {
    fill();
    ClipboardView view(*panel, loop);
    ClipPreview* preview = view.preview();
    ASSERT_TRUE(preview->item());
    EXPECT_EQ(preview->item()->id, "c") << "the pinned entry is first";
    EXPECT_EQ(preview->buttons().size(), 2u);
    EXPECT_EQ(preview->buttons()[0]->shownTitle().toStdString(), std::string(ClipPhrases::unpin.text()));
    preview->buttons()[0]->click();
    EXPECT_FALSE(history->items()[2].pinned);
    EXPECT_EQ(preview->buttons()[0]->shownTitle().toStdString(), std::string(ClipPhrases::pin.text()));

    panel->browser().setSelection(0);
    view.refresh();
    ASSERT_EQ(preview->item()->id, "a");
    EXPECT_EQ(preview->buttons().size(), 3u) << "pin, plain and paste for a text with rich text";
    EXPECT_NE(preview->facts().find("Text Editor \u00B7 "), std::string::npos);
    EXPECT_NE(preview->facts().find("14"), std::string::npos) << preview->facts();
    preview->buttons()[1]->click();
    EXPECT_EQ(pasted, (std::vector<std::pair<std::string, bool>>{{"a", true}}));

    panel->browser().setSelection(1);
    view.refresh();
    EXPECT_EQ(preview->facts().find("characters"), std::string::npos) << "a link shows no count";

    const QImage picture = view.picture();
    ASSERT_EQ(picture.size(), QSize(1560, 1000));
    // The highlighted second row is lighter than the first one beside its icon.
    const QRectF second = view.rowRect(1);
    const QRectF first = view.rowRect(0);
    const QColor lit = picture.pixelColor(QPoint(int(second.right() - 60) * 2, int(second.center().y()) * 2));
    const QColor dark = picture.pixelColor(QPoint(int(first.right() - 60) * 2, int(first.center().y()) * 2));
    EXPECT_GT(lit.alpha(), dark.alpha());
    // The chosen chip "All" is filled with ink.
    const QRectF chip = view.chipRect(0);
    EXPECT_GT(picture.pixelColor(QPoint(int(chip.left() + 3) * 2, int(chip.center().y()) * 2)).lightness(), 150);

    history->preview({});
    view.refresh();
    EXPECT_FALSE(preview->item());
    EXPECT_TRUE(preview->buttons().empty());
}

TEST_F(ClipboardPanelTest, KeysReachThePanelThroughTheSearchField) {
    fill();
    panel->open();
    ClipboardView view(*panel, loop);
    QLineEdit* field = view.searchField();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(field, &tab);
    EXPECT_EQ(panel->browser().filter(), ClipboardBrowser::Filter::text);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
    QApplication::sendEvent(field, &typed);
    EXPECT_EQ(field->text(), "w") << "a letter goes on to the field";
    EXPECT_EQ(panel->browser().query(), "w");
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, "2");
    QApplication::sendEvent(field, &digit);
    EXPECT_EQ(pasted, (std::vector<std::pair<std::string, bool>>{{"d", false}})) << "Ctrl+2: the second row of \"w\" in texts";
}

TEST(ClipboardPanelDump, WritesThePanelWithTheSampleEntries) {
    const fs::path folder = fs::temp_directory_path() / ("clipboard-dump-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    Symbols::clearFallbacks();
    ASSERT_TRUE(ClipboardPanel::dump(folder));
    EXPECT_TRUE(Symbols::fallbacks().empty()) << "every symbol the panel names is in the table";
    const QImage picture(QString::fromStdString((folder / "panels-clipboard.png").string()));
    ASSERT_EQ(picture.size(), QSize(1560, 1000));
    EXPECT_EQ(picture.pixelColor(1, 1).alpha(), 0) << "outside the rounded corner";
    EXPECT_EQ(picture.pixelColor(780, 500).alpha(), 255);
    // The pinned colour sample's swatch fills the preview's top left.
    const QColor swatch = picture.pixelColor((341 + 16 + 40) * 2, (16 + 90) * 2);
    EXPECT_NEAR(swatch.red(), 0xDB, 3);
    EXPECT_NEAR(swatch.green(), 0xC7, 3);
    EXPECT_NEAR(swatch.blue(), 0xA3, 3);
    if (const char* keep = std::getenv("CLIPBOARD_DUMP_KEEP"))
        fs::copy_file(folder / "panels-clipboard.png", keep, fs::copy_options::overwrite_existing);
    fs::remove_all(folder);
}
