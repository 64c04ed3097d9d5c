// SPDX-License-Identifier: MIT
#include "spine/L10n.h"
#include "spine/Pane.h"
#include "spine/WorkRange.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(Pane, CasesTitlesAndSymbols) {
    struct Row {
        Pane pane;
        const char* raw;
        Copy title;
        const char* symbol;
        const char* selected;
    };
    const Row rows[] = {
        {Pane::energy, "energy", Copy::tabEnergy, "bolt", "bolt.fill"},
        {Pane::sound, "sound", Copy::tabSound, "speaker.wave.2", "speaker.wave.2.fill"},
        {Pane::system, "system", Copy::tabSystem, "cpu", "cpu.fill"},
        {Pane::work, "work", Copy::tabWork, "chevron.left.forwardslash.chevron.right",
         "chevron.left.forwardslash.chevron.right"},
        {Pane::tools, "tools", Copy::tabTools, "square.grid.2x2", "square.grid.2x2.fill"},
        {Pane::features, "features", Copy::tabFeatures, "wand.and.stars", "wand.and.stars.inverse"},
        {Pane::settings, "settings", Copy::tabSettings, "gearshape", "gearshape.fill"},
        {Pane::automations, "automations", Copy::tabAutomations,
         "point.3.connected.trianglepath.dotted", "point.3.filled.connected.trianglepath.dotted"},
    };
    ASSERT_EQ(kAllPanes.size(), std::size(rows));
    for (std::size_t i = 0; i < kAllPanes.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(kAllPanes[i], row.pane);
        EXPECT_EQ(rawValue(row.pane), row.raw);
        EXPECT_EQ(paneFromRaw(row.raw), row.pane);
        EXPECT_EQ(title(row.pane), row.title);
        EXPECT_EQ(symbol(row.pane), row.symbol);
        EXPECT_EQ(selectedSymbol(row.pane), row.selected);
    }
    EXPECT_EQ(L10n::text(title(Pane::automations), Language::en), "Automations");
}

TEST(Pane, MainRowIsTheFirstSix) {
    ASSERT_EQ(kMainPanes.size(), 6u);
    EXPECT_EQ(kMainPanes.front(), Pane::energy);
    EXPECT_EQ(kAllPanes.front(), Pane::energy);
    for (std::size_t i = 0; i < kMainPanes.size(); ++i)
        EXPECT_EQ(kMainPanes[i], kAllPanes[i]);
}

TEST(Pane, UnknownStoredValuesFallBack) {
    for (const char* stored : {"Energy", "music", "", "energy ", "ENERGY"}) {
        EXPECT_FALSE(paneFromRaw(stored).has_value()) << stored;
        EXPECT_EQ(paneFromRaw(stored).value_or(kFallbackPane), Pane::energy);
    }
    EXPECT_EQ(paneFromRaw("tools").value_or(kFallbackPane), Pane::tools);
}

TEST(WorkRange, RoundTripAndFallback) {
    for (WorkRange range : kAllWorkRanges)
        EXPECT_EQ(workRangeFromRaw(rawValue(range)), range);
    EXPECT_EQ(rawValue(WorkRange::today), "today");
    EXPECT_EQ(rawValue(WorkRange::week), "week");
    EXPECT_FALSE(workRangeFromRaw("Week").has_value());
    EXPECT_FALSE(workRangeFromRaw("month").has_value());
    EXPECT_EQ(workRangeFromRaw("month").value_or(kFallbackWorkRange), WorkRange::today);
    EXPECT_EQ(L10n::text(title(WorkRange::today), Language::en), "Today");
    EXPECT_EQ(L10n::text(title(WorkRange::week), Language::fr), "7 jours");
}
