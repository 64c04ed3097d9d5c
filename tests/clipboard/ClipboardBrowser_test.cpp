// SPDX-License-Identifier: MIT
// The panel's list state and key map over a history of preview entries, the colour reader, the
// code look, the texts and the sample history.
#include "clipboard/ClipColor.h"
#include "clipboard/ClipPhrases.h"
#include "clipboard/ClipboardBrowser.h"
#include "clipboard/ClipboardHistory.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;
using Kind = ClipItem::Kind;
using Filter = ClipboardBrowser::Filter;
using Code = ClipboardBrowser::Key::Code;
namespace fs = std::filesystem;

namespace {

ClipItem entry(std::string id, Kind kind, std::optional<std::string> text, std::optional<std::string> app = {},
               bool pinned = false, std::optional<std::vector<std::string>> files = {}) {
    ClipItem item;
    item.id = std::move(id);
    item.kind = kind;
    item.text = std::move(text);
    item.appName = std::move(app);
    item.pinned = pinned;
    item.files = std::move(files);
    item.signature = "s:" + item.id + ":" + item.text.value_or("");
    return item;
}

std::vector<std::string> ids(const std::vector<ClipItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id);
    return out;
}

class ClipboardBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("clipboard-browser-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        ClipboardHistory::Hooks hooks;
        hooks.frontApp = [] { return std::optional<ClipboardHistory::FrontApp>{}; };
        hooks.paste = [](std::function<void()> sent) {
            if (sent)
                sent();
        };
        history = std::make_unique<ClipboardHistory>(loop, board, folder, std::move(hooks));
        browser = std::make_unique<ClipboardBrowser>(*history);
    }
    void TearDown() override {
        browser.reset();
        history.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Newest first, as the history keeps them.
    void fill() {
        history->preview({
            entry("a", Kind::text, "Hello World from the BRIDGE", "Text Editor"),
            entry("b", Kind::link, "https://example.com/bridge", "Web Browser", true),
            entry("c", Kind::color, "#ff8800", "Colour Picker"),
            entry("d", Kind::image, std::nullopt, "Text Editor"),
            entry("e", Kind::files, std::nullopt, "Files", true, std::vector<std::string>{"/home/x/Reports/q3.pdf", "/srv/b c.txt"}),
            entry("f", Kind::text, "world\thello", std::nullopt),
            entry("g", Kind::text, "Ünïcode ÉCOLE", "Notes"),
        });
    }
    ClipboardBrowser::KeyResult press(Code code, bool control = false, bool shift = false, std::string text = {}) {
        ClipboardBrowser::Key key;
        key.code = code;
        key.control = control;
        key.shift = shift;
        key.text = std::move(text);
        return browser->key(key);
    }
    std::vector<std::string> visibleFor(std::string query, Filter filter) {
        browser->setFilter(filter);
        browser->setQuery(std::move(query));
        return ids(browser->visible());
    }

    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    fs::path folder;
    std::unique_ptr<ClipboardHistory> history;
    std::unique_ptr<ClipboardBrowser> browser;
};

} // namespace

