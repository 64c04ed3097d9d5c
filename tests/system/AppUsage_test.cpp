// SPDX-License-Identifier: MIT
#include "system/AppUsage.h"

#include <gtest/gtest.h>

using namespace pelmora;
using ostrel::JSONValue;

namespace {

TEST(AppClassifierTest, SortsByIdentifierWholeNameAndFragment) {
    struct Case {
        const char* id;
        const char* name;
        AppCategory expected;
    };
    const Case cases[] = {
        {"com.todesktop.230313mzl4w4u92", "Anything", AppCategory::editor},
        {"com.jetbrains.goland", "GoLand", AppCategory::editor},
        {"COM.APPLE.DT.XCODE", "x", AppCategory::editor},
        {"process.xcode", "XCODE", AppCategory::editor},
        {"code", "Code", AppCategory::editor},
        {"process.review", "Code Review", AppCategory::other},
        {"process.claude", "Claude Code", AppCategory::assistant},
        {"org.example.notes", "My ChatGPT Notes", AppCategory::assistant},
        {"com.openai.chat", "Chat", AppCategory::assistant},
        // An editor's identifier wins over an assistant's fragment in the name.
        {"com.microsoft.vscode", "Claude in VS Code", AppCategory::editor},
        {"process.4242", "process.4242", AppCategory::other},
        {"org.gnome.Nautilus", "Files", AppCategory::other},
        {"", "", AppCategory::other},
        // Desktop entries here: the JetBrains launchers, packages and Flatpak ids; their names
        // alone would not tell.
        {"jetbrains-idea-ce", "IntelliJ IDEA Community Edition", AppCategory::editor},
        {"jetbrains-pycharm", "PyCharm Professional Edition", AppCategory::editor},
        {"com.jetbrains.IntelliJ-IDEA-Community", "IntelliJ IDEA CE", AppCategory::editor},
        {"code-oss", "Code - OSS", AppCategory::editor},
        {"com.visualstudio.code", "Visual Studio Code", AppCategory::editor},
        {"com.vscodium.codium", "VSCodium", AppCategory::editor},
        {"sublime_text", "Sublime Text 4", AppCategory::editor},
        {"com.sublimetext.three", "Sublime Text", AppCategory::editor},
        {"android-studio", "Android Studio Hedgehog", AppCategory::editor},
        {"com.google.AndroidStudio", "Android Studio Preview", AppCategory::editor},
        {"nvim", "Neovim", AppCategory::editor},
        {"windsurf", "Windsurf Next", AppCategory::editor},
        // Only whole ids and the one prefix: a neighbour's id is no editor's.
        {"codeblocks", "Code::Blocks IDE", AppCategory::other},
        {"org.example.jetbrains-notes", "Notes", AppCategory::other},
        {"nvim-qt", "Neovim Qt", AppCategory::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppClassifier::category(c.id, c.name), c.expected) << c.id << " / " << c.name;
}

TEST(AppUsageTest, TokensRoundHalvesAwayFromZeroAndCharactersAddUp) {
    struct Case {
        std::int64_t latin, other, tokens;
    };
    const Case cases[] = {{4, 0, 1}, {2, 0, 1}, {1, 0, 0}, {0, 11, 5}, {10, 10, 7}, {15880, 4210, 5884}, {0, 0, 0}};
    for (const Case& c : cases) {
        const auto usage = AppUsage::make("x", "x", 0, c.latin, c.other);
        EXPECT_EQ(usage.tokens(), c.tokens) << c.latin << "/" << c.other;
        EXPECT_EQ(usage.characters(), c.latin + c.other);
    }
}

TEST(AppUsageTest, CategoryRawValues) {
    EXPECT_EQ(appCategoryFromRaw("editor"), AppCategory::editor);
    EXPECT_EQ(appCategoryFromRaw("assistant"), AppCategory::assistant);
    EXPECT_EQ(appCategoryFromRaw("other"), AppCategory::other);
    EXPECT_EQ(appCategoryFromRaw("Editor"), std::nullopt);
    EXPECT_EQ(rawValue(AppCategory::assistant), "assistant");
}

std::optional<AppUsage> decode(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? AppUsage::decoded(*parsed) : std::nullopt;
}

TEST(AppUsageTest, DecodesTheStoredFormAndItsOlderKey) {
    const auto bare = decode(R"({"bundleID":"com.example.App"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, AppUsage::make("com.example.App", "com.example.App"));

    const auto older = decode(R"({"bundleID":"code","name":"Code","seconds":12.5,"characters":40,"keystrokes":41})");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->latin, 40);
    EXPECT_EQ(older->category, AppCategory::editor);
    const auto both = decode(R"({"bundleID":"a","characters":40,"latin":7,"other":3,"category":"editor"})");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->latin, 7);
    EXPECT_EQ(both->other, 3);
    // A stored category is never trusted: the tables decide.
    EXPECT_EQ(both->category, AppCategory::other);

    const JSONValue encoded = both->encoded();
    EXPECT_EQ(encoded.find("characters"), nullptr);
    EXPECT_EQ(encoded.find("category"), nullptr);
    ASSERT_NE(encoded.find("latin"), nullptr);
    EXPECT_EQ(encoded.find("latin")->asInt(), 7);
    EXPECT_EQ(AppUsage::decoded(encoded), both);
}

TEST(AppUsageTest, RefusesRecordsWithoutIdentifierOrWithWrongTypes) {
    const char* bad[] = {R"({"name":"x"})",           R"({"bundleID":3})",           R"({"bundleID":"a","name":2})",
                         R"({"bundleID":"a","seconds":"1"})", R"({"bundleID":"a","latin":1.5})",
                         R"({"bundleID":"a","keystrokes":true})", R"(["a"])"};
    for (const char* text : bad)
        EXPECT_EQ(decode(text), std::nullopt) << text;
}

} // namespace
