// SPDX-License-Identifier: MIT
// The history on a clipboard in memory and virtual time, with its files in a folder of its own.
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipPhrases.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"

#include <Base/Files.h>
#include <Base/Memory.h>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>

using namespace pelmora;
using namespace std::chrono_literals;
using Kind = ClipItem::Kind;
namespace fs = std::filesystem;

namespace {

const std::string kText(Pasteboard::text);

std::string picture(const char* format, int width = 4, int height = 3) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class ClipboardHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("clipboard-history-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
                 "PELMORA" / "Clipboard";
        fs::remove_all(folder.parent_path().parent_path());
        history = make();
    }
    void TearDown() override {
        history.reset();
        std::error_code ignored;
        fs::remove_all(folder.parent_path().parent_path(), ignored);
    }

    std::unique_ptr<ClipboardHistory> make() {
        ClipboardHistory::Hooks hooks;
        hooks.frontApp = [this] { return front; };
        hooks.ownerApp = [](const Pasteboard::Owner& owner) -> std::optional<ClipboardHistory::FrontApp> {
            if (owner.program == "keepassxc")
                return ClipboardHistory::FrontApp{"org.keepassxc.KeePassXC", "KeePassXC"};
            if (!owner.program.empty())
                return ClipboardHistory::FrontApp{std::nullopt, owner.program};
            return std::nullopt;
        };
        hooks.paste = [this](std::function<void()> sent) {
            ++pastes;
            pasted.push_back(board.items());
            if (sent)
                sent();
        };
        hooks.keepClipboard = [this] {
            return [this, kept = board.items()] { board.write(kept); };
        };
        hooks.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        return std::make_unique<ClipboardHistory>(loop, board, folder, std::move(hooks));
    }

    // One poll, and the read it started.
    void tick() {
        loop.advance(ClipboardHistory::pollInterval);
        loop.runPending();
    }
    void copy(const Pasteboard::Items& items) {
        board.copy(items);
        tick();
    }
    void copyText(const std::string& text) { copy({{kText, text}}); }
    void settle() {
        loop.advance(ClipboardHistory::saveDelay);
        history->flushFiles();
    }
    std::optional<std::string> stored() { return base::readRegularFile(folder / "history.json"); }

    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    fs::path folder;
    std::optional<ClipboardHistory::FrontApp> front = ClipboardHistory::FrontApp{"org.gnome.TextEditor", "Text Editor"};
    std::unique_ptr<ClipboardHistory> history;
    int pastes = 0;
    std::vector<Pasteboard::Items> pasted;
    std::vector<IslandNotice> notices;
};

} // namespace

