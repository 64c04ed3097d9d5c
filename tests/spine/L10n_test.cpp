// SPDX-License-Identifier: MIT
#include "spine/CopyTable.h"
#include "spine/L10n.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace pelmora;

namespace {

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool hasCyrillic(std::string_view text) {
    // Cyrillic letters are U+0400..U+04FF: lead bytes 0xD0..0xD3 in UTF-8.
    for (unsigned char c : text) {
        if (c >= 0xD0 && c <= 0xD3)
            return true;
    }
    return false;
}

} // namespace

TEST(CopyKeys, RawValuesAreTheKeyNamesInOrder) {
    EXPECT_EQ(kCopyCount, 246u);
    EXPECT_EQ(rawValue(Copy::energyNoLidOff), "energyNoLidOff");
    EXPECT_EQ(rawValue(Copy::adminPromptOnNoLid), "adminPromptOnNoLid");
    EXPECT_EQ(rawValue(Copy::tabEnergy), "tabEnergy");
    EXPECT_EQ(rawValue(Copy::loginFailed), "loginFailed");
    std::set<std::string_view> names;
    for (Copy key : allCopyKeys()) {
        EXPECT_EQ(copyFromRaw(rawValue(key)), key) << rawValue(key);
        names.insert(rawValue(key));
    }
    EXPECT_EQ(names.size(), kCopyCount);
    EXPECT_FALSE(copyFromRaw("TabEnergy").has_value());
    EXPECT_FALSE(copyFromRaw("").has_value());
}

// Every language holds its own text of every key: none falls back to English or to the
// key's name, and every translation keeps the English text's placeholders.
TEST(CopyTables, EveryLanguageHasItsOwnTextOfEveryKey) {
    // Keys whose French text is rightly the same word as the English one.
    const std::set<Copy> sameInFrench = {
        Copy::balance,     Copy::swapUsed,         Copy::capture, Copy::uTerminal,
        Copy::browserOpen, Copy::settingsSubtitle, Copy::wpApp,   Copy::permNotifications};
    const CopyTable* english = copyTable(Language::en);
    ASSERT_NE(english, nullptr);
    for (Language language : kAllLanguages) {
        SCOPED_TRACE(std::string(rawValue(language)));
        EXPECT_EQ(copyEntries(language).size(), kCopyCount) << "one row per key";
        const CopyTable* table = copyTable(language);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->size(), kCopyCount);
        for (Copy key : allCopyKeys()) {
            SCOPED_TRACE(std::string(rawValue(key)));
            auto own = table->find(key);
            ASSERT_TRUE(own.has_value());
            EXPECT_FALSE(own->empty());
            if (language != Language::en) { // the English text of `muted` is "muted"
                EXPECT_NE(*own, rawValue(key));
            }
            EXPECT_EQ(L10n::text(key, language), *own);
            const std::string_view englishText = *english->find(key);
            EXPECT_EQ(count(*own, "%@"), count(englishText, "%@"));
            if (language == Language::ru || language == Language::uk) {
                EXPECT_TRUE(hasCyrillic(*own)) << *own;
            }
            if (language == Language::fr && !sameInFrench.count(key)) {
                EXPECT_NE(*own, englishText);
            }
        }
    }
}

TEST(CopyTables, LookupFallsBackToEnglishThenToTheKeyName) {
    const CopyEntry englishRows[] = {{Copy::tabEnergy, "Energy"}, {Copy::tabSound, "Sound"}};
    const CopyEntry russianRows[] = {{Copy::tabEnergy, "Энергия"}};
    const CopyTable englishTable(englishRows);
    const CopyTable russianTable(russianRows);
    EXPECT_EQ(resolveCopy(Copy::tabEnergy, &russianTable, &englishTable), "Энергия");
    EXPECT_EQ(resolveCopy(Copy::tabSound, &russianTable, &englishTable), "Sound");
    EXPECT_EQ(resolveCopy(Copy::tabSound, nullptr, &englishTable), "Sound");
    EXPECT_EQ(resolveCopy(Copy::tabWork, &russianTable, &englishTable), "tabWork");
    EXPECT_EQ(resolveCopy(Copy::tabWork, nullptr, nullptr), "tabWork");
}

