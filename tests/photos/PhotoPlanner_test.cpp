// SPDX-License-Identifier: MIT
#include "host/ImageClassifier.h"
#include "photos/PhotoWords.h"
#include "PhotoTestTimes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using photo_test::at;
using Groups = std::vector<std::vector<std::string>>;
using Words = std::vector<std::string>;

class PhotoPlannerTest : public ::testing::Test {
protected:
    void SetUp() override { photo_test::pinTimeZone(); }

    // A classifier that knows a few things, some under two-part identifiers.
    const PhotoWords::Vocabulary known = PhotoWords::vocabulary(MemoryImageClassifier({
        "adult_cat", "automobile", "beach", "box", "car", "cat", "christmas_decoration", "christmas_tree", "dog", "kitten",
        "ocean", "shore", "teddy_bear", "bear", "sand", "", "cityscape", "street",
    }));
    const PhotoWords::Vocabulary none{};
    // Wednesday 1 April 2026, 15:00 in Kyiv (summer time since Sunday).
    const PhotoTime now = at(2026, 4, 1, 15, 0, 3);
};

TEST_F(PhotoPlannerTest, PlansRequestsIntoGroupsAndWords) {
    struct Case {
        std::string words;
        Words keywords;
        std::string text;
        bool withVocabulary;
        Groups concepts;
        Words written;
        Words loose;
    };
    const std::vector<Case> cases{
        {"", {}, "", false, {}, {}, {}},
        {"find me the photos please", {}, "", false, {}, {}, {}},
        // Without a classifier only the synonyms name labels.
        {"find photos of my cat on the beach", {}, "", false, {}, {}, {"cat", "beach"}},
        {"find photos of my cat on the beach", {}, "", true, {{"adult_cat", "cat"}, {"beach"}}, {}, {}},
        {"найди фото котиков на море", {}, "", false,
         {{"adult_cat", "cat", "kitten"}, {"beach", "ocean", "shore", "water_body"}}, {}, {}},
        {"найди фото котиков на море", {}, "", true, {{"adult_cat", "cat", "kitten"}, {"beach", "ocean", "shore"}}, {}, {}},
        // "ё", capitals and apostrophes meet the tables; one thing named twice is one group.
        {"Ёлка и ЕЛОЧКА", {}, "", false, {{"christmas_decoration", "christmas_tree"}}, {}, {}},
        {"кот и кошка", {}, "", false, {{"adult_cat", "cat", "kitten"}}, {}, {}},
        {"компʼютер", {}, "", false, {{"computer", "computer_keyboard", "computer_monitor", "laptop"}}, {}, {}},
        {"комп'ютер", {}, "", false, {{"computer", "computer_keyboard", "computer_monitor", "laptop"}}, {}, {}},
        // A group the classifier does not know is dropped, and so is its word.
        {"комп’ютер", {}, "", true, {}, {}, {}},
        // At most three characters past a stem: eight letters on "собак", not nine on "собач".
        {"собаками собачками", {}, "", false, {{"dog"}}, {}, {"собачками"}},
        // Whole forms: "міст" is a bridge, "місті" the city; relative pronouns are stop words.
        {"міст у місті, котором", {}, "", false, {{"bridge"}, {"building", "cityscape", "skyscraper", "street"}}, {}, {}},
        // English plurals reach their singulars; a synonym wins for its own candidate only.
        {"puppies kittens cars boxes", {}, "", true, {{"dog"}, {"cat", "kitten"}, {"automobile", "car"}, {"box"}}, {}, {}},
        {"puppies kittens cars boxes", {}, "", false, {{"dog"}, {"cat", "kitten"}, {"automobile", "car"}}, {}, {"boxes"}},
        // Non-ASCII words are never looked up as English; two-letter words name things but are
        // never loose.
        {"café tv ab zürich", {}, "", false, {{"television"}}, {}, {"café", "zürich"}},
        // A year is dropped, a number beyond the years is a word; "позавчера" stays a word.
        {"2024 2150 позавчера", {}, "", false, {}, {}, {"2150", "позавчера"}},
        {"cats yesterday in march, last week", {}, "", true, {{"adult_cat", "cat"}}, {}, {}},
        // Keywords come first, may name an identifier of two parts, and are never stop or date words.
        {"beach", {"Christmas tree", "teddy bear", "the", "yesterday", "ab"}, "", true,
         {{"christmas_tree"}, {"teddy_bear"}, {"beach"}}, {}, {"the", "yesterday"}},
        {"", {"Christmas tree", "teddy bear"}, "", false, {}, {}, {"christmas tree", "teddy bear"}},
        {"", {"sea", "seaside"}, "", false, {{"beach", "ocean", "shore", "water_body"}, {"beach", "ocean", "shore"}}, {}, {}},
        // Written words keep duplicates and stop words; one-character words go.
        {"", {}, "Invoice 42, the total: ok ok a", false, {}, {"invoice", "42", "the", "total", "ok", "ok"}, {}},
        {"bills with total", {}, "", false, {{"receipt"}}, {}, {"total"}},
        {"total TOTAL total", {}, "", false, {}, {}, {"total"}},
        // The screenshot mark is the index's own label, whatever the classifier lists.
        {"find screenshots", {}, "", false, {{"screenshot"}}, {}, {}},
        {"find a screenshot", {}, "", true, {{"screenshot"}}, {}, {}},
        {"", {"screenshot"}, "", true, {{"screenshot"}}, {}, {}},
        // Quoted words are looked for as written (in the text and the file name), once.
        {"find \"forest\"", {}, "", false, {}, {"forest"}, {}},
        {"найди «Лес» и кота, \u201Cforest\u201D \u201Eforest\u201C", {}, "", false, {{"adult_cat", "cat", "kitten"}}, {"лес", "forest"}, {}},
        {"cat \"sea trip\" 2024", {}, "Menu", true, {{"adult_cat", "cat"}}, {"menu", "sea", "trip"}, {}},
        // A quotation mark never closed is no quotation.
        {"\"forest", {}, "", false, {}, {}, {"forest"}},
    };
    for (const auto& c : cases) {
        PhotoQuery query;
        query.words = c.words;
        query.keywords = c.keywords;
        query.text = c.text;
        const auto plan = PhotoWords::plan(query, now, c.withVocabulary ? known : none);
        EXPECT_EQ(plan.concepts, c.concepts) << c.words;
        EXPECT_EQ(plan.written, c.written) << c.text;
        EXPECT_EQ(plan.loose, c.loose) << c.words;
        EXPECT_EQ(plan.isEmpty(), c.concepts.empty() && c.written.empty() && c.loose.empty());
    }
}

