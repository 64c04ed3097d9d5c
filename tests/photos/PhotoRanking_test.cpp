// SPDX-License-Identifier: MIT
#include "photos/PhotoIndex.h"
#include "photos/PhotoMeaning.h"
#include "PhotoTestTimes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using photo_test::at;
using Words = std::vector<std::string>;
using Labels = std::map<std::string, float>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Picture {
    std::string path;
    PhotoTime date;
    Labels labels = {};
    std::string text = {};
    std::optional<std::vector<std::uint8_t>> meaning = {};
    std::string name = {};
};

PhotoRecord recordOf(const Picture& picture) {
    PhotoRecord record;
    record.location = picture.path;
    record.name = picture.name.empty() ? picture.path.substr(picture.path.rfind('/') + 1) : picture.name;
    record.changed = picture.date;
    record.labels = picture.labels;
    record.text = picture.text;
    record.meaning = picture.meaning;
    return record;
}

PhotoIndex indexOf(const std::vector<Picture>& pictures) {
    PhotoIndex index;
    for (const Picture& picture : pictures) {
        PhotoRecord record = recordOf(picture);
        index.records.emplace(record.id(), std::move(record));
    }
    return index;
}

// A stored vector of one value 1.0, so that a query vector {x} has the likeness x.
std::vector<std::uint8_t> unit() { return PhotoMeaning::pack(std::vector<float>{1.0f}); }

Words locations(const std::vector<PhotoMatch>& matches) {
    Words out;
    for (const auto& match : matches)
        out.push_back(match.record.location);
    return out;
}

class PhotoRankingTest : public ::testing::Test {
protected:
    void SetUp() override { photo_test::pinTimeZone(); }

    std::vector<PhotoMatch> search(const PhotoIndex& index, const PhotoQuery& query) const {
        const auto matches = index.search(query, now, {});
        for (const auto& match : matches)
            EXPECT_TRUE(std::isfinite(match.score));
        return matches;
    }

    const PhotoTime now = at(2026, 4, 1, 15, 0, 3);
    const PhotoTime day = at(2026, 3, 20, 12);
};

