// SPDX-License-Identifier: MIT
// The clipboard panel over a history of preview entries: opening, closing, the keys that paste,
// the views as drawn offscreen and the picture of the panel dump.
#include "clipboard/ClipPhrases.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"

#include "host/ManualRunLoop.h"
#include <Base/Files.h>
#include "host/MemoryPasteboard.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/Thumbnails.h"
#include "spine/Language.h"

#include <QApplication>
#include <QClipboard>

#include <fstream>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <thread>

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
    Thumbnails thumbnails{loop};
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
    ClipboardView view(*panel, loop, thumbnails);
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

// Ctrl+P moves the entry to the pinned ones at the top and the highlight with it, so the
// following Ctrl+Backspace removes that entry, not the one now in its row; a copy arriving while
// the panel is open leaves the highlight on its entry too.
TEST_F(ClipboardPanelTest, TheHighlightFollowsItsEntry) {
    fill(); // c (pinned), a, b, d
    panel->open();
    ClipboardView view(*panel, loop, thumbnails);
    QLineEdit* field = view.searchField();
    const auto send = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(field, &press);
    };
    send(Qt::Key_Down, Qt::NoModifier);
    send(Qt::Key_Down, Qt::NoModifier);
    ASSERT_EQ(panel->browser().current()->id, "b");
    send(Qt::Key_P, Qt::ControlModifier, "p");
    ASSERT_TRUE(history->items()[1].pinned) << "b is pinned";
    EXPECT_EQ(panel->browser().current()->id, "b");
    send(Qt::Key_Backspace, Qt::ControlModifier);
    std::vector<std::string> left;
    for (const ClipItem& item : history->items())
        left.push_back(item.id);
    EXPECT_EQ(left, (std::vector<std::string>{"a", "c", "d"})) << "b removed, a kept";

    // A new copy comes in at the top while d is highlighted.
    send(Qt::Key_Down, Qt::NoModifier);
    send(Qt::Key_Down, Qt::NoModifier);
    ASSERT_EQ(panel->browser().current()->id, "d");
    history->start();
    board.copy({{std::string(Pasteboard::text), "another copy"}});
    loop.runPending();
    loop.advance(ClipboardHistory::pollInterval);
    loop.runPending();
    ASSERT_EQ(history->items().size(), 4u);
    EXPECT_EQ(panel->browser().current()->id, "d");
    // A new search starts at the first row again.
    send(Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(panel->browser().selection(), 0);
}

