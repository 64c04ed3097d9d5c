// SPDX-License-Identifier: MIT
#include "voice/NeuralVoice.h"
#include "voice/VoicePack.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

std::vector<std::size_t> lengths(const std::vector<NeuralVoice::Piece>& pieces) {
    std::vector<std::size_t> out;
    for (const auto& piece : pieces)
        out.push_back(piece.text.size());
    return out;
}

std::vector<double> pauses(const std::vector<NeuralVoice::Piece>& pieces) {
    std::vector<double> out;
    for (const auto& piece : pieces)
        out.push_back(piece.pause);
    return out;
}

TEST(NeuralVoicePieces, SentencesAreGatheredAndLongOnesSplitNearTheirMiddle) {
    EXPECT_TRUE(NeuralVoice::pieces("").empty());
    EXPECT_TRUE(NeuralVoice::pieces("   ").empty());

    const std::string forty = "Abcdefghi abcdefghi abcdefghi abcdefgh."; // 39 + the space added between
    ASSERT_EQ(forty.size(), 39u);
    const auto three = NeuralVoice::pieces(forty + " " + forty + " " + forty);
    EXPECT_EQ(lengths(three), (std::vector<std::size_t>{79, 39}));
    EXPECT_EQ(pauses(three), (std::vector<double>{0.16, 0}));

    struct Case {
        std::size_t run;
        std::vector<std::size_t> parts;
    };
    for (const Case& c : {Case{130, {55, 75}}, Case{300, {55, 55, 55, 55, 80}}}) {
        const auto pieces = NeuralVoice::pieces(std::string(c.run, 'x'));
        EXPECT_EQ(lengths(pieces), c.parts) << c.run;
        EXPECT_EQ(pieces.back().pause, 0);
        EXPECT_EQ(pieces.front().pause, 0.05);
    }

    std::string clauses;
    for (int i = 0; i < 10; ++i)
        clauses += (i ? ", " : "") + std::string("Word word word word word");
    clauses += ". Next sentence.";
    const auto split = NeuralVoice::pieces(clauses);
    ASSERT_GE(split.size(), 3u);
    EXPECT_EQ(split[0].text.back(), ',') << "cut after a comma that a space follows";
    for (const auto& piece : split)
        EXPECT_LE(piece.text.size(), NeuralVoice::pieceLength);
    EXPECT_EQ(split[split.size() - 2].pause, 0.16) << "the last part of a long sentence";
    EXPECT_EQ(split.back().text, "Next sentence.");
}

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(NeuralVoicePieces, LengthsCountTheDecomposedFormAndCutsKeepCharactersWhole) {
    const std::string shortI = "\xD0\xB9";             // one scalar, two once decomposed
    const std::string spelledI = "\xD0\xB8\xCC\x86"; // the same letter as a letter and a combining breve
    struct Case {
        std::string text;
        std::vector<std::size_t> parts; // bytes of each piece
    } cases[] = {
        // 60 letters are 120 decomposed scalars: too long for one piece, cut after 30 letters.
        {repeated(shortI, 60), {60, 60}},
        // 100 letters of two scalars each: cut after 50 letters, never between a letter and its breve.
        {repeated(spelledI, 100), {100 * 4 / 2, 100 * 4 / 2}},
        // 55 letters fit: 110 decomposed scalars.
        {repeated(shortI, 55), {110}},
    };
    for (const Case& c : cases) {
        const auto pieces = NeuralVoice::pieces(c.text);
        EXPECT_EQ(lengths(pieces), c.parts) << c.text.size();
        for (const auto& piece : pieces)
            EXPECT_NE(piece.text.substr(0, 2), "\xCC\x86") << "a piece starts with a combining mark";
    }
    // Two sentences of 40 letters with accents decomposed to 80 scalars each are not gathered.
    const std::string sentence = repeated("\xC3\xA9", 39) + ".";
    EXPECT_EQ(NeuralVoice::pieces(sentence + " " + sentence).size(), 2u);
    EXPECT_EQ(NeuralVoice::pieces(repeated("e", 39) + ". " + repeated("e", 39) + ".").size(), 1u);
}

TEST(VoiceStyles, TitlesSpeedsAndRates) {
    struct Case {
        VoiceStyle style;
        const char* raw;
        std::array<const char*, 4> titles; // en ru uk fr
        double speed;
        float rate;
    } cases[] = {
        {VoiceStyle::deep, "deep", {"Unhurried", "Размеренно", "Розмірено", "Posé"}, 0.95, 0.92F},
        {VoiceStyle::calm, "calm", {"Calm", "Спокойно", "Спокійно", "Calme"}, 1.04, 0.98F},
        {VoiceStyle::lively, "lively", {"Lively", "Живо", "Жваво", "Vif"}, 1.14, 1.06F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.style), c.raw);
        EXPECT_EQ(voiceStyleFromRaw(c.raw), c.style);
        for (std::size_t i = 0; i < kAllLanguages.size(); ++i)
            EXPECT_EQ(title(c.style).text(kAllLanguages[i]), c.titles[i]) << c.raw;
        EXPECT_DOUBLE_EQ(speed(c.style), c.speed);
        EXPECT_FLOAT_EQ(rateFactor(c.style), c.rate);
    }
    EXPECT_FALSE(voiceStyleFromRaw("Calm"));
    EXPECT_EQ(voiceStyleOrDeep("Calm"), VoiceStyle::deep);
}

TEST(VoiceStyles, VoicePackPhrasesInFourLanguages) {
    EXPECT_EQ(VoicePackPhrases::damaged.ru(), "Голос скачался с ошибкой. Попробуйте ещё раз.");
    EXPECT_EQ(VoicePackPhrases::offline.fr(), "Impossible de télécharger la voix. Vérifiez la connexion.");
    for (Language language : kAllLanguages) {
        EXPECT_FALSE(VoicePackPhrases::damaged.text(language).empty());
        EXPECT_NE(VoicePackPhrases::damaged.text(language), VoicePackPhrases::offline.text(language));
    }
}

} // namespace
} // namespace pelmora