TEST_F(ClipboardHistoryTest, ACopyIsCreditedToItsOwnerAndToTheFrontApplicationOnlyWhenTheOwnerIsUnknown) {
    history->start();
    struct Case {
        std::optional<Pasteboard::Owner> owner;
        bool kept;
        std::optional<std::string> appName;
    };
    const std::vector<Case> cases{
        {std::nullopt, true, "Text Editor"},
        {Pasteboard::Owner{4242, "", "", "xclip", "/usr/bin/xclip"}, true, "xclip"},
        // Known to the desktop but named by nothing: not the front application's copy.
        {Pasteboard::Owner{4243, "", "", "", ""}, true, std::nullopt},
        {Pasteboard::Owner{4244, "", "", "keepassxc", ""}, false, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        board.owner = c.owner;
        const std::string text = "copy " + std::to_string(++n);
        const std::size_t before = history->items().size();
        copyText(text);
        if (!c.kept) {
            EXPECT_EQ(history->items().size(), before) << text << " from a password manager is not kept";
            continue;
        }
        ASSERT_EQ(history->items().size(), before + 1) << text;
        EXPECT_EQ(*history->items()[0].text, text);
        EXPECT_EQ(history->items()[0].appName, c.appName) << text;
    }
}

// The index lists each entry's keys in the order of the entry's fields and writes "/" as "\/".
TEST_F(ClipboardHistoryTest, TheIndexWritesKeysInTheFieldsOrderAndEscapesSlashes) {
    history->start();
    copy({{std::string(Pasteboard::uriList), "file:///home/x/report.pdf\r\n"}});
    copy({{kText, "see https://example.com/a"}, {std::string(Pasteboard::html), "<b>x</b>"}});
    settle();
    const std::string text = stored().value_or("");
    ASSERT_TRUE(text.starts_with("[{\"id\":\"" + history->items()[0].id + "\",\"kind\":\"text\",")) << text;
    EXPECT_NE(text.find("\"text\":\"see https:\\/\\/example.com\\/a\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"files\":[\"\\/home\\/x\\/report.pdf\"]"), std::string::npos) << text;
    EXPECT_EQ(text.find("example.com/a"), std::string::npos) << "no plain slash: " << text;
    // Each object's keys in the table's order.
    for (const auto& keys : std::vector<std::vector<std::string>>{
             {"id", "kind", "text", "longText", "rich", "appID", "appName", "date", "pinned", "signature"},
             {"id", "kind", "longText", "files", "appID", "appName", "date", "pinned", "signature"}}) {
        const std::size_t object = keys.size() == 10 ? 0 : text.find("},{") + 2;
        const std::size_t end = text.find('}', object);
        std::size_t at = object;
        for (const std::string& key : keys) {
            const std::size_t found = text.find("\"" + key + "\":", at);
            ASSERT_LT(found, end) << key << " in " << text;
            at = found;
        }
    }
    // And the index reads back.
    history.reset();
    history = make();
    history->start();
    ASSERT_EQ(history->items().size(), 2u);
    EXPECT_EQ(*history->items()[0].text, "see https://example.com/a");
    EXPECT_EQ(*history->items()[1].files, std::vector<std::string>{"/home/x/report.pdf"});
}

TEST_F(ClipboardHistoryTest, CopiesAppearWithinOnePollClassifiedAndTitled) {
    board.copy({{kText, "before the start"}});
    history->start();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    tick();
    EXPECT_TRUE(history->items().empty()) << "copies made before start() are not recorded";

    copyText("  https://example.com/page  ");
    copyText("#ff8800");
    copyText("\n  first line\nsecond");
    const std::string png = picture("PNG", 5, 7);
    copy({{std::string(Pasteboard::png), png}});
    copy({{std::string(Pasteboard::uriList), "file:///home/x/report.pdf\r\nfile:///home/x/b%20c.txt\r\n"},
          {kText, "/home/x/report.pdf"}});

    const auto& items = history->items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, Kind::files);
    EXPECT_EQ(*items[0].files, (std::vector<std::string>{"/home/x/report.pdf", "/home/x/b c.txt"}));
    EXPECT_EQ(items[0].signature, "f:/home/x/report.pdf|/home/x/b c.txt");
    EXPECT_EQ(items[0].title(), "report.pdf +1");
    EXPECT_EQ(items[1].kind, Kind::image);
    EXPECT_EQ(items[1].title(), "5 \u00D7 7");
    EXPECT_EQ(items[2].kind, Kind::text);
    EXPECT_EQ(items[2].title(), "first line");
    EXPECT_EQ(items[3].kind, Kind::color);
    EXPECT_EQ(items[4].kind, Kind::link);
    EXPECT_EQ(*items[4].text, "  https://example.com/page  ") << "kept untrimmed";
    EXPECT_EQ(items[4].appID, "org.gnome.TextEditor");
    EXPECT_EQ(items[4].appName, "Text Editor");
    EXPECT_EQ(items[4].signature, "t:28:" + std::to_string(ClipboardHistory::sample(*items[4].text)));

    settle();
    EXPECT_EQ(base::readRegularFile(history->file(items[1].id, "png")), png);
    EXPECT_EQ(modeOf(history->file(items[1].id, "png")), 0600u);
    EXPECT_EQ(modeOf(folder / "history.json"), 0600u);
}

TEST_F(ClipboardHistoryTest, RepeatsMoveForwardAndKeepTheirPin) {
    history->start();
    copyText("one");
    copyText("two");
    const std::string id = history->items()[1].id;
    history->togglePin(id);
    const auto firstDate = history->items()[1].date;
    front = ClipboardHistory::FrontApp{"org.kde.kate", std::nullopt};
    loop.advance(5s);
    copyText("one");
    ASSERT_EQ(history->items().size(), 2u);
    EXPECT_EQ(history->items()[0].id, id);
    EXPECT_TRUE(history->items()[0].pinned);
    EXPECT_GT(history->items()[0].date, firstDate);
    EXPECT_EQ(history->items()[0].appID, "org.kde.kate");
    EXPECT_EQ(history->items()[0].appName, "Text Editor") << "an absent name keeps the old one";
    copyText("one ");
    EXPECT_EQ(history->items().size(), 3u) << "trailing space: another copy";
}

TEST_F(ClipboardHistoryTest, BlankAndPictureRulesDecideWhatIsKept) {
    history->start();
    const std::string png = picture("PNG");
    copyText(" \n\t ");
    copy({{std::string(Pasteboard::png), png}, {kText, "  "}});
    copy({{std::string(Pasteboard::png), "not a picture"}});
    copy({{std::string(Pasteboard::tiff), ""}});
    copy({{"application/x-unknown", "bytes"}});
    EXPECT_TRUE(history->items().empty());
    copy({{std::string(Pasteboard::png), png}, {kText, ""}});
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_EQ(history->items()[0].kind, Kind::image);
    copy({{std::string(Pasteboard::png), png}, {kText, "caption"}});
    ASSERT_EQ(history->items().size(), 2u);
    EXPECT_EQ(history->items()[0].kind, Kind::text);
}

