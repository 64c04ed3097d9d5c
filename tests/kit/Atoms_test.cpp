// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"
#include "platform/kit/AppIconView.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/IconCache.h"
#include "platform/kit/IconTheme.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/LevelBar.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/ToggleRow.h"
#include "platform/kit/ValueRow.h"

#include "KitInput.h"
#include "KitPicture.h"

#include <QDir>
#include <QIcon>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelmora {
namespace {

const QColor kBackdrop(0, 0, 0);

TEST(RowIcon, TintedTileWithSymbolAndInsideOutline) {
    RowIcon tile("keyboard", QColor(0, 120, 255), 30);
    EXPECT_EQ(tile.size(), QSize(30, 30));
    const QImage img = test::pictureOver(tile, kBackdrop);
    EXPECT_COLOR_NEAR(img.pixelColor(4, 15), test::over(kBackdrop, QColor(0, 120, 255), 0.15), 2);
    EXPECT_GT(test::countNear(img, QRect(8, 8, 14, 14), QColor(0, 120, 255), 12), 5);
    EXPECT_EQ(test::picture(tile).pixelColor(0, 0).alpha(), 0); // rounded corner, radius 9
}

struct IconFolder {
    QTemporaryDir dir;
    void write(const QString& rel, const QByteArray& data) {
        QDir().mkpath(QFileInfo(dir.path() + rel).path());
        QFile f(dir.path() + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void png(const QString& rel, QColor color) {
        QImage img(48, 48, QImage::Format_ARGB32);
        img.fill(color);
        QDir().mkpath(QFileInfo(dir.path() + rel).path());
        ASSERT_TRUE(img.save(dir.path() + rel));
    }
};

TEST(IconCache, DesktopEntriesGiveIconsAndUnknownIdsAreAskedAgain) {
    IconFolder f;
    f.png("/icons/hicolor/48x48/apps/editor.png", QColor(255, 0, 0));
    f.write("/applications/org.example.Editor.desktop",
            "[Desktop Entry]\nName=Editor\nIcon=editor\n");
    IconTheme theme({f.dir.path()});
    IconCache cache(theme, {f.dir.path()});
    auto icon = cache.icon("org.example.Editor");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixmap(16).toImage().pixelColor(8, 8), QColor(255, 0, 0));
    EXPECT_TRUE(cache.contains("org.example.Editor"));

    EXPECT_FALSE(cache.icon("org.example.Later"));
    EXPECT_FALSE(cache.icon("org.example.Later"));
    EXPECT_EQ(cache.size(), 1u);
    f.write("/applications/org.example.Later.desktop",
            "[Desktop Entry]\nIcon=" + f.dir.path().toUtf8() +
                "/icons/hicolor/48x48/apps/editor.png\n");
    EXPECT_TRUE(cache.icon("org.example.Later")); // installed since: found now
    EXPECT_FALSE(cache.icon("../applications/org.example.Editor"));
    // An entry whose icon is missing from the theme still gives an icon.
    f.write("/applications/bare.desktop", "[Desktop Entry]\nIcon=nothing-like-this\n");
    auto bare = cache.icon("bare");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->pixmap(16).isNull());
}

// An entry naming an icon no theme has gets no icon of its own: the view draws its glyph of what
// the application is, not the generic program icon, and says so where the pictures are read.
TEST(IconCache, AnEntryWithoutAnIconOfItsOwnLeavesTheViewItsGlyph) {
    IconFolder f;
    f.png("/icons/hicolor/48x48/apps/editor.png", QColor(255, 0, 0));
    f.write("/applications/org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\nIcon=editor\n");
    f.write("/applications/org.example.Chat.desktop", "[Desktop Entry]\nName=Chat\n");
    f.write("/applications/org.example.Odd.desktop", "[Desktop Entry]\nName=Odd\nIcon=nothing-like-this\n");
    IconTheme theme({f.dir.path()});
    IconCache cache(theme, {f.dir.path()});
    const auto own = cache.ownIcon("org.example.Editor");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pixmap(16).toImage().pixelColor(8, 8), QColor(255, 0, 0));
    EXPECT_FALSE(cache.ownIcon("org.example.Chat"));
    EXPECT_FALSE(cache.ownIcon("org.example.Odd"));
    EXPECT_FALSE(cache.ownIcon("org.example.Missing"));
    // A view with a glyph for an assistant draws that glyph; the generic one is named.
    Symbols::clearFallbacks();
    for (const char* glyph : {"sparkles", "app.dashed"}) {
        AppIconView view({std::string("org.example.Chat"), std::nullopt, 30, glyph}, &cache);
        QImage drawn(30, 30, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        view.render(&drawn);
    }
    EXPECT_EQ(Symbols::fallbacks().size(), 1u);
    EXPECT_TRUE(Symbols::fallbacks().contains("icon of org.example.Chat"));
    Symbols::clearFallbacks();
}

// A program known only by its process name: the entry that runs it gives its icon, else the
// theme's icon of its name; a name with neither has none (the view draws its glyph).
TEST(IconCache, AProgramKnownByItsProcessNameGetsTheDesktopsIcon) {
    IconFolder f;
    f.png("/icons/hicolor/48x48/apps/editor.png", QColor(255, 0, 0));
    f.png("/icons/hicolor/48x48/apps/journeyterm.png", QColor(0, 200, 0));
    f.write("/applications/org.example.Writer.desktop",
            "[Desktop Entry]\nType=Application\nName=Writer\nExec=/usr/bin/journeywriter %F\nIcon=editor\n");
    IconTheme theme({f.dir.path()});
    IconCache cache(theme, {f.dir.path()});
    const auto colour = [](const std::optional<QIcon>& icon) { return icon->pixmap(16).toImage().pixelColor(8, 8); };
    const auto writer = cache.icon("process.journeywriter");
    ASSERT_TRUE(writer);
    EXPECT_EQ(colour(writer), QColor(255, 0, 0));
    const auto terminal = cache.icon("process.journeyterm");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(colour(terminal), QColor(0, 200, 0));
    EXPECT_FALSE(cache.icon("process.nothing-like-this"));
    EXPECT_FALSE(cache.icon("process.../icons/hicolor/48x48/apps/editor"));
}

TEST(IconCache, PathsAlwaysGiveAnIconAndAreKeptByPath) {
    IconFolder f;
    f.png("/icons/hicolor/48x48/places/folder.png", QColor(0, 0, 255));
    IconTheme theme({f.dir.path()});
    IconCache cache(theme, {f.dir.path()});
    EXPECT_EQ(cache.iconForPath(f.dir.path().toStdString()).pixmap(16).toImage().pixelColor(8, 8),
              QColor(0, 0, 255));
    const std::string missing = f.dir.path().toStdString() + "/gone.txt";
    EXPECT_FALSE(cache.iconForPath(missing).pixmap(16).isNull());
    EXPECT_TRUE(cache.contains(missing));
    EXPECT_EQ(cache.size(), 2u);
}

// The desktop's data folders as the program reads them at start, for one test.
struct DataDirsOverride {
    QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    QStringList oldSearch = QIcon::themeSearchPaths();
    explicit DataDirsOverride(const QString& dir) {
        qputenv("XDG_DATA_DIRS", dir.toUtf8());
        qputenv("XDG_DATA_HOME", (dir + "/nothing-here").toUtf8());
        QIcon::setThemeSearchPaths({dir + "/icons"});
    }
    ~DataDirsOverride() {
        qputenv("XDG_DATA_DIRS", oldDirs);
        qputenv("XDG_DATA_HOME", oldHome);
        QIcon::setThemeSearchPaths(oldSearch);
    }
};

TEST(IconCache, AnEntrysThemeIconIsDrawnAndAHugeOrBrokenFileGivesTheGlyph) {
    IconFolder f;
    f.png("/icons/hicolor/48x48/apps/good-app.png", QColor(255, 0, 0));
    f.write("/icons/hicolor/48x48/apps/broken-app.png", "\x89PNG\r\n\x1a\nnot a picture at all");
    {
        // A photo saved as an icon: drawn, but never kept at its own size.
        QImage big(3000, 2000, QImage::Format_RGB32);
        big.fill(QColor(0, 200, 0));
        QDir().mkpath(f.dir.path() + "/icons/hicolor/512x512/apps");
        ASSERT_TRUE(big.save(f.dir.path() + "/icons/hicolor/512x512/apps/photo-app.png"));
    }
    for (const char* id : {"good", "broken", "photo"})
        f.write(QString("/applications/org.example.%1.desktop").arg(id),
                QString("[Desktop Entry]\nType=Application\nName=%1\nIcon=%1-app\n").arg(id).toUtf8());
    // A header that promises a picture far larger than any icon is not decoded at all.
    f.write("/applications/org.example.vast.desktop",
            "[Desktop Entry]\nType=Application\nName=Vast\nIcon=" + f.dir.path().toUtf8() + "/vast.png\n");
    {
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::blue);
        ASSERT_TRUE(small.save(f.dir.path() + "/vast.png"));
        QFile file(f.dir.path() + "/vast.png");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Width and height of the header: 9000 × 9000.
        file.seek(16);
        file.write(QByteArray::fromHex("0000232800002328"));
    }
    DataDirsOverride dirs(f.dir.path());
    IconTheme theme(IconTheme::systemDataDirs());
    IconCache cache(theme, IconTheme::systemDataDirs());
    const QImage glyph = QIcon(QPixmap::fromImage(Symbols::genericGlyph(64, Palette::ink()))).pixmap(28).toImage();

