// SPDX-License-Identifier: MIT
// The found photos' grid and what it does with a picture: columns and tiles, the shelving
// button's rule, the menu, the hover date, and files made for library pictures in the caches
// folder, on real files in a temporary folder.
#include "CurrentLanguage.h"
#include "host/ManualRunLoop.h"
#include "island/ShelfStore.h"
#include "photos/PhotoGrid.h"
#include "photos/PhotoPhrases.h"
#include "spine/Phrases.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class RecordingShelf final : public ShelfStore {
public:
    std::vector<std::vector<QUrl>> added;
    const std::vector<ShelfItem>& items() const override { return m_items; }
    void add(const std::vector<QUrl>& urls) override { added.push_back(urls); }
    void add(const std::string&) override {}
    void add(const QImage&) override {}
    bool accept(const QMimeData&) override { return false; }
    void open(const ShelfItem&) override {}
    void copy(const ShelfItem&) override {}
    void reveal(const std::optional<std::vector<ShelfItem>>&) override {}
    void airDrop(const std::optional<std::vector<ShelfItem>>&) override {}
    void clear() override {}
    void remove(const QUuid&) override {}
    QMimeData* provider(const ShelfItem&) override { return nullptr; }

private:
    std::vector<ShelfItem> m_items;
};

class PhotoGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "photo-grid-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        caches = root / "cache" / "PELMORA";
    }
    void TearDown() override { fs::remove_all(root); }

    std::shared_ptr<PhotoActions> actions(bool withShelf = true) {
        PhotoActions::Hosts hosts{loop, caches, &library};
        hosts.open = [this](const fs::path& file) { opened.push_back(file); };
        if (withShelf)
            hosts.shelf = [this] { return static_cast<ShelfStore*>(&shelf); };
        return std::make_shared<PhotoActions>(std::move(hosts));
    }
    // Runs the loop until the worker has handed back what it was given.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static std::vector<PhotoHit> hits(int n) {
        std::vector<PhotoHit> out;
        for (int i = 0; i < n; ++i)
            out.push_back({"file", "/pictures/p" + std::to_string(i) + ".jpg", "p" + std::to_string(i), std::nullopt});
        return out;
    }

    fs::path root, caches;
    ManualRunLoop loop;
    MemoryPhotoLibrary library;
    RecordingShelf shelf;
    std::vector<fs::path> opened;
};

TEST_F(PhotoGridTest, FourColumnsOfTilesAndTheShelvingButtonForTwoOrMoreWithAShelf) {
    struct Case {
        int photos;
        bool shelf;
        bool button;
    };
    for (const Case c : {Case{1, true, false}, Case{2, true, true}, Case{7, true, true}, Case{2, false, false}}) {
        PhotoGrid grid(hits(c.photos), actions(c.shelf));
        grid.resize(560, 400);
        grid.layout()->activate();
        const auto tiles = grid.tiles();
        ASSERT_EQ(int(tiles.size()), c.photos);
        EXPECT_EQ(grid.shelveAllButton() != nullptr, c.button) << c.photos << " photos, shelf " << c.shelf;
        for (int i = 0; i < c.photos; ++i) {
            EXPECT_EQ(tiles[i]->photo(), hits(c.photos)[i]);
            EXPECT_EQ(tiles[i]->height(), 112);
            EXPECT_EQ(tiles[i]->width(), tiles[0]->width());
            // Row by row, four to a row, 8 points apart.
            EXPECT_EQ(tiles[i]->y(), (i / 4) * (112 + 8));
            EXPECT_EQ(tiles[i]->x(), tiles[i % 4]->x());
        }
        if (c.photos == 7) {
            EXPECT_EQ(tiles[3]->x() + tiles[3]->width(), 560);
            EXPECT_EQ(tiles[1]->x() - (tiles[0]->x() + tiles[0]->width()), 8);
        }
    }
}