TEST_F(PhotoRankingTest, RanksOnePictureByVector) {
    struct Case {
        const char* what;
        float likeness;
        Words keywords;
        std::string words;
        std::string text;
        Picture picture;
        bool found;
        bool certain;
        Words matched;
        float score;
    };
    const auto pic = [&](Labels labels, std::string text = "", std::string name = "") {
        return Picture{"/p/a.jpg", day, std::move(labels), std::move(text), unit(), std::move(name)};
    };
    const std::vector<Case> cases{
        {"all concepts found", 0.23f, {"puppy"}, "", "", pic({{"dog", 0.5f}}), true, true, {"dog"}, 0.23f + 0.03f},
        {"strongly labelled and leaning", 0.20f, {"puppy", "kitty"}, "", "", pic({{"dog", 0.9f}, {"cat", 0.85f}}), true,
         true, {"dog", "cat"}, 0.20f + 0.03f},
        {"one label short of clear", 0.20f, {"puppy", "kitty"}, "", "", pic({{"dog", 0.9f}, {"cat", 0.7f}}), true, false,
         {"dog", "cat"}, 0.20f + 0.03f},
        {"one concept of two", 0.22f, {"puppy", "kitty"}, "", "", pic({{"dog", 0.9f}}), true, false, {}, 0.22f},
        {"below the concept threshold", 0.22f, {"puppy"}, "", "", pic({{"dog", 0.14f}}), true, false, {}, 0.22f},
        {"strongly labelled with every word", 0.05f, {"puppy"}, "", "ok", pic({{"dog", 0.9f}}, "OK then"), true, true,
         {"dog", "\u201Cok\u201D"}, 0.05f + 0.03f + 0.06f},
        {"a word missing", 0.05f, {"puppy"}, "", "ok nope", pic({{"dog", 0.9f}}, "OK then"), false, false, {}, 0},
        {"written word in the name", 0.20f, {}, "", "invoice", pic({}, "", "Invoice_42.png"), true, true,
         {"\u201Cinvoice\u201D"}, 0.20f + 0.06f},
        {"loose word in the name only", 0.20f, {}, "tickets", "", pic({}, "", "tickets.png"), false, false, {}, 0},
        {"loose word by its stem", 0.20f, {}, "tickets", "", pic({}, "TICKET 7"), true, false, {"\u201Ctickets\u201D"},
         0.20f + 0.03f},
        {"five letters must be whole", 0.20f, {}, "hotel", "", pic({}, "hote"), false, false, {}, 0},
        {"five letters whole", 0.20f, {}, "hotel", "", pic({}, "Hotel"), true, false, {"\u201Chotel\u201D"}, 0.20f + 0.03f},
        {"three letters are not looked for", 0.22f, {}, "bus", "", pic({}, "bus"), true, false, {}, 0.22f},
        {"a confidence that is no number", 0.22f, {"puppy"}, "", "", pic({{"dog", kNaN}}), true, false, {}, 0.22f},
        {"an infinite confidence", 0.22f, {"puppy"}, "", "", pic({{"dog", kInfinity}}), true, false, {}, 0.22f},
        {"an infinite likeness", kInfinity, {"puppy"}, "", "", pic({{"dog", 0.5f}}), false, false, {}, 0},
        {"a likeness that is no number", kNaN, {"puppy"}, "", "", pic({{"dog", 0.5f}}), false, false, {}, 0},
    };
    for (const auto& c : cases) {
        PhotoQuery query;
        query.keywords = c.keywords;
        query.words = c.words;
        query.text = c.text;
        query.vector = std::vector<float>{c.likeness};
        const auto matches = search(indexOf({c.picture}), query);
        ASSERT_EQ(matches.size(), c.found ? 1u : 0u) << c.what;
        if (!c.found)
            continue;
        EXPECT_EQ(matches[0].certain, c.certain) << c.what;
        EXPECT_EQ(matches[0].matched, c.matched) << c.what;
        EXPECT_EQ(matches[0].score, static_cast<double>(c.score)) << c.what;
    }
}

TEST_F(PhotoRankingTest, VectorRankingSkipsPicturesWithoutAUsableVector) {
    const std::vector<std::uint8_t> notANumber{0x00, 0x7e};
    const std::vector<std::uint8_t> none;
    PhotoIndex index = indexOf({
        {"/p/absent.jpg", day, {{"dog", 0.9f}}, "dog", std::nullopt, ""},
        {"/p/empty.jpg", day, {{"dog", 0.9f}}, "dog", none, ""},
        {"/p/nan.jpg", day, {{"dog", 0.9f}}, "dog", notANumber, ""},
        {"/p/odd.jpg", day, {{"dog", 0.9f}}, "dog", std::vector<std::uint8_t>{0x00, 0x3c, 0x00}, ""},
    });
    PhotoQuery query;
    query.keywords = {"puppy"};
    query.vector = std::vector<float>{0.3f, 5.0f};
    EXPECT_EQ(locations(search(index, query)), Words{"/p/odd.jpg"});

    // The scene alone is enough to rank; nothing at all gives nothing, vector or not.
    PhotoQuery scene;
    scene.scene = "a dog";
    scene.vector = std::vector<float>{0.3f};
    EXPECT_EQ(locations(search(index, scene)), Words{"/p/odd.jpg"});
    scene.scene.clear();
    EXPECT_TRUE(search(index, scene).empty());
}

