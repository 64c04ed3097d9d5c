// SPDX-License-Identifier: MIT
#include "platform/KeyCombo.h"

#include <gtest/gtest.h>

#include <unordered_set>

using pelmora::KeyCombo;

TEST(KeyCombo, LabelsAndNames) {
    EXPECT_EQ(KeyCombo::control(1).label(), "Ctrl+Alt+S");
    EXPECT_EQ(KeyCombo::option(49).label(), "Alt+Space");
    EXPECT_EQ(KeyCombo::control(31, false).label(), "Ctrl+O");
    EXPECT_EQ(KeyCombo::control(4, true, true, true).label(), "Ctrl+Super+Alt+Shift+H");
    EXPECT_EQ((KeyCombo{12, KeyCombo::commandMask}).label(), "Ctrl+Q");
    // Bits set in any order draw in the fixed order; foreign bits are not drawn.
    EXPECT_EQ((KeyCombo{46, 0x100 | 0x1000 | 0x200 | 0x800 | 0x4}).glyphs(),
              (std::vector<std::string>{"Ctrl", "Super", "Alt", "Shift", "M"}));
    EXPECT_EQ((KeyCombo{0, 0}).glyphs(), (std::vector<std::string>{"A"}));

    const std::vector<std::pair<std::uint32_t, std::string>> names{
        {10, "#10"}, {27, "\u2212"}, {24, "="}, {36, "\u21A9"}, {53, "\u238B"}, {126, "\u2191"},
        {22, "6"},   {23, "5"},      {29, "0"}, {45, "N"},      {127, "#127"},  {4294967295u, "#4294967295"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(KeyCombo::name(code), name) << code;
}

TEST(KeyCombo, EqualityAndHashUseBothFields) {
    std::unordered_set<KeyCombo> set{KeyCombo::control(1), KeyCombo::control(1), KeyCombo::option(1), KeyCombo{1, 0}};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_NE(KeyCombo::control(1), KeyCombo::control(2));
}

TEST(KeyCombo, StoredFormNeedsBothMembersAsUnsigned32BitIntegers) {
    const KeyCombo combo{4294967295u, KeyCombo::control(1).modifiers};
    EXPECT_EQ(KeyCombo::fromJSON(combo.json()), combo);
    EXPECT_EQ(combo.json().serialized(), R"({"key":4294967295,"modifiers":6144})");
    const std::vector<std::pair<std::string, std::optional<KeyCombo>>> cases{
        {R"({"key":1,"modifiers":2048,"label":"x"})", KeyCombo{1, 2048}},
        {R"({"key":1})", std::nullopt},
        {R"({"modifiers":1})", std::nullopt},
        {R"({"key":-1,"modifiers":0})", std::nullopt},
        {R"({"key":4294967296,"modifiers":0})", std::nullopt},
        {R"({"key":1.5,"modifiers":0})", std::nullopt},
        {R"({"key":"1","modifiers":0})", std::nullopt},
        {R"({"key":true,"modifiers":0})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = pelmora::JSONValue::parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(KeyCombo::fromJSON(*parsed), expected) << text;
    }
}