TEST_F(ClipboardBrowserTest, visible) {
    fill();
    using V = std::vector<std::string>;
    struct Case {
        const char* query;
        Filter filter;
        V expected;
    } cases[] = {
        {"", Filter::all, {"b", "e", "a", "c", "d", "f", "g"}}, // pinned first, each group newest first
        {"   ", Filter::all, {"b", "e", "a", "c", "d", "f", "g"}},
        {"", Filter::text, {"a", "c", "f", "g"}},                // colours count as text
        {"", Filter::images, {"d"}},
        {"", Filter::files, {"e"}},
        {"", Filter::links, {"b"}},
        {"", Filter::pinned, {"b", "e"}},                        // any kind, plain order
        {"world  HELLO", Filter::all, {"a", "f"}},               // any order, any case
        {"hello", Filter::all, {"a", "f"}},                      // a query drops the pinned-first order
        {"bridge", Filter::all, {"a", "b"}},
        {"text edit", Filter::all, {"a", "d"}},                  // by application name
        {"reports/q3", Filter::all, {"e"}},                      // by any part of a path
        {"b c.txt", Filter::all, {"e"}},
        {"école", Filter::all, {"g"}},                           // lower-cased through Unicode
        {"ecole", Filter::all, {}},                              // no other folding
        {"ünïcode", Filter::text, {"g"}},
        {"bridge", Filter::text, {"a"}},
        {"nothing-matches", Filter::all, {}},
        {"hello\t", Filter::all, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visibleFor(c.query, c.filter), c.expected) << "\"" << c.query << "\" " << ClipboardBrowser::name(c.filter);
}

TEST_F(ClipboardBrowserTest, WordsSplitAtSpacesOnly) {
    EXPECT_EQ(ClipboardBrowser::words("  Foo   BAR\tbaz "), (std::vector<std::string>{"foo", "bar\tbaz"}));
    EXPECT_TRUE(ClipboardBrowser::words("    ").empty());
    EXPECT_EQ(ClipboardBrowser::words("ÀÉ"), (std::vector<std::string>{"àé"}));
    EXPECT_EQ(ClipboardBrowser::lowered("Hello, WORLD 42 [Z]@"), "hello, world 42 [z]@");
    EXPECT_EQ(ClipboardBrowser::lowered("ΟΔΟΣ İstanbul"), "οδος i̇stanbul");
}

TEST_F(ClipboardBrowserTest, AThousandLongEntriesListFourHundredAndEmptyHistoryNone) {
    EXPECT_TRUE(browser->visible().empty());
    EXPECT_FALSE(browser->current());
    std::vector<ClipItem> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(entry("id" + std::to_string(i), Kind::text, std::string(20000, 'x') + std::to_string(i)));
    history->preview(std::move(items));
    EXPECT_EQ(browser->visible().size(), 400u);
    EXPECT_EQ(visibleFor("x99", Filter::all), (std::vector<std::string>{"id99", "id990", "id991", "id992", "id993", "id994", "id995", "id996", "id997", "id998", "id999"}));
    EXPECT_EQ(visibleFor("XXX", Filter::all).size(), 400u);
}

TEST_F(ClipboardBrowserTest, AWordIsFoundAtEveryPlaceOfTextsOfEveryLength) {
    for (std::size_t length = 3; length <= 70; ++length) {
        std::vector<ClipItem> items;
        for (std::size_t at = 0; at + 3 <= length; ++at) {
            std::string text(length, 'x');
            text.replace(at, 3, "wqz");
            items.push_back(entry("at" + std::to_string(at), Kind::text, text));
        }
        // Near misses: the first and last byte in place, the middle wrong.
        std::string miss(length, 'x');
        miss.replace(0, 3, "waz");
        items.push_back(entry("miss", Kind::text, miss));
        const std::size_t found = items.size() - 1;
        history->preview(std::move(items));
        browser->setQuery("WQZ");
        EXPECT_EQ(browser->visible().size(), found) << length;
        browser->setQuery("q");
        EXPECT_EQ(browser->visible().size(), found) << length;
    }
}

TEST_F(ClipboardBrowserTest, SearchFollowsTheHistoryAsItChanges) {
    fill();
    EXPECT_EQ(visibleFor("hello", Filter::all), (std::vector<std::string>{"a", "f"}));
    auto items = history->items();
    items[0].text = "goodbye";
    items[0].signature = "changed";
    history->preview(items);
    EXPECT_EQ(ids(browser->visible()), (std::vector<std::string>{"f"}));
}

TEST_F(ClipboardBrowserTest, SelectionIsAnIndexAndCurrentFallsBackToTheFirstRow) {
    fill();
    browser->setSelection(2);
    EXPECT_EQ(browser->current()->id, "a");
    browser->setSelection(40);
    EXPECT_EQ(browser->current()->id, "b");
    browser->setSelection(2);
    browser->setQuery("hello");
    EXPECT_EQ(browser->selection(), 0);
    browser->setSelection(1);
    browser->setQuery("hello");
    EXPECT_EQ(browser->selection(), 0) << "the same query again resets the highlight too";
    browser->setSelection(1);
    browser->setFilter(Filter::all);
    EXPECT_EQ(browser->selection(), 0);
}

TEST_F(ClipboardBrowserTest, ArrowsStayWithinTheList) {
    EXPECT_TRUE(press(Code::down).consumed);
    EXPECT_TRUE(press(Code::up).consumed);
    EXPECT_EQ(browser->selection(), 0);
    fill();
    for (int i = 0; i < 10; ++i)
        press(Code::down);
    EXPECT_EQ(browser->selection(), 6);
    press(Code::up);
    EXPECT_EQ(browser->selection(), 5);
    for (int i = 0; i < 10; ++i)
        press(Code::up, true, true);
    EXPECT_EQ(browser->selection(), 0);
}

TEST_F(ClipboardBrowserTest, ReturnPastesTheCurrentEntryShiftPlain) {
    auto result = press(Code::enter);
    EXPECT_TRUE(result.consumed) << "consumed also without an entry";
    EXPECT_FALSE(result.close);
    EXPECT_FALSE(result.paste);
    fill();
    press(Code::down);
    result = press(Code::enter);
    EXPECT_TRUE(result.consumed && result.close);
    ASSERT_TRUE(result.paste);
    EXPECT_EQ(result.paste->id, "e");
    EXPECT_FALSE(result.plain);
    result = press(Code::enter, false, true);
    EXPECT_TRUE(result.plain);
}

TEST_F(ClipboardBrowserTest, TabCyclesTheFiltersBothWays) {
    std::vector<Filter> seen;
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(press(Code::tab).consumed);
        seen.push_back(browser->filter());
    }
    EXPECT_EQ(seen, (std::vector<Filter>{Filter::text, Filter::images, Filter::files, Filter::links, Filter::pinned,
                                         Filter::all, Filter::text}));
    press(Code::tab, false, true);
    EXPECT_EQ(browser->filter(), Filter::all);
    press(Code::tab, false, true);
    EXPECT_EQ(browser->filter(), Filter::pinned);
}

