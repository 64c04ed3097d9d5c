// SPDX-License-Identifier: MIT
#include "commands/CommandView.h"

#include "commands/CommandBar.h"
#include "commands/CommandPhrases.h"
#include "commands/CommandSearch.h"
#include "commands/CommandsSuite.h"
#include "host/ManualRunLoop.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/IconTheme.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "spine/Language.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pelmora;

namespace {

CommandResult viewRow(std::string id, CommandSection section, std::optional<std::string> subtitle = std::nullopt) {
    CommandResult row;
    row.id = id;
    row.section = section;
    row.title = "Row " + id;
    row.subtitle = std::move(subtitle);
    row.icon.value = CommandIcon::Symbol{"timer", Palette::warning()};
    return row;
}

// The brightness of a pixel of the picture at a point of the view, as over black (the picture is
// premultiplied).
int viewLight(const QImage& picture, double x, double y) {
    return qGray(picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2)));
}

class CommandViewTest : public ::testing::Test {
protected:
    CommandViewTest() {
        setCurrentLanguage(Language::en);
        model.results = {viewRow("calc", CommandSection::answer, "2+2"), viewRow("a", CommandSection::apps, ""),
                         viewRow("b", CommandSection::apps), viewRow("c", CommandSection::menu)};
        model.frontApp = "Gedit";
        view = std::make_unique<CommandView>(model, [this] { ++changes; }, [this](const CommandResult& row) { runs.push_back(row.id); },
                                             [] { return true; });
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        view->refresh();
    }
    CommandModel model;
    int changes = 0;
    std::vector<std::string> runs;
    std::unique_ptr<CommandView> view;
};

TEST_F(CommandViewTest, RowsHeadersAndTheirHeights) {
    const auto& entries = view->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(view->size(), QSize(700, 470));
    EXPECT_TRUE(entries[0].header);
    EXPECT_DOUBLE_EQ(entries[0].row.height(), 46);
    // An empty subtitle still makes the taller row.
    EXPECT_DOUBLE_EQ(entries[1].row.height(), 46);
    EXPECT_DOUBLE_EQ(entries[2].row.height(), 40);
    EXPECT_TRUE(entries[1].header);
    EXPECT_FALSE(entries[2].header);
    EXPECT_TRUE(entries[3].header);
    // The first header has 6 points above it, the others 10.
    EXPECT_DOUBLE_EQ(entries[1].header->height() - entries[0].header->height(), 4);
    EXPECT_DOUBLE_EQ(view->listArea().top(), 63);
    EXPECT_DOUBLE_EQ(view->listArea().bottom(), 470 - 35);
}

TEST_F(CommandViewTest, PictureShowsTheSelectedRowAndTheFooter) {
    model.selection = 2;
    view->refresh();
    const QImage picture = view->picture();
    ASSERT_EQ(picture.size(), QSize(1400, 940));
    const QRectF list = view->listArea();
    const QRectF selected = view->entries()[2].row.translated(0, list.top());
    const QRectF other = view->entries()[1].row.translated(0, list.top());
    // The selected row's fill, sampled beside its text, against the plain row's.
    EXPECT_GT(viewLight(picture, selected.right() - 4, selected.center().y()), viewLight(picture, other.right() - 4, other.center().y()) + 10);
    // The hairlines under the search row and over the footer.
    EXPECT_GT(qAlpha(picture.pixel(700, 62 * 2)), 0);
    EXPECT_GT(qAlpha(picture.pixel(700, (470 - 35) * 2)), 0);
    // Something is drawn in the footer's first hint.
    bool inked = false;
    for (int x = 16 * 2; x < 60 * 2; ++x)
        inked = inked || qAlpha(picture.pixel(x, (470 - 17) * 2)) > 0;
    EXPECT_TRUE(inked);
}

TEST_F(CommandViewTest, TypingReportsAndAClickRunsTheRowItHits) {
    view->searchField()->setFocus();
    view->searchField()->setText("");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, "g");
    QApplication::sendEvent(view->searchField(), &press);
    EXPECT_EQ(model.query, "g");
    EXPECT_EQ(changes, 1);
    const QRectF row = view->entries()[3].row.translated(0, view->listArea().top());
    QMouseEvent click(QEvent::MouseButtonPress, row.center(), view->mapToGlobal(row.center()), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.get(), &click);
    EXPECT_EQ(runs, std::vector<std::string>{"c"});
}

