// SPDX-License-Identifier: MIT
#include "assistant/MindPhotos.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(MindPhotoTerms, AnswersAreReadFromTheirJsonObject) {
    const auto terms = MindPhotos::parseTerms(
        R"(Sure! {"scene": "a cat on a sofa", "keywords": ["Cat", " sofa\t"], "text": "Coffee Lab"} Hope it helps.)");
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->scene, "a cat on a sofa");
    EXPECT_EQ(terms->keywords, (std::vector<std::string>{"cat", "sofa"}));
    EXPECT_EQ(terms->text, "Coffee Lab");

    for (const char* bad : {"no json here", "} backwards {", R"({"scene": "broken")", R"(["cat"])", "{", ""})
        EXPECT_FALSE(MindPhotos::parseTerms(bad)) << bad;

    // Keywords: strings only, lower-cased, 2 to 40 characters, the first 8 of those.
    const auto many = MindPhotos::parseTerms(R"({"keywords": ["Cat", "a", ")" + std::string(41, 'w') +
                                             R"(", 7, "КОТ", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"]})");
    ASSERT_TRUE(many);
    EXPECT_EQ(many->keywords, (std::vector<std::string>{"cat", "кот", "n1", "n2", "n3", "n4", "n5", "n6"}));
    EXPECT_EQ(many->scene, "");
    EXPECT_EQ(many->text, "");

    // The scene trimmed and cut to 200 characters; the text cut, not trimmed.
    const auto longer = MindPhotos::parseTerms(R"({"scene": "  )" + std::string(250, 's') + R"( \n", "text": " )" +
                                               std::string(250, 't') + R"(", "keywords": "cat"})");
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->scene, std::string(200, 's'));
    EXPECT_EQ(longer->text, " " + std::string(199, 't'));
    EXPECT_TRUE(longer->keywords.empty());
}

} // namespace
} // namespace pelmora
