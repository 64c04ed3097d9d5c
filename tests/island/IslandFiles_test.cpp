// SPDX-License-Identifier: MIT
#include "HubFixture.h"
#include "IslandDoubles.h"

#include "island/DownloadsColumn.h"
#include "island/ExpandedIsland.h"
#include "island/FileThumb.h"
#include "island/IslandFiles.h"
#include "island/IslandTiles.h"
#include "island/ShelfZone.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Thumbnails.h"
#include "spine/Say.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using pelmora::DownloadsColumn;
using pelmora::DownloadWatcher;
using pelmora::IslandFiles;
using pelmora::ShelfItem;
using pelmora::ShelfTile;
using pelmora::ShelfZone;
using pelmora::test::MemoryDownloads;
using pelmora::test::MemoryShelf;

namespace {

void filesClick(QWidget& w, QPointF at = {5, 5}) {
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QCoreApplication::sendEvent(&w, &release);
}

void doubleClick(QWidget& w) {
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &twice);
}

void filesHover(QWidget& w, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&w, &leave);
    }
}

std::vector<std::string> entries(QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* a : menu.actions())
        out.push_back(a->isSeparator() ? "—" : a->text().toStdString());
    return out;
}

// Lays out and shows views that never reach a screen.
void showOffscreen(QWidget& view) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

TEST(ShelfItems, TitlesAndURLs) {
    const struct {
        ShelfItem item;
        std::string title;
        std::optional<QUrl> url;
    } rows[] = {
        {MemoryShelf::file("/home/me/Report final.pdf"), "Report final.pdf", QUrl::fromLocalFile("/home/me/Report final.pdf")},
        {{QUuid(), ShelfItem::Kind::file, std::nullopt, std::nullopt}, "", std::nullopt},
        {MemoryShelf::text("\n  \n  First line here  \nsecond"), "First line here", std::nullopt},
        {MemoryShelf::text(""), "", std::nullopt},
        {{QUuid(), ShelfItem::Kind::text, std::nullopt, std::nullopt}, "", std::nullopt},
        {MemoryShelf::link("https://example.org/a?b=1"), "example.org", QUrl("https://example.org/a?b=1")},
        {MemoryShelf::link("not a link"), "not a link", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.item.title(), row.title);
        EXPECT_EQ(row.item.url(), row.url) << row.title;
    }
}

TEST(Downloads, ProgressAndRemainingTime) {
    const struct {
        std::int64_t bytes;
        std::optional<std::int64_t> total;
        double speed;
        std::optional<double> progress, remaining;
    } rows[] = {
        {250, 1000, 50, 0.25, 15},   {0, std::nullopt, 50, std::nullopt, std::nullopt},
        {10, 0, 50, std::nullopt, 0.0}, {1500, 1000, 100, 1.0, 0.0},
        {500, 1000, 0.5, 0.5, std::nullopt}, {500, -4, 10, std::nullopt, 0.0},
    };
    for (const auto& row : rows) {
        DownloadWatcher::Active a = MemoryDownloads::running("x", row.bytes, row.total);
        a.speed = row.speed;
        EXPECT_EQ(a.progress(), row.progress) << row.bytes;
        EXPECT_EQ(a.remaining(), row.remaining) << row.bytes;
    }
    EXPECT_EQ(MemoryDownloads::done("/home/me/Downloads/a b.zip").id(), "/home/me/Downloads/a b.zip");
}

class Files : public pelmora::test::HubFixture {
protected:
    Files() {
        makeModel();
        hub().setShelf(&shelf);
        hub().setDownloads(&downloads);
        island().setNotch({200, 32});
    }
    ~Files() override {
        hub().setShelf(nullptr);
        hub().setDownloads(nullptr);
        IslandFiles::hooks() = {};
    }
    pelmora::Suite& hub() { return model->hub(); }
    pelmora::IslandModel& island() { return hub().island(); }

    MemoryShelf shelf;
    MemoryDownloads downloads;
};

