// SPDX-License-Identifier: MIT
#include "media/LyricsText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace pelmora;
using ::testing::ElementsAre;

namespace {

using Marks = std::optional<std::vector<double>>;

struct ParseCase {
    const char* name;
    std::string lrc;
    std::vector<LyricsLine> expected;
};

void expectLines(const std::vector<LyricsLine>& got, const std::vector<LyricsLine>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].time, want[i].time, 1e-9) << name << " #" << i;
        EXPECT_EQ(got[i].text, want[i].text) << name << " #" << i;
        EXPECT_EQ(got[i].marks.has_value(), want[i].marks.has_value()) << name << " #" << i;
        if (got[i].marks && want[i].marks) {
            ASSERT_EQ(got[i].marks->size(), want[i].marks->size()) << name << " #" << i;
            for (std::size_t k = 0; k < got[i].marks->size(); ++k)
                EXPECT_NEAR((*got[i].marks)[k], (*want[i].marks)[k], 1e-9) << name << " #" << i;
        }
    }
}

TEST(LyricsParse, ReadsTagsTextsAndOrder) {
    const ParseCase cases[] = {
        {"two tags, one text", "[00:12.34][01:02.5]Hello", {{12.34, "Hello", {}}, {62.5, "Hello", {}}}},
        {"colon fraction", "[1:02:45]Hi", {{62.45, "Hi", {}}}},
        {"three-digit fraction", "[00:01.456] x ", {{1.456, "x", {}}}},
        {"tag alone", "[00:05.00]", {{5, "♪", {}}}},
        {"blank after tag", "[00:05.00]  \t ", {{5, "♪", {}}}},
        {"metadata and offset lines", "[ar:Someone]\n[ti:Song]\n[offset:+500]\n[00:01.00]One", {{1, "One", {}}}},
        {"out of order, equal times as read",
         "[00:20.00]C\n[00:10.00]A\n[00:20.00]D\n[00:10.00]B",
         {{10, "A", {}}, {10, "B", {}}, {20, "C", {}}, {20, "D", {}}}},
        {"CR LF and other line breaks", "[00:01.00]A\r\n[00:02.00]B\u2028[00:03.00]C\rlost\x0b[00:04.00]D",
         {{1, "A", {}}, {2, "B", {}}, {3, "C", {}}, {4, "D", {}}}},
        {"text before and between tags dropped", "intro [00:01.00] mid [00:02.00] end",
         {{1, "end", {}}, {2, "end", {}}}},
        {"malformed and overflowing tags", "[123:45]a\n[00:1]b\n[00:12.3456]c\n[99999999999999999999:00]d\n[00:99.999]e\n[:12]f\n[0a:12]g",
         {{99.999, "e", {}}}},
        {"a good tag after a bad one", "[00:1][00:03]x", {{3, "x", {}}}},
        {"word marks", "[00:01.00]<00:01.00>Hel<00:01.50>lo <00:02.00>world",
         {{1, "Hello world", Marks{{1.0, 2.0}}}}},
        {"only marks", "[00:04.00]<00:04.00> <00:05.00>", {{4, "♪", {}}}},
        {"empty", "", {}},
        {"emoji and quotes", "[00:01.00]\"Ça\" 🎵 & #1", {{1, "\"Ça\" 🎵 & #1", {}}}},
    };
    for (const ParseCase& c : cases)
        expectLines(LyricsText::parse(c.lrc), c.expected, c.name);
}

