// SPDX-License-Identifier: MIT
#include "commands/CommandSearch.h"
#include "commands/Calculator.h"
#include "commands/CommandPhrases.h"
#include "commands/SuiteActions.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmora;

namespace {

// What the rows did, in order.
struct SearchRecorder {
    std::vector<std::string> log;
    std::shared_ptr<CommandEffects> effects() {
        auto e = std::make_shared<CommandEffects>();
        e->openApp = [this](const std::string& p) { log.push_back("openApp " + p); };
        e->activateApp = [this](std::int32_t pid) { log.push_back("activate " + std::to_string(pid)); };
        e->reveal = [this](const std::string& p) { log.push_back("reveal " + p); };
        e->openFile = [this](const std::string& p) { log.push_back("openFile " + p); };
        e->openURL = [this](const std::string& u) { log.push_back("openURL " + u); };
        e->activateWindow = [this](const CommandWindow& w) { log.push_back("window " + w.id); };
        e->pressMenu = [this](const AXElement&) { log.push_back("press"); };
        e->pasteClip = [this](const std::string& id) { log.push_back("paste " + id); };
        e->copyText = [this](const std::string& t) { log.push_back("copy " + t); };
        e->insert = [this](const std::string& t) { log.push_back("insert " + t); };
        return e;
    }
};

AppRecord searchApp(std::string name, std::string program) {
    AppRecord app;
    app.name = name;
    app.fileName = "org." + name;
    app.path = "/usr/share/applications/org." + name + ".desktop";
    app.bundleID = "org." + name;
    app.programs = {std::move(program)};
    return app;
}

MenuRecord searchMenu(std::vector<std::string> path, bool enabled = true, std::optional<std::string> shortcut = {}) {
    MenuRecord record;
    record.path = std::move(path);
    record.enabled = enabled;
    record.shortcut = std::move(shortcut);
    return record;
}

ClipboardFeed::Entry searchClip(std::string id, std::string text, std::string kind = "text") {
    ClipboardFeed::Entry entry;
    entry.id = std::move(id);
    entry.kind = std::move(kind);
    entry.text = text;
    entry.title = text;
    entry.date = base::WallTime{std::chrono::seconds{1'800'000'000}};
    return entry;
}

class CommandSearchTest : public ::testing::Test {
protected:
    CommandSearchTest() {
        setCurrentLanguage(Language::en);
        sources.now = base::WallTime{std::chrono::seconds{1'800'000'010}};
        sources.home = "/home/ann";
        sources.apps = {searchApp("Firefox", "firefox"), searchApp("Files", "nautilus"), searchApp("Terminal", "xterm")};
        sources.running = {{41, "Firefox", "/usr/lib/firefox/firefox", true, false}};
        sources.actions = SuiteActions::all(SuiteActions::Effects{});
        sources.actionTitle = [](const ActionDefinition& a) { return SuiteActions::title(a); };
        sources.calculate = [](const std::string& q) { return Calculator::evaluate(q); };
        sources.formatNumber = [](double v) { return Calculator::format(v); };
        sources.emoji = [](const std::string& term, std::size_t limit) { return EmojiIndex::search(term, limit); };
        effects = recorder.effects();
    }
    ~CommandSearchTest() override { setCurrentLanguage(Language::en); }

    std::vector<std::string> ids(const std::vector<CommandResult>& rows) {
        std::vector<std::string> out;
        for (const CommandResult& row : rows)
            out.push_back(row.id);
        return out;
    }
    const CommandResult* find(const std::vector<CommandResult>& rows, const std::string& id) {
        for (const CommandResult& row : rows)
            if (row.id == id)
                return &row;
        return nullptr;
    }

    CommandSources sources;
    SearchRecorder recorder;
    std::shared_ptr<CommandEffects> effects;
};

TEST(CommandSections, RawValuesTitlesAndHeaders) {
    setCurrentLanguage(Language::en);
    EXPECT_EQ(CommandSections::all().size(), 10u);
    EXPECT_EQ(CommandSections::fromRaw(1), CommandSection::top);
    EXPECT_EQ(CommandSections::fromRaw(10), std::nullopt);
    EXPECT_EQ(CommandSections::fromRaw(-1), std::nullopt);
    EXPECT_EQ(CommandSections::header(CommandSection::menu, ""), "Menu of ");
    EXPECT_EQ(CommandSections::header(CommandSection::menu, "Gedit"), "Menu of Gedit");
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr})
        EXPECT_EQ(CommandSections::title(CommandSection::actions).text(language), "PELMORA");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(CommandSections::header(CommandSection::menu, "Gedit"), "Меню: Gedit");
    setCurrentLanguage(Language::en);
}

TEST(CommandModelTest, SelectedIsNoneOutsideTheList) {
    CommandModel model;
    EXPECT_EQ(model.selected(), nullptr);
    for (const char* id : {"a", "b"}) {
        CommandResult row;
        row.id = id;
        model.results.push_back(row);
    }
    for (int selection : {-1, 2, 7})
        EXPECT_EQ((model.selection = selection, model.selected()), nullptr) << selection;
    model.selection = 1;
    ASSERT_NE(model.selected(), nullptr);
    EXPECT_EQ(model.selected()->id, "b");
}

TEST_F(CommandSearchTest, SuggestionsAreRunningAppsFavouritesAndClips) {
    sources.running.push_back({42, "NoPath", "", true, false});
    sources.favorites = {"timer.5", "nope", "command.open", "clipboard.open", "sound.mute", "mic.mute", "display.off"};
    sources.clipboard = {searchClip("A", "one"), searchClip("B", "two"), searchClip("C", "three"), searchClip("D", "four")};
    const auto rows = CommandSearch::suggestions(sources, effects);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"run:/usr/lib/firefox/firefox", "act:timer.5", "act:clipboard.open",
                                                   "act:sound.mute", "act:mic.mute", "clip:A", "clip:B", "clip:C"}));
    EXPECT_EQ(rows[0].score, 50);
    EXPECT_EQ(rows[0].section, CommandSection::apps);
    EXPECT_EQ(std::get<CommandIcon::Path>(rows[0].icon.value).path, sources.apps[0].path);
    EXPECT_EQ(rows[1].score, 40);
    EXPECT_EQ(rows[1].title, "Timer 5 min");
    EXPECT_EQ(rows[5].score, 30);
    EXPECT_EQ(rows[5].subtitle, "now");
    rows[0].run();
    rows[0].reveal();
    rows[5].run();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"activate 41", "reveal " + sources.apps[0].path, "paste A"}));
}