TEST_F(CommandViewTest, TheSelectionScrollsIntoView) {
    for (int i = 0; i < 30; ++i)
        model.results.push_back(viewRow("x" + std::to_string(i), CommandSection::files));
    model.selection = 33;
    view->refresh();
    const QRectF row = view->entries()[33].row;
    const QImage picture = view->picture();
    // The selected row sits at the bottom of the list: its fill shows just above the footer.
    const double y = view->listArea().bottom() - row.height() / 2;
    EXPECT_GT(viewLight(picture, 690, y), 0);
    EXPECT_EQ(view->searchField()->placeholderText().toStdString(), std::string(CommandPhrases::placeholder.text()));
}

TEST_F(CommandViewTest, TheSearchPlaceholderFitsItsFieldInEveryLanguage) {
    QLineEdit* field = view->searchField();
    const QChar ellipsis(0x2026);
    // No badge, a short one, and the widest the badge grows to.
    for (const std::string& front : std::vector<std::string>{"", "display", "Text Editor", std::string(60, 'W')}) {
        for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
            setCurrentLanguage(language);
            model.frontApp = front;
            view->refresh();
            const std::string_view text = CommandPhrases::placeholder.text();
            const QString phrase = QString::fromUtf8(text.data(), qsizetype(text.size()));
            const QString shown = field->placeholderText();
            const std::string where = std::to_string(int(language)) + " beside \"" + front + "\": \"" + shown.toStdString() + "\"";
            // What QLineEdit gives its text: the contents less its side margins of two points each.
            const double room = field->contentsRect().width() - 4;
            EXPECT_LE(QFontMetricsF(field->font()).horizontalAdvance(shown), room) << where << " is cut in a field of " << room;
            if (shown == phrase)
                continue;
            // Shortened: whole words of the phrase, then an ellipsis.
            ASSERT_TRUE(shown.endsWith(ellipsis)) << where;
            const QString kept = shown.chopped(1);
            ASSERT_FALSE(kept.isEmpty()) << where;
            EXPECT_TRUE(phrase.startsWith(kept)) << where;
            const QChar next = phrase.at(kept.size());
            EXPECT_TRUE(next.isSpace() || next.isPunct()) << where << " ends inside a word";
            EXPECT_FALSE(kept.back().isPunct() || kept.back().isSpace()) << where;
        }
    }
    setCurrentLanguage(Language::en);
}