TEST_F(PhotoGridTest, ShelvingAllPutsTheFilesOnTheShelfInGridOrder) {
    PhotoGrid grid(hits(3), actions());
    static_cast<QAbstractButton*>(grid.shelveAllButton())->click();
    settle();
    ASSERT_EQ(shelf.added.size(), 1u);
    EXPECT_EQ(shelf.added[0], (std::vector<QUrl>{QUrl::fromLocalFile("/pictures/p0.jpg"), QUrl::fromLocalFile("/pictures/p1.jpg"),
                                                 QUrl::fromLocalFile("/pictures/p2.jpg")}));

    // The middle one has no asset: the others go, first before third; none with a file: nothing.
    auto shelving = actions();
    shelving->shelve({hits(1)[0], {"library", "gone", "Gone", std::nullopt}, hits(3)[2]});
    shelving->shelve({{"library", "gone", "Gone", std::nullopt}, {"file", "relative/p.jpg", "p", std::nullopt}});
    settle();
    ASSERT_EQ(shelf.added.size(), 2u);
    EXPECT_EQ(shelf.added[1], (std::vector<QUrl>{QUrl::fromLocalFile("/pictures/p0.jpg"), QUrl::fromLocalFile("/pictures/p2.jpg")}));
}

TEST_F(PhotoGridTest, TheTileMenuTheClickTheTooltipAndTheHoverDate) {
    test::CurrentLanguage english(Language::en);
    PhotoHit hit{"file", "/pictures/owl.jpg", "Owl", std::chrono::system_clock::from_time_t(1717236000)};
    PhotoTile tile(hit, actions());
    EXPECT_EQ(tile.toolTip(), "Owl");
    EXPECT_EQ(tile.dateText(), "Jun 1, 2024");
    std::unique_ptr<QMenu> menu(tile.menu());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Open", "Show in Files", "Put on the Shelf", "Copy"}));
    menu->actions()[0]->trigger();
    settle();
    EXPECT_EQ(opened, std::vector<fs::path>{"/pictures/owl.jpg"});

    // Without a shelf nothing offers to shelve.
    PhotoTile unshelved(hit, actions(false));
    std::unique_ptr<QMenu> short_(unshelved.menu());
    EXPECT_EQ(short_->actions().size(), 3);

    test::CurrentLanguage russian(Language::ru);
    EXPECT_EQ(tile.dateText().toStdString(), "1 июн. 2024\u202fг.");
}

