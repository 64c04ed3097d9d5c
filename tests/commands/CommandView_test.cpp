// SPDX-License-Identifier: MIT
#include "commands/CommandView.h"

#include "commands/CommandBar.h"
#include "commands/CommandPhrases.h"
#include "commands/CommandsSuite.h"
#include "host/ManualRunLoop.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/IconTheme.h"
#include "platform/kit/Palette.h"
#include "spine/Language.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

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

// The bar's icons decoded while it waits: nothing at once, all of them on the loop in order, a
// changed list of applications (one installed since) warmed from its start, nothing after stop.
TEST(CommandIconWarmer, LoadsEveryPathOnTheLoopAndFollowsAChangedList) {
    ManualRunLoop loop;
    std::vector<std::string> loaded;
    CommandIconWarmer warmer(loop, [&](const std::string& path) { loaded.push_back(path); });
    warmer.warm({"/a.desktop", "/b.desktop", "/c.desktop"});
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(warmer.done());
    for (int i = 0; i < 10 && !warmer.done(); ++i)
        loop.advance(Duration::zero());
    EXPECT_TRUE(warmer.done());
    EXPECT_EQ(loaded, (std::vector<std::string>{"/a.desktop", "/b.desktop", "/c.desktop"}));
    EXPECT_GE(warmer.steps(), 1);

    loaded.clear();
    warmer.warm({"/a.desktop", "/new.desktop"});
    for (int i = 0; i < 10 && !warmer.done(); ++i)
        loop.advance(Duration::zero());
    EXPECT_EQ(loaded, (std::vector<std::string>{"/a.desktop", "/new.desktop"}));

    loaded.clear();
    warmer.warm({"/d.desktop"});
    warmer.stop();
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(loaded.empty());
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
    CommandIconWarmer warmer(loop);
    warmer.warm({first});
    for (int i = 0; i < 10 && !warmer.done(); ++i)
        loop.advance(Duration::zero());
    ASSERT_TRUE(IconCache::shared().contains(first));
    const IconTheme theme({});
    IconCache fresh(theme, {});
    const auto pixels = [](const QIcon& icon) { return icon.pixmap(28).toImage().convertToFormat(QImage::Format_ARGB32); };
    EXPECT_EQ(pixels(IconCache::shared().iconForPath(first)), pixels(fresh.iconForPath(first)));
    EXPECT_EQ(pixels(IconCache::shared().iconForPath(first)).pixel(14, 14), QColor(Qt::red).rgba());

    const std::string second = entry("org.warm.Second", picture("second", Qt::blue));
    warmer.warm({first, second});
    for (int i = 0; i < 10 && !warmer.done(); ++i)
        loop.advance(Duration::zero());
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
