// SPDX-License-Identifier: MIT
// The shelf on real files in a folder of its own, on virtual time: additions and their order,
// the limit, texts and links, "shelf.json" written and read back, damaged indexes set aside,
// files that belong to the shelf and files that do not, pictures, drops, and the items' actions
// through a real clipboard history.
#include "clipboard/ClipboardHistory.h"
#include "clipboard/Shelf.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"

#include <Base/Files.h>

#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace pelmora;
using ShelfKind = ShelfItem::Kind;
namespace fs = std::filesystem;

namespace {

class ShelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("shelf-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        support = root / "PELMORA";
        drops = Shelf::dropsIn(support);
        outside = root / "Documents";
        fs::create_directories(outside);
        fs::create_directories(drops);
    }
    void TearDown() override {
        shelf.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Shelf& open() {
        Shelf::Hooks hooks;
        hooks.open = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        hooks.reveal = [this](const std::vector<fs::path>& files) { revealed.push_back(files); };
        hooks.write = [this](const ClipItem& item) { written.push_back(item); };
        shelf = std::make_unique<Shelf>(loop, support, drops, std::move(hooks));
        shelf->onAdd = [this](int count) { added.push_back(count); };
        return *shelf;
    }
    fs::path file(const fs::path& path, const std::string& contents = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << contents;
        return path;
    }
    static QUrl url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }
    std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (const ShelfItem& item : shelf->items())
            list.push_back(item.title());
        return list;
    }
    std::string index() const { return base::readRegularFile(shelf->indexPath()).value_or(""); }
    std::vector<fs::path> asides() const {
        std::vector<fs::path> list;
        for (const auto& entry : fs::directory_iterator(support))
            if (entry.path().filename().string().rfind("shelf.json.damaged-", 0) == 0)
                list.push_back(entry.path());
        return list;
    }

    ManualRunLoop loop;
    fs::path root, support, drops, outside;
    std::unique_ptr<Shelf> shelf;
    std::vector<int> added;
    std::vector<std::string> opened;
    std::vector<std::vector<fs::path>> revealed;
    std::vector<ClipItem> written;
};

TEST_F(ShelfTest, UrlsGoInFrontNewestFirstEachOnce) {
    open();
    const auto a = file(outside / "a.txt"), b = file(outside / "b.txt"), c = file(outside / "c.txt");
    shelf->add(std::vector<QUrl>{url(a)});
    shelf->add(std::vector<QUrl>{url(b), QUrl("https://example.org/page"), url(c), url(b)});
    EXPECT_EQ(titles(), (std::vector<std::string>{"c.txt", "example.org", "b.txt", "a.txt"}));
    EXPECT_EQ(added, (std::vector<int>{1, 3}));
    EXPECT_EQ(shelf->items()[1].kind, ShelfKind::link);
    EXPECT_EQ(shelf->items()[1].text, "https://example.org/page");
    EXPECT_EQ(shelf->items()[0].path, c.string());

    // Already there: nothing changes, nothing is written, nobody is told.
    fs::remove(shelf->indexPath());
    shelf->add(std::vector<QUrl>{url(a), QUrl("https://example.org/page")});
    EXPECT_EQ(shelf->items().size(), 4u);
    EXPECT_EQ(added.size(), 2u);
    EXPECT_FALSE(fs::exists(shelf->indexPath()));
}

TEST_F(ShelfTest, PathsWithDotsAreOneCleanFileAndRelativeUrlsAreRefused) {
    open();
    const auto a = file(outside / "a.txt");
    shelf->add(std::vector<QUrl>{url(a), QUrl::fromLocalFile(QString::fromStdString((outside / "sub/../a.txt").string())),
                                 QUrl("relative/path.txt"), QUrl()});
    ASSERT_EQ(shelf->items().size(), 1u);
    EXPECT_EQ(shelf->items()[0].path, a.string());
}