TEST_F(ClipboardPanelTest, KeysReachThePanelThroughTheSearchField) {
    fill();
    panel->open();
    ClipboardView view(*panel, loop, thumbnails);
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

namespace {

// Every pixel of the rectangle (in points of a picture at twice the size) that passes.
int clipPixelsWhere(const QImage& picture, const QRectF& points, const std::function<bool(const QColor&)>& wanted) {
    int count = 0;
    const QRect pixels = QRectF(points.topLeft() * 2, points.size() * 2).toAlignedRect().intersected(picture.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += wanted(picture.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// A picture file the test makes: w × h of one colour.
std::string clipPictureFile(const fs::path& path, QSize size, QColor colour) {
    fs::create_directories(path.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path.string();
}

} // namespace

// An 80 MB text: the preview shows the prefix kept in the index and the count recorded at the
// copy; the payload file, which holds the whole text, is not read to draw it.
TEST_F(ClipboardPanelTest, AHugeTextPreviewsItsPrefixAndCountsFromTheRecord) {
    ClipItem huge = clipEntry("h", Kind::text, std::string(20000, 'x'));
    huge.longText = true;
    huge.signature = "t:80000000:12345";
    history->preview({huge});
    fs::create_directories(folder);
    std::ofstream(history->file("h", "txt")) << "short"; // what reading the file would count
    panel->open();
    ClipboardView view(*panel, loop, thumbnails);
    view.picture();
    ClipPreview* preview = view.preview();
    ASSERT_EQ(preview->item()->id, "h");
    EXPECT_EQ(preview->textView()->toPlainText().size(), 20000);
    EXPECT_NE(preview->facts().find(ClipPhrases::characters(80'000'000)), std::string::npos) << preview->facts();
}

TEST_F(ClipboardPanelTest, PreviewTextsAreSelectableAndLongTextsAndFileListsScroll) {
    std::string longText;
    for (int i = 0; i < 400; ++i)
        longText += "word" + std::to_string(i) + " ";
    ClipItem files = clipEntry("f", Kind::files, std::nullopt);
    files.files = std::vector<std::string>{};
    for (int i = 0; i < 12; ++i)
        files.files->push_back("/tmp/folder/file " + std::to_string(i) + ".txt");
    history->preview({clipEntry("t", Kind::text, longText), clipEntry("l", Kind::link, "https://example.com/a/long/path"),
                      clipEntry("c", Kind::color, "#0a0b0c"), files});
    ClipboardView view(*panel, loop, thumbnails);
    view.picture();
    ClipPreview* preview = view.preview();
    QTextEdit* text = preview->textView();

    ASSERT_EQ(preview->item()->id, "t");
    ASSERT_TRUE(text->isVisibleTo(preview));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->toPlainText().toStdString(), longText);
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0) << "a text longer than the pane scrolls";
    text->selectAll();
    EXPECT_EQ(text->textCursor().selectedText().toStdString(), longText);
    EXPECT_FALSE(preview->filesView()->isVisibleTo(preview));

    // A link's text is selectable too, at most six lines, the Open button under it.
    panel->browser().setSelection(1);
    view.refresh();
    ASSERT_EQ(preview->item()->id, "l");
    ASSERT_TRUE(text->isVisibleTo(preview));
    EXPECT_EQ(text->toPlainText().toStdString(), "https://example.com/a/long/path");
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->textCursor().selectedText().toStdString(), "") << "another entry starts unselected";
    EXPECT_LE(text->height(), 6 * QFontMetricsF(text->font()).lineSpacing() + 1);
    EXPECT_GE(preview->buttons().back()->y(), text->geometry().bottom());

    // A colour's text as stored, selectable under its swatch.
    panel->browser().setSelection(2);
    view.refresh();
    EXPECT_EQ(text->toPlainText().toStdString(), "#0a0b0c");
    EXPECT_GE(text->y(), 16 + 180);

    // Twelve files: the picture and the rows are taller than the pane, which scrolls.
    panel->browser().setSelection(3);
    view.refresh();
    view.picture();
    ASSERT_EQ(preview->item()->id, "f");
    EXPECT_FALSE(text->isVisibleTo(preview));
    QScrollArea* list = preview->filesView();
    ASSERT_TRUE(list->isVisibleTo(preview));
    EXPECT_EQ(list->widget()->height(), 220 + 8 + 12 * 28 - 8);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);

    // In the text, Ctrl+C copies what is selected; any other key goes on to the search.
    panel->browser().setSelection(0);
    view.refresh();
    text->setFocus();
    text->selectAll();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(text, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), longText);
    EXPECT_EQ(view.searchField()->text(), "");
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
    QApplication::sendEvent(text, &letter);
    EXPECT_EQ(view.searchField()->text(), "w");
    EXPECT_EQ(panel->browser().query(), "w");
}

