// SPDX-License-Identifier: MIT
// The file manager's key tweaks: the decision table over the application in front, the key, the
// clipboard and the file manager, through the shared input tap in memory on virtual time, and the
// picture paste writing real files.
#include "clipboard/FinderTweaks.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryPasteboard.h"
#include "platform/InputTap.h"
#include "spine/HubPhrases.h"
#include "spine/Language.h"
#include "spine/SuiteSettings.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace pelmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCtrl = InputFlags::command | InputFlags::control;

std::string tweaksPng(QImage::Format format = QImage::Format_ARGB32) {
    QImage image(4, 3, format);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class FinderTweaksTest : public ::testing::Test {
protected:
    FinderTweaksTest() {
        folder = fs::temp_directory_path() / ("finder-tweaks-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        files.current = folder;
        FinderTweaks::Hooks hooks;
        hooks.frontApp = [this] { return front; };
        hooks.typing = [this] {
            ++typingAsked;
            return typing;
        };
        hooks.tap = [this](std::uint16_t key, std::uint64_t flags) {
            posted.emplace_back(key, flags);
        };
        hooks.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        hooks.reveal = [this](const fs::path& file) { revealed.push_back(file); };
        hooks.icon = [](const fs::path&) { return QImage(); };
        tweaks = std::make_unique<FinderTweaks>(loop, tap, board, files, beep, std::move(hooks));
        settings.finderCut = true;
        settings.finderRename = true;
        settings.finderImages = true;
        tweaks->apply(settings);
    }
    ~FinderTweaksTest() override {
        tweaks.reset();
        fs::remove_all(folder);
    }
    // One key-down through the tap: true when it passed on.
    bool press(std::uint16_t key, std::uint64_t flags, bool repeat = false) {
        InputEvent event;
        event.type = InputEventType::keyDown;
        event.keyCode = key;
        event.flags = flags;
        event.autoRepeat = repeat;
        return events.deliver(event).has_value();
    }
    // Lets the clipboard's types be read, as the poll does between keys.
    void settle() {
        loop.advance(FinderTweaks::typesInterval);
        loop.runPending();
    }
    void copyFiles(int count) {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += "file://" + (folder / ("file " + std::to_string(i) + ".txt")).string() + "\r\n";
        board.copy(
            {{std::string(Pasteboard::uriList), list}, {"x-special/gnome-copied-files", "copy"}});
        settle();
    }
    void copyPicture(std::string_view type = Pasteboard::png, std::string bytes = tweaksPng()) {
        board.copy({{std::string(type), std::move(bytes)}});
        settle();
    }
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ManualRunLoop loop;
    MemoryEventTap events;
    InputTap tap{events};
    MemoryPasteboard board{loop};
    MemoryFileManager files;
    CountingBeep beep;
    SuiteSettings settings;
    std::unique_ptr<FinderTweaks> tweaks;
    fs::path folder;
    std::optional<std::string> front = "files";
    bool typing = false;
    int typingAsked = 0;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> posted;
    std::vector<IslandNotice> notices;
    std::vector<fs::path> revealed;
};

} // namespace

TEST_F(FinderTweaksTest, TheDecisionTable) {
    using Key = std::pair<std::uint16_t, std::uint64_t>;
    const struct Row {
        const char* what;
        std::optional<std::string> front;
        std::uint16_t key;
        std::uint64_t flags;
        bool passes;
        std::vector<Key> posts;
        bool repeat = false;
        bool typing = false;
        bool native = false;
        bool pictureOnBoard = false;
    } rows[] = {
        {"F2 becomes Return", "files", 120, 0, false, {{36, 0}}},
        {"F2 with Fn is F2",
         "files",
         120,
         InputFlags::function | InputFlags::capsLock,
         false,
         {{36, 0}}},
        {"F2 with Shift", "files", 120, InputFlags::shift, true, {}},
        {"F2 with Ctrl", "files", 120, kCtrl, true, {}},
        {"F2 with Alt", "files", 120, InputFlags::option, true, {}},
        {"F2 with Control alone", "files", 120, InputFlags::control, true, {}},
        {"F2 while typing", "files", 120, 0, true, {}, false, true},
        {"F2 in another application", "org.gnome.TextEditor", 120, 0, true, {}},
        {"F2 with nothing in front", std::nullopt, 120, 0, true, {}},
        {"F2 in a file manager that renames itself", "files", 120, 0, true, {}, false, false, true},
        {"Ctrl+X marks a cut", "files", 7, kCtrl, false, {{8, InputFlags::command}}},
        {"Ctrl+X as Command only",
         "files",
         7,
         InputFlags::command,
         false,
         {{8, InputFlags::command}}},
        {"Ctrl+X repeating", "files", 7, kCtrl, true, {}, true},
        {"Ctrl+Shift+X", "files", 7, kCtrl | InputFlags::shift, true, {}},
        {"Ctrl+X while typing", "files", 7, kCtrl, true, {}, false, true},
        {"Ctrl+X in another application", "org.gnome.TextEditor", 7, kCtrl, true, {}},
        {"Ctrl+X in a file manager that cuts itself",
         "files",
         7,
         kCtrl,
         true,
         {},
         false,
         false,
         true},
        {"Ctrl+V with text", "files", 9, kCtrl, true, {}},
        {"Ctrl+V with a picture", "files", 9, kCtrl, false, {}, false, false, false, true},
        {"Ctrl+V with a picture while typing",
         "files",
         9,
         kCtrl,
         true,
         {},
         false,
         true,
         false,
         true},
        {"Ctrl+Alt+V with a picture",
         "files",
         9,
         kCtrl | InputFlags::option,
         true,
         {},
         false,
         false,
         false,
         true},
        {"Ctrl+V with a picture in a native file manager",
         "files",
         9,
         kCtrl,
         false,
         {},
         false,
         false,
         true,
         true},
        {"Ctrl+V with a picture elsewhere",
         "org.gnome.TextEditor",
         9,
         kCtrl,
         true,
         {},
         false,
         false,
         false,
         true},
        {"Ctrl+C", "files", 8, kCtrl, true, {}},
        {"a letter", "files", 0, 0, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        board.copy({{std::string(Pasteboard::text), "words"}});
        if (row.pictureOnBoard)
            copyPicture();
        settle();
        front = row.front;
        typing = row.typing;
        files.native = row.native;
        posted.clear();
        EXPECT_EQ(press(row.key, row.flags, row.repeat), row.passes);
        EXPECT_EQ(posted, row.posts);
        loop.advance(1s);
        loop.runPending();
    }
}

TEST_F(FinderTweaksTest, EachKeyFollowsItsSwitch) {
    copyPicture();
    const struct {
        const char* which;
        std::uint16_t key;
    } keys[] = {{"finderCut", 7}, {"finderRename", 120}, {"finderImages", 9}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.which);
        settings.finderCut = std::string_view(k.which) != "finderCut";
        settings.finderRename = std::string_view(k.which) != "finderRename";
        settings.finderImages = std::string_view(k.which) != "finderImages";
        tweaks->apply(settings);
        EXPECT_TRUE(press(k.key, k.key == 120 ? 0 : kCtrl));
        settings.finderCut = true;
        settings.finderRename = true;
        settings.finderImages = true;
        tweaks->apply(settings);
        EXPECT_FALSE(press(k.key, k.key == 120 ? 0 : kCtrl));
        loop.advance(1s);
        loop.runPending();
    }
    settings.finderCut = false;
    settings.finderRename = false;
    settings.finderImages = false;
    tweaks->apply(settings);
    EXPECT_FALSE(tap.has(FinderTweaks::client));
    EXPECT_FALSE(events.installed());
    settings.finderRename = true;
    tweaks->apply(settings);
    tweaks->apply(settings);
    EXPECT_TRUE(tap.has(FinderTweaks::client));
    EXPECT_EQ(events.installs, 2);
}

TEST_F(FinderTweaksTest, CutThenPasteMovesOnce) {
    copyFiles(3);
    EXPECT_FALSE(press(7, kCtrl));
    loop.advance(FinderTweaks::cutDelay);
    loop.runPending();
    ASSERT_TRUE(tweaks->cut().has_value());
    EXPECT_EQ(tweaks->cut()->count, 3);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].symbol, "scissors");
    EXPECT_EQ(notices[0].title, "Cut — press Ctrl+V in the destination");
    EXPECT_EQ(notices[0].detail, Phrases::items(3));
    EXPECT_EQ(notices[0].duration, 2.2);

    posted.clear();
    EXPECT_FALSE(press(9, kCtrl));
    EXPECT_EQ(posted, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{9, 0x180000}}));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].symbol, "folder.fill");
    EXPECT_EQ(notices[1].title, "Moved");
    EXPECT_EQ(notices[1].detail, Phrases::items(3));
    EXPECT_EQ(notices[1].style, IslandNotice::Style::success);
    EXPECT_FALSE(tweaks->cut().has_value());
    EXPECT_TRUE(press(9, kCtrl)) << "the second paste is the file manager's own";
}

