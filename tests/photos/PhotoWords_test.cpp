// SPDX-License-Identifier: MIT
#include "photos/PhotoSearch.h"
#include "photos/PhotoWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora {
namespace {

using Words = std::vector<std::string>;

TEST(PhotoWordsTest, Tokens) {
    struct Case {
        std::string text;
        Words expected;
    };
    const std::vector<Case> cases{
        {"", {}},
        {"  ?!…  ", {}},
        {"What's on my Calendar?", {"whats", "on", "my", "calendar"}},
        {"what’s whatʼs what`s", {"whats", "whats", "whats"}},
        {"Ёлка, ЁЖ и её", {"елка", "еж", "и", "ее"}},
        {"Е\u0308лка", {"елка"}},
        {"памʼять п'ять", {"память", "пять"}},
        {"café\u0301 naïve", {"café\u0301", "naïve"}},
        {"photo_2024-05-01.jpg", {"photo", "2024", "05", "01", "jpg"}},
        {"🐼panda🐼", {"panda"}},
        {"ⅫⅣ ½ 42", {"ⅻⅳ", "½", "42"}},
        {"İstanbul", {"i\u0307stanbul"}},
        {std::string("bad\xff\xfeutf8"), {"bad", "utf8"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoWords::tokens(c.text), c.expected) << c.text;
    // Runs of spaces stay and the ends are not trimmed.
    EXPECT_EQ(PhotoWords::normalize(" A,,b "), " a  b ");
}

TEST(PhotoWordsTest, PhotoRequests) {
    struct Case {
        const char* text;
        bool expected;
    };
    const std::vector<Case> cases{
        {"find the photo of a cat on the sofa", true},
        {"где фото с моря", true},
        {"покажи картинки с котом", true},
        {"знайди світлини з гір", true},
        {"show my screenshots from yesterday", true},
        {"move the photos to the desktop", false},
        {"отправь фото маме", false},
        {"photos", false},
        {"find my keys", false},
        {"", false},
        {"find the photo one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
         "sixteen seventeen eighteen nineteen twenty twentyone",
         true},
        {"find the photo one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
         "sixteen seventeen eighteen nineteen twenty twentyone twentytwo",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoSearch::isPhotoRequest(c.text), c.expected) << c.text;
}

} // namespace
} // namespace pelmora