TEST_F(ClipboardHistoryTest, ConcealedCopiesAndPasswordManagersLeaveNoTrace) {
    history->start();
    copy({{kText, "hunter2"}, {"org.nspasteboard.ConcealedType", ""}});
    for (const char* hint : {"secret", "SECRET", " Secret\n"})
        copy({{kText, std::string("hunter3 ") + hint}, {std::string(ClipboardHistory::passwordHint), hint}});
    copy({{kText, "ours"}, {std::string(ClipboardHistory::marker), ""}});
    front = ClipboardHistory::FrontApp{"org.keepassxc.KeePassXC", "KeePassXC"};
    copyText("hunter4");
    front = ClipboardHistory::FrontApp{"bitwarden", "Bitwarden"};
    copyText("hunter5");
    EXPECT_TRUE(history->items().empty());
    front.reset();
    copy({{kText, "plain note"}, {std::string(ClipboardHistory::passwordHint), "public"}});
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_EQ(*history->items()[0].text, "plain note");
    EXPECT_FALSE(history->items()[0].appID);
}

// A copy larger than an entry may hold keeps its beginning, cut between characters, without its
// rich form, and the person is told; a copy within the limit is kept whole, without a notice.
TEST_F(ClipboardHistoryTest, AnOversizedCopyKeepsItsBeginningAndSaysSo) {
    history->itemLimit = 50001; // a two-byte character straddles the limit
    history->start();
    std::string within(50001, 'w');
    copy({{kText, within}});
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_TRUE(notices.empty());
    settle();
    EXPECT_EQ(history->fullText(history->items()[0]), within);

    std::string large;
    while (large.size() < 120000)
        large += "ж";
    copy({{kText, large}, {std::string(Pasteboard::html), "<p>" + large + "</p>"}});
    ASSERT_EQ(history->items().size(), 2u);
    const ClipItem& item = history->items()[0];
    EXPECT_TRUE(item.longText);
    EXPECT_FALSE(item.rich) << "the rich form is not kept cut";
    settle();
    const std::string kept = history->fullText(item);
    EXPECT_EQ(kept.size(), 50000u);
    EXPECT_EQ(kept, large.substr(0, 50000));
    EXPECT_EQ(fs::file_size(history->file(item.id, "txt")), 50000u);
    EXPECT_FALSE(fs::exists(history->file(item.id, "html")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "A very large copy was not kept whole");
}

// In the program a copy's entry is made on the worker thread: the main loop only reads and hands
// over, and the entry arrives with its files as it would have at once.
TEST_F(ClipboardHistoryTest, EntriesMadeOnTheWorkerArriveWholeAndInOrder) {
    history->prepareAside = true;
    history->start();
    std::string longText;
    while (longText.size() < 100000)
        longText += "слово ";
    board.copy({{kText, longText}});
    tick();
    const QImage blue = [] {
        QImage image(8, 5, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return image;
    }();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    board.copy({{std::string(Pasteboard::png), png.toStdString()}});
    tick();
    // What the worker made comes back through the loop.
    const auto arrived = [&](std::size_t count) {
        for (int i = 0; i < 200 && history->items().size() < count; ++i) {
            history->flushFiles();
            loop.runPending();
        }
        return history->items().size() == count;
    };
    ASSERT_TRUE(arrived(2));
    EXPECT_EQ(history->items()[0].kind, ClipItem::Kind::image);
    EXPECT_EQ(history->items()[0].width, 8);
    EXPECT_TRUE(history->items()[1].longText);
    // Six characters in eleven bytes a word.
    EXPECT_EQ(history->items()[1].storedCharacters(), static_cast<long long>(longText.size() / 11 * 6));
    history->flushFiles();
    EXPECT_EQ(history->fullText(history->items()[1]), longText);
    EXPECT_TRUE(fs::exists(history->file(history->items()[0].id, "png")));
}

// With the program's heap policy (set as it starts), a copy as large as an entry may hold, made
// into an entry on the worker, leaves the resident memory about where it was: the worker's heap
// kept some 30 MB of it before.
TEST_F(ClipboardHistoryTest, ABigCopyMadeIntoAnEntryLeavesNothingResident) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
#endif
    base::returnLargeBlocks();
    const auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0, residentPages = 0;
        statm >> pages >> residentPages;
        return residentPages * std::size_t(::sysconf(_SC_PAGESIZE));
    };
    history->prepareAside = true;
    history->start();
    const auto arrived = [&](std::size_t count) {
        for (int i = 0; i < 400 && history->items().size() < count; ++i) {
            history->flushFiles();
            loop.runPending();
        }
        history->flushFiles();
        loop.runPending();
        history->flushFiles();
        return history->items().size() == count;
    };
    copyText("small");
    ASSERT_TRUE(arrived(1));
    const std::size_t before = resident();
    ASSERT_GT(before, 0u);
    {
        std::string big;
        while (big.size() + 12 <= history->itemLimit)
            big += "слово word ";
        copyText(big);
    }
    ASSERT_TRUE(arrived(2));
    EXPECT_TRUE(history->items()[0].longText);
    copyText("small again");
    ASSERT_TRUE(arrived(3));
    const std::size_t after = resident();
    EXPECT_LT(after, before + (std::size_t(10) << 20)) << "before " << (before >> 10) << " KB, after " << (after >> 10) << " KB";
}