TEST_F(ClipboardPanelTest, TheListEasesToTheSelectedRowAndTheChipsScrollSideways) {
    std::vector<ClipItem> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(clipEntry("e" + std::to_string(i), Kind::text, "entry " + std::to_string(i)));
    history->preview(many);
    panel->open();
    ClipboardView view(*panel, loop, thumbnails);
    EXPECT_EQ(view.listScroll(), 0);
    for (int i = 0; i < 12; ++i)
        press(Code::down);
    view.refresh();
    // The least scroll that shows row 12: its bottom at the list's bottom.
    const double listTop = view.rowRect(0).top();
    const double listHeight = view.height() - 14 - listTop;
    const double target = view.rowRect(12).bottom() - listTop - listHeight;
    ASSERT_GT(target, 0);
    EXPECT_EQ(view.listScroll(), 0) << "the scroll starts on the next frame";
    loop.advance(std::chrono::milliseconds(60));
    EXPECT_GT(view.listScroll(), target / 2) << "easing out: past half the way before half the time";
    EXPECT_LT(view.listScroll(), target);
    loop.advance(std::chrono::milliseconds(80));
    EXPECT_DOUBLE_EQ(view.listScroll(), target);
    EXPECT_LE(view.rowRect(12).bottom(), view.height() - 14 + 0.01);
    // The scroll indicator stands at the right edge where the scroll puts it, a fifth of the way.
    {
        const QImage scrolled = view.picture();
        const double content = 30 * 48 - 2;
        const double thumb = listHeight * listHeight / content;
        const double thumbTop = listTop + (listHeight - thumb) * target / (content - listHeight);
        const double x = 340 - 14 - 2.5;
        EXPECT_GT(scrolled.pixelColor(QPoint(int(x * 2), int((thumbTop + thumb / 2) * 2))).alpha(), 40);
        EXPECT_EQ(scrolled.pixelColor(QPoint(int(x * 2), int((thumbTop + thumb + 30) * 2))).alpha(), 0);
        EXPECT_EQ(scrolled.pixelColor(QPoint(int(x * 2), int((thumbTop - 20) * 2))).alpha(), 0);
    }
    // Back to the top the same way.
    panel->browser().setSelection(0);
    view.refresh();
    loop.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(view.listScroll(), 0);

    // The chips run past the column in Ukrainian; choosing the last one brings it into view.
    setCurrentLanguage(Language::uk);
    view.refresh();
    const int last = static_cast<int>(ClipboardBrowser::filters.size()) - 1;
    ASSERT_GT(view.chipRect(last).right(), 340 - 14) << "the chips do not fit, nothing to scroll";
    panel->browser().setFilter(ClipboardBrowser::filters.back());
    view.refresh();
    EXPECT_GT(view.chipScroll(), 0);
    EXPECT_LE(view.chipRect(last).right(), 340 - 14 + 0.01);
    const QImage picture = view.picture();
    const QRectF chosen = view.chipRect(last);
    EXPECT_GT(picture.pixelColor(QPoint(int(chosen.center().x() - chosen.width() / 2 + 4) * 2, int(chosen.center().y()) * 2)).lightness(),
              150) << "the chosen chip is drawn where it now is";
    panel->browser().setFilter(ClipboardBrowser::filters.front());
    view.refresh();
    EXPECT_EQ(view.chipScroll(), 0);
    setCurrentLanguage(Language::en);
}

