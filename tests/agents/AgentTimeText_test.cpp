// SPDX-License-Identifier: MIT
#include "agents/AgentPricing.h"
#include "agents/AgentText.h"
#include "agents/AgentTime.h"

#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {
AgentDate timeAt(std::int64_t seconds) { return AgentDate{std::chrono::seconds{seconds}}; }
} // namespace

TEST(AgentTime, NumbersInSecondsAndMilliseconds) {
    EXPECT_EQ(AgentTime::parseNumber(1'700'000'000), AgentTime::parseNumber(1'700'000'000'000));
    EXPECT_EQ(AgentTime::parseNumber(1'700'000'000), timeAt(1'700'000'000));
    EXPECT_EQ(AgentTime::parseNumber(10'000'000'000), timeAt(10'000'000'000));
    EXPECT_EQ(AgentTime::parseNumber(10'000'000'001), timeAt(10'000'000) + 1ms);
    EXPECT_EQ(AgentTime::parseNumber(1'797'450'315'891), timeAt(1'797'450'315) + 891ms);
}

TEST(AgentTime, Texts) {
    const auto whole = AgentTime::parseText("2023-11-14T22:13:20Z");
    const auto fraction = AgentTime::parseText("2023-11-14T22:13:20.250Z");
    ASSERT_TRUE(whole && fraction);
    EXPECT_EQ(*whole, timeAt(1'700'000'000));
    EXPECT_EQ(*fraction - *whole, 250ms);
    EXPECT_EQ(AgentTime::parseText("2023-11-14T23:13:20+01:00"), whole);
    for (const char* bad : {"2023-11-14", "2023-11-14 22:13:20Z", "2023-11-14T22:13:20", "yesterday",
                            "2023-11-14T22:13:20.Z", "2023-13-14T22:13:20Z", "2023-11-14T22:13:20Zjunk"})
        EXPECT_FALSE(AgentTime::parseText(bad)) << bad;
}

TEST(AgentTime, DayBoundariesFollowTheLocalZone) {
    TimeZoneGuard zone("Europe/Berlin");
    // 23:59 and 00:01 local on 2026-03-28/29, the night clocks spring forward.
    const AgentDate before = timeAt(1'774'738'740) - 1min; // 23:58 local
    const AgentDate after = timeAt(1'774'738'860);         // 00:01 local
    EXPECT_EQ(AgentTime::day(after), AgentTime::day(before) + 1);
    // After the change the offset is two hours: 22:30 UTC on the 29th is 00:30 on the 30th.
    EXPECT_EQ(AgentTime::day(timeAt(1'774'823'400)), AgentTime::day(after) + 1);
    EXPECT_LT(AgentTime::day(timeAt(-100'000)), 0);
    EXPECT_EQ(AgentTime::hourStart(timeAt(1'774'738'860)), timeAt(1'774'738'800));
}

TEST(AgentTime, HalfHourZonesStartHoursOnTheLocalHour) {
    TimeZoneGuard zone("Asia/Kolkata");
    // 10:20 local is 04:50 UTC; the local hour started timeAt 04:30 UTC.
    const AgentDate t = timeAt(1'700'000'000 - 22 * 3600 - 13 * 60 - 20 + 4 * 3600 + 50 * 60 + 86400);
    EXPECT_EQ(AgentTime::hourStart(t), t - 20min);
    EXPECT_EQ(AgentTime::isoStamp(timeAt(1'700'000'000) + 400ms), "2023-11-14T22:13:20Z");
}

TEST(AgentPricing, ClaudeRates) {
    using AgentPricing::claude;
    EXPECT_EQ(claude("claude-opus-4-1-20250805").input, 15);
    EXPECT_EQ(claude("claude-opus-4").output, 75);
    EXPECT_EQ(claude("claude-opus-4-5").input, 5);
    EXPECT_EQ(claude("claude-3-5-haiku-20241022").input, 0.8);
    EXPECT_EQ(claude("claude-3-5-haiku-20241022").cacheRead, 0.08000000000000002);
    EXPECT_EQ(claude("").input, 3);
    EXPECT_EQ(claude("").cacheRead, 0.30000000000000004);
    EXPECT_EQ(claude("CLAUDE-OPUS-4-1"), claude("claude-opus-4-1"));
    EXPECT_EQ(claude("claude-fable-5-1").cacheRead, 0.25);
    EXPECT_EQ(claude("claude-sonnet-5").input, 2);
    EXPECT_EQ(claude("opus-haiku").input, 5); // the first family named wins
}

TEST(AgentPricing, Cost) {
    const auto openAI = AgentPricing::openAI("gpt-5");
    EXPECT_EQ(openAI.cacheWriteHour, 0);
    EXPECT_DOUBLE_EQ(AgentPricing::cost(openAI, 0, 0, 0, 0, 1'000'000), 1.25);
    EXPECT_EQ(AgentPricing::openAI("gpt-5-mini").input, 0.25);
    EXPECT_EQ(AgentPricing::openAI("gpt-5-nano").input, 0.05);
    const auto sonnet = AgentPricing::claude("claude-sonnet-4-5");
    EXPECT_DOUBLE_EQ(AgentPricing::cost(sonnet, 1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000),
                     3 + 15 + 0.30000000000000004 + 3.75 + 6);
}

TEST(AgentText, Snippet) {
    EXPECT_EQ(AgentText::snippet("<a><b>  \n\t "), std::nullopt);
    EXPECT_EQ(AgentText::snippet("   "), std::nullopt);
    EXPECT_EQ(AgentText::snippet("ctx <user_query>fix\r\nthe  bug</user_query> tail"), "fix the  bug");
    EXPECT_EQ(AgentText::snippet("a <tag attr=\"1\"> b"), "a   b");
    EXPECT_EQ(AgentText::snippet("keep <> and a > b"), "keep <> and a > b");
    const std::string exact(90, 'x');
    EXPECT_EQ(AgentText::snippet(exact), exact);
    EXPECT_EQ(AgentText::snippet(exact + "y"), std::string(89, 'x') + "\u2026");
    EXPECT_EQ(AgentText::snippet("abc def", 5), "abc\u2026");
    // A flag emoji is one character however many code points it has.
    EXPECT_EQ(AgentText::snippet("\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA", 2), "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA");
    // Plain ASCII and text with one combined character count characters alike, tabs and other
    // controls included.
    EXPECT_EQ(AgentText::snippet("ab\tc\x01" "de", 5), "ab\tc\u2026");
    EXPECT_EQ(AgentText::snippet("ab\tc\x01" "d", 6), "ab\tc\x01" "d");
    EXPECT_EQ(AgentText::snippet("e\u0301e\u0301e\u0301e\u0301", 3), "e\u0301e\u0301\u2026");
    EXPECT_EQ(AgentText::snippet("\u0439\u0439 abcdef", 5), "\u0439\u0439 a\u2026");
}

TEST(AgentText, AHugePromptIsCutBeforeItIsConverted) {
    // 64 MiB of prompt: only a bounded start is looked timeAt, and the snippet is the same as for
    // a short text with the same start.
    std::string huge = "  fix the parser\n\n<ctx a=1>" + std::string(200, 'w') + " ";
    const auto expected = AgentText::snippet(huge + "tail");
    huge.resize(64 << 20, 'z');
    EXPECT_EQ(AgentText::snippet(huge), expected);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(expected->ends_with("\u2026"));
    // A text cut inside a multi-byte character keeps no broken one, and ends with the mark
    // even when what was kept is short.
    std::string cyrillic;
    for (int i = 0; i < 200'000; ++i)
        cyrillic += i % 2 ? "\u0439" : " ";
    const auto spaced = AgentText::snippet(cyrillic, 4);
    EXPECT_EQ(spaced, "\u0439 \u0439\u2026");
    EXPECT_EQ(AgentText::snippet(std::string(100, ' ') + "a" + std::string(70'000, ' ') + "b", 90), "a\u2026");
}

TEST(AgentText, Project) {
    EXPECT_EQ(AgentText::project(std::string("/home/me/code/proj/"), "/home/me"), "proj");
    EXPECT_EQ(AgentText::project(std::string("/home/me/code/proj"), "/home/me"), "proj");
    EXPECT_EQ(AgentText::project(std::string("/home/me"), "/home/me"), std::nullopt);
    EXPECT_EQ(AgentText::project(std::string(""), "/home/me"), std::nullopt);
    EXPECT_EQ(AgentText::project(std::nullopt, "/home/me"), std::nullopt);
}
