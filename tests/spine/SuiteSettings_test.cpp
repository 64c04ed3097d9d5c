// SPDX-License-Identifier: MIT
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace pelmora;

namespace {

using Texts = std::vector<std::string>;

class SuiteSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { SettingsDefaults::setStore(&m_store); }
    void TearDown() override { SettingsDefaults::setStore(nullptr); }

    MemoryDefaults m_store;
};

const char* const kNames[] = {"island",
                              "islandHover",
                              "islandMusic",
                              "islandLyrics",
                              "islandEqualizer",
                              "islandCalendar",
                              "islandTimers",
                              "islandDownloads",
                              "islandAgents",
                              "islandPanda",
                              "pandaSounds",
                              "agentApprovals",
                              "islandCamera",
                              "islandShelf",
                              "islandNotices",
                              "islandHaptics",
                              "islandPower",
                              "islandDevices",
                              "islandCalls",
                              "islandVolume",
                              "mixer",
                              "outputHotkey",
                              "headphoneGuard",
                              "headphoneLevel",
                              "micHotkey",
                              "pinnedInput",
                              "switcher",
                              "switcherCommandTab",
                              "switcherPreviews",
                              "snapping",
                              "modifierDrag",
                              "edgeSnap",
                              "dockPreview",
                              "greenButton",
                              "quitGuard",
                              "quitGuardDouble",
                              "quitOnClose",
                              "quitOnCloseApps",
                              "clipboard",
                              "clipboardLimit",
                              "plainPaste",
                              "shelf",
                              "shelfShake",
                              "finderCut",
                              "finderRename",
                              "finderImages",
                              "dmgInstaller",
                              "dmgTrash",
                              "commandBar",
                              "radial",
                              "radialMouse",
                              "quickPanel",
                              "contextActions",
                              "formatWheel",
                              "automations",
                              "favorites",
                              "agentChime",
                              "agentAutoAllow",
                              "agentAutoAllowRisky",
                              "agentMinimumMinutes",
                              "assistant",
                              "assistantHotkey",
                              "faceUnlock",
                              "faceUnlockBlink",
                              "faceUnlockRightAway",
                              "voiceWake",
                              "voiceReplies",
                              "voiceChime",
                              "voiceStyle",
                              "voiceChoice",
                              "voiceLanguage",
                              "musicStage",
                              "stageOnLock",
                              "stageWhenIdle",
                              "stageIdleSeconds",
                              "stageVinyl",
                              "widgets"};

const std::set<std::string> kSwitchesOffByDefault = {
    "mixer",       "switcherCommandTab", "edgeSnap",       "quitGuardDouble",
    "quitOnClose", "radialMouse",        "agentAutoAllow", "agentAutoAllowRisky",
    "faceUnlock",  "faceUnlockBlink",    "voiceWake",
    // The file managers of this desktop cut, paste and rename with these keys themselves.
    "finderCut",   "finderRename"};

} // namespace

TEST_F(SuiteSettingsTest, AFreshStoreGivesEveryDefaultAndOnlyTheVersionIsWritten) {
    SuiteSettings settings;
    ASSERT_EQ(settings.all().size(), 77u);
    std::map<SettingKind, int> kinds;
    for (std::size_t i = 0; i < settings.all().size(); ++i) {
        const SettingBase* setting = settings.all()[i];
        EXPECT_EQ(setting->name(), kNames[i]);
        EXPECT_EQ(setting->key(), "suite." + std::string(kNames[i]));
        EXPECT_TRUE(setting->isDefault()) << setting->name();
        ++kinds[setting->kind()];
    }
    EXPECT_EQ(kinds[SettingKind::flag], 67);
    EXPECT_EQ(kinds[SettingKind::real], 2);
    EXPECT_EQ(kinds[SettingKind::integer], 2);
    EXPECT_EQ(kinds[SettingKind::text], 4);
    EXPECT_EQ(kinds[SettingKind::texts], 2);
    for (const SettingBase* setting : settings.all()) {
        if (setting->kind() != SettingKind::flag)
            continue;
        const std::string name(setting->name());
        EXPECT_EQ(settings.switchNamed(name)->get(), !kSwitchesOffByDefault.count(name)) << name;
    }
    EXPECT_DOUBLE_EQ(settings.headphoneLevel, 0.25);
    EXPECT_DOUBLE_EQ(settings.agentMinimumMinutes, 1.0);
    EXPECT_EQ(settings.clipboardLimit.get(), 1000);
    EXPECT_EQ(settings.stageIdleSeconds.get(), 30);
    EXPECT_EQ(settings.pinnedInput.get(), "");
    EXPECT_EQ(settings.voiceStyle.get(), "deep");
    EXPECT_EQ(settings.voiceChoice.get(), "");
    EXPECT_EQ(settings.voiceLanguage.get(), "");
    EXPECT_EQ(settings.quitOnCloseApps.get(),
              (Texts{"org.gnome.Evince", "org.gnome.TextEditor", "org.gnome.Totem"}));
    EXPECT_EQ(settings.favorites.get(),
              (Texts{"capture.area", "clipboard.open", "shelf.open", "timer.5", "sound.mute",
                     "mic.mute", "display.off", "command.open"}));
    EXPECT_EQ(settings.favorites.get(), SuiteSettings::defaultFavorites());

    ASSERT_EQ(m_store.all().size(), 1u);
    EXPECT_EQ(m_store.integer("suite.settingsVersion"), 1);
}

