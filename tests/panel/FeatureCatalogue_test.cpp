// SPDX-License-Identifier: MIT
// The catalogue of feature switches: its shape, the tallies, lookups and the pane's search.
#include "spine/FeatureGroup.h"
#include "panel/FeatureSearch.h"

#include "spine/SettingsDefaults.h"

#include "host/DefaultsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace pelmora;
using ::testing::ElementsAre;

namespace {

class FeatureCatalogueTest : public ::testing::Test {
protected:
    FeatureCatalogueTest() { SettingsDefaults::setStore(&store); }
    ~FeatureCatalogueTest() override { SettingsDefaults::setStore(nullptr); }

    const FeatureGroup& group(const std::string& id) {
        for (const auto& g : FeatureGroup::all())
            if (g.id == id)
                return g;
        ADD_FAILURE() << id;
        return FeatureGroup::all().front();
    }

    MemoryDefaults store;
};

std::vector<std::string> ids(const std::vector<FeatureCard>& cards) {
    std::vector<std::string> out;
    for (const auto& card : cards)
        out.push_back(card.group->id);
    return out;
}

std::vector<std::string> itemIds(const FeatureCard& card) {
    std::vector<std::string> out;
    for (const auto* item : card.items)
        out.push_back(item->id);
    return out;
}

TEST_F(FeatureCatalogueTest, TwelveGroupsOfSixtySixItemsBindingEverySwitchOnce) {
    const auto& all = FeatureGroup::all();
    std::vector<std::string> groupIds;
    std::set<std::string> itemIdSet;
    std::set<const SettingBase*> bound;
    SuiteSettings settings;
    std::size_t items = 0;
    for (const auto& g : all) {
        groupIds.push_back(g.id);
        for (const FeatureItem* item : [&] {
                 std::vector<const FeatureItem*> list{&g.main};
                 for (const auto& o : g.options)
                     list.push_back(&o);
                 return list;
             }()) {
            ++items;
            EXPECT_TRUE(itemIdSet.insert(item->id).second) << item->id;
            bound.insert(&(settings.*item->key));
            if (item->id != "agentsTab") {
                EXPECT_EQ((settings.*item->key).name(), item->id);
            }
            for (Language language : kAllLanguages)
                EXPECT_FALSE(item->title.text(language).empty()) << item->id;
        }
    }
    EXPECT_THAT(groupIds, ElementsAre("assistant", "voice", "island", "musicStage", "widgets", "panda", "sound",
                                      "windows", "clipboard", "commands", "agents", "faceUnlock"));
    EXPECT_EQ(items, 66u);
    EXPECT_EQ(bound.size(), 65u);
    int switches = 0;
    for (const auto* setting : settings.all())
        switches += setting->kind() == SettingKind::flag && bound.contains(setting) ? 1 : 0;
    EXPECT_EQ(switches, 65);
    EXPECT_EQ(FeatureGroup::engine().size(), 1u);
    EXPECT_EQ(&FeatureGroup::all(), &FeatureGroup::all());
}

TEST_F(FeatureCatalogueTest, DefaultTalliesAreFortySevenOfSixtyFiveAndThePartsGroupCounts) {
    SuiteSettings settings;
    const FeatureTally tally(settings);
    EXPECT_EQ(tally.on, 47);
    EXPECT_EQ(tally.total, 65);
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"assistant", 2, 2}, {"voice", 0, 3},   {"island", 17, 17},   {"musicStage", 4, 4},
        {"widgets", 1, 1},   {"panda", 2, 2},   {"sound", 0, 4},      {"windows", 7, 10},
        {"clipboard", 7, 9}, {"commands", 6, 7}, {"agents", 2, 4},    {"faceUnlock", 0, 3}};
    for (const auto& [id, on, total] : expected)
        EXPECT_EQ(group(id).tally(settings), (FeatureGroup::Tally{on, total})) << id;
}

TEST_F(FeatureCatalogueTest, AnOptionCountsOnlyWhileItsMainSwitchIsOnAndASharedSettingOnce) {
    SuiteSettings settings;
    settings.island = false;
    // islandAgents still on: the island's option does not count, the agents' main switch does.
    const FeatureTally tally(settings);
    EXPECT_EQ(tally.on, 47 - 16);
    EXPECT_EQ(group("island").tally(settings), (FeatureGroup::Tally{0, 17}));
    EXPECT_EQ(group("agents").tally(settings), (FeatureGroup::Tally{2, 4}));
    settings.islandAgents = false;
    EXPECT_EQ(FeatureTally(settings).on, 47 - 16 - 2);
    settings.widgets = false;
    EXPECT_EQ(group("widgets").tally(settings), (FeatureGroup::Tally{0, 1}));
}