    AppIconView good({"org.example.good", std::nullopt, 28, "app.dashed"}, &cache);
    EXPECT_EQ(test::pictureOver(good, kBackdrop).pixelColor(14, 14), QColor(255, 0, 0));

    AppIconView photo({"org.example.photo", std::nullopt, 28, "app.dashed"}, &cache);
    EXPECT_EQ(test::pictureOver(photo, kBackdrop).pixelColor(14, 14), QColor(0, 200, 0));
    ASSERT_TRUE(photo.currentIcon());
    for (const QSize& size : photo.currentIcon()->availableSizes())
        EXPECT_LE(std::max(size.width(), size.height()), 256) << size.width() << "x" << size.height();

    for (const char* id : {"org.example.broken", "org.example.vast"}) {
        auto icon = cache.icon(id);
        ASSERT_TRUE(icon) << id;
        EXPECT_EQ(icon->pixmap(28).toImage().convertToFormat(QImage::Format_ARGB32),
                  glyph.convertToFormat(QImage::Format_ARGB32))
            << id;
    }
    // An entry no longer where it was read is found by its id in the data folders.
    const std::string moved = f.dir.path().toStdString() + "/gone/applications/org.example.good.desktop";
    EXPECT_EQ(cache.iconForPath(moved).pixmap(16).toImage().pixelColor(8, 8), QColor(255, 0, 0));
}