TEST_F(SuiteSettingsTest, TheVersionStampOnlyEverRaisesTheVersion) {
    const std::vector<std::pair<DefaultsValue, DefaultsValue>> cases = {
        {std::int64_t{0}, std::int64_t{1}},  {std::int64_t{-5}, std::int64_t{1}},
        {std::int64_t{1}, std::int64_t{1}},  {std::int64_t{2}, std::int64_t{2}},
        {std::int64_t{9}, std::int64_t{9}},  {2.0, 2.0},
        {std::string("x"), std::int64_t{1}}, {false, std::int64_t{1}},
    };
    for (const auto& [stored, after] : cases) {
        MemoryDefaults store;
        store.set("suite.settingsVersion", stored);
        SettingsMigration::apply(store);
        EXPECT_EQ(store.value("suite.settingsVersion"), after);
    }
    MemoryDefaults fresh;
    SettingsMigration::apply(fresh);
    EXPECT_EQ(fresh.integer("suite.settingsVersion"), SettingsMigration::current);
}

TEST_F(SuiteSettingsTest, StoredValuesOfTheWrongKindReadAsTheDefault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<std::string, DefaultsValue>> stored = {
        {"suite.mixer", std::string("true")},
        {"suite.island", std::int64_t{0}},
        {"suite.islandHover", std::int64_t{2}},
        {"suite.islandMusic", 0.5},
        {"suite.edgeSnap", 1.0},
        {"suite.radialMouse", std::int64_t{1}},
        {"suite.faceUnlock", Texts{"true"}},
        {"suite.clipboardLimit", 250.5},
        {"suite.stageIdleSeconds", 60.0},
        {"suite.headphoneLevel", std::int64_t{1}},
        {"suite.agentMinimumMinutes", std::int64_t{(1LL << 53) + 1}},
        {"suite.pinnedInput", std::int64_t{7}},
        {"suite.voiceStyle", std::string("")},
        {"suite.voiceChoice", DefaultsData{{1, 2}}},
        {"suite.favorites", Texts{}},
        {"suite.quitOnCloseApps", std::int64_t{3}},
    };
    for (const auto& [key, value] : stored)
        m_store.set(key, value);
    SuiteSettings settings;
    EXPECT_FALSE(settings.mixer);      // a text for a switch
    EXPECT_FALSE(settings.island);     // the number 0
    EXPECT_TRUE(settings.islandHover); // the number 2 is no switch
    EXPECT_TRUE(settings.islandMusic);
    EXPECT_TRUE(settings.edgeSnap);
    EXPECT_TRUE(settings.radialMouse);
    EXPECT_FALSE(settings.faceUnlock);
    EXPECT_EQ(settings.clipboardLimit.get(), 1000); // a fraction is no integer
    EXPECT_EQ(settings.stageIdleSeconds.get(), 60);
    EXPECT_DOUBLE_EQ(settings.headphoneLevel, 1.0);
    EXPECT_DOUBLE_EQ(settings.agentMinimumMinutes, 1.0); // no double holds 2^53 + 1
    EXPECT_EQ(settings.pinnedInput.get(), "");
    EXPECT_EQ(settings.voiceStyle.get(), ""); // the empty text is a text
    EXPECT_EQ(settings.voiceChoice.get(), "");
    EXPECT_TRUE(settings.favorites.get().empty()); // the empty list is a list
    EXPECT_EQ(settings.quitOnCloseApps.get().size(), 3u);
    // Nothing is written back.
    for (const auto& [key, value] : stored)
        EXPECT_EQ(m_store.value(key), value) << key;

    for (const DefaultsValue& odd :
         {DefaultsValue{nan}, DefaultsValue{1e300}, DefaultsValue{-9.3e18}, DefaultsValue{true},
          DefaultsValue{std::string("250")}}) {
        m_store.set("suite.clipboardLimit", odd);
        EXPECT_EQ(SuiteSettings().clipboardLimit.get(), 1000);
    }
    m_store.set("suite.clipboardLimit", 250.0);
    m_store.set("suite.favorites", std::int64_t{4});
    SuiteSettings again;
    EXPECT_EQ(again.clipboardLimit.get(), 250);
    EXPECT_EQ(again.favorites.get(), SuiteSettings::defaultFavorites());
}