// The chips run past the column in every language: the one the strip's edge crosses is drawn
// shortened with an ellipsis up to that edge, never as half a word, wherever the strip is turned.
TEST_F(ClipboardPanelTest, AChipAtTheStripsEdgeIsShortenedNotCut) {
    fill();
    panel->open();
    ClipboardView view(*panel, loop, thumbnails);
    const Language before = currentLanguage();
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        setCurrentLanguage(language);
        for (bool last : {false, true}) {
            panel->browser().setFilter(last ? ClipboardBrowser::filters.back() : ClipboardBrowser::filters.front());
            view.refresh();
            for (double turn : {0.0, 37.0}) {
                if (turn > 0) {
                    // A plain wheel over the strip turns it part of a chip's width.
                    const QPointF over = view.chipRect(0).center() + QPointF(30, 0);
                    QWheelEvent wheel(over, view.mapToGlobal(over), QPoint(), QPoint(0, last ? int(turn * 3) : -int(turn * 3)),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(&view, &wheel);
                }
                TextFit::clearReported();
                QImage drawn;
                {
                    TextFit::Reading reading("clipboard");
                    drawn = view.picture();
                }
                for (const std::string& cut : TextFit::reported())
                    ADD_FAILURE() << int(language) << " last " << last << " turned " << turn << ": " << cut;
                // No chip in view is an empty capsule: each drawn one shows its name, or a mark
                // that there is more to scroll to.
                const auto sum = [&drawn](double x, double y) {
                    const QRgb c = drawn.pixel(int(x * 2), int(y * 2));
                    return qRed(c) + qGreen(c) + qBlue(c);
                };
                for (int i = 0; i < int(ClipboardBrowser::filters.size()); ++i) {
                    const QRectF whole = view.chipRect(i);
                    const double left = std::max(whole.left(), 14.0);
                    const double right = std::min(whole.right(), 340.0 - 14);
                    if (right - left < 16)
                        continue;
                    const double middle = whole.center().y();
                    const int fill = sum(left + 3, middle);
                    if (std::abs(fill - sum(left + 3, whole.top() - 3)) < 6)
                        continue; // not drawn: left out until scrolled to
                    int marks = 0;
                    for (double y = middle - 5; y <= middle + 5; y += 0.5)
                        for (double x = left + 6; x <= right - 6; x += 0.5)
                            marks += std::abs(sum(x, y) - fill) > 120 ? 1 : 0;
                    EXPECT_GT(marks, 10) << int(language) << " last " << last << " turned " << turn << ": chip " << i
                                         << " is an empty capsule";
                }
            }
        }
    }
    setCurrentLanguage(before);
    TextFit::clearReported();
}

// The search field's placeholder is read whole in every language, beside the trash and the
// count that a history with entries shows.
TEST_F(ClipboardPanelTest, TheSearchPlaceholderFitsItsFieldInEveryLanguage) {
    fill();
    panel->open();
    ClipboardView view(*panel, loop, thumbnails);
    view.picture();
    auto* field = view.findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    const Language before = currentLanguage();
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        setCurrentLanguage(language);
        view.refresh();
        view.picture();
        const QString placeholder = field->placeholderText();
        // What QLineEdit gives its text: the contents less its side margins of two points each.
        const double room = field->contentsRect().width() - 4;
        EXPECT_LE(QFontMetricsF(field->font()).horizontalAdvance(placeholder), room)
            << int(language) << ": \"" << placeholder.toStdString() << "\" is cut in a field of " << room;
    }
    setCurrentLanguage(before);
}

TEST_F(ClipboardPanelTest, PreviewsShareOneThumbnailCache) {
    const std::string red = clipPictureFile(folder / "files" / "red.png", QSize(300, 200), Qt::red);
    ClipItem files = clipEntry("f", Kind::files, std::nullopt);
    files.files = std::vector<std::string>{red};
    ClipPreview first(*history, thumbnails, loop, [](const ClipItem&, bool) {});
    first.resize(439, 500);
    first.setItem(files);
    EXPECT_FALSE(first.hero());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!first.hero() && std::chrono::steady_clock::now() < until) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(first.hero() && !first.hero()->isNull());
    EXPECT_EQ(thumbnails.cacheSize(), 1u);

    // Another preview, and the same one after another entry, draw it from the cache at once.
    ClipPreview second(*history, thumbnails, loop, [](const ClipItem&, bool) {});
    second.resize(439, 500);
    second.setItem(files);
    ASSERT_TRUE(second.hero());
    first.setItem(clipEntry("t", Kind::text, "between"));
    first.setItem(files);
    EXPECT_TRUE(first.hero());
    EXPECT_EQ(thumbnails.cacheSize(), 1u);
}