// A copy whose owner announces more than the clipboard is ever read for is refused whole, and
// the person is told its size; the history reads no more than an entry may hold of the rest.
TEST_F(ClipboardHistoryTest, ACopyOfAGigabyteIsRefusedWholeAndSaysSo) {
    history->start();
    board.announced[kText] = std::uint64_t(1) << 30;
    copyText("stands for a gigabyte");
    EXPECT_TRUE(history->items().empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "A copy too large for the history was not kept");
    EXPECT_EQ(notices[0].detail, "It is 1024 MB; the history takes copies up to 256 MB");
    settle();
    EXPECT_FALSE(stored() && stored()->find("gigabyte") != std::string::npos);

    board.announced.clear();
    copyText("a plain copy afterwards");
    ASSERT_EQ(history->items().size(), 1u);
}

// Past the folder's cap the oldest unpinned entries go with their files; pinned ones and the
// newest stay.
TEST_F(ClipboardHistoryTest, TheFolderStaysUnderItsCapByDroppingTheOldestUnpinned) {
    history->folderLimit = 100000;
    history->start();
    const auto longText = [](char c) { return std::string(30000, c); };
    copyText(longText('a'));
    copyText(longText('b'));
    copyText("short note");
    copyText(longText('c'));
    history->togglePin(history->items()[3].id); // a
    settle();
    ASSERT_EQ(history->items().size(), 4u) << "90,000 bytes of files: under the cap";
    const std::string b = history->items()[2].id;
    copyText(longText('d'));
    settle();
    std::vector<std::string> texts;
    for (const ClipItem& item : history->items())
        texts.push_back(item.text->substr(0, 5));
    EXPECT_EQ(texts, (std::vector<std::string>{"ddddd", "ccccc", "short", "aaaaa"})) << "b, the oldest unpinned, went";
    EXPECT_FALSE(fs::exists(history->file(b, "txt")));
    std::uintmax_t total = 0;
    for (const auto& file : fs::directory_iterator(folder))
        if (file.path().filename() != "history.json")
            total += file.file_size();
    EXPECT_LE(total, 100000u);

    // The same after a restart: the sizes of the files already there count.
    history.reset();
    history = make();
    history->folderLimit = 100000;
    history->start();
    copyText(longText('e'));
    settle();
    texts.clear();
    for (const ClipItem& item : history->items())
        texts.push_back(item.text->substr(0, 5));
    EXPECT_EQ(texts, (std::vector<std::string>{"eeeee", "ddddd", "short", "aaaaa"}));
}

TEST_F(ClipboardHistoryTest, LongAndRichTextsLandInPayloadFiles) {
    history->start();
    std::string exact(20000, 'a');
    copyText(exact);
    std::string whole(19999, 'b');
    whole += "é✓";
    copy({{kText, whole}, {std::string(Pasteboard::rtf), "{\\rtf1 bold}"}, {std::string(Pasteboard::html), "<b>x</b>"}});
    copy({{kText, "html only"}, {std::string(Pasteboard::html), "<i>html only</i>"}});
    const auto items = history->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[2].longText);
    EXPECT_EQ(*items[2].text, exact);
    EXPECT_TRUE(items[1].longText);
    EXPECT_EQ(*items[1].text, std::string(19999, 'b') + "é");
    EXPECT_EQ(items[1].rich, "rtf");
    EXPECT_EQ(items[0].rich, "html");
    settle();
    EXPECT_EQ(history->fullText(items[1]), whole);
    EXPECT_EQ(base::readRegularFile(history->file(items[1].id, "rtf")), "{\\rtf1 bold}");
    EXPECT_EQ(base::readRegularFile(history->file(items[0].id, "html")), "<i>html only</i>");

    // Removing the entry removes its files; a missing file gives the stored part.
    history->remove(items[1].id);
    settle();
    EXPECT_FALSE(fs::exists(history->file(items[1].id, "txt")));
    EXPECT_FALSE(fs::exists(history->file(items[1].id, "rtf")));
    EXPECT_EQ(history->fullText(items[1]), *items[1].text);

    // Removed before its files were written: the deletion waits for the writes, leaving no orphan.
    copy({{kText, std::string(30000, 'c')}, {std::string(Pasteboard::rtf), "{\\rtf1 gone}"}});
    const std::string gone = history->items()[0].id;
    history->remove(gone);
    settle();
    for (const char* extension : {"txt", "rtf"})
        EXPECT_FALSE(fs::exists(history->file(gone, extension))) << extension;
}