// A running program shows under its desktop entry's name; one without an entry under its own.
TEST_F(CommandSearchTest, RunningAppsShowUnderTheirEntrysName) {
    sources.running = {{51, "xterm", "/usr/bin/xterm", true, false}, {52, "mytool", "/opt/mytool/mytool", true, false}};
    const auto rows = CommandSearch::suggestions(sources, effects);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "run:/usr/bin/xterm");
    EXPECT_EQ(rows[0].title, "Terminal");
    EXPECT_EQ(rows[1].title, "mytool");
}

// Applications are found by what they are and by their keywords, below their own names.
TEST_F(CommandSearchTest, AppsAreFoundByGenericNameAndKeywords) {
    sources.apps[2].genericName = "Terminal Emulator";
    sources.apps[2].keywords = {"shell", "prompt", "command line"};
    sources.apps[1].keywords = {"folder", "manager"};
    const struct {
        const char* query;
        std::size_t app;
    } cases[] = {{"Terminal Emulator", 2}, {"emulator", 2}, {"shell", 2}, {"command line", 2}, {"folder", 1}};
    for (const auto& c : cases) {
        const auto rows = CommandSearch::search(c.query, sources, effects);
        const CommandResult* row = find(rows, "app:" + sources.apps[c.app].path);
        ASSERT_NE(row, nullptr) << c.query;
        EXPECT_EQ(row->title, sources.apps[c.app].name) << c.query;
    }
    // The name itself ranks above the same words in the keywords.
    sources.apps[1].keywords = {"Terminal"};
    const auto rows = CommandSearch::search("Terminal", sources, effects);
    EXPECT_EQ(rows.front().id, "app:" + sources.apps[2].path);
}

struct RankCase {
    const char* query;
    std::vector<std::string> firstIds; // the list begins with these
    std::optional<double> firstScore;
};