TEST_F(ClipboardPanelTest, LinkImageAndFilesPanesAsDrawn) {
    // A picture twice as wide as high, a link and three files, the first a picture.
    ClipItem image = clipEntry("i", Kind::image, std::nullopt);
    clipPictureFile(history->file("i", "png"), QSize(200, 100), QColor(0, 200, 0));
    const std::string blue = clipPictureFile(folder / "files" / "blue.png", QSize(100, 100), QColor(0, 0, 230));
    ClipItem files = clipEntry("f", Kind::files, std::nullopt);
    files.files = std::vector<std::string>{blue, (folder / "files" / "b.txt").string(), (folder / "files" / "c.txt").string()};
    history->preview({clipEntry("l", Kind::link, "https://example.com/page"), image, files});
    ClipboardView view(*panel, loop, thumbnails);
    ClipPreview* preview = view.preview();
    const double left = 341 + 16;
    const double width = 780 - 341 - 32;

    // The link: its host in ink at the top, the address in the accent colour under it.
    ASSERT_EQ(preview->item()->id, "l");
    QImage picture = view.picture();
    ASSERT_EQ(picture.size(), QSize(1560, 1000));
    const double hostHeight = QFontMetricsF(KitFont::system(18, KitFont::Semibold)).height();
    auto bright = [](const QColor& c) { return c.alpha() > 200 && c.lightness() > 200; };
    EXPECT_GT(clipPixelsWhere(picture, QRectF(left, 16, width, hostHeight), bright), 20) << "the host line";
    const QRect address = preview->textView()->geometry().translated(341, 0);
    const QColor accent = Palette::accent();
    auto accented = [&](const QColor& c) {
        return c.alpha() > 150 && std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                                          std::abs(c.blue() - accent.blue()) < 45;
    };
    EXPECT_GT(clipPixelsWhere(picture, QRectF(address), accented), 20) << "the address in the accent colour";
    EXPECT_EQ(clipPixelsWhere(picture, QRectF(left, 16, width, hostHeight), accented), 0);
    const QRect open = preview->buttons().back()->geometry().translated(341, 0);
    EXPECT_GE(open.top(), address.bottom());
    EXPECT_EQ(open.left(), int(left));

    // The picture: fitted to the width, centred, with its own colour in the middle and the
    // pane's background above it.
    panel->browser().setSelection(1);
    view.refresh();
    picture = view.picture();
    const double areaHeight = 500 - 16 - PillButton::kHeight - 12 - 1 - 12 - 16;
    const QPointF middle(left + width / 2, 16 + areaHeight / 2);
    const QColor centre = picture.pixelColor((middle * 2).toPoint());
    EXPECT_GT(centre.green(), 180);
    EXPECT_LT(centre.red(), 40);
    const double pictureHeight = width / 2;
    const QColor above = picture.pixelColor((QPointF(middle.x(), middle.y() - pictureHeight / 2 - 6) * 2).toPoint());
    EXPECT_LT(above.green(), 100) << "above the fitted picture is the pane";
    const QColor edge = picture.pixelColor((QPointF(left + 3, middle.y()) * 2).toPoint());
    EXPECT_GT(edge.green(), 180) << "the picture reaches the pane's sides";

    // The files: the first file's thumbnail in the hero, then a row per file.
    panel->browser().setSelection(2);
    view.refresh();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!preview->hero() && std::chrono::steady_clock::now() < until) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(preview->hero());
    picture = view.picture();
    const QColor hero = picture.pixelColor((QPointF(left + width / 2, 16 + 110) * 2).toPoint());
    EXPECT_GT(hero.blue(), 180);
    EXPECT_LT(hero.red(), 40);
    const QColor beside = picture.pixelColor((QPointF(left + 10, 16 + 110) * 2).toPoint());
    EXPECT_LT(beside.blue(), 150) << "a square thumbnail leaves the sides of the hero";
    EXPECT_EQ(preview->filesView()->widget()->height(), 220 + 8 + 3 * 28 - 8);
    EXPECT_EQ(preview->filesView()->verticalScrollBar()->maximum(), 0) << "three rows fit";
    // Each row's name is drawn in ink beside its icon.
    for (int row = 0; row < 3; ++row) {
        const double y = 16 + 220 + 8 + row * 28;
        EXPECT_GT(clipPixelsWhere(picture, QRectF(left + 28, y, 60, 20), bright), 5) << row;
    }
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
    // Where no compositor runs the same panel, its outline cut in whole pixels: each is the
    // panel's own, opaque, or not the window's at all.
    const QImage cut(QString::fromStdString((folder / "panels-clipboard-no-compositor.png").string()));
    ASSERT_EQ(cut.size(), picture.size());
    EXPECT_EQ(cut.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(cut.pixel(780, 500), picture.pixel(780, 500));
    int partial = 0;
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x)
            partial += qAlpha(cut.pixel(x, y)) != 0 && qAlpha(cut.pixel(x, y)) != 255;
    EXPECT_EQ(partial, 0);
    // The pinned colour sample's swatch fills the preview's top left.
    const QColor swatch = picture.pixelColor((341 + 16 + 40) * 2, (16 + 90) * 2);
    EXPECT_NEAR(swatch.red(), 0xDB, 3);
    EXPECT_NEAR(swatch.green(), 0xC7, 3);
    EXPECT_NEAR(swatch.blue(), 0xA3, 3);
    if (const char* keep = std::getenv("CLIPBOARD_DUMP_KEEP"))
        fs::copy_file(folder / "panels-clipboard.png", keep, fs::copy_options::overwrite_existing);
    fs::remove_all(folder);
}