TEST_F(FinderTweaksTest, ACutOutdatedByANewCopyIsNotUsed) {
    copyFiles(2);
    press(7, kCtrl);
    loop.advance(FinderTweaks::cutDelay);
    loop.runPending();
    ASSERT_TRUE(tweaks->cut().has_value());
    board.copy({{std::string(Pasteboard::text), "something else"}});
    settle();
    posted.clear();
    EXPECT_TRUE(press(9, kCtrl));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(tweaks->cut().has_value()) << "kept until replaced";
    // A cut whose copy caught no files clears the pending one.
    press(7, kCtrl);
    loop.advance(FinderTweaks::cutDelay);
    loop.runPending();
    EXPECT_FALSE(tweaks->cut().has_value());
    // Files copied without a cut: the file manager's own paste, even with pictures on.
    copyFiles(1);
    EXPECT_TRUE(press(9, kCtrl));
    settings.finderCut = false;
    settings.finderRename = false;
    settings.finderImages = false;
    tweaks->apply(settings);
    EXPECT_FALSE(tweaks->cut().has_value());
}

TEST_F(FinderTweaksTest, APicturePastesAsANewFile) {
    setCurrentLanguage(Language::en);
    copyPicture();
    EXPECT_FALSE(press(9, kCtrl));
    loop.runPending();
    const std::string first = "Pasted image " + FinderTweaks::stamp(loop.now()) + ".png";
    EXPECT_EQ(folderNames(), std::vector<std::string>{first});
    EXPECT_FALSE(QImage(QString::fromStdString((folder / first).string())).isNull());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].symbol, "doc.badge.plus");
    EXPECT_EQ(notices[0].title, "Saved as a file");
    EXPECT_EQ(notices[0].detail, first);
    EXPECT_EQ(notices[0].duration, 2.4);
    EXPECT_EQ(revealed, std::vector<fs::path>{folder / first});

    // The same second again, and a TIFF picture, which becomes PNG.
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    const bool tiffWritten = image.save(&buffer, "TIFF");
    copyPicture(Pasteboard::png, tweaksPng());
    EXPECT_FALSE(press(9, kCtrl));
    loop.runPending();
    const std::string second = "Pasted image " + FinderTweaks::stamp(loop.now()) + " 2.png";
    const auto names = folderNames();
    EXPECT_NE(std::find(names.begin(), names.end(), second), names.end()) << second;
    EXPECT_EQ(beep.count, 0);
    if (tiffWritten) {
        copyPicture(Pasteboard::tiff, tiff.toStdString());
        EXPECT_FALSE(press(9, kCtrl));
        loop.runPending();
        EXPECT_EQ(folderNames().size(), 3u);
    }
}

