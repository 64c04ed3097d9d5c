// SPDX-License-Identifier: MIT
#include <OstrelContext/FrontMatter.h>

#include <gtest/gtest.h>

using ostrel::FrontMatter;
using List = std::vector<std::string>;

TEST(FrontMatter, TextWithoutAHeaderIsAllBody)
{
    for (const char* text : {"Just text\n", "---", "---\nkey: value\nno closing marker\n", "  # title\n---\nx: y\n---\n",
                             "", "--- \n"}) {
        const FrontMatter split = FrontMatter::split(text);
        EXPECT_TRUE(split.values.empty()) << text;
        EXPECT_EQ(split.body, text);
    }
}

TEST(FrontMatter, ThreeWaysOfWritingGlobsAgree)
{
    const char* texts[] = {
        "---\nglobs: *.ts, *.tsx\n---\nBody",
        "---\nglobs: [\"*.ts\", \"*.tsx\"]\n---\nBody",
        "---\nglobs:\n  - *.ts\n  - *.tsx\n---\nBody",
    };
    for (const char* text : texts) {
        const FrontMatter split = FrontMatter::split(text);
        EXPECT_EQ(split.values.at("globs"), (List{"*.ts", "*.tsx"})) << text;
        EXPECT_EQ(split.body, "Body");
    }
}

TEST(FrontMatter, ReadsKeysValuesAndBody)
{
    const FrontMatter split = FrontMatter::split(" --- \n"
                                                 "Description: \"Style, and naming\"\n"
                                                 "alwaysApply: TRUE\n"
                                                 "note without colon\n"
                                                 "tags: a,, b , ,'c'\n"
                                                 "empty:\n"
                                                 "globs: first\n"
                                                 "GLOBS: second\n"
                                                 "- ignored? no: added to globs\n"
                                                 "---\n"
                                                 "\n  First line\n\nSecond line  \n\n");
    EXPECT_EQ(split.values.at("description"), List{"Style, and naming"});
    EXPECT_EQ(split.values.at("alwaysapply"), List{"TRUE"});
    EXPECT_EQ(split.values.at("tags"), (List{"a", "b", "", "c"}));
    EXPECT_EQ(split.values.at("empty"), List{});
    EXPECT_EQ(split.values.at("globs"), (List{"second", "ignored? no: added to globs"}));
    EXPECT_EQ(split.values.size(), 5u);
    EXPECT_EQ(split.body, "First line\n\nSecond line");
}

TEST(FrontMatter, ListItemsBeforeAnyKeyAreIgnored)
{
    const FrontMatter split = FrontMatter::split("---\n- stray\nkey: [ ]\n---\nB");
    EXPECT_EQ(split.values.size(), 1u);
    EXPECT_EQ(split.values.at("key"), List{""});
    EXPECT_EQ(split.body, "B");
}

TEST(FrontMatter, CarriageReturnLineEndsReadLikeLineFeeds)
{
    const FrontMatter split = FrontMatter::split("---\r\ndescription: Tests\r\nglobs: *.c\r\n---\r\nUse asserts.\r\nAlways.\r\n");
    EXPECT_EQ(split.values.at("description"), List{"Tests"});
    EXPECT_EQ(split.values.at("globs"), List{"*.c"});
    EXPECT_EQ(split.body, "Use asserts.\nAlways.");
}

TEST(FrontMatter, HeaderOnlyGivesAnEmptyBody)
{
    EXPECT_EQ(FrontMatter::split("---\ndescription: x\n---\n\n   \n").body, "");
}

TEST(FrontMatter, CleanRemovesOnePairOfMatchingQuotes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  \"a, b\"\t", "a, b"}, {"'x'", "x"}, {"\"", "\""}, {"\"\"", ""}, {"'a\"", "'a\""},
        {"\"'a'\"", "'a'"},       {"plain", "plain"}, {" \u00a0spaced\u2003 ", "spaced"},
    };
    for (const auto& [raw, cleaned] : cases)
        EXPECT_EQ(FrontMatter::clean(raw), cleaned) << raw;
}
