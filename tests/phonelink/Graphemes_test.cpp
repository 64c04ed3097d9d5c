// SPDX-License-Identifier: MIT
#include "phonelink/Graphemes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(Graphemes, CutsAtUserPerceivedCharacters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ sequence
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // two regional indicators
    const std::string accented = "e\xCC\x81";                      // e + combining acute
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // emoji + skin tone

    EXPECT_EQ(Graphemes::count(family), 1u);
    EXPECT_EQ(Graphemes::count(flag + accented + thumbs), 3u);
    EXPECT_EQ(Graphemes::prefix("ab" + family + "cd", 3), "ab" + family);
    EXPECT_EQ(Graphemes::prefix(flag + flag, 1), flag);
    EXPECT_EQ(Graphemes::prefix(accented + "x", 1), accented);
    EXPECT_EQ(Graphemes::prefix(repeat(thumbs, 60), 60), repeat(thumbs, 60));
    EXPECT_EQ(Graphemes::prefix(repeat(thumbs, 61), 60), repeat(thumbs, 60));
    EXPECT_EQ(Graphemes::prefix("short", 60), "short");
    EXPECT_EQ(Graphemes::prefix("", 60), "");
}

TEST(Graphemes, TellsValidUTF8) {
    EXPECT_TRUE(Graphemes::validUTF8("Studio Mac \xC3\xA9"));
    EXPECT_FALSE(Graphemes::validUTF8("\xC3"));
    EXPECT_FALSE(Graphemes::validUTF8("\xFF\xFE"));
    EXPECT_FALSE(Graphemes::validUTF8("\xED\xA0\x80")); // an encoded surrogate
}

} // namespace
} // namespace pelmora
