// SPDX-License-Identifier: MIT
#include <Base/Utf8.h>

#include <gtest/gtest.h>

using namespace base;

TEST(Utf8, IllFormedPartsBecomeOneReplacementEach) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},                     // overlong lead bytes are never valid
        {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xe2\x82x", "\uFFFDx"},                         // truncated sequence is one part
        {"\xf0\x9f\x98", "\uFFFD"},                       // truncated at the end
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(makeValidUtf8(input), expected);
        EXPECT_EQ(isValidUtf8(input), input == expected);
    }
}

TEST(Utf8, AppendWritesEachLengthAtItsBoundaries) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},           {0x7F, "\x7F"},           {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [cp, bytes] : cases) {
        std::string out = "x";
        appendUtf8(out, cp);
        EXPECT_EQ(out, "x" + bytes) << static_cast<unsigned>(cp);
        EXPECT_TRUE(isValidUtf8(out));
    }
}