TEST(AppIconView, PathThenBundleThenGlyphTile) {
    IconFolder f;
    f.png("/icons/hicolor/48x48/apps/editor.png", QColor(255, 0, 0));
    f.write("/applications/org.example.Editor.desktop", "[Desktop Entry]\nIcon=editor\n");
    IconTheme theme({f.dir.path()});
    IconCache cache(theme, {f.dir.path()});

    AppIconView none({}, &cache);
    EXPECT_EQ(none.size(), QSize(28, 28));
    EXPECT_EQ(none.options().fallback, "app.dashed");
    EXPECT_FALSE(none.currentIcon());
    const QImage tile = test::pictureOver(none, kBackdrop);
    EXPECT_COLOR_NEAR(tile.pixelColor(4, 14), test::over(kBackdrop, Palette::ink(), 0.15), 2);

    AppIconView viaBundle(
        {"org.example.Editor", f.dir.path().toStdString() + "/missing.app", 28, "app.dashed"},
        &cache);
    ASSERT_TRUE(viaBundle.currentIcon());
    EXPECT_EQ(test::pictureOver(viaBundle, kBackdrop).pixelColor(14, 14), QColor(255, 0, 0));

    AppIconView unknown({"org.example.Nothing", std::nullopt, 40, "cpu"}, &cache);
    EXPECT_EQ(unknown.size(), QSize(40, 40));
    EXPECT_FALSE(unknown.currentIcon());
}

TEST(Rows, ValueRowWrapsItsValueToTwoLinesAtTheTrailingEdge) {
    ValueRow row("cpu", "Processor", "short");
    row.resize(320, row.heightForWidth(320));
    EXPECT_EQ(row.valueLines().size(), 1);
    EXPECT_EQ(row.height(), 30 + 14);
    row.setValue(std::string(300, 'w') + " tail words");
    row.resize(320, row.heightForWidth(320));
    const QStringList lines = row.valueLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    const QImage img = test::pictureOver(row, kBackdrop);
    // Value text hugs the trailing edge in the secondary colour.
    EXPECT_GT(test::countNear(img, QRect(300, 0, 20, row.height()),
                              test::over(kBackdrop, Qt::white, 0.64), 60),
              3);
}