TEST_F(PhotoPlannerTest, OddRequestsPlanToNothing) {
    std::string emoji;
    while (emoji.size() < 300 * 4)
        emoji += "😀";
    for (const std::string& words : {emoji, std::string("\xff\xfe\xfd"), std::string(5000, ' '), std::string("a b c - . ,")}) {
        PhotoQuery query;
        query.words = words;
        const auto plan = PhotoWords::plan(query, now, none);
        EXPECT_TRUE(plan.isEmpty());
        EXPECT_FALSE(plan.after || plan.before);
    }
}

TEST_F(PhotoPlannerTest, QueryDatesWinOverDateWords) {
    PhotoQuery query;
    query.words = "cats yesterday";
    query.after = at(2020, 1, 1);
    const auto plan = PhotoWords::plan(query, now, none);
    EXPECT_EQ(plan.after, at(2020, 1, 1));
    EXPECT_EQ(plan.before, std::nullopt);
    EXPECT_EQ(plan.loose, Words{"cats"});

    query.after.reset();
    const auto planned = PhotoWords::plan(query, now, none);
    EXPECT_EQ(planned.after, at(2026, 3, 31, 0, 0, 3));
    EXPECT_EQ(planned.before, at(2026, 4, 1, 0, 0, 3));
    EXPECT_TRUE(planned.isEmpty() == false);
}