TEST_F(ClipboardBrowserTest, CtrlPPinsAndCtrlBackspaceRemovesOnlyWithCtrlAlone) {
    fill();
    browser->setSelection(2);
    EXPECT_TRUE(press(Code::other, true, false, "p").consumed);
    EXPECT_TRUE(history->items()[0].pinned);
    EXPECT_FALSE(press(Code::other, true, true, "p").consumed);
    EXPECT_FALSE(press(Code::other, false, false, "p").consumed);
    EXPECT_TRUE(history->items()[0].pinned);

    EXPECT_FALSE(press(Code::backspace).consumed) << "a plain backspace edits the search";
    EXPECT_FALSE(press(Code::backspace, true, true).consumed);
    EXPECT_EQ(history->items().size(), 7u);
    browser->setSelection(0);
    EXPECT_TRUE(press(Code::backspace, true).consumed);
    EXPECT_EQ(ids(history->items()), (std::vector<std::string>{"b", "c", "d", "e", "f", "g"})) << "the pinned entry came first";

    history->preview({});
    EXPECT_TRUE(press(Code::other, true, false, "p").consumed) << "consumed on an empty list";
    EXPECT_TRUE(press(Code::backspace, true).consumed);
}

TEST_F(ClipboardBrowserTest, EscapeClearsTheSearchThenCloses) {
    browser->setQuery("abc");
    browser->setSelection(3);
    auto result = press(Code::escape);
    EXPECT_TRUE(result.consumed);
    EXPECT_FALSE(result.close);
    EXPECT_EQ(browser->query(), "");
    EXPECT_EQ(browser->selection(), 0);
    result = press(Code::escape);
    EXPECT_TRUE(result.consumed && result.close);
}

TEST_F(ClipboardBrowserTest, CtrlDigitPastesThatRowOnlyWhenItExists) {
    fill();
    browser->setQuery("hello");
    auto result = press(Code::other, true, false, "3");
    EXPECT_FALSE(result.consumed || result.close || result.paste) << "past the last row";
    EXPECT_FALSE(press(Code::other, true, false, "0").consumed);
    EXPECT_FALSE(press(Code::other, false, false, "2").consumed) << "a digit alone is typed";
    EXPECT_FALSE(press(Code::other, true, true, "2").consumed);
    result = press(Code::other, true, false, "2");
    EXPECT_TRUE(result.consumed && result.close);
    ASSERT_TRUE(result.paste);
    EXPECT_EQ(result.paste->id, "f");
    EXPECT_FALSE(result.plain);
}

