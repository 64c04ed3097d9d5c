// SPDX-License-Identifier: MIT
#include "assistant/MindPhrases.h"

#include "CurrentLanguage.h"
#include "spine/FeatureGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using test::CurrentLanguage;
namespace MP = MindPhrases;

struct Key {
    const char* name;
    Phrase phrase;
};

#define KEY(name) Key{#name, MP::name}

const std::vector<Key>& staticKeys() {
    static const std::vector<Key> keys{
        KEY(title), KEY(starting), KEY(thinking), KEY(done), KEY(stopped), KEY(onThisMac), KEY(cloud),
        KEY(noModel), KEY(noModelDetail), KEY(installLlama), KEY(undoLast), KEY(undo), KEY(nothingToUndo),
        KEY(newChat), KEY(thisPage), KEY(noPage), KEY(selectedText), KEY(placeholder), KEY(stop), KEY(hello),
        KEY(helloDetail), KEY(capabilities), KEY(noMeetings), KEY(noCalendar), KEY(noAgents),
        KEY(nothingCopied), KEY(checkMac), KEY(sortDownloads), KEY(summarize), KEY(summarizePrompt),
        KEY(allow), KEY(deny), KEY(allowed), KEY(denied), KEY(expired), KEY(retrying), KEY(cutOff),
        KEY(overflow), KEY(tainted), KEY(heaviest), KEY(open), KEY(allFine), KEY(memoryFull), KEY(cpuBusy),
        KEY(hot), KEY(batteryLow), KEY(diskLow), KEY(nothingToSort), KEY(group), KEY(groupDetail),
        KEY(enable), KEY(enableDetail), KEY(hotkey), KEY(mode), KEY(personalToCloud), KEY(personalDetail),
        KEY(localModel), KEY(cloudModel), KEY(cloudFromAI), KEY(none), KEY(loaded), KEY(download),
        KEY(fellBack), KEY(ownModel), KEY(betterModel), KEY(downloadFailed), KEY(checksum), KEY(noDigest),
        KEY(folders),
        KEY(foldersDetail), KEY(addFolder), KEY(memories), KEY(forget), KEY(journal),
        Key{"localOnly", MP::modeTitle(ostrel::RouterPolicy::Mode::localOnly)},
        Key{"localFirst", MP::modeTitle(ostrel::RouterPolicy::Mode::localFirst)},
        Key{"balanced", MP::modeTitle(ostrel::RouterPolicy::Mode::balanced)},
        Key{"bestQuality", MP::modeTitle(ostrel::RouterPolicy::Mode::bestQuality)},
    };
    return keys;
}

#undef KEY

const std::vector<std::string> kToolNames{
    "memory.remember", "memory.recall", "memory.forget", "mac.resources", "mac.processes", "mac.apps",
    "mac.disks", "mac.health", "automations.list", "automations.create", "automations.set_enabled",
    "automations.run", "shelf.add", "clipboard.search", "clipboard.copy", "island.notify", "agents.status",
    "calendar.upcoming", "pelmora.feature", "images.recognize_text", "images.convert", "photos.find",
    "photos.understand", "files.list", "files.info", "files.search", "files.read_text", "files.large_files",
    "files.make_folder", "files.move", "files.rename", "files.copy", "files.trash", "files.sort_folder",
    "files.rename_by_date", "files.collect"};

bool hasCyrillic(std::string_view text) {
    // Every Cyrillic letter starts with the UTF-8 lead byte 0xD0 or 0xD1.
    for (unsigned char c : text)
        if (c == 0xD0 || c == 0xD1)
            return true;
    return false;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// French puts a space before ":", "?" and "!"; a colon inside a path or a command is no punctuation.
bool frenchSpacingHolds(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != ':' && c != '?' && c != '!')
            continue;
        if (i == 0 || text[i - 1] != ' ')
            return false;
    }
    return true;
}