TEST_F(Files, EmptyShelfShowsTheTitleAndTheHint) {
    ShelfZone zone(shelf);
    zone.resize(376, 168);
    showOffscreen(zone);
    EXPECT_TRUE(zone.buttons().empty());
    EXPECT_TRUE(zone.tiles().empty());
    EXPECT_EQ(zone.hintSymbol(), "tray.and.arrow.down");
    EXPECT_FALSE(zone.bouncing());

    const auto areaColour = [&zone] {
        QImage image(zone.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        zone.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(int(zone.dropArea().left()) + 30, int(zone.dropArea().top()) + 8);
    };
    const QColor plain = areaColour();
    EXPECT_NEAR(plain.red(), 0.05 * 255, 2) << "white at 0.05";
    EXPECT_EQ(plain.red(), plain.blue());

    zone.setTargeted(true);
    EXPECT_EQ(zone.hintSymbol(), "tray.and.arrow.down.fill");
    EXPECT_TRUE(zone.bouncing()) << "the tray bounces when a drag comes near";
    const QColor tinted = areaColour();
    const QColor accent = pelmora::Palette::accent();
    EXPECT_NEAR(tinted.red(), accent.red() * 0.14, 3) << "the accent at 0.14";
    EXPECT_NEAR(tinted.blue(), accent.blue() * 0.14, 3);
    zone.setTargeted(false);
    EXPECT_TRUE(zone.bouncing()) << "and again when it goes";
    EXPECT_EQ(areaColour(), plain);
}

TEST_F(Files, TilesNewestFirstWithCountAndButtons) {
    shelf.add(MemoryShelf::file("/tmp/old.txt"));
    shelf.add(MemoryShelf::text("note"));
    shelf.add(MemoryShelf::link("https://example.org"));
    ShelfZone zone(shelf);
    zone.resize(376, 168);
    showOffscreen(zone);
    ASSERT_EQ(zone.tiles().size(), 3u);
    EXPECT_EQ(zone.tiles()[0]->item().title(), "example.org") << "the newest at the left";
    EXPECT_LT(zone.tiles()[0]->mapTo(&zone, QPoint()).x(), zone.tiles()[2]->mapTo(&zone, QPoint()).x());
    EXPECT_EQ(zone.hintSymbol(), "");
    ASSERT_EQ(zone.buttons().size(), 3u);
    EXPECT_EQ(zone.buttons()[0]->symbol(), "dot.radiowaves.left.and.right");
    EXPECT_EQ(zone.buttons()[0]->toolTip(), "Share nearby");
    EXPECT_EQ(zone.buttons()[1]->symbol(), "folder");
    EXPECT_EQ(zone.buttons()[2]->symbol(), "trash");
    filesClick(*zone.buttons()[0]);
    filesClick(*zone.buttons()[1]);
    EXPECT_EQ(shelf.calls, (std::vector<std::string>{"airdrop all", "reveal all"}));
    EXPECT_EQ(zone.tiles()[2]->toolTip(), "old.txt");

    filesClick(*zone.buttons()[2]);
    EXPECT_EQ(shelf.calls.back(), "clear");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(zone.tiles().empty());
    EXPECT_TRUE(zone.buttons().empty()) << "an empty shelf has no buttons";
    EXPECT_EQ(zone.hintSymbol(), "tray.and.arrow.down");
}

TEST_F(Files, NothingToShareWithLeavesOutTheShareButtonAndEntry) {
    shelf.shareNearby = false;
    shelf.add(MemoryShelf::file("/tmp/a.txt"));
    ShelfZone zone(shelf);
    zone.resize(376, 168);
    showOffscreen(zone);
    ASSERT_EQ(zone.buttons().size(), 2u);
    EXPECT_EQ(zone.buttons()[0]->symbol(), "folder");
    EXPECT_EQ(zone.buttons()[1]->symbol(), "trash");
    EXPECT_EQ(entries(*zone.tiles().at(0)->menu()), (std::vector<std::string>{"Open", "Copy", "Show in Files", "—", "Remove"}));
}

TEST_F(Files, ManyItemsScrollInsteadOfSquashing) {
    for (int i = 0; i < 200; ++i)
        shelf.add(MemoryShelf::text("item " + std::to_string(i)));
    ShelfZone zone(shelf);
    zone.resize(376, 168);
    showOffscreen(zone);
    ASSERT_EQ(zone.tiles().size(), 200u);
    EXPECT_EQ(zone.tiles()[0]->width(), ShelfTile::titleWidth);
    EXPECT_EQ(zone.tiles()[199]->width(), ShelfTile::titleWidth);
}

TEST_F(Files, TileHoverRemovesDoubleClickOpensMenuByKind) {
    shelf.add(MemoryShelf::file("/tmp/a.png"));
    ShelfZone zone(shelf);
    zone.resize(376, 168);
    showOffscreen(zone);
    ShelfTile* tile = zone.tiles().at(0);
    EXPECT_FALSE(tile->removeBadge()->isVisible());
    filesHover(*tile, true);
    EXPECT_TRUE(tile->hovered());
    EXPECT_TRUE(tile->removeBadge()->isVisible());
    doubleClick(*tile);
    EXPECT_EQ(shelf.calls.back(), "open a.png");

    auto fileMenu = tile->menu();
    EXPECT_EQ(entries(*fileMenu), (std::vector<std::string>{"Open", "Copy", "Show in Files", "Share nearby", "—", "Remove"}))
        << "no convert or actions entry while those features are not hooked up";
    std::vector<std::string> converted, acted;
    static constexpr pelmora::Phrase convert{"Convert…", "Конвертировать…", "Конвертувати…", "Convertir…"};
    static constexpr pelmora::Phrase actions{"Actions…", "Действия…", "Дії…", "Actions…"};
    IslandFiles::hooks() = {[&](const std::filesystem::path& p) { converted.push_back(p.string()); }, &convert,
                            [&](const ShelfItem& i) { acted.push_back(i.title()); }, &actions};
    fileMenu = tile->menu();
    EXPECT_EQ(entries(*fileMenu), (std::vector<std::string>{"Open", "Copy", "Show in Files", "Convert…", "Share nearby",
                                                            "Actions…", "—", "Remove"}));
    fileMenu->actions()[2]->trigger();
    fileMenu->actions()[3]->trigger();
    fileMenu->actions()[5]->trigger();
    EXPECT_EQ(shelf.calls.back(), "reveal 1");
    EXPECT_EQ(converted, std::vector<std::string>{"/tmp/a.png"});
    EXPECT_EQ(acted, std::vector<std::string>{"a.png"});

    filesClick(*tile->removeBadge());
    EXPECT_EQ(shelf.calls.back(), "remove");
    EXPECT_TRUE(shelf.items().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(zone.tiles().empty());

    shelf.add(MemoryShelf::text("hello"));
    auto textMenu = zone.tiles().at(0)->menu();
    EXPECT_EQ(entries(*textMenu), (std::vector<std::string>{"Open", "Copy", "Share nearby", "Actions…", "—", "Remove"}))
        << "a text has no file to reveal or convert";
}

TEST_F(Files, TileLooksByKind) {
    const auto corner = [](ShelfTile& tile) {
        QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Inside the rounded square, clear of its corner and its content.
        return image.pixelColor(7 + 8, ShelfTile::inset + 3);
    };
    ShelfTile text(MemoryShelf::text("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight"), shelf);
    EXPECT_EQ(text.size(), text.sizeHint());
    EXPECT_EQ(text.width(), ShelfTile::titleWidth);
    EXPECT_NEAR(corner(text).red(), 0.1 * 255, 2) << "white at 0.1";
    EXPECT_EQ(text.toolTip(), "one") << "the first line is the title";
    ShelfTile link(MemoryShelf::link("https://example.org/page"), shelf);
    const QColor blue = corner(link);
    EXPECT_GT(blue.blue(), blue.red() + 25) << "system blue at 0.18";
    EXPECT_EQ(link.toolTip(), "example.org");
}

TEST_F(Files, DownloadsColumnShowsAtMostFourRows) {
    const auto active = [](int n) {
        std::vector<DownloadWatcher::Active> list;
        for (int i = 0; i < n; ++i)
            list.push_back(MemoryDownloads::running("run" + std::to_string(i), 10, 100));
        return list;
    };
    const auto finished = [](int n) {
        std::vector<DownloadWatcher::Finished> list;
        for (int i = 0; i < n; ++i)
            list.push_back(MemoryDownloads::done("/tmp/done" + std::to_string(i)));
        return list;
    };
    DownloadsColumn column(downloads);
    column.resize(236, 168);
    const struct {
        int active, finished;
        std::size_t rowsActive, rowsFinished;
    } rows[] = {{3, 5, 2, 2}, {1, 5, 1, 3}, {0, 5, 0, 4}, {0, 0, 0, 0}, {2, 0, 2, 0}};
    for (const auto& row : rows) {
        downloads.set(active(row.active), finished(row.finished));
        EXPECT_EQ(column.activeRows().size(), row.rowsActive) << row.active << "+" << row.finished;
        EXPECT_EQ(column.finishedRows().size(), row.rowsFinished) << row.active << "+" << row.finished;
        EXPECT_EQ(column.showsNothingNew(), row.active == 0 && row.finished == 0);
    }
    downloads.set(active(1), finished(2));
    EXPECT_EQ(column.finishedRows()[0]->item().name, "done0") << "the newest finished first";
    EXPECT_EQ(column.activeRows()[0]->geometry().height(), 32);
    EXPECT_LT(column.activeRows()[0]->geometry().top(), column.finishedRows()[0]->geometry().top());
    filesClick(*column.folderButton());
    EXPECT_EQ(downloads.calls.back(), "folder");
    // The header keeps the rows' inset at both ends, clear of a rounded edge around the column.
    EXPECT_EQ(column.titleBox().left(), pelmora::FinishedRow::inset) << "the title in line with the rows' pictures";
    EXPECT_EQ(column.folderButton()->geometry().right() + 1, column.width() - pelmora::FinishedRow::inset)
        << "the folder button over the rows' reveal buttons";
    EXPECT_LE(column.titleBox().right(), column.folderButton()->geometry().left());
}

TEST_F(Files, ActiveRowShowsPercentOrBytes) {
    pelmora::ActiveRow measured(MemoryDownloads::running("a", 430, 1000));
    EXPECT_EQ(measured.amount(), "43%");
    pelmora::ActiveRow unknown(MemoryDownloads::running("b", 1'500'000, std::nullopt));
    EXPECT_EQ(unknown.amount(), pelmora::Say::bytes(1'500'000));
}

TEST_F(Files, FinishedRowHoverRevealOpenAndMenu) {
    downloads.set({}, {MemoryDownloads::done("/tmp/Quarterly report with a very long name that goes on.pdf", 2'000'000)});
    DownloadsColumn column(downloads);
    column.resize(236, 168);
    showOffscreen(column);
    pelmora::FinishedRow* row = column.finishedRows().at(0);
    EXPECT_EQ(row->detail(), pelmora::Say::bytes(2'000'000) + " · " + pelmora::Say::time(row->item().date));
    EXPECT_FALSE(row->revealButton()->isVisible());
    const auto background = [row] {
        QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(row->width() / 2, 2);
    };
    EXPECT_EQ(background(), QColor(Qt::black));
    filesHover(*row, true);
    EXPECT_NEAR(background().red(), 0.07 * 255, 2) << "the row lightens under the pointer";
    EXPECT_TRUE(row->revealButton()->isVisible()) << "the reveal button only under the pointer";
    filesClick(*row->revealButton());
    EXPECT_EQ(downloads.calls.back(), "reveal /tmp/Quarterly report with a very long name that goes on.pdf");
    filesHover(*row, false);
    EXPECT_FALSE(row->revealButton()->isVisible());
    doubleClick(*row);
    EXPECT_EQ(downloads.calls.back(), "open /tmp/Quarterly report with a very long name that goes on.pdf");
    auto menu = row->menu();
    EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Open", "Show in Files"}));
}

TEST_F(Files, TabFollowsTheSwitchesAndTheDragFlags) {
    IslandFiles tab(hub(), island());
    tab.resize(640, 190);
    showOffscreen(tab);
    ASSERT_NE(tab.shelfZone(), nullptr);
    ASSERT_NE(tab.downloadsColumn(), nullptr);
    EXPECT_EQ(tab.downloadsColumn()->width(), 236);
    EXPECT_EQ(tab.shelfZone()->geometry(), QRect(16, 8, 640 - 32 - 12 - 236, 190 - 8 - 14));

    island().setDragNearby(true);
    EXPECT_TRUE(tab.shelfZone()->targeted());
    island().setDragNearby(false);
    island().setDropTargeted(true);
    EXPECT_TRUE(tab.shelfZone()->targeted());
    island().setDropTargeted(false);
    EXPECT_FALSE(tab.shelfZone()->targeted());

    hub().settings.islandShelf = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(tab.shelfZone(), nullptr);
    EXPECT_EQ(tab.downloadsColumn()->geometry(), QRect(16, 8, 640 - 32, 190 - 22)) << "the whole width";
    hub().settings.islandShelf = true;
    hub().settings.islandDownloads = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(tab.downloadsColumn(), nullptr);
    EXPECT_EQ(tab.shelfZone()->geometry(), QRect(16, 8, 640 - 32, 190 - 22));
    hub().settings.islandShelf = false;
    EXPECT_EQ(tab.shelfZone(), nullptr);
    EXPECT_EQ(tab.downloadsColumn(), nullptr) << "both off: nothing inside the insets";
}

TEST_F(Files, FeaturesTheHubLacksAreLeftOut) {
    hub().setShelf(nullptr);
    hub().setDownloads(nullptr);
    IslandFiles tab(hub(), island());
    EXPECT_EQ(tab.shelfZone(), nullptr);
    EXPECT_EQ(tab.downloadsColumn(), nullptr);
}

TEST_F(Files, ExpandedIslandShowsTheFilesTab) {
    island().expand(pelmora::IslandTab::files);
    pelmora::ExpandedIsland view(hub(), island());
    view.resize(640, 222);
    EXPECT_NE(dynamic_cast<IslandFiles*>(view.content()), nullptr);
}

// Runs the loop until the thumbnail's answer has come (a real worker thread makes it).
template <typename Done> void drain(pelmora::ManualRunLoop& loop, Done done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < limit) {
        loop.runPending();
        std::this_thread::yield();
    }
}

TEST_F(Files, ThumbShowsTheIconAtOnceThenThePicture) {
    QTemporaryDir dir;
    QImage wide(80, 40, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const QString picture = dir.path() + "/wide.png";
    ASSERT_TRUE(wide.save(picture));
    pelmora::Thumbnails thumbnails(loop);
    pelmora::FileThumb::setThumbnails(&thumbnails);

    QWidget frame;
    auto* thumb = new pelmora::FileThumb(picture.toStdString(), 50, &frame);
    EXPECT_EQ(thumb->size(), QSize(50, 50));
    EXPECT_TRUE(thumb->thumbnail().isNull()) << "not on screen: nothing asked";
    showOffscreen(frame);
    EXPECT_TRUE(thumb->thumbnail().isNull()) << "the icon first";
    drain(loop, [&] { return !thumb->thumbnail().isNull(); });
    ASSERT_FALSE(thumb->thumbnail().isNull());
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    thumb->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(25, 5), QColor(Qt::black)) << "a wide picture leaves bands above and below";

    // A path with no picture keeps the icon; an answer for an older path is dropped.
    thumb->setPath(dir.path().toStdString() + "/missing.png");
    EXPECT_TRUE(thumb->thumbnail().isNull());
    int barrier = 0;
    thumbnails.thumbnail(picture.toStdString(), 51, [&](std::optional<QImage>) { ++barrier; });
    drain(loop, [&] { return barrier > 0; });
    EXPECT_TRUE(thumb->thumbnail().isNull());

    const QString other = dir.path() + "/other.png";
    ASSERT_TRUE(wide.save(other));
    thumb->setPath(other.toStdString());
    thumb->hide();
    thumbnails.thumbnail(picture.toStdString(), 52, [&](std::optional<QImage>) { ++barrier; });
    drain(loop, [&] { return barrier > 1; });
    EXPECT_TRUE(thumb->thumbnail().isNull()) << "hidden: the answer is not waited for";
    pelmora::FileThumb::setThumbnails(nullptr);
}

} // namespace