TEST_F(ClipboardHistoryTest, TiffOnlyCopiesGetAPngFile) {
    history->start();
    copy({{std::string(Pasteboard::tiff), picture("TIFF", 6, 2)}});
    ASSERT_EQ(history->items().size(), 1u);
    const ClipItem item = history->items()[0];
    EXPECT_EQ(item.width, 6);
    settle();
    const auto bytes = base::readRegularFile(history->file(item.id, "png"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A fresh history decodes it from the file.
    history.reset();
    history = make();
    history->start();
    auto image = history->image(item);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(6, 2));
}

TEST_F(ClipboardHistoryTest, OneSaveAfterABurstAndTheNextStartReadsIt) {
    history->start();
    EXPECT_FALSE(fs::exists(folder / "history.json"));
    copyText("a"); // the first unsaved change, at 0.4 s
    copyText("b");
    copyText("c");
    const std::string first = history->items()[2].id;
    history->togglePin(first);
    loop.advance(700ms);
    history->togglePin(history->items()[0].id); // at 1.9 s: 0.8 s more would pass the 2 s bound
    loop.advance(400ms);
    EXPECT_EQ(history->saves(), 0) << "the burst is still going";
    loop.advance(100ms); // 2.4 s: two seconds after the first change
    history->flushFiles();
    EXPECT_EQ(history->saves(), 1);
    const auto text = stored();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->front(), '[');
    EXPECT_EQ(text->find('\n'), std::string::npos) << "written compactly";

    const auto before = history->items();
    history.reset();
    history = make();
    history->start();
    EXPECT_EQ(history->items(), before);
}

TEST_F(ClipboardHistoryTest, TheLimitDropsTheOldestUnpinnedWithTheirFiles) {
    history->limit = 3;
    history->start();
    const std::string png = picture("PNG");
    copy({{std::string(Pasteboard::png), png}});
    const ClipItem oldest = history->items()[0];
    copyText("pinned");
    history->togglePin(history->items()[0].id);
    copyText("2");
    copyText("3");
    settle();
    ASSERT_TRUE(fs::exists(history->file(oldest.id, "png")));
    copyText("4");
    ASSERT_EQ(history->items().size(), 4u);
    EXPECT_EQ(*history->items()[3].text, "pinned");
    settle();
    EXPECT_FALSE(fs::exists(history->file(oldest.id, "png")));

    history->clear();
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_TRUE(history->items()[0].pinned);
    settle();
    auto reread = ostrel::JSONValue::parse(*stored());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->asArray()->size(), 1u);
}

TEST_F(ClipboardHistoryTest, WritingBackCarriesTheMarkerAndIsNeverRecorded) {
    history->start();
    copy({{kText, "rich"}, {std::string(Pasteboard::rtf), "{\\rtf1 rich}"}});
    copyText("second");
    copyText("third");
    settle();
    const auto dateOfFirst = history->items()[0].date;
    loop.advance(3s);
    history->write(history->items()[0], false);
    EXPECT_EQ(history->items()[0].date, dateOfFirst);
    const ClipItem rich = history->items()[2];
    history->write(rich, false);
    EXPECT_EQ(history->items()[0].id, rich.id);
    EXPECT_GT(history->items()[0].date, rich.date);
    EXPECT_EQ(*board.data(Pasteboard::rtf), "{\\rtf1 rich}");
    EXPECT_EQ(*board.data(Pasteboard::text), "rich");
    ASSERT_TRUE(board.data(ClipboardHistory::marker));
    tick();
    EXPECT_EQ(history->items().size(), 3u);

    history->write(rich, true);
    EXPECT_EQ(board.data(Pasteboard::rtf), nullptr);
    ClipItem emoji;
    emoji.id = ClipItem::newID();
    emoji.text = "🙂";
    emoji.signature = "emoji";
    history->paste(emoji, true);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(*board.data(Pasteboard::text), "🙂");
    tick();
    EXPECT_EQ(history->items().size(), 3u) << "an entry made elsewhere never enters the list";
}

TEST_F(ClipboardHistoryTest, PlainPastePutsEveryTypeBackUnrecorded) {
    history->start();
    const Pasteboard::Items original{{kText, "Styled words"}, {std::string(Pasteboard::html), "<b>Styled</b> words"},
                                     {"application/x-other", "kept"}};
    copy(original);
    ASSERT_EQ(history->items().size(), 1u);
    history->pastePlain();
    loop.runPending();
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0], (Pasteboard::Items{{kText, "Styled words"}, {std::string(ClipboardHistory::marker), ""}}));
    loop.advance(500ms);
    EXPECT_NE(board.items(), original);
    loop.advance(100ms);
    EXPECT_EQ(board.items(), original);
    tick();
    tick();
    EXPECT_EQ(history->items().size(), 1u);

    // Nothing textual: just the keys.
    board.copy({{std::string(Pasteboard::png), picture("PNG")}});
    history->pastePlain();
    loop.runPending();
    EXPECT_EQ(pastes, 2);
}