TEST(Rows, ToggleRowHandsItsValuesToTheSwitchAndHidesAnEmptyDetail) {
    ManualRunLoop loop;
    int clicks = 0;
    ToggleRow row(
        loop, "bolt", Palette::warning(), "Keep awake", false, [&] { ++clicks; }, std::string());
    test::layOut(row, QSize(320, row.heightForWidth(320)));
    EXPECT_FALSE(row.showsDetail());
    EXPECT_EQ(row.height(), 30 + 14);
    EXPECT_EQ(row.glassSwitch()->geometry(), QRect(320 - 46, 8, 46, 28));
    EXPECT_EQ(row.glassSwitch()->accessibleName(), "Keep awake");
    test::click(*row.glassSwitch(), QPointF(23, 14));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(row.glassSwitch()->isOn());
    row.setOn(true);
    EXPECT_TRUE(row.glassSwitch()->isOn());
    row.setBusy(true);
    EXPECT_TRUE(row.glassSwitch()->isBusy());
    row.setDetail(std::string("Stops the lid from sleeping the machine while a download runs"));
    EXPECT_TRUE(row.showsDetail());
    EXPECT_GT(row.heightForWidth(320), 44);
}

TEST(Rows, ToggleRowWrapsALongTitleInsteadOfCuttingIt) {
    ManualRunLoop loop;
    const std::string title = "Personal data may go to the cloud model when no local model can answer";
    ToggleRow row(loop, "lock.shield", Palette::positive(), title, false, [] {});
    ToggleRow wide(loop, "lock.shield", Palette::positive(), title, false, [] {});
    // Taller at the narrow width, one line's height at a width that holds it all.
    EXPECT_GT(row.heightForWidth(300), wide.heightForWidth(2000));
    EXPECT_EQ(wide.heightForWidth(2000), 30 + 14);
    test::layOut(row, QSize(300, row.heightForWidth(300)));
    EXPECT_EQ(row.glassSwitch()->geometry().right(), 299);
}

TEST(Rows, TitleFootnoteAndHairline) {
    auto* trailing = new PillButton("More", [] {});
    CardTitle title("Battery", trailing);
    test::layOut(title, QSize(300, title.height()));
    EXPECT_EQ(trailing->parentWidget(), &title);
    EXPECT_EQ(trailing->geometry().right(), 299);
    Footnote note(std::string(200, 'n') + " end");
    EXPECT_GT(note.heightForWidth(200), note.heightForWidth(2000)); // grows, never cut
    Hairline line(42);
    const QImage img = test::pictureOver(line, kBackdrop, QSize(100, 1));
    EXPECT_EQ(img.pixelColor(20, 0), kBackdrop);
    EXPECT_GT(img.pixelColor(60, 0).red(), 0);
}

TEST(Rows, InlineNoticeDefaultsToWarningAndCalloutPutsButtonsAtTheEnd) {
    InlineNotice notice("exclamationmark.triangle.fill", "Something needs a look");
    EXPECT_EQ(notice.tint(), Palette::warning());
    notice.resize(300, notice.heightForWidth(300));
    const QImage img = test::pictureOver(notice, kBackdrop);
    EXPECT_COLOR_NEAR(img.pixelColor(150, notice.height() - 4),
                      test::over(kBackdrop, Palette::warning(), 0.12), 2);

    int runs = 0;
    PermissionCallout callout("lock.fill", "Screen access", "Needed for one-click captures.",
                              {{"Later", [] {}}, {"Open Settings", [&] { ++runs; }, true}});
    test::layOut(callout, QSize(360, callout.heightForWidth(360)));
    ASSERT_EQ(callout.buttons().size(), 2u);
    EXPECT_EQ(callout.buttons()[1]->geometry().right(), 360 - 14 - 1);
    EXPECT_EQ(callout.buttons()[0]->geometry().right(),
              callout.buttons()[1]->geometry().left() - 8 - 1);
    EXPECT_TRUE(callout.buttons()[1]->isProminent());
    test::click(*callout.buttons()[1], QPointF(callout.buttons()[1]->width() / 2.0, 14));
    EXPECT_EQ(runs, 1);
}

TEST(Rows, GlassFieldKeepsItsHeightAndReportsEdits) {
    std::vector<std::string> edits;
    GlassField field(
        "Search", "", [&](const std::string& t) { edits.push_back(t); }, true);
    EXPECT_EQ(field.height(), 34);
    GlassField plain("Search", "abc", nullptr);
    EXPECT_EQ(plain.height(), 34);
    EXPECT_EQ(plain.text(), "abc");
    EXPECT_EQ(field.editor()->placeholderText(), "Search");
    field.editor()->setFocus();
    field.editor()->insert("hi");
    EXPECT_EQ(edits, std::vector<std::string>{"hi"});
    field.setText("set by owner"); // not an edit
    EXPECT_EQ(edits.size(), 1u);
}