TEST(MindPhrasesTest, EveryStaticTextIsWrittenInEachLanguage) {
    // The same word in French and English by nature, not by a missing translation.
    const std::set<std::string> frenchAsEnglish{"title", "group", "enable", "journal"};
    std::set<std::string> names;
    for (const Key& key : staticKeys()) {
        SCOPED_TRACE(key.name);
        EXPECT_TRUE(names.insert(key.name).second) << "listed twice";
        const Phrase& p = key.phrase;
        for (Language language : kAllLanguages) {
            EXPECT_FALSE(p.text(language).empty());
            EXPECT_NE(p.text(language), key.name);
            EXPECT_FALSE(contains(p.text(language), "...")) << "an ellipsis is one character";
            // A person who installed the package has no checkout to run a script from.
            EXPECT_FALSE(contains(p.text(language), "scripts/")) << p.text(language);
        }
        EXPECT_TRUE(hasCyrillic(p.ru()));
        EXPECT_TRUE(hasCyrillic(p.uk()));
        EXPECT_NE(p.ru(), p.en());
        EXPECT_NE(p.uk(), p.en());
        if (!frenchAsEnglish.contains(key.name)) {
            EXPECT_NE(p.fr(), p.en());
        }
        // Typography: curly English apostrophes except in one note, guillemets and the
        // Ukrainian apostrophe, French spacing.
        if (std::string_view(key.name) != "overflow") {
            EXPECT_FALSE(contains(p.en(), "'"));
        }
        for (std::string_view text : {p.ru(), p.uk(), p.fr()}) {
            EXPECT_FALSE(contains(text, "\"")) << text;
            EXPECT_FALSE(contains(text, "“")) << text;
        }
        EXPECT_FALSE(contains(p.uk(), "’")) << p.uk();
        EXPECT_FALSE(contains(p.uk(), "'")) << p.uk();
        EXPECT_TRUE(frenchSpacingHolds(p.fr())) << p.fr();
    }
}

TEST(MindPhrasesTest, CapabilitiesAreSevenLinesWithoutATrailingBreak) {
    for (Language language : kAllLanguages) {
        std::string_view text = MP::capabilities.text(language);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
        EXPECT_NE(text.back(), '\n');
    }
    EXPECT_TRUE(MP::capabilities.en().starts_with("Hi! I’m PELMORA’s assistant"));
    EXPECT_TRUE(MP::capabilities.uk().ends_with("А ще можу перекласти, переказати чи пояснити виділений текст."));
}

TEST(MindPhrasesTest, EveryToolHasATitleInEachLanguage) {
    std::set<std::string> seen;
    for (const std::string& name : kToolNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second);
        std::string titles[4];
        for (Language language : kAllLanguages) {
            CurrentLanguage scope(language);
            titles[static_cast<int>(language)] = MP::tool(name, "fallback");
            EXPECT_NE(titles[static_cast<int>(language)], "fallback");
        }
        EXPECT_TRUE(hasCyrillic(titles[1]));
        EXPECT_TRUE(hasCyrillic(titles[2]));
        EXPECT_NE(titles[3], titles[0]);
        EXPECT_FALSE(contains(titles[2], "’"));
    }
    EXPECT_EQ(seen.size(), 36u);
    CurrentLanguage english(Language::en);
    EXPECT_EQ(MP::tool("pelmora.feature", "x"), "Turn a PELMORA feature on or off");
    EXPECT_EQ(MP::tool("files.sort_folder", "x"), "Sort a folder");
}

TEST(MindPhrasesTest, UnknownToolGivesTheFallbackInEveryLanguage) {
    for (Language language : kAllLanguages) {
        CurrentLanguage scope(language);
        EXPECT_EQ(MP::tool("web.fetch", "Fetch a page"), "Fetch a page");
        EXPECT_EQ(MP::tool("", "empty"), "empty");
        EXPECT_EQ(MP::tool("files.list.extra", "x"), "x");
        EXPECT_EQ(MP::tool("files", "y"), "y");
    }
    CurrentLanguage french(Language::fr);
    EXPECT_EQ(MP::tool("photos.understand", "x"), "Compréhension de la description");
}

struct Formatted {
    Language language;
    std::string text;
    std::string expected;
};

