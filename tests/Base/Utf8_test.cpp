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
