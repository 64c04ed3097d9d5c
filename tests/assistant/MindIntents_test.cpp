// SPDX-License-Identifier: MIT
#include "assistant/MindIntents.h"

#include "CurrentLanguage.h"
#include "assistant/MindPhrases.h"
#include "spine/FeatureGroup.h"
#include "photos/PhotoWords.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

using MindIntents::Route;
using ostrel::JSONObject;
using ostrel::JSONValue;
using Set = std::set<std::string>;

Route tool(const char* name, JSONObject arguments = {}) { return Route::runTool(name, JSONValue(std::move(arguments))); }

std::string describe(const Route& route) {
    switch (route.kind) {
    case Route::Kind::tool:
        return "tool " + route.tool.rawValue() + " " + route.arguments.text();
    case Route::Kind::answer:
        return "answer " + route.answer;
    case Route::Kind::photos:
        return "photos";
    case Route::Kind::model: {
        std::string out = "model {";
        for (const auto& name : route.tools)
            out += name + ",";
        return out + "}";
    }
    }
    return "?";
}

const Set kFileChanges{"files.move",   "files.rename",         "files.copy",   "files.trash", "files.make_folder",
                       "files.collect", "files.rename_by_date", "files.search", "files.list"};
const Set kMac{"mac.health", "mac.processes", "mac.apps", "mac.disks"};
const Set kAutomations{"automations.create", "automations.list", "automations.set_enabled", "automations.run"};

TEST(MindIntentsTest, RoutesInTheirOrder) {
    test::CurrentLanguage english(Language::en);
    const JSONValue names = MindPhrases::folderNames();
    auto sorting = [&](const char* folder) {
        return tool("files.sort_folder", JSONObject{{"folder", folder}, {"by", "type"}, {"names", names}});
    };
    const Route capabilities = Route::reply(std::string(MindPhrases::capabilities.en()));
    struct Case {
        std::string text;
        Route expected;
    };
    const std::vector<Case> cases{
        {"", Route::model({})},
        {"?!… — ...", Route::model({})},
        {"   \n\t", Route::model({})},
        {"find the photo of a cat on the sofa", Route::photos()},
        {"покажи фото кота", Route::photos()},
        {"знайди світлини моря", Route::photos()},
        {"turn off the panda", tool("pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", false}})},
        {"выключи панду", tool("pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", false}})},
        {"увімкни панду", tool("pelmora.feature", JSONObject{{"id", "islandPanda"}, {"on", true}})},
        {"turn on the shelf", tool("pelmora.feature", JSONObject{{"id", "shelf"}, {"on", true}})},
        {"разбери загрузки", sorting("~/Downloads")},
        {"sort my desktop and documents", sorting("~/Desktop")},
        {"упорядкуй документи", sorting("~/Documents")},
        {"check my mac", tool("mac.health")},
        {"why is my laptop slow", tool("mac.health")},
        {"what is using my cpu", tool("mac.health")},
        {"how much memory", tool("mac.health")},
        {"мой мак тормозит", tool("mac.health")},
        {"перевір систему", tool("mac.health")},
        {"what's on my calendar", tool("calendar.upcoming", JSONObject{{"limit", 8}})},
        {"плани на сьогодні", tool("calendar.upcoming", JSONObject{{"limit", 8}})},
        {"какие встречи завтра", tool("calendar.upcoming", JSONObject{{"limit", 8}})},
        {"what are my agents doing", tool("agents.status")},
        {"что делает клод", tool("agents.status")},
        {"hi", capabilities},
        {"Hello there!", capabilities},
        {"help", capabilities},
        {"помоги", capabilities},
        {"what can you do", capabilities},
        {"что ты умеешь", capabilities},
        {"чим ти можеш допомогти", capabilities},
        {"help me write a long letter to my landlord about the heating", Route::model({})},
        {"ask claude to fix the tests", Route::model({"agents.status"})},
        {"add a meeting tomorrow", Route::model({"calendar.upcoming"})},
        {"отсортируй", Route::model({})},
        {"включи звук", Route::model({"pelmora.feature"})},
        {"turn on windows", Route::model({})},
        // Every day at a time, with a step the sentence parser does not make: the model with the
        // automation tools, never the calendar for a word of the link.
        {"every day at 00:31 open https://example.org/schedule", Route::model(kAutomations)},
        {"каждый день в 7:15 открой календарь", Route::model(kAutomations)},
        {"every day at 25:00 open the calendar", tool("calendar.upcoming", JSONObject{{"limit", 8}})},
    };
    for (const auto& c : cases) {
        const Route got = MindIntents::route(c.text);
        EXPECT_EQ(got, c.expected) << c.text << "\n got: " << describe(got) << "\n want: " << describe(c.expected);
    }
}

TEST(MindIntentsTest, TheGreetingFollowsTheLanguage) {
    test::CurrentLanguage ukrainian(Language::uk);
    EXPECT_EQ(MindIntents::route("привіт").answer, MindPhrases::capabilities.uk());
    // The sorting request carries the folder names of the moment.
    const Route sorting = MindIntents::route("розбери завантаження");
    ASSERT_EQ(sorting.kind, Route::Kind::tool);
    EXPECT_EQ(*sorting.arguments.find("names")->find("Images")->asString(), "Зображення");
}

