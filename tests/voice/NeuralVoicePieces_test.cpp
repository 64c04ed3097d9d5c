// SPDX-License-Identifier: MIT
#include "voice/NeuralVoice.h"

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

} // namespace
} // namespace pelmora