TEST(MindPhrasesTest, FormattedLinesUseTheLanguagesNumbers) {
    auto at = [](Language language, auto make) {
        CurrentLanguage scope(language);
        return make();
    };
    const std::vector<Formatted> cases{
        {Language::en, at(Language::en, [] { return MP::memoryLine(3.5, 16); }), "Memory: 3.5 of 16 GB free"},
        {Language::ru, at(Language::ru, [] { return MP::memoryLine(3.5, 16); }), "Память: свободно 3,5 из 16 ГБ"},
        {Language::uk, at(Language::uk, [] { return MP::memoryLine(3.5, 16); }), "Памʼять: вільно 3,5 з 16 ГБ"},
        {Language::fr, at(Language::fr, [] { return MP::memoryLine(3.5, 16); }), "Mémoire : 3,5 Go libres sur 16"},
        {Language::en, at(Language::en, [] { return MP::cpuLine(43); }), "Processor: 43% busy"},
        {Language::fr, at(Language::fr, [] { return MP::cpuLine(43); }), "Processeur : occupé à 43 %"},
        {Language::ru, at(Language::ru, [] { return MP::diskLine(120.4, 494.6); }), "Диск: свободно 120 из 495 ГБ"},
        {Language::uk, at(Language::uk, [] { return MP::batteryLine(7); }), "Батарея: 7%"},
        {Language::fr, at(Language::fr, [] { return MP::batteryLine(100); }), "Batterie : 100 %"},
        {Language::en, at(Language::en, [] { return MP::busiest("ninja", 2.25); }),
         "ninja keeps 2.2 processor cores busy"},
        {Language::fr, at(Language::fr, [] { return MP::busiest("ninja", 2.25); }),
         "ninja occupe 2,2 cœurs du processeur"},
        {Language::uk, at(Language::uk, [] { return MP::gigabytes(1.25); }), "1,2 ГБ"},
        {Language::en, at(Language::en, [] { return MP::sorted(12); }), "Sorted files: 12. Undo puts them back."},
        {Language::ru, at(Language::ru, [] { return MP::files(3); }), "Файлов: 3"},
        {Language::fr, at(Language::fr, [] { return MP::andMore(4); }), "et 4 de plus"},
        {Language::uk, at(Language::uk, [] { return MP::switched("Панда", true); }), "Увімкнено: Панда."},
        {Language::en, at(Language::en, [] { return MP::switched("Panda", false); }),
         "Turned off: Panda. It comes back the same way, or in Features."},
        {Language::ru, at(Language::ru, [] { return MP::memories(5); }), "Запомнено: 5"},
        // Arguments are inserted as they stand, never read as formats.
        {Language::en, at(Language::en, [] { return MP::busiest("50% %@ %d", 1); }),
         "50% %@ %d keeps 1.0 processor cores busy"},
        {Language::fr, at(Language::fr, [] { return MP::switched("%%", true); }), "Activé : %%."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected) << rawValue(c.language);
}

TEST(MindPhrasesTest, NumbersThatAreNotFiniteOrHugeStillGiveALine) {
    CurrentLanguage russian(Language::ru);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(MP::memoryLine(nan, inf), "Память: свободно nan из inf ГБ");
    EXPECT_EQ(MP::gigabytes(-inf), "-inf ГБ");
    std::string huge = MP::diskLine(1e300, 1e300);
    EXPECT_TRUE(huge.starts_with("Диск: свободно 1000000")) << huge;
    EXPECT_EQ(MP::cpuLine(std::numeric_limits<std::int64_t>::max()), "Процессор: загружен на 9223372036854775807%");
    EXPECT_EQ(MP::andMore(std::numeric_limits<std::int64_t>::min()), "и ещё -9223372036854775808");
}

TEST(MindPhrasesTest, AgentLine) {
    struct Case {
        Language language;
        bool working;
        std::optional<std::string> project;
        std::optional<std::int64_t> minutes;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Language::en, true, "site", 12, "Builder: working on site · 12 min"},
        {Language::ru, true, "site", 12, "Builder: работает над site · 12 мин"},
        {Language::uk, false, "site", 3, "Builder: чекає над site · 3 хв"},
        {Language::fr, false, "site", 1, "Builder: attend sur site · 1 min"},
        {Language::en, false, "", 5, "Builder: waiting · 5 min"},
        {Language::en, true, std::nullopt, 0, "Builder: working"},
        {Language::en, true, "a%@b", std::nullopt, "Builder: working on a%@b"},
        {Language::ru, true, std::nullopt, -4, "Builder: работает"},
    };
    for (const auto& c : cases) {
        CurrentLanguage scope(c.language);
        EXPECT_EQ(MP::agentLine("Builder", c.working, c.project, c.minutes), c.expected);
    }
}