TEST_F(CommandSearchTest, RankingTable) {
    sources.menu = {searchMenu({"File", "New Window"}, true, "Ctrl+Shift+N"), searchMenu({"File", "Close"}, false),
                    searchMenu({"Edit", "Find", "Find Next"})};
    sources.windows = {{"w1", "Firefox", std::nullopt, "Firefox Manual", false, true, 41},
                       {"w2", "Terminal", std::nullopt, "", false, true, 7}};
    sources.clipboard = {searchClip("A", "firefox tips")};
    const RankCase cases[] = {
        // An app typed exactly is the top hit, 3 above its score for running.
        {"Firefox", {"app:" + sources.apps[0].path}, 103},
        // The answer comes first and there is no top hit.
        {"2+2", {"calc"}, 200},
        // Emoji lead after a prefix.
        {":fire", {"emoji:🔥"}, 150},
        // Scattered letters (at most 40) give no top hit.
        {"ffx", {}, std::nullopt},
        // A menu item by its title.
        {"new window", {"menu:0", "menu:0"}, 96},
    };
    for (const RankCase& c : cases) {
        const auto rows = CommandSearch::search(c.query, sources, effects);
        ASSERT_FALSE(rows.empty()) << c.query;
        EXPECT_EQ(rows.back().id, "web") << c.query;
        if (c.firstIds.empty()) {
            EXPECT_NE(rows.front().section, CommandSection::top) << c.query;
            continue;
        }
        EXPECT_EQ(rows.front().id, c.firstIds.front()) << c.query;
        if (c.firstScore) {
            EXPECT_DOUBLE_EQ(rows.front().score, *c.firstScore) << c.query;
        }
    }
}

// Scattered letters are a fallback: "term" finds Terminal by its name, and then none of the
// actions whose letters merely fall in order ("Timer 5 min", "Toggle dark mode"); with nothing
// matching by its words, they still come up.
TEST_F(CommandSearchTest, ScatteredLettersGiveWayToAMatchByWords) {
    struct Case {
        const char* query;
        std::vector<std::string> shown;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"term", {"app:" + sources.apps[2].path}, {"act:timer.1", "act:timer.5", "act:timer.10", "act:timer.25", "act:dark.mode"}},
        {"ffx", {"app:" + sources.apps[0].path}, {}},
        {"tmr", {"act:timer.1", "act:timer.5"}, {}},
    };
    for (const Case& c : cases) {
        const auto rows = CommandSearch::search(c.query, sources, effects);
        for (const std::string& id : c.shown)
            EXPECT_TRUE(find(rows, id)) << c.query << ": " << id;
        for (const std::string& id : c.left)
            EXPECT_FALSE(find(rows, id)) << c.query << ": " << id;
    }
}

TEST_F(CommandSearchTest, TopHitIsListedOnceAndSectionsFollowTheirBest) {
    const auto rows = CommandSearch::search("Firefox", sources, effects);
    const std::string id = "app:" + sources.apps[0].path;
    EXPECT_EQ(rows.front().section, CommandSection::top);
    EXPECT_EQ(rows.front().subtitle, "Running");
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const CommandResult& r) { return r.id == id; }), 1);
    // Sections follow by their best rows; web last.
    double previousBest = 1e9;
    std::optional<CommandSection> previous;
    for (std::size_t i = 1; i < rows.size() && rows[i].section != CommandSection::web; ++i) {
        if (rows[i].section != previous) {
            EXPECT_LE(rows[i].score, previousBest) << rows[i].id;
            previousBest = rows[i].score;
            previous = rows[i].section;
        }
    }
}

TEST_F(CommandSearchTest, AnswersComeFirstWithTheirCopyText) {
    const auto rows = CommandSearch::search("2+2", sources, effects);
    ASSERT_EQ(rows.front().id, "calc");
    EXPECT_EQ(rows.front().title, "= 4");
    EXPECT_EQ(rows.front().subtitle, "2+2");
    EXPECT_EQ(rows.front().trailing, "Ctrl+C");
    EXPECT_EQ(rows.front().copy, "4");
    EXPECT_NE(rows[1].section, CommandSection::top);
    rows.front().run();
    EXPECT_EQ(recorder.log, std::vector<std::string>{"copy 4"});
}

