// SPDX-License-Identifier: MIT
#include <OstrelContext/Glob.h>

#include <gtest/gtest.h>

#include <string>

using ostrel::Glob;

TEST(Glob, TranslatesToAnchoredExpressions)
{
    const std::pair<const char*, const char*> cases[] = {
        {"*.md", R"(^(?:.*/)?[^/]*\.md$)"},
        {"src/**/*.ts", R"(^src/(?:.*/)?[^/]*\.ts$)"},
        {"docs/**", R"(^docs/.*$)"},
        {"{a,b}/*.c", R"(^(?:a|b)/[^/]*\.c$)"},
        {"[!.]*", R"(^(?:.*/)?[^.][^/]*$)"},
        {"a?c", R"(^(?:.*/)?a[^/]c$)"},
        {"x[", R"(^(?:.*/)?x\[$)"},
        {"a[b", R"(^(?:.*/)?a\[b$)"},
        {"[a\\b]", R"(^(?:.*/)?[a\\b]$)"},
        {"a,b}", R"(^(?:.*/)?a,b\}$)"},
        {"f(x)+$", R"(^(?:.*/)?f\(x\)\+\$$)"},
        {"x[]y", R"(^(?:.*/)?x[^\x{0}-\x{10FFFF}]y$)"},
    };
    for (const auto& [glob, expected] : cases)
        EXPECT_EQ(Glob::regex(glob), expected) << glob;
}

TEST(Glob, MatchesPathsAsRuleScopesNeed)
{
    struct Case {
        const char* glob;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.md", "README.md", true},
        {"*.md", "docs/guide/intro.md", true},
        {"docs/*.md", "docs/a.md", true},
        {"docs/*.md", "x/docs/a.md", false},
        {"docs/*.md", "docs/sub/a.md", false},
        {"src/**/main.c", "src/main.c", true},
        {"src/**/main.c", "src/a/b/main.c", true},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"{a,{b,c}}.txt", "a.txt", true},
        {"{a,{b,c}}.txt", "b.txt", true},
        {"{a,{b,c}}.txt", "c.txt", true},
        {"{a,{b,c}}.txt", "d.txt", false},
        {"a,b", "a,b", true},
        {"a,b", "a", false},
        {"[!abc]", "d", true},
        {"[!abc]", "b", false},
        {"[a-c]x", "bx", true},
        {"x[", "x[", true},
        {"a[b", "a[b", true},
        {"*.MD", "readme.md", false},
        {"a.c", "abc", false},
        {"./src/*.c", "src/a.c", true},
        {"/src/*.c", "src/a.c", true},
        {"  src/*.c\t", "src/a.c", true},
        {"*.ts", "src/app/main.ts", true},
        {"*.ts", "main.ts", true},
        {"src/*.ts", "src/a.ts", true},
        {"src/*.ts", "src/x/a.ts", false},
        {"src/**/*.ts", "src/a.ts", true},
        {"src/**/*.ts", "src/x/a.ts", true},
        {"docs/**", "docs/a/b/c.md", true},
        {"caf\u00e9*", "caf\u00e9.md", true},
        {"{a,[]}.txt", "a.txt", true},
        {"{a,[]}.txt", "].txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glob::matches(c.glob, c.path), c.matches) << c.glob << " ~ " << c.path;
}

TEST(Glob, BrokenGlobsMatchNothing)
{
    for (const char* glob : {"", "   ", "./", "/", "{a,b", "[]", "[]x]", "[[:alpha:]"})
        for (const char* path : {"a", "b", "x", "]", "a/b", "[]x]"})
            EXPECT_FALSE(Glob::matches(glob, path)) << glob << " ~ " << path;
}

TEST(Glob, AMatchThatRunsTooLongCountsAsNone)
{
    // Ten stars against a long name with no "b": the engine would backtrack for ages.
    const std::string path(4000, 'a');
    EXPECT_FALSE(Glob::matches("*a*a*a*a*a*a*a*a*a*a*b", path));
    EXPECT_TRUE(Glob::matches("*a*a*a*a*a*a*a*a*a*a*", path));
}