TEST_F(PhotoRankingTest, VectorRankingReturnsSureMatchesOrAFewNearOnes) {
    const auto near = [&](std::string path, float likeness) {
        return Picture{std::move(path), day, {}, "", PhotoMeaning::pack(std::vector<float>{likeness}), ""};
    };
    PhotoQuery query;
    query.scene = "a quiet street";
    query.vector = std::vector<float>{1.0f};
    query.limit = 1;
    auto matches = search(indexOf({near("/p/1", 0.21f), near("/p/2", 0.2163f), near("/p/3", 0.22f), near("/p/4", 0.225f),
                                   near("/p/5", 0.23f), near("/p/6", 0.235f)}),
                          query);
    EXPECT_EQ(locations(matches), (Words{"/p/6", "/p/5", "/p/4", "/p/3"}));
    EXPECT_TRUE(std::none_of(matches.begin(), matches.end(), [](const PhotoMatch& m) { return m.certain; }));
    EXPECT_TRUE(search(indexOf({near("/p/1", 0.21f), near("/p/2", 0.1f)}), query).empty());

    const auto index = indexOf({near("/p/a", 0.3f), near("/p/b", 0.5f), near("/p/c", 0.4f), near("/p/d", 0.23f)});
    query.limit = 2;
    EXPECT_EQ(locations(search(index, query)), (Words{"/p/b", "/p/c"}));
    for (const std::int64_t limit : {0, -7}) {
        query.limit = limit;
        EXPECT_EQ(locations(search(index, query)), Words{"/p/b"});
    }
}

TEST_F(PhotoRankingTest, RanksByLabelsAndWords) {
    struct Case {
        const char* what;
        Words keywords;
        std::string words;
        std::string text;
        std::vector<Picture> pictures;
        Words found;
        std::vector<double> scores;
        std::vector<Words> matched;
    };
    const PhotoTime older = at(2026, 3, 1, 12);
    const PhotoTime newer = at(2026, 3, 2, 12);
    const PhotoTime newest = at(2026, 3, 3, 12);
    const std::vector<Case> cases{
        {"a weak best synonym drops the picture", {"kitty"}, "", "", {{"/p/a", day, {{"cat", 0.12f}, {"kitten", 0.1f}}}}, {}, {}, {}},
        {"no label of the group", {"kitty"}, "", "", {{"/p/a", day, {{"dog", 0.9f}}}}, {}, {}, {}},
        {"the most confident label, the first on a tie", {"kitty"}, "", "",
         {{"/p/a", day, {{"cat", 0.3f}, {"kitten", 0.6f}}}, {"/p/b", day, {{"cat", 0.5f}, {"kitten", 0.5f}}}},
         {"/p/a", "/p/b"}, {0.6f, 0.5f}, {{"kitten"}, {"cat"}}},
        {"labels, written words, then loose words", {"puppy"}, "tickets", "ok",
         {{"/p/a", day, {{"dog", 0.5f}}, "ok ticket"}}, {"/p/a"}, {0.5f + 1.0 + 0.5}, {{"dog", "\u201Cok\u201D", "\u201Ctickets\u201D"}}},
        {"every written word is needed, in the text or the name", {}, "", "invoice 42",
         {{"/p/a", day, {}, "invoice"}, {"/p/b", day, {}, "total 42", {}, "invoice.png"}}, {"/p/b"}, {2.0}, {{"\u201Cinvoice\u201D", "\u201C42\u201D"}}},
        {"loose words only in the text", {}, "tickets and bus", "",
         {{"/p/a", day, {}, "TICKETS"}, {"/p/b", day, {}, "", {}, "tickets.png"}, {"/p/c", day, {}, "bus"}}, {"/p/a"}, {0.5}, {{"\u201Ctickets\u201D"}}},
        // 1.30 and 1.27 go by date, 1.30 and 1.20 by score.
        {"close scores by date", {"puppy"}, "", "ok",
         {{"/p/a", older, {{"dog", 0.30f}}, "ok"}, {"/p/b", newer, {{"dog", 0.27f}}, "ok"}, {"/p/c", newest, {{"dog", 0.20f}}, "ok"}},
         {"/p/b", "/p/a", "/p/c"}, {1.0 + 0.27f, 1.0 + 0.30f, 1.0 + 0.20f}, {}},
    };
    for (const auto& c : cases) {
        PhotoQuery query;
        query.keywords = c.keywords;
        query.words = c.words;
        query.text = c.text;
        const auto matches = search(indexOf(c.pictures), query);
        EXPECT_EQ(locations(matches), c.found) << c.what;
        for (std::size_t i = 0; i < std::min(matches.size(), c.scores.size()); ++i) {
            EXPECT_DOUBLE_EQ(matches[i].score, c.scores[i]) << c.what;
            EXPECT_TRUE(matches[i].certain) << c.what;
        }
        for (std::size_t i = 0; i < std::min(matches.size(), c.matched.size()); ++i)
            EXPECT_EQ(matches[i].matched, c.matched[i]) << c.what;
    }
}