TEST_F(CommandSearchTest, EmojiRowsAndPrefixes) {
    for (const char* query : {":fire", "Emoji fire", "emoji fire"}) {
        const auto rows = CommandSearch::search(query, sources, effects);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].section, CommandSection::top) << query;
        EXPECT_EQ(rows[0].id, "emoji:🔥") << query;
        EXPECT_EQ(rows[0].title, "Fire") << query;
        EXPECT_EQ(rows[0].copy, "🔥");
        EXPECT_EQ(rows[1].section, CommandSection::emoji);
        EXPECT_EQ(rows[1].score, 149);
    }
    const auto plain = CommandSearch::search("fire", sources, effects);
    EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const CommandResult& r) { return r.section == CommandSection::emoji; }), 0);
    const auto colon = CommandSearch::search(":", sources, effects);
    EXPECT_EQ(std::count_if(colon.begin(), colon.end(), [](const CommandResult& r) { return r.id.starts_with("emoji:"); }), 12);
}

TEST_F(CommandSearchTest, MenuItemsKeepTheirIndexAndSkipDisabledOnes) {
    sources.menu = {searchMenu({"File", "Close Tab"}, false), searchMenu({"File", "Close Window"}, true, "Ctrl+Shift+W"),
                    searchMenu({"", "Top"})};
    const auto rows = CommandSearch::search("close", sources, effects);
    EXPECT_EQ(find(rows, "menu:0"), nullptr);
    const CommandResult* item = find(rows, "menu:1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->subtitle, "File");
    EXPECT_EQ(item->trailing, "Ctrl+Shift+W");
    EXPECT_DOUBLE_EQ(item->score, 92 - 0.15 * 7 - 4);
    const auto top = CommandSearch::search("top", sources, effects);
    ASSERT_NE(find(top, "menu:2"), nullptr);
    EXPECT_EQ(find(top, "menu:2")->subtitle, "");
}

TEST_F(CommandSearchTest, WindowsNeedATitleAndMarkMinimisedOnes) {
    sources.windows = {{"w1", "Editor", std::string("/x.desktop"), "notes.txt", true, true, 3},
                       {"w2", "Editor", std::nullopt, "", false, true, 3},
                       {"w3", "Editor", std::nullopt, "notes2.txt", false, false, 3}};
    const auto rows = CommandSearch::search("notes", sources, effects);
    const CommandResult* window = find(rows, "win:w1");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->trailing, "—");
    EXPECT_DOUBLE_EQ(window->score, 92 - 0.15 * 4 - 6);
    EXPECT_EQ(find(rows, "win:w2"), nullptr);
    EXPECT_EQ(find(rows, "win:w3"), nullptr);
    // By the application's name, 25 below.
    const auto byApp = CommandSearch::search("Editor", sources, effects);
    ASSERT_NE(find(byApp, "win:w1"), nullptr);
    EXPECT_DOUBLE_EQ(find(byApp, "win:w1")->score, 100 - 25 - 6);
}

TEST_F(CommandSearchTest, ActionsMatchTitlesInBothLanguagesAndKeywords) {
    setCurrentLanguage(Language::ru);
    const auto english = CommandSearch::search("Lock screen", sources, effects);
    ASSERT_NE(find(english, "act:screen.lock"), nullptr);
    EXPECT_EQ(find(english, "act:screen.lock")->title, "Заблокировать");
    EXPECT_DOUBLE_EQ(find(english, "act:screen.lock")->score, 97);
    const auto keyword = CommandSearch::search("скриншот", sources, effects);
    ASSERT_NE(find(keyword, "act:capture.area"), nullptr);
    EXPECT_DOUBLE_EQ(find(keyword, "act:capture.area")->score, 100 - 8 - 3);
}

TEST_F(CommandSearchTest, ClipboardTakesFourSubstringsOfTwoCharactersOrMore) {
    sources.clipboard = {searchClip("A", "alpha beta"), searchClip("B", "Beta"), searchClip("C", "betamax"),
                         searchClip("D", "a beta"), searchClip("E", "beta five")};
    ClipboardFeed::Entry files = searchClip("F", "", "files");
    files.text.reset();
    files.files = {"/home/ann/beta.txt"};
    sources.clipboard.insert(sources.clipboard.begin(), files);
    const auto rows = CommandSearch::search("BETA", sources, effects);
    std::vector<std::pair<std::string, double>> clips;
    for (const CommandResult& row : rows)
        if (row.section == CommandSection::clipboard)
            clips.emplace_back(row.id, row.score);
    EXPECT_EQ(clips, (std::vector<std::pair<std::string, double>>{{"clip:F", 44}, {"clip:A", 43}, {"clip:B", 42}, {"clip:C", 41}}));
    const auto one = CommandSearch::search("b", sources, effects);
    EXPECT_EQ(std::count_if(one.begin(), one.end(), [](const CommandResult& r) { return r.section == CommandSection::clipboard; }), 0);
}