TEST_F(FinderTweaksTest, NoFolderOrABadPictureBeeps) {
    copyPicture();
    files.current.reset();
    EXPECT_FALSE(press(9, kCtrl));
    loop.runPending();
    EXPECT_EQ(beep.count, 1);
    EXPECT_TRUE(notices.empty());

    files.current = folder;
    copyPicture(Pasteboard::tiff, "not a picture");
    EXPECT_FALSE(press(9, kCtrl));
    loop.runPending();
    EXPECT_EQ(beep.count, 2);

    files.current = folder / "missing";
    copyPicture();
    EXPECT_FALSE(press(9, kCtrl));
    loop.runPending();
    EXPECT_EQ(beep.count, 3);
    EXPECT_TRUE(folderNames().empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(FinderTweaksTest, TheTextFieldIsAskedOnlyForHandledKeys) {
    press(0, kCtrl);
    press(9, InputFlags::shift);
    front = "org.gnome.TextEditor";
    press(7, kCtrl);
    EXPECT_EQ(typingAsked, 0);
    front = "files";
    press(120, 0);
    EXPECT_EQ(typingAsked, 1);
}

TEST(FinderTweaksParts, NamesStampsAndTypes) {
    EXPECT_TRUE(FinderTweaks::hasPastableContent({"image/png"}));
    EXPECT_TRUE(FinderTweaks::hasPastableContent({"image/tiff", "text/plain"}));
    EXPECT_FALSE(FinderTweaks::hasPastableContent({"image/png", "text/uri-list"}));
    EXPECT_FALSE(FinderTweaks::hasPastableContent({"text/plain;charset=utf-8"}));
    EXPECT_FALSE(FinderTweaks::hasPastableContent({}));

    const auto files = FinderTweaks::filesIn(
        "# comment\r\nfile:///tmp/a%20b.txt\r\nhttps://example.org/\r\nfile:///tmp/-c\n");
    EXPECT_EQ(files, (std::vector<fs::path>{"/tmp/a b.txt", "/tmp/-c"}));

    const std::string stamp =
        FinderTweaks::stamp(base::WallTime{std::chrono::seconds(1'741'340'465)});
    ASSERT_EQ(stamp.size(), 19u);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], ' ');
    EXPECT_EQ(stamp[13], '.');
    EXPECT_EQ(stamp.substr(17), "05");

    const fs::path folder =
        fs::temp_directory_path() / ("finder-free-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    EXPECT_EQ(FinderTweaks::free(folder / "shot.png"), folder / "shot.png");
    std::ofstream(folder / "shot.png") << "x";
    std::ofstream(folder / "shot 2.png") << "x";
    EXPECT_EQ(FinderTweaks::free(folder / "shot.png"), folder / "shot 3.png");
    fs::remove_all(folder);
}