TEST(LevelBar, DotFullAndClampedFractions) {
    const struct {
        double fraction;
        double width;
    } cases[] = {{0, 5}, {1.7, 200}, {-0.2, 5}, {NAN, 5}, {0.5, 100}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LevelBar::fillWidth(200, 5, c.fraction), c.width) << c.fraction;
    LevelBar bar(0.5, Palette::positive());
    bar.resize(200, 5);
    EXPECT_EQ(bar.height(), 5);
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 100);
    const QImage img = test::pictureOver(bar, kBackdrop);
    EXPECT_NEAR(img.pixelColor(95, 2).green(), Palette::positive().green(), 8);
    EXPECT_COLOR_NEAR(img.pixelColor(150, 2), test::over(kBackdrop, Qt::white, 0.08), 2);
    bar.setFraction(2);
    EXPECT_DOUBLE_EQ(bar.fillWidth(), 200);
}

TEST(Sparkline, PointsFromTheRightEdge) {
    EXPECT_TRUE(Sparkline::points({50}, 60, 590, 30).empty());
    const auto two = Sparkline::points({0, 100}, 60, 590, 30);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].x(), 580);
    EXPECT_DOUBLE_EQ(two[1].x(), 590);
    EXPECT_DOUBLE_EQ(two[0].y(), 29); // 0 % sits 1 above the bottom
    EXPECT_DOUBLE_EQ(two[1].y(), 1);  // 100 % sits 1 below the top
    const auto one = Sparkline::points({10, 20, 30}, 1, 100, 30);
    EXPECT_DOUBLE_EQ(one[0].x(), -100); // slots 1: a full width apart, the oldest outside
    EXPECT_DOUBLE_EQ(one[1].x(), 0);
    EXPECT_DOUBLE_EQ(Sparkline::points({-5, 250}, 60, 100, 30)[1].y(), 1);
    EXPECT_DOUBLE_EQ(Sparkline::points({NAN, 0}, 60, 100, 30)[0].y(), 29);

    Sparkline single({40});
    QImage img = test::pictureOver(single, kBackdrop, QSize(100, 30));
    EXPECT_GT(img.pixelColor(0, 29).red(), 0);   // the dashed baseline
    EXPECT_EQ(img.pixelColor(2, 29), kBackdrop); // its gap
    EXPECT_EQ(img.pixelColor(50, 15), kBackdrop);
    Sparkline full({100, 100}, 2, Palette::accent());
    img = test::pictureOver(full, kBackdrop, QSize(100, 30));
    EXPECT_GT(img.pixelColor(50, 1).red(),
              3 * img.pixelColor(50, 6).red()); // the line on top, over the area
    EXPECT_GT(img.pixelColor(50, 10).red(), img.pixelColor(50, 28).red()); // area fades downwards
}

TEST(CodeLine, PiecesAndTheFourLanguageHelp) {
    CodeLine::Formats formats{[](long long n) { return "c" + std::to_string(n); },
                              [](long long n) { return "n" + std::to_string(n); }};
    CodeLine added({12, 0, 0, 0}, formats);
    EXPECT_EQ(added.pieces(), (QStringList{"+c12", QString(QChar(0x2212)) + "c0"}));
    CodeLine edited({0, 0, 0, 1}, formats);
    EXPECT_EQ(edited.pieces(), QStringList{"n1"});
    CodeLine none({0, 0, 0, 0}, formats);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.pieces().isEmpty());
    EXPECT_EQ(none.sizeHint().width(), 0);
    EXPECT_EQ(CodeLine::help("en", "1", "2", "3", "4"),
              "1 lines added, 2 removed · 3 new files · 4 files edited");
    EXPECT_EQ(CodeLine::help("ru", "1", "2", "3", "4"),
              "1 строк добавлено, 2 удалено · новых файлов: 3 · изменено файлов: 4");
    EXPECT_EQ(CodeLine::help("uk", "1", "2", "3", "4"),
              "1 рядків додано, 2 видалено · нових файлів: 3 · змінено файлів: 4");
    EXPECT_EQ(CodeLine::help("fr", "1", "2", "3", "4"),
              "1 lignes ajoutées, 2 supprimées · 3 nouveaux fichiers · 4 fichiers modifiés");
    EXPECT_EQ(CodeLine::help("en", "%@", "b", "c", "d"),
              "%@ lines added, b removed · c new files · d files edited");
    const QImage img = test::pictureOver(added, kBackdrop, added.sizeHint());
    EXPECT_GT(test::countNear(img, img.rect(), Palette::positive(), 30), 3);
}

} // namespace
} // namespace pelmora