TEST_F(ClipboardHistoryTest, PausedReadersAndSilentOwners) {
    history->start();
    history->paused = true;
    copyText("borrowed");
    EXPECT_TRUE(history->items().empty());
    history->paused = false;
    tick();
    EXPECT_EQ(history->items().size(), 1u) << "unpaused without a resync: the copy counts";

    history->pauseRecording(true);
    copyText("the selection");
    history->pauseRecording(false);
    tick();
    EXPECT_EQ(history->items().size(), 1u);

    board.silent = true;
    copyText("never answered");
    board.silent = false;
    EXPECT_EQ(history->items().size(), 1u);
    copyText("answered");
    EXPECT_EQ(history->items().size(), 2u);

    // A write of our own while a read is under way: what the read brings is dropped.
    board.holding = true;
    board.copy({{kText, "raced"}});
    loop.advance(ClipboardHistory::pollInterval);
    history->write(history->items()[1], true);
    board.holding = false;
    board.release();
    loop.runPending();
    tick();
    EXPECT_EQ(history->items().size(), 2u);
}

TEST_F(ClipboardHistoryTest, TextThatIsNoUtf8StillGivesAReadableIndex) {
    history->start();
    copyText(std::string("caf\xE9 \xFF\xFE", 7));
    ASSERT_EQ(history->items().size(), 1u);
    settle();
    history.reset();
    history = make();
    history->start();
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_EQ(*history->items()[0].text, "caf\uFFFD \uFFFD\uFFFD");
}

TEST_F(ClipboardHistoryTest, ADamagedIndexKeepsWhatReadsAndIsSetAside) {
    history->start();
    copyText("kept one");
    copyText("kept two");
    copyText("kept three");
    settle();
    const auto good = history->items();
    std::string text = *stored();
    // The middle entry loses its signature; the file is cut off inside the last one.
    const auto middle = text.find("\"signature\"", text.find(good[1].id));
    text.replace(middle, 11, "\"signatory\"");
    text.resize(text.size() - 30);
    ASSERT_TRUE(base::writeFileAtomically(folder / "history.json", text));

    history.reset();
    history = make();
    history->start();
    ASSERT_EQ(history->items().size(), 1u);
    EXPECT_EQ(history->items()[0], good[0]);
    bool setAside = false;
    for (const auto& file : fs::directory_iterator(folder))
        if (file.path().filename().string().starts_with("history.json.damaged-")) {
            setAside = true;
            EXPECT_EQ(base::readRegularFile(file.path()), text);
        }
    EXPECT_TRUE(setAside);
    history->flushFiles();
    ASSERT_TRUE(stored()) << "what read is written back at once";
    EXPECT_NE(stored()->find(good[0].id), std::string::npos);
    EXPECT_EQ(stored()->find(good[1].id), std::string::npos);

    ASSERT_TRUE(base::writeFileAtomically(folder / "history.json", "{\"not\": \"a list\"}"));
    history.reset();
    history = make();
    history->start();
    EXPECT_TRUE(history->items().empty());
}

TEST_F(ClipboardHistoryTest, AnUnwritableFolderKeepsTheHistoryInMemory) {
    // A file where the folder should be: nothing can be made or written there, by anyone.
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "in the way";
    history->start();
    copyText("still here");
    copy({{std::string(Pasteboard::png), picture("PNG")}});
    settle();
    EXPECT_EQ(history->items().size(), 2u);
    EXPECT_EQ(history->saves(), 0);
    EXPECT_EQ(base::readRegularFile(folder), "in the way");
}

TEST_F(ClipboardHistoryTest, StopKeepsEntriesAndStartTakesTheClipboardAsSeen) {
    history->start();
    copyText("kept");
    history->stop();
    copyText("while off");
    history->start();
    tick();
    ASSERT_EQ(history->items().size(), 1u);
    copyText("after");
    EXPECT_EQ(history->items().size(), 2u);
    EXPECT_EQ(history->newest(1).size(), 1u);
    EXPECT_EQ(history->newest(1)[0].kind, "text");
    EXPECT_EQ(history->fullText(history->items()[1].id), "kept");
}

