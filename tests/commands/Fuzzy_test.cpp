// SPDX-License-Identifier: MIT
#include "commands/Fuzzy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pelmora;

namespace {

struct ScoreCase {
    const char* text;
    const char* query;
    std::optional<double> expected;
};

TEST(Fuzzy, ScoreGivesEachRuleItsBand) {
    const std::string longer = "ab" + std::string(60, 'x');
    const std::string spread = "a" + std::string(100, 'x') + "b";
    const ScoreCase cases[] = {
        {"Safari", "", std::nullopt},
        {"", "a", std::nullopt},
        {"Safari", "safari", 100},
        {"SAFARI", "Safari", 100},
        {"Safari", "saf", 92 - 0.45},
        {longer.c_str(), "ab", 84},
        {"Apple Books", "book", 78},
        {"mp3 player", "3", 62},
        {"Visual Studio Code", "vs", 72},
        {"Visual Studio Code", "s", 78},
        {"Safari", "ari", 62},
        {"Safari", "sfr", 38.8},
        {spread.c_str(), "ab", 12},
        {"git-hub", "gh", 72},
        {"git-hub", "hub", 78},
        {"Safari", "x", std::nullopt},
        {"Safari", "sz", std::nullopt},
        {"Safari", "rs", std::nullopt},
        // Cyrillic, letters beyond ASCII and composed against decomposed forms.
        {"Калькулятор", "КАЛЬК", 92 - 0.15 * 6},
        {"Системные настройки", "нас", 78},
        {"Café", "cafe\xCC\x81", 100},
        {"Ёлка", "ёл", 92 - 0.3},
        // Digits and letters of other scripts belong to words; marks and spaces do not.
        {"Émile's 2nd_file", "2nd", 78},
        {"Émile's 2nd_file", "file", 78},
        {"Émile's 2nd_file", "és2", 72},
        {"Émile's 2nd_file", "es2", 36.4},
    };
    for (const auto& c : cases) {
        const auto got = Fuzzy::score(c.text, c.query);
        SCOPED_TRACE(std::string(c.text) + " / " + c.query);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

TEST(Fuzzy, OneCharacterQueriesNeverScoreByInitialsOrScatteredLetters) {
    // "c" is the initial of "code", but a one-character query only scores as a word prefix.
    EXPECT_EQ(Fuzzy::score("Visual Studio Code", "c"), 78);
    EXPECT_EQ(Fuzzy::score("abc", "c"), 62);
    EXPECT_EQ(Fuzzy::score("abc", "d"), std::nullopt);
}

TEST(Fuzzy, OtherLayoutConvertsBothWays) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ghbdtn", "привет"},
        {"руддщ", "hello"},
        {"Ghbdtn", "Привет"},
        {"ПРИВЕТ", "GHBDTN"},
        {"123", std::nullopt},
        {"", std::nullopt},
        {"google.com", "google/com"},
        {"ghbdtn мир", "ghbdtn vbh"},
        {"[]{};':\"<>?`~", "хъХЪжэЖЭБЮ,ёЁ"},
        {"х,ё", "[?`"},
        {"日本 42", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Fuzzy::otherLayout(input), expected);
    }
}

TEST(Fuzzy, LayoutStringsPairEveryKeyOnce) {
    // Every character of the Latin row converts and converts back to itself.
    const std::string latin(Fuzzy::kLatinKeys);
    for (char c : latin) {
        const std::string one(1, c);
        const auto there = Fuzzy::otherLayout(one);
        ASSERT_TRUE(there) << one;
        EXPECT_EQ(Fuzzy::otherLayout(*there), one) << one;
    }
}

} // namespace