TEST(LyricsParse, WordMarksJoinPiecesAndTimeWords) {
    struct Case {
        std::string text;
        std::string words;
        Marks marks;
    };
    const Case cases[] = {
        {"<00:01.00>Hel<00:01.50>lo <00:02.00>world", "Hello world", Marks{{1.0, 2.0}}},
        {"Intro <00:02.00>words", "Intro words", Marks{{-1, 2.0}}},
        {"  plain text\t", "plain text", std::nullopt},
        {"<00:01.00>a  b<00:02.00> c", "a b c", Marks{{1, 1, 2}}},
        {"<00:01.00><00:02.00>", "", std::nullopt},
        {"<00:01.00>one<00:02.00>", "one", Marks{{1}}},
        {"<1:02:45>x", "x", Marks{{62.45}}},
        {"<00:01.0000>x", "<00:01.0000>x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto [words, marks] = LyricsText::wordMarks(c.text);
        EXPECT_EQ(words, c.words) << c.text;
        EXPECT_EQ(marks, c.marks) << c.text;
    }
}

TEST(LyricsTiming, IndexAndSungAcrossLineBoundaries) {
    const std::vector<LyricsLine> lines{{10, "one", {}}, {20, "two", {}}, {20.2, "three", {}}};
    struct Case {
        double position;
        std::optional<std::size_t> index;
        LyricsSung sung;
    };
    const Case cases[] = {
        {9.7, std::nullopt, {std::nullopt, "one", 0}},
        {9.75, 0, {"one", "two", 0}},
        {9.8, 0, {"one", "two", 0}},
        {15, 0, {"one", "two", 0.5}},
        {19.74, 0, {"one", "two", 0.974}},
        {19.75, 1, {"two", "three", 0}},
        {19.9, 1, {"two", "three", 0}},
        {20.5, 2, {"three", std::nullopt, 0.075}},
        {22.2, 2, {"three", std::nullopt, 0.5}},
        {30, 2, {"three", std::nullopt, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LyricsText::index(lines, c.position), c.index) << c.position;
        const LyricsSung sung = LyricsText::sung(lines, c.position);
        EXPECT_EQ(sung.current, c.sung.current) << c.position;
        EXPECT_EQ(sung.next, c.sung.next) << c.position;
        EXPECT_NEAR(sung.progress, c.sung.progress, 1e-9) << c.position;
    }
    EXPECT_EQ(LyricsText::index({}, 5), std::nullopt);
    EXPECT_EQ(LyricsText::sung({}, 5), LyricsSung{});
}

TEST(LyricsTiming, WordsFromSyllablesAndFromMarks) {
    const LyricsLine hello{10, "Hello, world.", {}};
    const LyricsLine next{14, "x", {}};
    const auto sungWords = LyricsText::words(hello, &next);
    ASSERT_EQ(sungWords.size(), 2u);
    EXPECT_EQ(sungWords[0].text, "Hello,");
    EXPECT_NEAR(sungWords[0].start, 10.00, 1e-9);
    EXPECT_NEAR(sungWords[0].end, 10.60, 1e-9);
    EXPECT_NEAR(sungWords[1].start, 10.72, 1e-9);
    EXPECT_NEAR(sungWords[1].end, 11.02, 1e-9);

    // One word, no next line: span 5 s, sung length min(4.7, max(0.3 w, 0.8)).
    for (const char* word : {"extraordinarily", "a"}) {
        const auto alone = LyricsText::words({3, word, {}}, nullptr);
        ASSERT_EQ(alone.size(), 1u);
        const double weight = LyricsText::syllables(word);
        EXPECT_NEAR(alone[0].end - alone[0].start, std::min(4.7, std::max(0.3 * weight, 0.8)), 1e-9) << word;
    }

    // Marks: the first below 0 stands for the line's time; the last ends within 1.2 s.
    const auto marked = LyricsText::words({5, "a b c", Marks{{-1, 5.5, 5.52}}}, nullptr);
    ASSERT_EQ(marked.size(), 3u);
    EXPECT_EQ(marked[0], (LyricsWord{"a", 5, 5.5}));
    EXPECT_NEAR(marked[1].end, 5.55, 1e-9); // at least 0.05 s
    EXPECT_NEAR(marked[2].end, 6.72, 1e-9);
    // Marks that do not fit the words are not used.
    const auto unfit = LyricsText::words({5, "a b", Marks{{5}}}, nullptr);
    ASSERT_EQ(unfit.size(), 2u);
    EXPECT_NEAR(unfit[0].start, 5, 1e-9);
    EXPECT_GT(unfit[1].start, unfit[0].end - 1e-9);

    EXPECT_TRUE(LyricsText::words({1, "   ", {}}, nullptr).empty());
}

TEST(LyricsTiming, SyllablesCountVowelRuns) {
    const std::pair<const char*, int> cases[] = {
        {"hello", 2}, {"rhythm", 1}, {"queue", 1}, {"beautiful", 3}, {"Écoute", 3},
        {"e\xCC\x81t\xC3\xA9", 2}, {"привет", 2}, {"їжак", 2}, {"", 1}, {"🎵", 1}, {"AAA", 1}, {"extraordinarily", 6},
    };
    for (const auto& [word, count] : cases)
        EXPECT_EQ(LyricsText::syllables(word), count) << word;
}

TEST(LyricsNames, TitlesAreCleanedAndFilesNamedByHash) {
    const std::pair<const char*, const char*> titles[] = {
        {"Song - Remastered 2009", "Song"}, {"Song (feat. Someone)", "Song"}, {"Song [Official Video]", "Song"},
        {"SONG - LIVE", "SONG"}, {"  Song\t", "Song"}, {"Live - Forever", "Live - Forever"},
        {"Ça (Remaster) [feat. X]", "Ça"}, {"AC/DC & #1 + \"Q\" 🎵", "AC/DC & #1 + \"Q\" 🎵"},
    };
    for (const auto& [title, cleaned] : titles)
        EXPECT_EQ(LyricsText::cleanTitle(title), cleaned) << title;
    // FNV-1a over "daft punk|one more time" from the basis 1469598103934665603.
    EXPECT_EQ(LyricsText::cacheName("One More Time", "Daft Punk"), "decd587dc22157f4.json");
    EXPECT_EQ(LyricsText::cacheName("", ""), "44bda7d473cdca4d.json");
}

TEST(LyricsPayloads, EncodeDecodeAndReadAnswers) {
    EXPECT_EQ(LyricsPayload{}.encoded(), "{}");
    EXPECT_EQ((LyricsPayload{std::nullopt, "la"}).encoded(), R"({"plain":"la"})");
    const LyricsPayload both{"[00:01.00]a", "a"};
    EXPECT_EQ(LyricsPayload::decoded(both.encoded()), both);
    EXPECT_EQ(LyricsPayload::decoded("{}"), LyricsPayload{});
    EXPECT_EQ(LyricsPayload::decoded(R"({"plain":"x","other":3})"), (LyricsPayload{std::nullopt, "x"}));
    EXPECT_EQ(LyricsPayload::decoded(R"({"synced":null})"), LyricsPayload{});
    for (const char* bad : {"", "{", "[]", "null", "\"x\"", R"({"plain":3})", R"({"synced":["a"]})", "{\"plain\":\"x\""})
        EXPECT_EQ(LyricsPayload::decoded(bad), std::nullopt) << bad;

    const auto answer = [](const char* text) { return LyricsPayload::fromAnswer(*ostrel::JSONValue::parse(text)); };
    EXPECT_EQ(answer(R"({"syncedLyrics":"[00:01]a","plainLyrics":""})"), (LyricsPayload{"[00:01]a", std::nullopt}));
    EXPECT_EQ(answer(R"({"syncedLyrics":null,"plainLyrics":"p"})"), (LyricsPayload{std::nullopt, "p"}));
    EXPECT_EQ(answer(R"({"syncedLyrics":1,"plainLyrics":["p"]})"), std::nullopt);
    EXPECT_EQ(answer(R"(["x"])"), std::nullopt);
}

} // namespace