TEST(MindPhrasesTest, Undone) {
    struct Case {
        Language language;
        std::vector<std::string> entries;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Language::en, {}, "Nothing to undo"},
        {Language::ru, {}, "Нечего отменять"},
        {Language::en, {"a", "b"}, "Undone: a; b"},
        {Language::en, {"50%"}, "Undone: 50%"},
        {Language::ru, {"a", "b"}, "Отменено изменений: 2"},
        {Language::uk, {"a"}, "Скасовано змін: 1"},
        {Language::fr, {"a", "b", "c"}, "Modifications annulées : 3"},
    };
    for (const auto& c : cases) {
        CurrentLanguage scope(c.language);
        EXPECT_EQ(MP::undone(c.entries), c.expected);
    }
}

TEST(MindPhrasesTest, FeatureNameWalksTheCatalogue) {
    CurrentLanguage english(Language::en);
    EXPECT_EQ(MP::featureName("assistant"), "Assistant");
    EXPECT_EQ(MP::featureName("assistantHotkey"), "Open the assistant");
    EXPECT_EQ(MP::featureName("noSuchSwitch"), "noSuchSwitch");
    EXPECT_EQ(MP::featureName(""), "");
    // A main switch gives its group's title, an option its own, in the current language.
    const auto& groups = FeatureGroup::all();
    ASSERT_FALSE(groups.empty());
    for (Language language : kAllLanguages) {
        CurrentLanguage scope(language);
        for (const auto& group : groups) {
            const FeatureItem* first = FeatureGroup::item(group.main.id);
            if (first == &group.main) {
                EXPECT_EQ(MP::featureName(group.main.id), group.title.text(language));
            }
        }
        EXPECT_EQ(MP::featureName("assistantHotkey"), MP::hotkey.text(language));
    }
}

TEST(MindPhrasesTest, ChangeLines) {
    using Kind = ostrel::Change::Kind;
    struct Case {
        Language language;
        ostrel::Change change;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Language::en, {Kind::create, "/home/a/Docs/plan.txt", std::nullopt}, "New: plan.txt"},
        {Language::fr, {Kind::create, "/home/a/Docs/plan.txt", std::nullopt}, "Nouveau : plan.txt"},
        {Language::ru, {Kind::modify, "/home/a/notes.md", std::nullopt}, "Изменится: notes.md"},
        {Language::en, {Kind::move, "/home/a/Downloads/x.pdf", "/home/a/Documents/x.pdf"}, "x.pdf → Documents"},
        {Language::en, {Kind::move, "/home/a/Downloads/x.pdf", std::nullopt}, "x.pdf → "},
        {Language::en, {Kind::move, "/home/a/Downloads/Old/", "/home/a/Archive/Old/"}, "Old → Archive"},
        {Language::uk, {Kind::rename, "/home/a/IMG_1.jpg", "2024-05-01 Sea.jpg"}, "IMG_1.jpg → 2024-05-01 Sea.jpg"},
        {Language::en, {Kind::rename, "/home/a/IMG_1.jpg", std::nullopt}, "IMG_1.jpg → "},
        {Language::en, {Kind::copy, "/a/b/c.txt", "/a/d/c.txt"}, "Copy c.txt to d"},
        {Language::ru, {Kind::copy, "/a/b/c.txt", std::nullopt}, "Копия c.txt в "},
        {Language::fr, {Kind::delete_, "/a/b/%@.txt", std::nullopt}, "À la corbeille : %@.txt"},
        {Language::en, {Kind::send, "mail to bob/alice", std::nullopt}, "Sends: mail to bob/alice"},
        {Language::uk, {Kind::open, "https://example.org/a", std::nullopt}, "Відкриється: https://example.org/a"},
        {Language::en, {Kind::setting, "assistantHotkey", "on"}, "Open the assistant: on"},
        {Language::ru, {Kind::setting, "assistant", "off"}, "Ассистент: выкл."},
        {Language::uk, {Kind::setting, "assistant", "on"}, "Асистент: увімк."},
        {Language::fr, {Kind::setting, "assistant", "off"}, "Assistant: désactivé"},
        {Language::en, {Kind::setting, "assistant", "On"}, "Assistant: On"},
        {Language::en, {Kind::setting, "assistant", std::nullopt}, "Assistant: "},
        {Language::en, {Kind::setting, "no such", "42"}, "no such: 42"},
        {Language::en, {Kind::other, "restart", std::nullopt}, "restart"},
        {Language::en, {Kind::other, "restart", "server"}, "restart server"},
        {Language::en, {Kind::create, "", std::nullopt}, "New: "},
    };
    for (const auto& c : cases) {
        CurrentLanguage scope(c.language);
        EXPECT_EQ(MP::change(c.change), c.expected) << c.change.subject;
    }
}