TEST_F(ClipboardHistoryTest, AClipboardThatTellsOfChangesNeedsNoTimer) {
    board.tells = true;
    history = make();
    const std::size_t timersBefore = loop.timerCount();
    history->start();
    EXPECT_TRUE(history->running());
    EXPECT_EQ(loop.timerCount(), timersBefore) << "nothing wakes the program while nothing is copied";

    board.copy({{kText, "told at once"}});
    loop.runPending();
    ASSERT_EQ(history->items().size(), 1u);

    // A copy told while the owner of the one before is still answering is read after it.
    board.holding = true;
    board.copy({{kText, "slow owner"}});
    loop.runPending();
    board.copy({{kText, "while reading"}});
    loop.runPending();
    board.holding = false;
    board.release();
    loop.runPending();
    ASSERT_EQ(history->items().size(), 3u);
    EXPECT_EQ(*history->items()[0].text, "while reading");

    history->stop();
    EXPECT_FALSE(history->running());
    board.copy({{kText, "after stop"}});
    loop.runPending();
    EXPECT_EQ(history->items().size(), 3u);
}

// Copies that never pause still reach the disk: a kill loses at most the last two seconds.
TEST_F(ClipboardHistoryTest, SteadyCopiesAreSavedWithinTwoSeconds) {
    board.tells = true;
    history = make();
    history->start();
    for (int n = 0; n < 20; ++n) {
        board.copy({{kText, "copy " + std::to_string(n)}});
        loop.runPending();
        if (n < 19)
            loop.advance(300ms);
    }
    ASSERT_EQ(history->items().size(), 20u);
    // The end of the process: the save still waiting never happens, the queued writes end.
    history.reset();
    const auto text = stored();
    ASSERT_TRUE(text) << "nothing was saved while copies kept coming";
    // The last copy came at 5.7 s; every one made before 3.7 s is in the file.
    for (int n = 0; n * 300 < 5700 - 2000; ++n)
        EXPECT_NE(text->find("\"copy " + std::to_string(n) + "\""), std::string::npos) << n;
}

namespace {

void touch(const fs::path& file, std::chrono::seconds ago) {
    std::ofstream(file, std::ios::binary) << "left behind";
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const char* const kOrphan = "0F0E0D0C-0B0A-4908-8706-050403020100";

// The name a damaged index set aside `ago` before now has.
std::string asideName(std::chrono::seconds ago, int order = 1) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() - ago).time_since_epoch());
    return "history.json.damaged-" + std::to_string(seconds.count()) + (order > 1 ? "-" + std::to_string(order) : "");
}

} // namespace

TEST_F(ClipboardHistoryTest, AStartSweepsWhatAKillLeftBehind) {
    history->start();
    copy({{std::string(Pasteboard::png), picture("PNG")}});
    copyText(std::string(25000, 'l'));
    settle();
    const std::string image = history->items()[1].id, longText = history->items()[0].id;
    history.reset();
    // A kill left: a payload written before its entry, a half-written index, a half-written picture.
    for (const char* extension : {".png", ".txt", ".rtf", ".html"})
        touch(folder / (std::string(kOrphan) + extension), 0s);
    touch(folder / ".history.json.tmp-Ab12Cd", 120s);
    touch(folder / (".0F0E0D0C-0B0A-4908-8706-0504030201FF.png.tmp-zz99ZZ"), 120s);
    // What stays: a temporary so new a live writer may hold it, and what is not the history's.
    touch(folder / ".history.json.tmp-NEW123", 5s);
    touch(folder / ".goutputstream-QW12ER", 120s);
    touch(folder / "notes.txt", 120s);
    touch(folder / "0f0e0d0c-0b0a-4908-8706-050403020100.png", 120s); // no id of ours is lower case
    // Copies of damaged indexes set aside: the newest three stay a while, none for ever.
    const auto day = std::chrono::seconds(std::chrono::days(1));
    for (const auto& aside : {asideName(40 * day), asideName(5 * day), asideName(2 * day), asideName(day),
                              asideName(day, 2)})
        touch(folder / aside, 0s);

    history = make();
    history->start();
    history->flushFiles();
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"history.json", "history.count", image + ".png",
                                                      longText + ".txt", ".history.json.tmp-NEW123",
                                                      ".goutputstream-QW12ER", "notes.txt",
                                                      "0f0e0d0c-0b0a-4908-8706-050403020100.png",
                                                      asideName(2 * day), asideName(day), asideName(day, 2)}));
    EXPECT_EQ(history->items().size(), 2u);
    EXPECT_EQ(history->fullText(history->items()[0]), std::string(25000, 'l'));
}

TEST_F(ClipboardHistoryTest, AnIndexThatDidNotReadWholeKeepsEveryPayload) {
    history->start();
    copyText("one");
    settle();
    history.reset();
    std::string text = *stored();
    text.resize(text.size() - 5); // cut off
    ASSERT_TRUE(base::writeFileAtomically(folder / "history.json", text));
    touch(folder / (std::string(kOrphan) + ".png"), 0s);
    touch(folder / ".history.json.tmp-Ab12Cd", 120s);

    history = make();
    history->start();
    history->flushFiles();
    const auto names = namesIn(folder);
    EXPECT_TRUE(names.contains(std::string(kOrphan) + ".png")) << "it may belong to an entry that did not read";
    EXPECT_FALSE(names.contains(".history.json.tmp-Ab12Cd"));
}