TEST_F(PhotoPlannerTest, DateWordsNameRanges) {
    struct Case {
        std::string words;
        std::optional<PhotoTime> after;
        std::optional<PhotoTime> before;
    };
    const std::vector<Case> cases{
        {"cats", std::nullopt, std::nullopt},
        {"year", std::nullopt, std::nullopt},
        {"photos from 2150", std::nullopt, std::nullopt},
        {"today", at(2026, 4, 1, 0, 0, 3), at(2026, 4, 2, 0, 0, 3)},
        {"сьогодні 2020", at(2026, 4, 1, 0, 0, 3), at(2026, 4, 2, 0, 0, 3)},
        {"вчера", at(2026, 3, 31, 0, 0, 3), at(2026, 4, 1, 0, 0, 3)},
        {"позавчора", at(2026, 3, 30, 0, 0, 3), at(2026, 3, 31, 0, 0, 3)},
        // The week before this one spans the change to summer time.
        {"last week", at(2026, 3, 23, 0, 0, 2), at(2026, 3, 30, 0, 0, 3)},
        {"на прошлой неделе", at(2026, 3, 23, 0, 0, 2), at(2026, 3, 30, 0, 0, 3)},
        {"this week", at(2026, 3, 30, 0, 0, 3), at(2026, 4, 2, 0, 0, 3)},
        {"цього тижня цей", at(2026, 3, 30, 0, 0, 3), at(2026, 4, 2, 0, 0, 3)},
        {"тиждень", at(2026, 3, 25, 0, 0, 2), at(2026, 4, 2, 0, 0, 3)},
        // A month later in the year than now is last year's; the current one is this year's.
        {"may", at(2025, 5, 1, 0, 0, 3), at(2025, 6, 1, 0, 0, 3)},
        {"в апреле", at(2026, 4, 1, 0, 0, 3), at(2026, 5, 1, 0, 0, 3)},
        {"march 2024", at(2024, 3, 1, 0, 0, 2), at(2024, 4, 1, 0, 0, 3)},
        {"у березні", at(2026, 3, 1, 0, 0, 2), at(2026, 4, 1, 0, 0, 3)},
        {"july or march", at(2026, 3, 1, 0, 0, 2), at(2026, 4, 1, 0, 0, 3)},
        {"summer in june", at(2025, 6, 1, 0, 0, 3), at(2025, 7, 1, 0, 0, 3)},
        {"marching band", at(2026, 3, 1, 0, 0, 2), at(2026, 4, 1, 0, 0, 3)},
        {"мартышка", std::nullopt, std::nullopt},
        {"last month", at(2026, 3, 1, 0, 0, 2), at(2026, 4, 1, 0, 0, 3)},
        {"в этом месяце", at(2026, 4, 1, 0, 0, 3), at(2026, 5, 1, 0, 0, 3)},
        {"місяць", at(2026, 3, 1, 0, 0, 2), at(2026, 4, 2, 0, 0, 3)},
        {"winter", at(2025, 12, 1, 0, 0, 2), at(2026, 3, 1, 0, 0, 2)},
        {"навесні", at(2026, 3, 1, 0, 0, 2), at(2026, 6, 1, 0, 0, 3)},
        {"last summer", at(2024, 6, 1, 0, 0, 3), at(2024, 9, 1, 0, 0, 3)},
        {"зимой 2024", at(2023, 12, 1, 0, 0, 2), at(2024, 3, 1, 0, 0, 2)},
        {"fall", at(2025, 9, 1, 0, 0, 3), at(2025, 12, 1, 0, 0, 2)},
        {"2023", at(2023, 1, 1, 0, 0, 2), at(2024, 1, 1, 0, 0, 2)},
        {"last year", at(2025, 1, 1, 0, 0, 2), at(2026, 1, 1, 0, 0, 2)},
        {"в этом году", at(2026, 1, 1, 0, 0, 2), at(2027, 1, 1, 0, 0, 2)},
        {"this year, last", at(2025, 1, 1, 0, 0, 2), at(2026, 1, 1, 0, 0, 2)},
    };
    for (const auto& c : cases) {
        const auto [after, before] = PhotoWords::dates(c.words, now);
        EXPECT_EQ(after, c.after) << c.words;
        EXPECT_EQ(before, c.before) << c.words;
    }
}