TEST(MindPhrasesTest, ErrorTexts) {
    using E = ostrel::OstrelError;
    struct Case {
        Language language;
        E error;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Language::en, E::denied("policy"), "Not allowed: policy"},
        {Language::ru, E::denied("policy"), "Не разрешено: policy"},
        {Language::uk, E::declined("secret reason"), "Не виконано: ви відмовилися"},
        {Language::fr, E::outOfScope("/etc"),
         "Hors des dossiers autorisés : /etc. Ajoutez le dossier dans Réglages → Fonctions → Assistant, ou "
         "sélectionnez d’abord les fichiers."},
        {Language::en, E::forbidden("~/.ssh"), "Never allowed: ~/.ssh"},
        {Language::ru, E::timeout("files.search"), "Слишком долго: files.search"},
        {Language::fr, E::backend("HTTP 500", true), "Le modèle a échoué : HTTP 500"},
        {Language::uk, E::unavailable("calendar"), "Недоступно: calendar"},
        {Language::en, E::cancelled(), "Stopped"},
        {Language::fr, E::cancelled(), "Arrêté"},
    };
    for (const auto& c : cases) {
        CurrentLanguage scope(c.language);
        EXPECT_EQ(MP::error(c.error), c.expected);
    }
    // Every other case is the engine's own English sentence, in every language.
    const std::vector<E> others{E::unknownTool("x.y"),          E::invalidArguments("x.y", {}),
                                E::invalidOutput("x.y", {}),    E::notUndoable("x"),
                                E::limitExceeded("steps"),      E::invalidPlan({"a", "b"}),
                                E::invalidValue("bad"),         E::storage("disk"),
                                E::failed("boom %@", false)};
    for (const auto& error : others)
        for (Language language : kAllLanguages) {
            CurrentLanguage scope(language);
            EXPECT_EQ(MP::error(error), error.description());
        }
}

TEST(MindPhrasesTest, FolderNamesKeepTheirKeysAndFollowTheLanguage) {
    const std::vector<std::string> kinds{"Archives", "Audio", "Code", "Documents", "Images",
                                         "Other", "Presentations", "Spreadsheets", "Video"};
    for (Language language : kAllLanguages) {
        CurrentLanguage scope(language);
        ostrel::JSONValue names = MP::folderNames();
        ASSERT_TRUE(names.isObject());
        std::vector<std::string> keys;
        for (const auto& [key, value] : *names.asObject()) {
            keys.push_back(key);
            EXPECT_TRUE(value.isString());
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, kinds);
    }
    CurrentLanguage ukrainian(Language::uk);
    EXPECT_EQ(*MP::folderNames().find("Images")->asString(), "Зображення");
    CurrentLanguage french(Language::fr);
    EXPECT_EQ(*MP::folderNames().find("Video")->asString(), "Vidéos");
}

TEST(MindPhrasesTest, ATextIsReadInTheLanguageOfItsMoment) {
    CurrentLanguage english(Language::en);
    std::string before = MP::files(2);
    std::string_view title = MP::title.text();
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(before, "Files: 2");
    EXPECT_EQ(title, "Assistant");
    EXPECT_EQ(MP::files(2), "Файлів: 2");
    EXPECT_EQ(MP::title.text(), "Асистент");
    EXPECT_EQ(MP::modeTitle(ostrel::RouterPolicy::Mode::localFirst).text(), "Спершу на цьому компʼютері");
}

} // namespace
} // namespace pelmora