TEST(MindIntentsTest, PersonOnlySwitchesAreNeverReturned) {
    for (const auto& id : FeatureGroup::personOnly()) {
        const FeatureItem* item = FeatureGroup::item(id);
        ASSERT_NE(item, nullptr) << id;
        for (Language language : kAllLanguages) {
            for (const char* word : {"turn off ", "выключи ", "вимкни ", "turn on "}) {
                const std::string request = word + std::string(item->title.text(language));
                auto wanted = MindIntents::feature(PhotoWords::tokens(request));
                if (wanted) {
                    EXPECT_FALSE(FeatureGroup::personOnly().contains(wanted->id)) << request;
                }
                const Route route = MindIntents::route(request);
                if (route.kind == Route::Kind::tool && route.tool.rawValue() == "pelmora.feature") {
                    EXPECT_FALSE(FeatureGroup::personOnly().contains(*route.arguments.find("id")->asString()))
                        << request;
                }
            }
        }
    }
}

TEST(MindIntentsTest, FeatureNeedsAnOnOrOffWordAndEveryTitleWord) {
    auto feature = [](const char* text) { return MindIntents::feature(PhotoWords::tokens(text)); };
    EXPECT_EQ(feature("the panda"), std::nullopt);
    EXPECT_EQ(feature("turn the panda"), std::nullopt);
    EXPECT_EQ(feature("turn off the sound"), std::nullopt) << "a single broad word is never matched";
    EXPECT_EQ(feature("hide the dock"), std::nullopt);
    EXPECT_EQ(feature("turn off"), std::nullopt);
    // Both words of a two-word title must stand; the longer title wins over the shorter one.
    EXPECT_EQ(feature("turn off the panda sounds"), (MindIntents::FeatureSwitch{"pandaSounds", false}));
    EXPECT_EQ(feature("выключи звуки панды"), (MindIntents::FeatureSwitch{"pandaSounds", false}));
    EXPECT_EQ(feature("enable clipboard history"), (MindIntents::FeatureSwitch{"clipboard", true}));
    // A word more than three letters longer than the title word is another word.
    EXPECT_EQ(feature("turn off pandamonium"), std::nullopt);
}

TEST(MindIntentsTest, ToolChoice) {
    auto tools = [](const char* text) { return MindIntents::tools(PhotoWords::tokens(text)); };
    struct Case {
        const char* text;
        Set expected;
    };
    const std::vector<Case> cases{
        {"create an automation for my downloads folder", kAutomations},
        {"move the pdf files from downloads to a new folder", kFileChanges},
        {"summarise this pdf", {"files.read_text", "files.search", "files.list"}},
        {"tidy the downloads folder", {"files.sort_folder", "files.list"}},
        {"what is in my documents folder", {"files.search", "files.list", "files.info", "files.large_files"}},
        {"copy it to the clipboard", {"clipboard.search", "clipboard.copy"}},
        {"which app uses the most memory", kMac},
        {"remember that my flight is on friday", {"memory.remember", "memory.recall", "memory.forget"}},
        {"convert this screenshot to jpg", {"images.recognize_text", "images.convert", "photos.find"}},
        {"put it on the shelf", {"shelf.add"}},
        {"show it in the island", {"island.notify"}},
        {"change my settings", {"pelmora.feature"}},
        {"write a poem", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools(c.text), c.expected) << c.text;
    // Rules accumulate.
    Set mixed = tools("when my meeting starts show the calendar in the island");
    for (const char* name : {"automations.create", "calendar.upcoming", "island.notify"})
        EXPECT_TRUE(mixed.contains(name)) << name;
}

TEST(MindIntentsTest, TranslationInstruction) {
    auto instruction = [](const char* text) { return MindIntents::instructions(PhotoWords::tokens(text)); };
    auto expected = [](const std::string& language) {
        return "This request asks for a translation into " + language + ". Reply with the " + language +
               " translation only, written entirely in the " + language + " alphabet, without quotes or comments.";
    };
    EXPECT_EQ(instruction("переведи на английский"), expected("English"));
    EXPECT_EQ(instruction("translate this"), expected("English"));
    EXPECT_EQ(instruction("переклади українською"), expected("Ukrainian"));
    EXPECT_EQ(instruction("translate into russian or ukrainian"), expected("Ukrainian"));
    EXPECT_EQ(instruction("перевод на польский"), expected("Polish"));
    EXPECT_EQ(instruction("answer in french"), std::nullopt);
    EXPECT_EQ(instruction(""), std::nullopt);
}

TEST(MindIntentsTest, OddInputIsRoutedWithoutHarm) {
    // Emoji, mixed scripts, every apostrophe form, long digit runs, a very long request.
    EXPECT_EQ(MindIntents::route("🐼🐼🐼").kind, Route::Kind::model);
    EXPECT_EQ(MindIntents::route("what’s up").kind, Route::Kind::model);
    for (const char* text : {"what's on my calendar", "whatʼs on my calendar", "what`s on my calendar"})
        EXPECT_EQ(MindIntents::route(text), tool("calendar.upcoming", JSONObject{{"limit", 8}})) << text;
    EXPECT_EQ(MindIntents::route("check mac 99999999999999999999999").tool.rawValue(), "mac.health");
    std::string huge;
    for (int i = 0; i < 5000; ++i)
        huge += "when below 1234567 volume 9999 «unclosed \"quote ";
    const Route route = MindIntents::route(huge);
    EXPECT_EQ(route.kind, Route::Kind::model);
}

TEST(MindIntentsTest, WordListsAreSafeUnderConcurrentFirstUse) {
    std::vector<std::thread> threads;
    std::vector<Route> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = MindIntents::route("turn off the panda"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, results.front());
}

} // namespace
} // namespace pelmora