TEST_F(PhotoPlannerTest, WinterInFebruaryIsTheOneThatBeganInDecember) {
    const PhotoTime february = at(2026, 2, 10, 12, 0, 2);
    auto [after, before] = PhotoWords::dates("winter", february);
    EXPECT_EQ(after, at(2025, 12, 1, 0, 0, 2));
    EXPECT_EQ(before, at(2026, 3, 1, 0, 0, 2));
    std::tie(after, before) = PhotoWords::dates("прошлой зимой", february);
    EXPECT_EQ(after, at(2024, 12, 1, 0, 0, 2));
    EXPECT_EQ(before, at(2025, 3, 1, 0, 0, 2));
}

TEST_F(PhotoPlannerTest, WordHelpers) {
    struct Case {
        std::string word;
        bool stop;
        bool date;
        std::string stem;
    };
    const std::vector<Case> cases{
        {"", true, false, ""},
        {"я", true, false, "я"},
        {"фото", true, false, "фото"},
        {"фотографиями", true, false, "фотография"},
        {"світлини", true, false, "світли"},
        {"которых", true, false, "котор"},
        {"котик", false, false, "котик"},
        {"пожалуйста", true, false, "пожалуйс"},
        {"1990", false, true, "1990"},
        {"2100", false, true, "2100"},
        {"1989", false, false, "1989"},
        {"минулого", false, true, "минуло"},
        {"недели", false, true, "неде"},
        {"feb", false, true, "feb"},
        {"=березня", false, false, "=берез"},
        {"осені", false, true, "осені"},
        {"ticket", false, false, "tick"},
        {"e\u0301te\u0301s", false, false, "e\u0301te\u0301s"},
        {"e\u0301te\u0301sss", false, false, "e\u0301te\u0301s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhotoWords::isStop(c.word), c.stop) << c.word;
        EXPECT_EQ(PhotoWords::isDate(c.word), c.date) << c.word;
        EXPECT_EQ(PhotoWords::stem(c.word), c.stem) << c.word;
    }
    EXPECT_FALSE(PhotoWords::native("собака").value_or(Words{}).empty());
    EXPECT_EQ(PhotoWords::native("мартышка"), std::nullopt);
    EXPECT_EQ(PhotoWords::english(" Sea ", none), (Words{"beach", "ocean", "shore", "water_body"}));
    EXPECT_EQ(PhotoWords::english("s", known), Words{});
}

// The tables are written in the normal form, so a request meets them after normalising.
TEST_F(PhotoPlannerTest, TablesAreNormalised) {
    for (const std::string& word : PhotoWords::stop())
        EXPECT_EQ(PhotoWords::normalize(word), word);
    for (const auto& row : PhotoWords::concepts())
        for (const std::string& stem : row.stems) {
            const std::string bare = stem.starts_with('=') ? stem.substr(1) : stem;
            EXPECT_EQ(PhotoWords::normalize(bare), bare);
            EXPECT_EQ(PhotoWords::native(bare), row.labels) << stem;
        }
    for (const auto& [word, labels] : PhotoWords::synonyms())
        EXPECT_EQ(PhotoWords::normalize(word), word);
}

} // namespace
} // namespace pelmora