TEST_F(PhotoGridTest, ThumbnailsOfFilesAreAtMostTwiceTheTileAndComeToTilesOnScreen) {
    const fs::path file = root / "wide.png";
    QImage wide(1200, 600, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    ASSERT_TRUE(wide.save(QString::fromStdString(file.string())));
    auto shared = actions();
    const PhotoHit hit{"file", file.string(), "wide", std::nullopt};
    EXPECT_EQ(shared->thumbnail(hit, PhotoActions::tileSize).size(), QSize(280, 140));
    EXPECT_TRUE(shared->thumbnail({"file", (root / "gone.png").string(), "", std::nullopt}, 140).isNull());

    PhotoTile tile(hit, shared);
    tile.resize(130, 112);
    EXPECT_TRUE(tile.image().isNull());
    tile.load();
    settle();
    EXPECT_EQ(tile.image().size(), QSize(280, 140));
    // Remembered: a tile made again for it has it at once.
    PhotoTile again(hit, shared);
    EXPECT_FALSE(again.image().isNull());
}

TEST_F(PhotoGridTest, TheExportPathIsOneSafeFolderAndFileUnderPhotos) {
    struct Case {
        std::string identifier, name;
        std::optional<fs::path> path;
    };
    const fs::path photos = caches / "Photos";
    const Case cases[] = {
        {"ABC-123/L0/001", "IMG_0001.HEIC", photos / "ABC-123-L0-001" / "IMG_0001.HEIC"},
        {"../../etc", "passwd", photos / "..-..-etc" / "passwd"},
        {"id", "../../.bashrc", photos / "id" / "..-..-.bashrc"},
        {std::string("a\0b", 3), std::string("c\0.jpg", 6), photos / "ab" / "c.jpg"},
        {"..", "x.jpg", std::nullopt},
        {"id", ".", std::nullopt},
        {"", "x.jpg", std::nullopt},
        {"id", "", std::nullopt},
        {"id", std::string(256, 'n'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoActions::exportPath(caches, c.identifier, c.name), c.path) << c.identifier << " " << c.name;
}

TEST_F(PhotoGridTest, LibraryPicturesAreExportedOncePrivatelyFromTheirPhoto) {
    using Kind = PhotoLibrary::Resource::Kind;
    library.setAccess(PhotoLibrary::Access::authorized);
    library.add({"ABC-123/L0/001", std::nullopt, std::nullopt, false, "clip.mov"});
    library.setResources("ABC-123/L0/001", {{{Kind::video, "clip.mov"}, QByteArray("video")},
                                            {{Kind::photo, "IMG_1.HEIC"}, QByteArray("photo")}});
    library.add({"only-video", std::nullopt, std::nullopt, false, "v.mov"});
    library.setResources("only-video", {{{Kind::video, "v.mov"}, QByteArray("moving")}});
    library.add({"bare", std::nullopt, std::nullopt, false, std::nullopt});
    library.add({"broken", std::nullopt, std::nullopt, false, "b.jpg"});
    library.setResources("broken", {{{Kind::photo, "b.jpg"}, std::nullopt}});
    auto shared = actions();

    const auto exported = shared->file({"library", "ABC-123/L0/001", "IMG_1", std::nullopt});
    ASSERT_EQ(exported, caches / "Photos" / "ABC-123-L0-001" / "IMG_1.HEIC");
    std::ifstream in(*exported);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "photo");
    EXPECT_EQ(fs::status(*exported).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(caches / "Photos").permissions() & fs::perms::all, fs::perms::owner_all);
    // Asked again: the same file, nothing read from the library.
    const int reads = library.resourceReads();
    EXPECT_EQ(shared->file({"library", "ABC-123/L0/001", "IMG_1", std::nullopt}), exported);
    EXPECT_EQ(library.resourceReads(), reads);

    EXPECT_EQ(shared->file({"library", "only-video", "v", std::nullopt}), caches / "Photos" / "only-video" / "v.mov");
    EXPECT_EQ(shared->file({"library", "bare", "bare", std::nullopt}), std::nullopt);
    EXPECT_EQ(shared->file({"library", "unknown", "u", std::nullopt}), std::nullopt);
    // A failed write leaves no file and no half-written copy.
    EXPECT_EQ(shared->file({"library", "broken", "b", std::nullopt}), std::nullopt);
    EXPECT_FALSE(fs::exists(caches / "Photos" / "broken" / "b.jpg"));
    EXPECT_TRUE(fs::is_empty(caches / "Photos" / "broken"));

    // A folder that is a link leading out of the caches is not written through.
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, caches / "Photos" / "linked");
    library.add({"linked", std::nullopt, std::nullopt, false, "l.jpg"});
    library.setResources("linked", {{{Kind::photo, "l.jpg"}, QByteArray("x")}});
    EXPECT_EQ(shared->file({"library", "linked", "l", std::nullopt}), std::nullopt);
    EXPECT_TRUE(fs::is_empty(outside));

    // A drag carries the exported file's URL (made before the drag), as the clipboard does.
    std::unique_ptr<QMimeData> dragged(shared->dragData({"library", "ABC-123/L0/001", "IMG_1", std::nullopt}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(exported->string()))});
    EXPECT_EQ(dragged->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(QString::fromStdString(exported->string())).toEncoded());
    EXPECT_EQ(shared->dragData({"library", "bare", "bare", std::nullopt}), nullptr);
}

} // namespace
} // namespace pelmora

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