TEST_F(SuiteSettingsTest, EveryAssignmentWritesAtOnceAndCallsOnChangeOnce) {
    SuiteSettings settings;
    int changes = 0;
    settings.onChange = [&] { ++changes; };

    settings.mixer = true;
    EXPECT_EQ(m_store.boolean("suite.mixer"), true);
    EXPECT_EQ(changes, 1);

    settings.island = true; // the value it already has
    EXPECT_EQ(m_store.boolean("suite.island"), true);
    EXPECT_EQ(changes, 2);

    settings.islandHover.update([](bool& on) { on = !on; });
    EXPECT_FALSE(settings.islandHover);
    EXPECT_EQ(m_store.boolean("suite.islandHover"), false);
    EXPECT_EQ(changes, 3);

    settings.favorites.update([](Texts& ids) { ids.push_back("timer.10"); });
    EXPECT_EQ(m_store.texts("suite.favorites")->back(), "timer.10");
    EXPECT_EQ(changes, 4);

    // No range is enforced: what is assigned is what is kept and stored.
    settings.headphoneLevel = 7.5;
    settings.clipboardLimit = -3;
    settings.voiceStyle = "whisper";
    EXPECT_EQ(m_store.real("suite.headphoneLevel"), 7.5);
    EXPECT_EQ(m_store.integer("suite.clipboardLimit"), -3);
    EXPECT_EQ(m_store.text("suite.voiceStyle"), "whisper");
    EXPECT_EQ(changes, 7);

    // A new model reads back what was written.
    SuiteSettings reread;
    EXPECT_TRUE(reread.mixer);
    EXPECT_FALSE(reread.islandHover);
    EXPECT_EQ(reread.clipboardLimit.get(), -3);
    EXPECT_EQ(reread.favorites.get().size(), 9u);
}

TEST_F(SuiteSettingsTest, AssignmentsBeforeOnChangeIsSetOnlyWrite) {
    SuiteSettings settings;
    int observed = 0;
    const int id = settings.shelf.observe([&] { ++observed; });
    settings.shelf = false;
    EXPECT_EQ(m_store.boolean("suite.shelf"), false);
    EXPECT_EQ(observed, 1);
    settings.clipboard = false; // other settings' observers are not told
    EXPECT_EQ(observed, 1);
    settings.shelf.unobserve(id);
    settings.shelf = true;
    EXPECT_EQ(observed, 1);
}

TEST_F(SuiteSettingsTest, ValuesWrittenByAnotherPartyAreNotSeenAndTheNextAssignmentWins) {
    SuiteSettings settings;
    m_store.set("suite.widgets", false);
    EXPECT_TRUE(settings.widgets);
    settings.widgets = true;
    EXPECT_EQ(m_store.boolean("suite.widgets"), true);
}

TEST_F(SuiteSettingsTest, WritesGoToTheStoreNamedAtThatMoment) {
    SuiteSettings settings;
    MemoryDefaults other;
    SettingsDefaults::setStore(&other);
    settings.dockPreview = false;
    EXPECT_EQ(other.boolean("suite.dockPreview"), false);
    EXPECT_FALSE(m_store.contains("suite.dockPreview"));
}

TEST_F(SuiteSettingsTest, NoSettingTakesAKeyThatFeaturesKeepForThemselves) {
    SuiteSettings settings;
    std::set<std::string> keys;
    for (const SettingBase* setting : settings.all()) {
        const std::string key = setting->key();
        EXPECT_TRUE(keys.insert(key).second) << "duplicate " << key;
        EXPECT_NE(key, SettingsDefaults::kVersionKey);
        for (std::string_view reserved : SettingsDefaults::kReservedKeys)
            EXPECT_NE(key, reserved);
    }
    // Assigning every setting leaves the features' own keys untouched.
    for (std::string_view reserved : SettingsDefaults::kReservedKeys)
        m_store.set(std::string(reserved), std::string("feature data"));
    for (SettingBase* setting : settings.all()) {
        if (setting->kind() == SettingKind::flag)
            *settings.switchNamed(setting->name()) = false;
    }
    settings.voiceLanguage = "fr";
    for (std::string_view reserved : SettingsDefaults::kReservedKeys)
        EXPECT_EQ(m_store.text(std::string(reserved)), "feature data");
    EXPECT_EQ(settings.switchNamed("timers"), nullptr);
    EXPECT_EQ(settings.switchNamed("voiceStyle"), nullptr);
}