TEST_F(ClipboardHistoryTest, ClearRemovesEveryPayloadButThePinnedOnes) {
    history->start();
    copy({{std::string(Pasteboard::png), picture("PNG")}});
    history->togglePin(history->items()[0].id);
    const std::string pinned = history->items()[0].id;
    copyText(std::string(25000, 'u'));
    settle();
    // A payload of a copy whose entry a kill lost, found only now, and a damaged index set aside
    // at this start, holding texts the history had.
    touch(folder / (std::string(kOrphan) + ".txt"), 0s);
    touch(folder / asideName(0s), 0s);

    history->clear();
    settle();
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"history.json", "history.count", pinned + ".png"}));
}

// An index cut off shows nothing of what came after the cut; the person still hears how many
// entries went, and how many of them were pinned.
TEST_F(ClipboardHistoryTest, AnIndexCutShortTellsEveryEntryItLostAndThePinnedOnes) {
    history->start();
    for (const char* text : {"the oldest, pinned", "second", "third", "fourth", "fifth", "the newest"})
        copyText(text);
    history->togglePin(history->items()[5].id);
    settle();
    const auto good = history->items();
    history.reset();
    std::string text = *stored();
    // The cut takes the whole oldest entry and the end of the one before it.
    const std::size_t oldest = text.rfind("{\"id\"");
    ASSERT_LT(text.size() - oldest, 300u);
    ASSERT_GT(text.size() - text.rfind("{\"id\"", oldest - 1), 300u);
    text.resize(text.size() - 300);
    ASSERT_TRUE(base::writeFileAtomically(folder / "history.json", text));

    history = make();
    history->start();
    history->flushFiles();
    ASSERT_EQ(history->items().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(history->items()[i], good[i]);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, ClipPhrases::entriesLostPinned(2, 1));
    EXPECT_EQ(notices[0].detail, "Entries that could not be read: 2, pinned among them: 1");

    // The mended index is counted anew: a second cut, of its last entry only, tells of that one.
    history.reset();
    text = *stored();
    text.resize(text.size() - 20);
    ASSERT_TRUE(base::writeFileAtomically(folder / "history.json", text));
    notices.clear();
    history = make();
    history->start();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, ClipPhrases::entriesLost(1));
}

// A damaged index is written back at once from what read: a clean quit and a restart find the
// same entries and their payload files, and the person hears how many were lost.
TEST_F(ClipboardHistoryTest, ADamagedIndexIsMendedAtOnceAndSaysHowManyEntriesWereLost) {
    struct Case {
        const char* name;
        std::function<std::string(std::string, const std::string& plainID)> damage;
        std::size_t kept; // of the newest entries: the picture, the long text
        std::optional<long long> lost;
    };
    const std::vector<Case> cases{
        {"cut off inside its last entry",
         [](std::string text, const std::string&) { return text.substr(0, text.size() - 40); }, 2, 1},
        {"one entry with a wrong type",
         [](std::string text, const std::string& plainID) {
             const auto at = text.find("\"pinned\":false", text.find(plainID));
             return text.replace(at, 15, "\"pinned\":\"no\"");
         },
         2, 1},
        {"no bytes at all", [](std::string, const std::string&) { return std::string(); }, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        history.reset();
        fs::remove_all(folder);
        notices.clear();
        history = make();
        history->start();
        copyText("plain and short");
        copyText(std::string(25000, 'p'));
        copy({{std::string(Pasteboard::png), picture("PNG")}});
        settle();
        const auto good = history->items();
        ASSERT_EQ(good.size(), 3u);
        const std::string plainID = good[2].id;
        const auto payloads = std::set<std::string>{good[0].id + ".png", good[1].id + ".txt"};
        history.reset();
        ASSERT_TRUE(base::writeFileAtomically(folder / "history.json", c.damage(*stored(), plainID)));

        history = make();
        history->start();
        history->flushFiles();
        ASSERT_EQ(history->items().size(), c.kept);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, ClipPhrases::mended.text());
        EXPECT_EQ(notices[0].detail, c.lost ? ClipPhrases::entriesLost(*c.lost)
                                            : std::string(ClipPhrases::nothingRead.text()));
        // A clean quit: nothing waits for its delay.
        history->stop();
        history.reset();

        history = make();
        history->start();
        history->flushFiles();
        ASSERT_EQ(history->items().size(), c.kept);
        for (std::size_t i = 0; i < c.kept; ++i)
            EXPECT_EQ(history->items()[i], good[i]);
        const auto names = namesIn(folder);
        if (c.kept > 0) {
            for (const auto& payload : payloads)
                EXPECT_TRUE(names.contains(payload)) << payload;
            EXPECT_EQ(history->fullText(history->items()[1]), std::string(25000, 'p'));
        }
        EXPECT_EQ(notices.size(), 1u) << "a whole index is read without a word";
    }
}