TEST_F(FeatureCatalogueTest, TogglingThroughTheKeyWritesTheBoundSettingAndStoresIt) {
    SuiteSettings settings;
    int applies = 0;
    settings.onChange = [&] { ++applies; };
    const FeatureItem* agents = FeatureGroup::item("agentsTab");
    ASSERT_TRUE(agents);
    agents->toggle(settings);
    EXPECT_FALSE(settings.islandAgents.get());
    EXPECT_EQ(store.boolean("suite.islandAgents"), false);
    EXPECT_EQ(applies, 1);
    EXPECT_FALSE(FeatureGroup::item("islandAgents")->read(settings));
}

// "Answer out loud" is shown switched on: its line says first what it does, and what is left
// once it is off, in each language.
TEST_F(FeatureCatalogueTest, AnswerOutLoudSaysWhatItDoesBeforeWhatIsLeftWhenOff) {
    const FeatureItem* replies = FeatureGroup::item("voiceReplies");
    ASSERT_NE(replies, nullptr);
    ASSERT_TRUE(replies->detail);
    const std::pair<Language, const char*> rows[] = {
        {Language::en, "Speaks each answer; off, it only shows in the island"},
        {Language::ru, "Произносит каждый ответ; если выключить, он будет только в островке"},
        {Language::uk, "Промовляє кожну відповідь; якщо вимкнути, вона буде лише в острівці"},
        {Language::fr, "Dit chaque réponse à voix haute ; désactivé, elle s’affiche seulement dans l’îlot"},
    };
    for (const auto& [language, text] : rows)
        EXPECT_EQ(std::string(replies->detail->text(language)), text) << text;
}

TEST_F(FeatureCatalogueTest, LookupsAreExactAndPersonOnlyIsTheSevenIds) {
    EXPECT_EQ(FeatureGroup::item("island"), &group("island").main);
    EXPECT_EQ(FeatureGroup::item("Island"), nullptr);
    EXPECT_EQ(FeatureGroup::item("windows"), nullptr);
    EXPECT_EQ(FeatureGroup::item(" island"), nullptr);
    EXPECT_TRUE(FeatureGroup::personOnly().contains("faceUnlock"));
    EXPECT_FALSE(FeatureGroup::personOnly().contains("faceUnlockBlink"));
    EXPECT_EQ(FeatureGroup::personOnly().size(), 7u);
}

TEST_F(FeatureCatalogueTest, SearchByOptionTitleListsOnlyTheMatchesInAnyCase) {
    for (const char* query : {"snap", "SNAP", "  Snap\t"}) {
        const auto cards = FeatureSearch::cards(query, Language::en);
        ASSERT_THAT(ids(cards), ElementsAre("windows")) << query;
        EXPECT_THAT(itemIds(cards[0]), ElementsAre("snapping", "edgeSnap"));
    }
}

TEST_F(FeatureCatalogueTest, SearchByGroupTitleListsAllOptions) {
    const auto cards = FeatureSearch::cards("Windows And Taskbar", Language::en);
    ASSERT_THAT(ids(cards), ElementsAre("windows"));
    EXPECT_EQ(cards[0].items.size(), 9u);
}

TEST_F(FeatureCatalogueTest, SearchOfBlanksListsEverythingExpandedAndNothingMatchesGivesNoCard) {
    const auto cards = FeatureSearch::cards("   ", Language::en);
    EXPECT_EQ(cards.size(), 12u);
    EXPECT_EQ(cards[2].items.size(), 16u);
    EXPECT_TRUE(FeatureSearch::expanded("   ", false));
    EXPECT_FALSE(FeatureSearch::expanded("", false));
    EXPECT_TRUE(FeatureSearch::expanded("", true));
    EXPECT_TRUE(FeatureSearch::cards("zzzz", Language::en).empty());
}

TEST_F(FeatureCatalogueTest, SearchIsInTheCurrentLanguageAndFoldsCyrillicCase) {
    const auto cards = FeatureSearch::cards("ОКНА", Language::ru);
    EXPECT_THAT(ids(cards), ElementsAre("windows"));
    EXPECT_TRUE(FeatureSearch::cards("ОКНА", Language::en).empty());
    EXPECT_EQ(FeatureSearch::normalise("  ÉTÉ ВІКНА\t"), "été вікна");
    const auto uk = FeatureSearch::cards("навушник", Language::uk);
    ASSERT_THAT(ids(uk), ElementsAre("island", "sound"));
    EXPECT_THAT(itemIds(uk[0]), ElementsAre("islandDevices"));
}

TEST_F(FeatureCatalogueTest, DetailsOfOptionsAreSearchedButGroupDetailsAndKeysAreNot) {
    EXPECT_THAT(ids(FeatureSearch::cards("speakers take over", Language::en)), ElementsAre("sound"));
    EXPECT_TRUE(FeatureSearch::cards("preview windows", Language::en).empty()) << "a group detail";
    EXPECT_TRUE(FeatureSearch::cards("⌥", Language::en).empty());
    EXPECT_TRUE(FeatureSearch::cards("agentstab", Language::en).empty());
}

} // namespace
