// SPDX-License-Identifier: MIT
#include "voice/SpokenPatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelmora::spokenpass {
namespace {

TEST(SpokenPatterns, CompiledOncePerPatternAndOptions) {
    const icu::UnicodeString pattern = u"(?<![\\p{L}])cache\\s+test";
    const icu::RegexPattern* first = regex(pattern, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(regex(pattern, false), first);
    EXPECT_TRUE(regexKnown(pattern, false));
    EXPECT_FALSE(regexKnown(pattern, true));
    const icu::RegexPattern* folded = regex(pattern, true);
    ASSERT_NE(folded, nullptr);
    EXPECT_NE(folded, first);
    EXPECT_EQ(folded->flags() & UREGEX_CASE_INSENSITIVE, UREGEX_CASE_INSENSITIVE);
}

TEST(SpokenPatterns, APatternThatDoesNotCompileIsTriedAgainAndLeavesTheTextAlone) {
    const icu::UnicodeString broken = u"(unclosed[";
    EXPECT_EQ(regex(broken, false), nullptr);
    EXPECT_FALSE(regexKnown(broken, false));
    EXPECT_EQ(regex(broken, false), nullptr);
    icu::UnicodeString text = u"unclosed[ stays";
    int calls = 0;
    EXPECT_FALSE(replaceIn(text, broken, false, [&calls](const Groups&) -> std::optional<icu::UnicodeString> {
        ++calls;
        return icu::UnicodeString(u"x");
    }));
    EXPECT_EQ(text, icu::UnicodeString(u"unclosed[ stays"));
    EXPECT_EQ(calls, 0);
}

TEST(SpokenPatterns, TheLoopReplacesLeftToRightAndKeepsDeclinedMatches) {
    const icu::RegexPattern* expression = regex(u"(\\d+)(x)?", false);
    ASSERT_NE(expression, nullptr);
    std::vector<std::string> seen;
    const std::optional<icu::UnicodeString> out =
        replaced(u"a1x b22 c333 d", *expression, [&seen](const Groups& g) -> std::optional<icu::UnicodeString> {
            EXPECT_EQ(g.size(), 3u);
            seen.push_back(utf8(*g[0]) + "|" + (g[2] ? "x" : "-"));
            if (*g[1] == icu::UnicodeString(u"22"))
                return std::nullopt;
            return u"<" + *g[1] + u">";
        });
    ASSERT_TRUE(out);
    EXPECT_EQ(utf8(*out), "a<1> b22 c<333> d");
    EXPECT_EQ(seen, (std::vector<std::string>{"1x|x", "22|-", "333|-"}));
    EXPECT_EQ(utf8(*replaced(u"none", *expression, [](const Groups&) { return icu::UnicodeString(u"?"); })), "none");
}

TEST(SpokenPatterns, AMatchOutOfTimeLeavesTheWholePassOut) {
    // The first match is replaced before the second search runs away: none of it may stay.
    const icu::UnicodeString pathological = u"ab " + icu::UnicodeString(u'a') + icu::UnicodeString(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac");
    const icu::RegexPattern* expression = regex(u"(a+)+b", false);
    ASSERT_NE(expression, nullptr);
    const auto replacement = [](const Groups&) -> std::optional<icu::UnicodeString> { return icu::UnicodeString(u"B"); };
    EXPECT_FALSE(replaced(pathological, *expression, replacement));
    icu::UnicodeString text = pathological;
    EXPECT_FALSE(replaceIn(text, u"(a+)+b", false, replacement));
    EXPECT_EQ(text, pathological);
    EXPECT_EQ(utf8(*replaced(u"ab aab", *expression, replacement)), "B B");

    // A pass of several steps gives back what it started from, its earlier steps undone, and
    // runs none of its later ones.
    for (const icu::UnicodeString& failing : {icu::UnicodeString(u"(a+)+b"), icu::UnicodeString(u"(a+")}) {
        PassRewrite rewrite(pathological);
        int later = 0;
        rewrite.replace(u"ab", false, replacement);
        EXPECT_EQ(utf8(rewrite.text()).substr(0, 2), "B ");
        rewrite.replace(failing, false, replacement);
        rewrite.replace(u"c", false, [&later](const Groups&) -> std::optional<icu::UnicodeString> {
            ++later;
            return icu::UnicodeString(u"C");
        });
        EXPECT_TRUE(rewrite.failed());
        EXPECT_EQ(rewrite.result(), pathological);
        EXPECT_EQ(later, 0);
    }
    PassRewrite fine(u"ab c");
    fine.replace(u"ab", false, replacement);
    fine.replace(u"c", false, replacement);
    EXPECT_FALSE(fine.failed());
    EXPECT_EQ(utf8(fine.result()), "B B");
}

TEST(SpokenPatterns, ManyThreadsCompileAndShareOneExpression) {
    std::vector<const icu::RegexPattern*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = regex(u"(?<=shared)\\s+threads?", true); });
    for (auto& thread : threads)
        thread.join();
    for (const icu::RegexPattern* expression : seen) {
        EXPECT_NE(expression, nullptr);
        EXPECT_EQ(expression, seen.front());
    }
}

} // namespace
} // namespace pelmora::spokenpass