TEST(CommandBarPicture, TheDumpWritesThePanel) {
    const auto folder = std::filesystem::temp_directory_path() / ("command-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(CommandsSuite::dump(folder));
    const QImage image(QString::fromStdString((folder / "panels-command-bar.png").string()));
    EXPECT_EQ(image.size(), QSize(1400, 940));
    // Transparent outside the rounded corner, opaque inside.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(700, 470)), 255);
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// What a recording warmer was asked to draw: a file's path, a symbol's name, a clipboard kind or
// an emoji, and whether the square lay between two pixels.
std::string warmedName(const CommandIcon& icon, bool between) {
    std::string name;
    if (const auto* path = std::get_if<CommandIcon::Path>(&icon.value))
        name = path->path;
    else if (const auto* symbol = std::get_if<CommandIcon::Symbol>(&icon.value))
        name = "symbol " + symbol->name + " " + symbol->tint.name().toStdString();
    else if (const auto* clip = std::get_if<CommandIcon::Clip>(&icon.value))
        name = "clip " + clip->kind;
    else if (const auto* emoji = std::get_if<CommandIcon::Emoji>(&icon.value))
        name = "emoji " + emoji->text;
    return between ? name + " between" : name;
}

void warmedThrough(ManualRunLoop& loop, const CommandIconWarmer& warmer) {
    for (int i = 0; i < 10 && !warmer.done(); ++i)
        loop.advance(Duration::zero());
}

} // namespace

// An emoji drawn from its picture lands on the pixels its text would: over a backdrop with some
// transparency, its box starting at a whole pixel or between two, the painter moved as the list's
// is, drawn twice (the second from the picture kept).
TEST(CommandViewEmoji, ThePictureIsTheTextsPixels) {
    const auto backdrop = [] {
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.fillRect(QRectF(0, 0, 120, 60), QColor(40, 80, 160, 200));
        p.fillRect(QRectF(0, 60, 120, 60), QColor(240, 240, 240));
        return image;
    };
    for (const char* text : {"🔥", "🌀", "A"})
        for (const QPointF at : {QPointF(10, 10), QPointF(10.5, 30.25), QPointF(31.7, 47.9), QPointF(40, 70.4)})
            for (int pass = 0; pass < 2; ++pass) {
                const QRectF box(at, QSizeF(38, 38));
                QImage direct = backdrop();
                {
                    QPainter p(&direct);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setRenderHint(QPainter::TextAntialiasing);
                    p.setClipRect(QRectF(0, 5, 120, 110));
                    p.translate(0, 3.3);
                    p.setFont(KitFont::system(22));
                    p.setPen(Palette::ink());
                    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8(text));
                }
                QImage drawn = backdrop();
                {
                    QPainter p(&drawn);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setRenderHint(QPainter::TextAntialiasing);
                    p.setClipRect(QRectF(0, 5, 120, 110));
                    p.translate(0, 3.3);
                    CommandView::paintEmoji(p, box, QString::fromUtf8(text));
                }
                EXPECT_NE(direct, backdrop()) << text;
                EXPECT_EQ(direct, drawn) << text << " at " << at.x() << ", " << at.y() << ", pass " << pass;
            }
}

// The bar's icons drawn while it waits: nothing at once, all of them on the loop in order, a
// file's icon a second time between two pixels; a changed list (an application installed since)
// drawn from its start, nothing after stop.
TEST(CommandIconWarmer, DrawsEveryIconOnTheLoopAndFollowsAChangedList) {
    ManualRunLoop loop;
    std::vector<std::string> drawn;
    CommandIconWarmer warmer(loop, [&](const CommandIcon& icon, bool between) { drawn.push_back(warmedName(icon, between)); });
    warmer.warm({CommandIcon{CommandIcon::Path{"/a.desktop"}}, CommandIcon{CommandIcon::Symbol{"timer", QColor(Qt::red)}},
                 CommandIcon{CommandIcon::Emoji{"🔥"}}, CommandIcon{CommandIcon::Path{"/c.desktop"}}});
    EXPECT_TRUE(drawn.empty());
    EXPECT_FALSE(warmer.done());
    warmedThrough(loop, warmer);
    EXPECT_TRUE(warmer.done());
    EXPECT_EQ(drawn, (std::vector<std::string>{"/a.desktop", "/a.desktop between", "symbol timer #ff0000", "emoji 🔥",
                                               "/c.desktop", "/c.desktop between"}));
    EXPECT_GE(warmer.steps(), 1);

    drawn.clear();
    warmer.warm({CommandIcon{CommandIcon::Path{"/a.desktop"}}, CommandIcon{CommandIcon::Path{"/new.desktop"}}});
    warmedThrough(loop, warmer);
    EXPECT_EQ(drawn, (std::vector<std::string>{"/a.desktop", "/a.desktop between", "/new.desktop", "/new.desktop between"}));

    drawn.clear();
    warmer.warm({CommandIcon{CommandIcon::Path{"/d.desktop"}}});
    warmer.stop();
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(drawn.empty());
}