TEST_F(ShelfTest, TheSixtyFirstItemPushesTheOldestOutAndLeavesItsFile) {
    open();
    const auto oldest = file(drops / "oldest.png");
    shelf->add(std::vector<QUrl>{url(oldest)});
    for (int i = 0; i < 60; ++i)
        shelf->add("note " + std::to_string(i));
    ASSERT_EQ(shelf->items().size(), Shelf::limit);
    EXPECT_EQ(shelf->items().front().title(), "note 59");
    EXPECT_EQ(shelf->items().back().title(), "note 0");
    EXPECT_TRUE(fs::exists(oldest));
}

TEST_F(ShelfTest, TextsAndLinksAreTold) {
    struct Case {
        std::string given;
        std::optional<ShelfKind> kind; // none: nothing is added
        std::string stored;
        std::string title;
    };
    const std::vector<Case> cases{
        {"   \n\t ", std::nullopt, "", ""},
        {"  first line\nsecond line ", ShelfKind::text, "first line\nsecond line", "first line"},
        {"HTTPS://Example.com/Path?q=1", ShelfKind::link, "https://example.com/Path?q=1", "example.com"},
        {"https://example.com/a b", ShelfKind::text, "https://example.com/a b", "https://example.com/a b"},
        {"ftp://files.example.com/x", ShelfKind::text, "ftp://files.example.com/x", "ftp://files.example.com/x"},
        {"file:///etc/hosts", ShelfKind::text, "file:///etc/hosts", "file:///etc/hosts"},
        {"example.com", ShelfKind::text, "example.com", "example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        open();
        shelf->clear();
        shelf->add(c.given);
        if (!c.kind) {
            EXPECT_TRUE(shelf->items().empty());
            continue;
        }
        ASSERT_EQ(shelf->items().size(), 1u);
        EXPECT_EQ(shelf->items()[0].kind, *c.kind);
        EXPECT_EQ(shelf->items()[0].text, c.stored);
        EXPECT_EQ(shelf->items()[0].title(), c.title);
        EXPECT_EQ(ShelfItem::kindFor(c.given), *c.kind);
    }
    EXPECT_EQ(ShelfItem::kindFor(url("/tmp/x")), ShelfKind::file);
    EXPECT_EQ(ShelfItem::kindFor(QUrl("mailto:a@example.com")), ShelfKind::link);
}

TEST_F(ShelfTest, TheSameTextTwiceIsTwoItemsTheSameLinkOne) {
    open();
    shelf->add("door code");
    shelf->add("door code");
    shelf->add("https://example.org");
    shelf->add("https://example.org");
    EXPECT_EQ(titles(), (std::vector<std::string>{"example.org", "door code", "door code"}));
}

TEST_F(ShelfTest, ItemsAreWrittenWithDatesSince2001AndReadBack) {
    open();
    const auto a = file(outside / "a.txt");
    shelf->add(std::vector<QUrl>{url(a)});
    shelf->add("words / more");
    shelf->add("https://example.org/x");
    const std::vector<ShelfItem> before = shelf->items();

    const auto parsed = ostrel::JSONValue::parse(index());
    ASSERT_TRUE(parsed);
    const ostrel::JSONArray* list = parsed->asArray();
    ASSERT_TRUE(list && list->size() == 3u);
    const ostrel::JSONValue& first = (*list)[0];
    EXPECT_EQ(*first.find("kind")->asString(), "link");
    EXPECT_EQ(first.find("path"), nullptr);
    const std::string id = *first.find("id")->asString();
    EXPECT_EQ(id, before[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(id.size(), 36u);
    // The loop's clock stands at 1,800,000,000 s after 1970.
    EXPECT_DOUBLE_EQ(*first.find("added")->asNumber(), 1'800'000'000.0 - 978'307'200.0);
    EXPECT_EQ(*(*list)[2].find("path")->asString(), a.string());
    EXPECT_EQ((*list)[2].find("text"), nullptr);
    // Written as the table lists the keys, with "/" escaped.
    EXPECT_TRUE(index().starts_with("[{\"id\":\"" + id + "\",\"kind\":\"link\",\"text\":\"https:\\/\\/example.org\\/x\",\"added\":821692800},"))
        << index();
    EXPECT_NE(index().find("\"text\":\"words \\/ more\""), std::string::npos) << index();

    shelf.reset();
    open();
    ASSERT_EQ(shelf->items().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(shelf->items()[i].id, before[i].id);
        EXPECT_EQ(shelf->items()[i].kind, before[i].kind);
        EXPECT_EQ(shelf->items()[i].path, before[i].path);
        EXPECT_EQ(shelf->items()[i].text, before[i].text);
        EXPECT_EQ(shelf->items()[i].added, before[i].added);
    }
    EXPECT_TRUE(asides().empty());
}

TEST_F(ShelfTest, FilesGoneSinceAreDroppedAtTheNextStart) {
    open();
    const auto kept = file(outside / "kept.txt"), gone = file(outside / "gone.txt");
    shelf->add(std::vector<QUrl>{url(kept), url(gone)});
    shelf->add("a text");
    shelf.reset();
    fs::remove(gone);
    open();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a text", "kept.txt"}));
    EXPECT_TRUE(asides().empty()) << "a file that went is no damage";
}

TEST_F(ShelfTest, DamagedIndexesAreSetAsideAndKeepWhatReads) {
    struct Case {
        std::string name;
        std::string contents;
        std::vector<std::string> titles;
    };
    const std::string good = R"({"id":"0A6F1E2C-3B4D-4E5F-8A9B-0C1D2E3F4A5B","kind":"text","text":"kept","added":700000000.5})";
    const std::vector<Case> cases{
        {"not JSON", "{{{ torn", {}},
        {"cut off", "[" + good + R"(,{"id":"1A6F1E2C-3B4D-4E5F-8A9B-0C1D2E3F4A5B","ki)", {}},
        {"unknown kind", "[" + good + R"(,{"id":"2A6F1E2C-3B4D-4E5F-8A9B-0C1D2E3F4A5B","kind":"folder","added":1})" + "]", {"kept"}},
        {"wrong type", "[" + good + R"(,{"id":"3A6F1E2C-3B4D-4E5F-8A9B-0C1D2E3F4A5B","kind":"text","text":5,"added":1})" + "]", {"kept"}},
        {"missing date", "[" + good + R"(,{"id":"4A6F1E2C-3B4D-4E5F-8A9B-0C1D2E3F4A5B","kind":"text","text":"x"})" + "]", {"kept"}},
        {"bad id", "[" + good + R"(,{"id":"../../x","kind":"text","text":"x","added":1})" + "]", {"kept"}},
        {"an object", R"({"items":[]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shelf.reset();
        fs::remove_all(support);
        fs::create_directories(support);
        file(support / "shelf.json", c.contents);
        open();
        EXPECT_EQ(titles(), c.titles);
        const auto aside = asides();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(base::readRegularFile(aside[0]), c.contents);
        // The next save writes what read; the damaged file stays beside it.
        shelf->add("new");
        EXPECT_EQ(base::readRegularFile(aside[0]), c.contents);
        shelf.reset();
        open();
        std::vector<std::string> expected{"new"};
        expected.insert(expected.end(), c.titles.begin(), c.titles.end());
        EXPECT_EQ(titles(), expected);
    }
}

TEST_F(ShelfTest, OnlyFilesInsideTheShelfFolderAreDeleted) {
    open();
    const auto own = file(drops / "own.png");
    const auto elsewhere = file(outside / "report.pdf");
    const auto sibling = file(root / "PELMORA" / "Shelf Old" / "old.png");
    const auto prefixed = file(root / "PELMORA" / "Shelf2.png");
    const auto target = file(outside / "precious.txt");
    fs::create_symlink(target, drops / "link.txt");
    shelf->add(std::vector<QUrl>{url(own), url(elsewhere), url(sibling), url(prefixed), url(drops / "link.txt")});
    ASSERT_EQ(shelf->items().size(), 5u);

    const ShelfItem ownItem = shelf->items()[4];
    const ShelfItem elsewhereItem = shelf->items()[3];
    shelf->remove(elsewhereItem.id);
    EXPECT_TRUE(fs::exists(elsewhere));
    shelf->remove(ownItem.id);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(shelf->items().size(), 3u);

    shelf->clear();
    EXPECT_TRUE(shelf->items().empty());
    EXPECT_TRUE(fs::exists(sibling));
    EXPECT_TRUE(fs::exists(prefixed));
    EXPECT_TRUE(fs::exists(target)) << "a link in the folder to a file elsewhere leaves the file";
    EXPECT_EQ(index(), "[]");
    EXPECT_TRUE(added.size() == 1u) << "removing tells nobody of additions";
}

TEST_F(ShelfTest, ALoadedPathThatClimbsOutOfTheFolderIsNotTheShelfs) {
    open();
    EXPECT_TRUE(shelf->owns((drops / "a.png").string()));
    EXPECT_FALSE(shelf->owns((drops / ".." / "Documents" / "a.png").string()));
    EXPECT_FALSE(shelf->owns(drops.string()));
    EXPECT_FALSE(shelf->owns((root / "PELMORA" / "Shelf Old" / "a.png").string()));
    EXPECT_FALSE(shelf->owns("Shelf/a.png"));
    EXPECT_FALSE(shelf->owns(""));
}

TEST_F(ShelfTest, PicturesBecomePngFilesOfTheirOwnEvenInOneSecond) {
    open();
    QImage red(8, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    shelf->add(red);
    shelf->add(red);
    shelf->add(QImage());
    ASSERT_EQ(shelf->items().size(), 2u);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Image 2027-01-15T08.00.00 2.png", "Image 2027-01-15T08.00.00.png"}));
    for (const ShelfItem& item : shelf->items()) {
        EXPECT_EQ(item.kind, ShelfKind::file);
        EXPECT_TRUE(shelf->owns(*item.path));
        EXPECT_EQ(QImage(QString::fromStdString(*item.path)).size(), QSize(8, 6));
    }
    EXPECT_EQ(added, (std::vector<int>{1, 1}));
    // Nothing half-written is left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drops))
        ++files;
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(Shelf::imageName(base::WallTime(std::chrono::seconds(1741340465))), "Image 2025-03-07T09.41.05.png");
}

TEST_F(ShelfTest, DropsArriveAfterTheLoopsTurnInTheirOrderOfTypes) {
    open();
    const auto dragged = file(outside / "photo.jpg");
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::blue);

    QMimeData fileAndImage;
    fileAndImage.setUrls({url(dragged)});
    fileAndImage.setImageData(picture);
    EXPECT_TRUE(shelf->accept(fileAndImage));
    EXPECT_TRUE(shelf->items().empty()) << "the item comes later";
    loop.runPending();
    ASSERT_EQ(shelf->items().size(), 1u);
    EXPECT_EQ(shelf->items()[0].path, dragged.string());

    QMimeData linkAndImage;
    linkAndImage.setUrls({QUrl("https://example.org/a")});
    linkAndImage.setImageData(picture);
    QMimeData onlyText;
    onlyText.setText("https://example.net/b");
    QMimeData onlyImage;
    onlyImage.setImageData(picture);
    EXPECT_TRUE(shelf->accept(linkAndImage));
    EXPECT_TRUE(shelf->accept(onlyText));
    EXPECT_TRUE(shelf->accept(onlyImage));
    loop.runPending();
    ASSERT_EQ(shelf->items().size(), 4u);
    EXPECT_EQ(shelf->items()[0].kind, ShelfKind::file);
    EXPECT_TRUE(shelf->owns(*shelf->items()[0].path));
    EXPECT_EQ(shelf->items()[1].text, "https://example.net/b");
    EXPECT_EQ(shelf->items()[2].text, "https://example.org/a");

    QMimeData foreign;
    foreign.setData("application/x-private-thing", "bytes");
    QMimeData junkList;
    junkList.setData("text/uri-list", "not a url\r\n../relative\r\n");
    EXPECT_FALSE(shelf->accept(foreign));
    EXPECT_FALSE(shelf->accept(junkList));
    EXPECT_FALSE(shelf->accept(QMimeData()));
    loop.runPending();
    EXPECT_EQ(shelf->items().size(), 4u);

    // A shelf gone before the loop's turn is left alone.
    EXPECT_TRUE(shelf->accept(onlyText));
    shelf.reset();
    loop.runPending();
}

TEST_F(ShelfTest, OpeningCopyingAndShowingGoToTheDesktop) {
    open();
    const auto a = file(outside / "a.txt");
    shelf->add(std::vector<QUrl>{url(a)});
    shelf->add("https://example.org/x");
    shelf->add("plain words");
    const ShelfItem text = shelf->items()[0], link = shelf->items()[1], fileItem = shelf->items()[2];

    shelf->open(fileItem);
    shelf->open(link);
    EXPECT_EQ(opened, (std::vector<std::string>{"file://" + a.string(), "https://example.org/x"}));
    shelf->open(text);
    ASSERT_EQ(written.size(), 1u) << "a text is copied instead";
    EXPECT_EQ(written[0].text, "plain words");

    // Through a real history: its own write, which it does not record.
    MemoryPasteboard board(loop);
    ClipboardHistory history(loop, board, root / "Clipboard");
    shelf.reset();
    Shelf::Hooks hooks;
    hooks.write = [&history](const ClipItem& item) { history.write(item, true); };
    Shelf real(loop, support, drops, std::move(hooks));
    real.copy(fileItem);
    ASSERT_TRUE(board.data(Pasteboard::uriList));
    EXPECT_EQ(*board.data(Pasteboard::uriList), "file://" + a.string() + "\r\n");
    EXPECT_TRUE(board.data(ClipboardHistory::marker));
    real.copy(link);
    ASSERT_TRUE(board.data(Pasteboard::text));
    EXPECT_EQ(*board.data(Pasteboard::text), "https://example.org/x");
    EXPECT_EQ(board.data(Pasteboard::uriList), nullptr);

    open();
    shelf->reveal(std::vector<ShelfItem>{text, link});
    EXPECT_TRUE(revealed.empty()) << "no files among them";
    shelf->reveal(std::nullopt);
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], (std::vector<fs::path>{a}));
    EXPECT_FALSE(shelf->canShareNearby()) << "nothing sends to nearby devices on this desktop";
    shelf->airDrop(std::nullopt);
    EXPECT_TRUE(opened.size() == 2u);
    EXPECT_EQ(shelf->files(), (std::vector<QUrl>{url(a)}));
}

namespace {

// Devices nearby as a test lays them out: none (no service), an empty list, or some; each send
// is recorded, and a device can refuse.
struct MemoryNearby final : NearbyShare {
    std::optional<std::vector<NearbyDevice>> inReach;
    std::string refusing;
    std::vector<std::string> sent;
    std::optional<std::vector<NearbyDevice>> devices() override { return inReach; }
    bool send(const std::string& id, const std::string& url) override {
        sent.push_back(id + " " + url);
        return id != refusing;
    }
};

} // namespace

TEST_F(ShelfTest, SharingNearbySendsTheFilesAndLinksToTheDeviceInReachAndSaysWhatIsMissing) {
    auto shared = std::make_shared<MemoryNearby>();
    MemoryNearby& nearby = *shared;
    std::vector<IslandNotice> told;
    Shelf::Hooks hooks;
    hooks.nearby = shared;
    hooks.notify = [&told](IslandNotice notice) { told.push_back(std::move(notice)); };
    shelf = std::make_unique<Shelf>(loop, support, drops, std::move(hooks));
    const auto a = file(outside / "May report.pdf");
    shelf->add(std::vector<QUrl>{url(a)});
    shelf->add(std::vector<QUrl>{QUrl("https://example.org/x")});
    shelf->add("a note, not sent");
    ASSERT_TRUE(shelf->canShareNearby()) << "the button is always offered, saying what it lacks";

    struct Case {
        std::optional<std::vector<NearbyDevice>> inReach;
        std::string missing;
        std::string notice;
    };
    const std::vector<Case> cases{
        {std::nullopt, "KDE Connect isn’t running: nothing sends to phones nearby",
         "KDE Connect isn’t running: nothing sends to phones nearby"},
        {std::vector<NearbyDevice>{}, "No paired device is in reach of KDE Connect",
         "No paired device is in reach of KDE Connect"},
    };
    for (const Case& c : cases) {
        nearby.inReach = c.inReach;
        EXPECT_EQ(shelf->shareNearbyMissing(), c.missing);
        shelf->airDrop(std::nullopt);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().title, c.notice);
        EXPECT_EQ(told.back().style, IslandNotice::Style::warning);
    }
    EXPECT_TRUE(nearby.sent.empty());

    nearby.inReach = std::vector<NearbyDevice>{{"p1", "Ada’s phone"}, {"t2", "Tablet"}};
    EXPECT_EQ(shelf->shareNearbyMissing(), "");
    shelf->airDrop(std::nullopt);
    EXPECT_EQ(nearby.sent, (std::vector<std::string>{"p1 https://example.org/x",
                                                     "p1 " + url(a).toString(QUrl::FullyEncoded).toStdString()}));
    EXPECT_NE(nearby.sent[1].find("May%20report.pdf"), std::string::npos);
    EXPECT_EQ(told.back().title, "Sent to Ada’s phone");
    EXPECT_EQ(told.back().style, IslandNotice::Style::success);

    nearby.sent.clear();
    nearby.refusing = "p1";
    shelf->airDrop(std::vector<ShelfItem>{shelf->items().back()});
    EXPECT_EQ(nearby.sent.size(), 1u) << "only the item chosen";
    EXPECT_EQ(told.back().title, "Ada’s phone didn’t take it");
}

TEST_F(ShelfTest, DraggingOutCarriesTheItem) {
    open();
    const auto a = file(outside / "a.txt");
    shelf->add(std::vector<QUrl>{url(a)});
    shelf->add("https://example.org/x");
    shelf->add("words");
    std::unique_ptr<QMimeData> text(shelf->provider(shelf->items()[0]));
    std::unique_ptr<QMimeData> link(shelf->provider(shelf->items()[1]));
    std::unique_ptr<QMimeData> fileData(shelf->provider(shelf->items()[2]));
    EXPECT_EQ(text->text(), "words");
    EXPECT_EQ(link->urls(), QList<QUrl>{QUrl("https://example.org/x")});
    EXPECT_EQ(fileData->urls(), QList<QUrl>{url(a)});
    fs::remove(a);
    std::unique_ptr<QMimeData> gone(shelf->provider(shelf->items()[2]));
    EXPECT_FALSE(gone->hasUrls());
}

} // namespace

namespace {

std::set<std::string> shelfNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void backdateAll(const fs::path& folder, std::chrono::seconds by) {
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - by);
    const timespec times[2] = {{when, 0}, {when, 0}};
    for (const auto& entry : fs::directory_iterator(folder))
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

TEST_F(ShelfTest, AStartSweepsPicturesCaughtBeforeTheirNameAndOnlyThose) {
    // What a kill left while shelving, and what other features and programs keep there.
    for (const char* name : {".incoming-2A3B4C5D-0000-4000-8000-000000000001", "..incoming-2A3B-old.tmp-Ab12Cd",
                             "..incoming-2A3B-new.tmp-Zz98Yy", "Image 2026-01-01T10.00.00.jpeg", ".other.tmp-Ab12Cd",
                             "made by a feature.png"})
        file(drops / name);
    file(support / ".shelf.json.tmp-Qw12Er");
    file(support / ".automations.json.tmp-Qw12Er");
    backdateAll(drops, std::chrono::seconds(120));
    backdateAll(support, std::chrono::seconds(120));
    file(drops / "..incoming-2A3B-new.tmp-Zz98Yy"); // being written this minute

    open();
    EXPECT_EQ(shelfNames(drops), (std::set<std::string>{"..incoming-2A3B-new.tmp-Zz98Yy", "Image 2026-01-01T10.00.00.jpeg",
                                                    ".other.tmp-Ab12Cd", "made by a feature.png"}));
    EXPECT_EQ(shelfNames(support), (std::set<std::string>{".automations.json.tmp-Qw12Er", "Shelf"}));
}

// The shelf's writer in a child process, killed at random moments while it shelves pictures and
// clears: after each kill the next start lists every picture it keeps and every one it had shelved,
// and nothing half-done is left once a minute has passed.
TEST_F(ShelfTest, KillsWhileShelvingLeaveNoUnlistedPicture) {
    QImage red(8, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    std::mt19937 random(147);
    std::set<std::string> committed;
    int shelved = 0;
    for (int kill = 0; kill < 60; ++kill) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            ManualRunLoop childLoop;
            Shelf child(childLoop, support, drops);
            (void)!::write(report[1], "R\n", 2);
            for (;;) {
                if (child.items().size() >= 40) {
                    (void)!::write(report[1], "C\n", 2); // told first: once it began, any of them may go
                    child.clear();
                }
                childLoop.advance(std::chrono::milliseconds(700));
                child.add(red);
                const std::string line = "A" + *child.items().front().path + "\n";
                (void)!::write(report[1], line.data(), line.size());
            }
        }
        ::close(report[1]);
        std::string heard;
        char buffer[4096];
        // Killed only once it shelves: its start is no moment of interest.
        while (heard.find("\nA") == std::string::npos) {
            const ssize_t got = ::read(report[0], buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            heard.append(buffer, std::size_t(got));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 6000)(random));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
            heard.append(buffer, std::size_t(got));
        ::close(report[0]);
        std::size_t at = 0;
        for (std::size_t end; (end = heard.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = heard.substr(at, end - at);
            if (line == "C")
                committed.clear();
            else if (line.starts_with("A") && committed.insert(line.substr(1)).second)
                ++shelved;
        }

        open();
        std::set<std::string> listed;
        for (const ShelfItem& item : shelf->items())
            listed.insert(*item.path);
        for (const std::string& path : committed)
            EXPECT_TRUE(listed.contains(path)) << "kill " << kill << " lost " << path;
        for (const std::string& name : shelfNames(drops)) {
            EXPECT_FALSE(name.starts_with(".incoming-")) << "kill " << kill;
            if (name.starts_with("Image ")) {
                EXPECT_TRUE(listed.contains((drops / name).string())) << "kill " << kill << " left " << name;
            }
        }
        EXPECT_TRUE(asides().empty()) << "kill " << kill << " damaged shelf.json";
        shelf.reset();
        committed = listed; // what this start kept is what the next child starts from
    }
    backdateAll(drops, std::chrono::seconds(120));
    backdateAll(support, std::chrono::seconds(120));
    open();
    for (const std::string& name : shelfNames(drops))
        EXPECT_TRUE(name.starts_with("Image ")) << name;
    for (const std::string& name : shelfNames(support))
        EXPECT_FALSE(name.starts_with(".")) << name;
    EXPECT_GT(shelved, 40) << "the children shelved almost nothing";
}