// The trash in the search bar clears the history the panel shows: the unpinned entries go with
// their payload files, a pinned one stays with its own, and with only pinned entries left the
// control is gone.
TEST_F(ClipboardPanelTest, TheSearchBarsTrashClearsTheHistoryAndItsPayloadFiles) {
    history->start();
    auto copy = [&](std::string text) {
        board.copy({{std::string(Pasteboard::text), std::move(text)}});
        loop.advance(ClipboardHistory::pollInterval);
        loop.runPending();
    };
    copy(std::string(25000, 'k'));
    ASSERT_EQ(history->items().size(), 1u);
    history->togglePin(history->items()[0].id);
    const std::string pinned = history->items()[0].id;
    copy(std::string(30000, 'g'));
    copy("short");
    loop.advance(ClipboardHistory::saveDelay);
    history->flushFiles();
    ASSERT_EQ(history->items().size(), 3u);
    const std::string gone = history->items()[1].id;
    ASSERT_TRUE(fs::exists(folder / (gone + ".txt")));

    ClipboardView view(*panel, loop, thumbnails);
    const QRectF clear = view.clearRect();
    ASSERT_FALSE(clear.isEmpty());
    auto ink = [&clear](const QImage& picture) {
        int most = 0;
        for (int y = int(clear.top()) * 2; y < int(clear.bottom()) * 2; ++y)
            for (int x = int(clear.left()) * 2; x < int(clear.right()) * 2; ++x)
                most = std::max(most, picture.pixelColor(x, y).alpha());
        return most;
    };
    const int drawn = ink(view.picture());
    QMouseEvent click(QEvent::MouseButtonPress, clear.center(), view.mapToGlobal(clear.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &click);
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_EQ(history->items()[0].id, pinned);
    loop.advance(ClipboardHistory::saveDelay);
    history->flushFiles();
    EXPECT_FALSE(fs::exists(folder / (gone + ".txt")));
    EXPECT_TRUE(fs::exists(folder / (pinned + ".txt")));
    const auto index = base::readRegularFile(folder / "history.json");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->find(gone), std::string::npos);
    EXPECT_NE(index->find(pinned), std::string::npos);
    EXPECT_TRUE(view.clearRect().isEmpty()) << "only a pinned entry is left: nothing to clear";
    EXPECT_GT(drawn, ink(view.picture()) + 40) << "the trash is drawn where it is clicked";
}