TEST(L10n, TextsOfTheFourLanguages) {
    EXPECT_EQ(L10n::text(Copy::tabEnergy, Language::en), "Energy");
    EXPECT_EQ(L10n::text(Copy::tabEnergy, Language::ru), "Энергия");
    EXPECT_EQ(L10n::text(Copy::mmSettings, Language::uk), "Параметри…");
    EXPECT_EQ(L10n::text(Copy::leftShort, Language::fr), "G");
    EXPECT_EQ(L10n::text(Copy::menuQuit, Language::ru), "Выйти из PELMORA");
    // Through text a bare "%" is plain text.
    EXPECT_EQ(L10n::text(Copy::fineHint, Language::en), "Hold Alt while dragging for 0.1% steps.");
    EXPECT_EQ(L10n::text(Copy::fineHint, Language::fr),
              "Maintenez Alt en glissant pour des pas de 0,1 %.");
}

TEST(L10n, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(L10n::format(Copy::memoryOf, Language::en, {"4", "16"}), "4 of 16");
    EXPECT_EQ(L10n::format(Copy::featuresSubtitle, Language::ru, {"3", "12"}), "Включено 3 из 12");
    EXPECT_EQ(L10n::format(Copy::featuresSubtitle, Language::fr, {"3", "12"}), "3 sur 12 activées");
    EXPECT_EQ(L10n::format(Copy::runFailed, Language::fr, {"Backup", "exit 1"}),
              "« Backup » a échoué : exit 1");
    EXPECT_EQ(L10n::format(Copy::healthLine, Language::uk, {"91 %", "120"}),
              "Стан 91 % · циклів: 120");
    std::vector<std::string> arguments = {"8 GB", "16 GB"};
    EXPECT_EQ(L10n::format(Copy::memoryOf, Language::ru, arguments), "8 GB из 16 GB");
}

TEST(L10n, ArgumentsAreInsertedAsTheyStand) {
    // A value holding "%@" or "%" is never read as a format itself.
    EXPECT_EQ(L10n::format(Copy::runFailed, Language::en, {"%@ tool", "100% %d %s %n"}),
              "%@ tool failed: 100% %d %s %n");
    EXPECT_EQ(L10n::format(Copy::openFailed, Language::en, {"%@"}), "Couldn't open %@");
    // Fewer values than placeholders leave the rest empty; more are ignored.
    EXPECT_EQ(L10n::format(Copy::memoryOf, Language::en, {"4"}), "4 of ");
    EXPECT_EQ(L10n::format(Copy::tabEnergy, Language::en, {"x", "y"}), "Energy");
    // Used as a format, the bare "%" of the hint stays as it is.
    EXPECT_EQ(L10n::format(Copy::fineHint, Language::ru, {}),
              "Удерживайте Alt при перетаскивании — шаг 0,1 %.");
}

TEST(L10n, DurationsInEachLanguage) {
    struct Row {
        double seconds;
        Language language;
        const char* text;
    };
    const Row rows[] = {
        {0, Language::en, "0s"},           {59.4, Language::en, "59s"},
        {59.5, Language::en, "1m"},        {90, Language::en, "1m"},
        {3599, Language::en, "59m"},       {3600, Language::en, "1h"},
        {3659, Language::en, "1h"},        {3660, Language::en, "1h 1m"},
        {-20, Language::en, "0s"},         {-0.4, Language::en, "0s"},
        {7325, Language::en, "2h 2m"},     {45, Language::ru, "45 с"},
        {7325, Language::ru, "2 ч 2 мин"}, {7325, Language::uk, "2 год 2 хв"},
        {7325, Language::fr, "2 h 2 min"}, {90, Language::fr, "1 min"},
        {3600, Language::uk, "1 год"},     {100000, Language::en, "27h 46m"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(L10n::duration(row.seconds, row.language), row.text) << row.seconds;
}

TEST(L10n, DurationsOfValuesThatAreNoNumberOrTooLarge) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(L10n::duration(nan, Language::en), "0s");
    EXPECT_EQ(L10n::duration(-inf, Language::en), "0s");
    // The largest 64-bit count of seconds: 2562047788015215 h 30 min 7 s.
    EXPECT_EQ(L10n::duration(inf, Language::en), "2562047788015215h 30m");
    EXPECT_EQ(L10n::duration(1e300, Language::fr), "2562047788015215 h 30 min");
    EXPECT_EQ(L10n::duration(std::numeric_limits<double>::max(), Language::ru),
              "2562047788015215 ч 30 мин");
}