TEST_F(CommandSearchTest, FilesScoreByNameAndPosition) {
    sources.files = {"/home/ann/report.pdf", "/home/ann/docs/résumé.txt", "/srv/report-old.pdf"};
    const auto rows = CommandSearch::search("report.pdf", sources, effects);
    ASSERT_NE(find(rows, "file:/home/ann/report.pdf"), nullptr);
    EXPECT_DOUBLE_EQ(find(rows, "file:/home/ann/report.pdf")->score, 90);
    EXPECT_EQ(find(rows, "file:/home/ann/report.pdf")->subtitle, "~");
    // A name that does not match still shows, at 20 less half a point a place.
    ASSERT_NE(find(rows, "file:/home/ann/docs/résumé.txt"), nullptr);
    EXPECT_DOUBLE_EQ(find(rows, "file:/home/ann/docs/résumé.txt")->score, 19.5);
    EXPECT_EQ(find(rows, "file:/home/ann/docs/résumé.txt")->subtitle, "~/docs");
    find(rows, "file:/srv/report-old.pdf")->reveal();
    EXPECT_EQ(recorder.log, std::vector<std::string>{"reveal /srv/report-old.pdf"});
}

TEST_F(CommandSearchTest, SectionCapsHold) {
    for (int i = 0; i < 20; ++i)
        sources.apps.push_back(searchApp("Tool" + std::to_string(i), "tool"));
    for (int i = 0; i < 30; ++i)
        sources.files.push_back("/home/ann/tool" + std::to_string(i));
    const auto rows = CommandSearch::search("tool", sources, effects);
    std::map<CommandSection, std::size_t> counts;
    for (const CommandResult& row : rows)
        ++counts[row.section];
    EXPECT_EQ(counts[CommandSection::apps] + counts[CommandSection::top], CommandSearch::cap(CommandSection::apps));
    EXPECT_EQ(counts[CommandSection::files], 8u);
}

struct AddressCase {
    const char* text;
    std::optional<std::string> address;
};

TEST(CommandWebAddress, Table) {
    const AddressCase cases[] = {
        {"example.com", "https://example.com"},
        {"  example.com/path?x=1\t", "https://example.com/path?x=1"},
        {"пример.рф", "https://пример.рф"},
        {"https://example.com", "https://example.com"},
        {"http://example.com/a", "http://example.com/a"},
        // A host whose name begins with "http" is not a scheme.
        {"httpbin.org", "https://httpbin.org"},
        {"httpbin.org/get", "https://httpbin.org/get"},
        {"http:evil.com", std::nullopt},
        {"HTTPS://example.com", std::nullopt},
        {"http-nodot", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"2+2", std::nullopt},
        {"file.c", std::nullopt},
        {"javascript:alert(1).com", std::nullopt},
    };
    for (const AddressCase& c : cases)
        EXPECT_EQ(CommandSearch::webAddress(c.text), c.address) << c.text;
}

TEST_F(CommandSearchTest, WebRowsComeLastAndKeepTheQueryWhole) {
    const auto rows = CommandSearch::search("example.com", sources, effects);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2].id, "open-url");
    EXPECT_EQ(rows[rows.size() - 2].title, "Open example.com");
    EXPECT_EQ(rows.back().subtitle, "Google");
    const auto web = CommandSearch::search("a&b #c", sources, effects);
    web.back().run();
    EXPECT_EQ(web.back().title, "Search the web for “a&b #c”");
    EXPECT_EQ(recorder.log.back(), "openURL https://www.google.com/search?q=a%26b%20%23c");
}

TEST_F(CommandSearchTest, OddQueriesDoNotBreakTheSearch) {
    for (const std::string& query :
         std::vector<std::string>{"\tfire\t", "🔥🔥", "привет мир", "ghbdtn", std::string(2000, 'x')}) {
        const auto rows = CommandSearch::search(CommandSearch::trimmed(query), sources, effects);
        ASSERT_FALSE(rows.empty()) << query;
        EXPECT_EQ(rows.back().id, "web");
    }
    EXPECT_EQ(CommandSearch::trimmed("\t  a b \u00a0"), "a b");
    EXPECT_EQ(CommandSearch::trimmed("a\n"), "a\n");
}

} // namespace