TEST(ClipColor, parse) {
    using RGBA = ClipColor::RGBA;
    const RGBA white{1, 1, 1, 1};
    struct Case {
        const char* text;
        std::optional<RGBA> expected;
    } cases[] = {
        {"#FFF", white},
        {"fff", white},
        {"FFFFFF", white},
        {"#ffffff80", RGBA{1, 1, 1, 128.0 / 255}},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"", std::nullopt},
        {"##fff", std::nullopt},
        {" \n\t#00FF00 \n", RGBA{0, 1, 0, 1}},
        {"\u00A0#00FF00\u2028", RGBA{0, 1, 0, 1}},
        {"rgb(255, 0, 0)", RGBA{1, 0, 0, 1}},
        {"RGB 255 0 0", RGBA{1, 0, 0, 1}},
        {"rgba(0, 0, 255, 0.5)", RGBA{0, 0, 1, 0.5}},
        {"rgba(0, 0, 255, 50%)", RGBA{0, 0, 1, 50}},
        {"rgb(300, 0, 0)", RGBA{300.0 / 255, 0, 0, 1}},
        {"rgb(-10, 20, 30)", RGBA{10.0 / 255, 20.0 / 255, 30.0 / 255, 1}},
        {"rgb(1e3, 0, 0)", RGBA{1.0 / 255, 3.0 / 255, 0, 0}},
        {"rgb(1, 2, 3, 0.4, 99)", RGBA{1.0 / 255, 2.0 / 255, 3.0 / 255, 0.4}},
        {"rgb(1.2.3, 4, 5, .)", std::nullopt},
        {"rgb(12, 34)", std::nullopt},
        {"hsl(0, 100%, 50%)", std::nullopt},
        {"red", std::nullopt},
        {"bad", RGBA{0xbb / 255.0, 0xaa / 255.0, 0xdd / 255.0, 1}},
        {"#ééé", std::nullopt},
        {"#+ffff", std::nullopt},
        {"#0x12345", std::nullopt},
        {"ff 00 aa", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ClipColor::parse(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(got->red, c.expected->red) << c.text;
            EXPECT_DOUBLE_EQ(got->green, c.expected->green) << c.text;
            EXPECT_DOUBLE_EQ(got->blue, c.expected->blue) << c.text;
            EXPECT_DOUBLE_EQ(got->alpha, c.expected->alpha) << c.text;
        }
    }
}

TEST(ClipPreview, looksLikeCode) {
    struct Case {
        const char* text;
        bool code;
    } cases[] = {
        {"if (x) { y }", true},
        {"let a = 1;", true},
        {"let island = Island(height: 37)\nisland.expand(to: .agents, animated: true)", false},
        {"{{{{", false},
        {"import os\ndef main(): pass", true},
        {"<b>bold</b> => x", true},
        {"plain words", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeCode(c.text), c.code) << c.text;
}

TEST(ClipPhrases, TextsInFourLanguagesAndTheCount) {
    EXPECT_EQ(ClipboardBrowser::title(Filter::pinned).fr(), "Épinglés");
    EXPECT_EQ(ClipPhrases::hint.uk(), "Скопіюйте будь-що — воно з’явиться тут, до 1000 записів.");
    const Language before = currentLanguage();
    setCurrentLanguage(Language::en);
    EXPECT_EQ(ClipPhrases::characters(42), "42 characters");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(ClipPhrases::characters(7), "Символов: 7");
    setCurrentLanguage(before);
}

TEST(ClipSamples, NineEntriesWithTheirFileInAPrivateFolderRemovedAfterwards) {
    const auto now = std::chrono::system_clock::now();
    fs::path folder;
    {
        const ClipSamples::Set set = ClipSamples::make(now);
        ASSERT_TRUE(set.folder);
        folder = set.folder->path();
        EXPECT_NE(folder.filename(), "pelmora-clipboard-render");
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        ASSERT_EQ(set.items.size(), 9u);
        EXPECT_EQ(set.items[0].kind, Kind::color);
        EXPECT_TRUE(set.items[0].pinned);
        EXPECT_EQ(set.items[0].date, now - std::chrono::minutes(140));
        EXPECT_EQ(set.items[4].kind, Kind::files);
        ASSERT_TRUE(set.items[4].files);
        EXPECT_EQ(set.items[4].files->at(0), (folder / "Launch Plan.pdf").string());
        EXPECT_TRUE(fs::is_regular_file(set.items[4].files->at(0)));
        EXPECT_EQ(set.items[8].appName, "Firefox");
        for (std::size_t i = 2; i < 9; ++i)
            EXPECT_LT(set.items[i].date, set.items[i - 1].date);
        const ClipSamples::Set other = ClipSamples::make(now);
        EXPECT_NE(other.folder->path(), folder) << "a folder per run";
        EXPECT_NE(other.items[0].id, set.items[0].id);
    }
    EXPECT_FALSE(fs::exists(folder));
}