// 0.30 goes before 0.34 and 0.34 before 0.38 by date, yet 0.38 before 0.30 by score.
TEST_F(PhotoRankingTest, LabelOrderThatCyclesStaysWhole) {
    PhotoQuery query;
    query.keywords = {"puppy"};
    const auto index = indexOf({{"/p/a", at(2026, 3, 3), {{"dog", 0.30f}}},
                                {"/p/b", at(2026, 3, 2), {{"dog", 0.34f}}},
                                {"/p/c", at(2026, 3, 1), {{"dog", 0.38f}}}});
    EXPECT_EQ(locations(search(index, query)), (Words{"/p/c", "/p/a", "/p/b"}));

    // Many such chains: every picture comes back exactly once.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> confidence(0.15f, 0.45f);
    std::uniform_int_distribution<int> days(1, 28);
    std::vector<Picture> pictures;
    for (int i = 0; i < 300; ++i)
        pictures.push_back({"/p/" + std::to_string(i), at(2025, 2, static_cast<unsigned>(days(random))), {{"dog", confidence(random)}}});
    query.limit = 1000;
    Words found = locations(search(indexOf(pictures), query));
    Words all = locations(search(indexOf(pictures), query));
    EXPECT_EQ(found, all);
    std::sort(found.begin(), found.end());
    Words expected;
    for (const auto& picture : pictures)
        expected.push_back(picture.path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    query.limit = 0;
    EXPECT_EQ(search(indexOf(pictures), query).size(), 1u);
}

TEST_F(PhotoRankingTest, DatesFilterAndList) {
    // Yesterday is 31 March in Kyiv.
    const PhotoTime start = at(2026, 3, 31, 0, 0, 3);
    const PhotoTime end = at(2026, 4, 1, 0, 0, 3);
    PhotoIndex index = indexOf({
        {"/p/first", start, {{"dog", 0.9f}}},
        {"/p/last", end - std::chrono::milliseconds{1}, {{"dog", 0.9f}}},
        {"/p/today", end, {{"dog", 0.9f}}},
        {"/p/before", start - std::chrono::milliseconds{1}, {{"dog", 0.9f}}},
        {"/p/noon", start + std::chrono::hours{12}},
    });
    // Taken yesterday, changed today: the date taken counts.
    index.records["file:/p/today"].taken = start + std::chrono::hours{1};

    PhotoQuery query;
    query.words = "вчера";
    const auto listed = search(index, query);
    EXPECT_EQ(locations(listed), (Words{"/p/last", "/p/noon", "/p/today", "/p/first"}));
    for (const auto& match : listed) {
        EXPECT_TRUE(match.certain);
        EXPECT_EQ(match.score, 0);
        EXPECT_TRUE(match.matched.empty());
    }
    query.limit = 0;
    EXPECT_EQ(locations(search(index, query)), Words{"/p/last"});
    query.limit = -1;
    EXPECT_EQ(locations(search(index, query)), Words{"/p/last"});

    query.limit = 24;
    query.words = "puppy yesterday";
    EXPECT_EQ(locations(search(index, query)), (Words{"/p/last", "/p/today", "/p/first"}));

    PhotoQuery nothing;
    EXPECT_TRUE(search(index, nothing).empty());
    nothing.words = "the of 😀";
    EXPECT_TRUE(search(index, nothing).empty());
}

} // namespace
} // namespace pelmora