// The icons warmed for the sources: the search's own symbols, each action's symbol in its tint,
// each clipboard kind once, the first emoji before the applications (it loads the emoji font),
// then the other emoji listed after ":".
TEST(CommandIconWarmer, WarmsTheIconsTheSourcesCanShow) {
    CommandSources sources;
    AppRecord editor;
    editor.path = "/apps/editor.desktop";
    AppRecord files;
    files.path = "/apps/files.desktop";
    sources.apps = {editor, files};
    ActionDefinition lock;
    lock.id = "lock";
    lock.symbol = "lock.fill";
    lock.tint = QColor(Qt::green);
    sources.actions = {lock};
    for (const char* kind : {"text", "link", "text"}) {
        ClipboardFeed::Entry entry;
        entry.id = kind;
        entry.kind = kind;
        sources.clipboard.push_back(entry);
    }
    std::vector<std::string> asked;
    sources.emoji = [&](const std::string& term, std::size_t limit) {
        asked.push_back(term);
        EXPECT_EQ(limit, 12u);
        return term.empty() ? std::vector<EmojiIndex::Entry>{{"🌀", "cyclone"}, {"🔥", "fire"}, {"🎆", "fireworks"}}
                            : std::vector<EmojiIndex::Entry>{};
    };
    std::vector<std::string> names;
    for (const CommandIcon& icon : CommandIconWarmer::iconsOf(sources))
        names.push_back(warmedName(icon, false));
    const std::string accent = Palette::accent().name().toStdString();
    const std::string positive = Palette::positive().name().toStdString();
    const std::string secondary = Palette::secondary().name().toStdString();
    EXPECT_EQ(names, (std::vector<std::string>{"symbol equal.circle.fill " + accent, "symbol dollarsign.circle.fill " + positive,
                                               "symbol arrow.left.arrow.right.circle.fill " + positive,
                                               "symbol macwindow " + secondary, "symbol filemenu.and.selection " + accent,
                                               "symbol safari.fill " + accent, "symbol magnifyingglass.circle.fill " + secondary,
                                               "symbol lock.fill #00ff00", "clip text", "clip link", "emoji 🌀",
                                               "/apps/editor.desktop", "/apps/files.desktop", "emoji 🔥", "emoji 🎆"}));
    EXPECT_EQ(asked, (std::vector<std::string>{""}));

    // Without an emoji index, none.
    sources.emoji = nullptr;
    names.clear();
    for (const CommandIcon& icon : CommandIconWarmer::iconsOf(sources))
        names.push_back(warmedName(icon, false));
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(names.back(), "/apps/files.desktop");
}

// Warmed into the shared cache, an application's icon is the one a paint would have loaded: the
// same pixels as a cache of its own reading the same entry afresh; an application installed after
// the first warming gets its own icon at the next.
TEST(CommandIconWarmer, TheWarmedIconIsTheOneThePaintLoads) {
    const auto folder = std::filesystem::temp_directory_path() / ("command-icons-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "applications");
    const auto picture = [&](const std::string& name, QColor colour) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(colour);
        const auto file = folder / (name + ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        return file;
    };
    const auto entry = [&](const std::string& name, const std::filesystem::path& icon) {
        const auto file = folder / "applications" / (name + ".desktop");
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\nIcon=" << icon.string() << "\n";
        return file.string();
    };
    const std::string first = entry("org.warm.First", picture("first", Qt::red));
    ManualRunLoop loop;
    CommandModel model;
    CommandView view(model, {}, {}, {});
    CommandIconWarmer warmer(loop, [&](const CommandIcon& icon, bool between) { view.drawAside(icon, between); });
    warmer.warm({CommandIcon{CommandIcon::Path{first}}});
    warmedThrough(loop, warmer);
    ASSERT_TRUE(IconCache::shared().contains(first));
    const IconTheme theme({});
    IconCache fresh(theme, {});
    const auto pixels = [](const QIcon& icon) { return icon.pixmap(28).toImage().convertToFormat(QImage::Format_ARGB32); };
    EXPECT_EQ(pixels(IconCache::shared().iconForPath(first)), pixels(fresh.iconForPath(first)));
    EXPECT_EQ(pixels(IconCache::shared().iconForPath(first)).pixel(14, 14), QColor(Qt::red).rgba());

    const std::string second = entry("org.warm.Second", picture("second", Qt::blue));
    warmer.warm({CommandIcon{CommandIcon::Path{first}}, CommandIcon{CommandIcon::Path{second}}});
    warmedThrough(loop, warmer);
    ASSERT_TRUE(IconCache::shared().contains(second));
    EXPECT_EQ(pixels(IconCache::shared().iconForPath(second)).pixel(14, 14), QColor(Qt::blue).rgba());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
