// SPDX-License-Identifier: MIT
#include "ProjectFolder.h"

#include <OstrelContext/CodeIndex.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using ostrel::CodeIndex;
using Stats = CodeIndex::Stats;

namespace {

std::string block(int lines, int marked, const std::string& mark, const std::string& filler)
{
    std::string out;
    for (int i = 0; i < lines; ++i)
        out += (i < marked ? mark : filler) + (i + 1 < lines ? "\n" : "");
    return out;
}

std::vector<std::pair<std::string, int>> placesOf(const std::vector<CodeIndex::Hit>& hits)
{
    std::vector<std::pair<std::string, int>> out;
    for (const auto& hit : hits)
        out.emplace_back(hit.path, hit.firstLine);
    return out;
}

} // namespace

TEST(CodeIndex, AnEmptyIndexOrAQueryWithoutTermsFindsNothing)
{
    ProjectFolder project;
    CodeIndex index(project.path());
    EXPECT_EQ(index.search("anything", 10), std::vector<CodeIndex::Hit>{});
    project.write("a.txt", "the and of\nzebra");
    index.index();
    EXPECT_EQ(index.stats(), (Stats{1, 1, 2}));
    EXPECT_EQ(index.search("the and of", 10), std::vector<CodeIndex::Hit>{});
    EXPECT_EQ(index.search("x y z", 10), std::vector<CodeIndex::Hit>{});
    EXPECT_EQ(index.search("zebra", 0), std::vector<CodeIndex::Hit>{});
    EXPECT_EQ(index.search("zebra", -3), std::vector<CodeIndex::Hit>{});
    EXPECT_EQ(index.search("zebra", 1).size(), 1u);
}

TEST(CodeIndex, ScoresWithBM25AndRoundsToHundredths)
{
    ProjectFolder project;
    project.write("doc.txt", "zebra");
    project.write("other.txt", "lion tiger bear");
    CodeIndex index(project.path());
    index.index();
    // doc: zebra 1 + doc 2 + txt 2 = 5; other: 3 + 2 + 2 = 7; average 6.
    const auto zebra = index.search("Zebras", 5);
    ASSERT_EQ(zebra.size(), 1u);
    EXPECT_EQ(zebra[0], (CodeIndex::Hit{"doc.txt", 1, 1, 0.74, "zebra"}));
    // A term in every chunk still counts: idf = ln(1 + 0.5 / 2.5).
    const auto txt = index.search("txt", 5);
    ASSERT_EQ(txt.size(), 2u);
    EXPECT_EQ(txt[0].path, "doc.txt");
    EXPECT_DOUBLE_EQ(txt[0].score, 0.26);
    EXPECT_DOUBLE_EQ(txt[1].score, 0.24);
}

TEST(CodeIndex, NoFileTakesMoreThanTwoPlacesBeforeOthersHadTheirs)
{
    ProjectFolder project;
    project.write("a.txt", block(80, 8, "zebra", "alpha") + "\n" + block(80, 6, "zebra", "alpha") + "\n"
                               + block(80, 4, "zebra", "alpha") + "\n" + block(80, 3, "zebra", "alpha"));
    project.write("b.txt", block(80, 1, "zebra", "alpha"));
    CodeIndex index(project.path());
    index.index();
    EXPECT_EQ(index.stats(), (Stats{2, 5, 3}));
    using Places = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(placesOf(index.search("zebra", 3)), (Places{{"a.txt", 1}, {"a.txt", 81}, {"b.txt", 1}}));
    EXPECT_EQ(placesOf(index.search("zebra", 5)),
              (Places{{"a.txt", 1}, {"a.txt", 81}, {"b.txt", 1}, {"a.txt", 161}, {"a.txt", 241}}));
    EXPECT_EQ(placesOf(index.search("zebra", 2)), (Places{{"a.txt", 1}, {"a.txt", 81}}));
    const auto hits = index.search("zebra", 5);
    for (std::size_t i = 1; i < hits.size(); ++i) {
        if (hits[i - 1].path == "a.txt" && hits[i].path == "a.txt") {
            EXPECT_GE(hits[i - 1].score, hits[i].score);
        }
    }
}

TEST(CodeIndex, EqualScoresComeInTheOrderAdded)
{
    ProjectFolder project;
    project.write("first.txt", "zebra");
    project.write("second.txt", "zebra");
    CodeIndex listed(project.path());
    listed.index(std::vector<std::string>{"second.txt", "first.txt"});
    using Places = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(placesOf(listed.search("zebra", 5)), (Places{{"second.txt", 1}, {"first.txt", 1}}));
    CodeIndex walked(project.path());
    walked.index();
    EXPECT_EQ(placesOf(walked.search("zebra", 5)), (Places{{"first.txt", 1}, {"second.txt", 1}}));
}

TEST(CodeIndex, ReindexingLeavesTheSameAnswersAndCompactsDeadChunks)
{
    ProjectFolder project;
    std::string big;
    for (int i = 0; i < 1001; ++i)
        big += "func handler" + std::to_string(i) + "()\n" + block(14, 1, "common", "body") + "\n";
    project.write("big.txt", big);
    project.write("small.txt", "common handler");
    CodeIndex index(project.path());
    index.index();
    const Stats before = index.stats();
    EXPECT_EQ(before.files, 2);
    EXPECT_EQ(before.chunks, 1001 + 1);
    const auto answers = index.search("common handler", 20);
    ASSERT_EQ(answers.size(), 20u);

    index.index(std::vector<std::string>{"big.txt"}); // 1001 dead, 1002 live: compacted
    EXPECT_EQ(index.stats(), before);
    EXPECT_EQ(index.search("common handler", 20), answers);
    index.index(std::vector<std::string>{"big.txt", "small.txt"});
    EXPECT_EQ(index.stats(), before);
    EXPECT_EQ(index.search("common handler", 20), answers);
    EXPECT_EQ(index.search("handler1000", 1).front().firstLine, 15001);
}

TEST(CodeIndex, ListedPathsAreReadAgainOrDropped)
{
    ProjectFolder project;
    project.write("keep.txt", "zebra keep");
    project.write("gone.txt", "zebra gone");
    project.write("binary.txt", "zebra binary");
    CodeIndex index(project.path());
    index.index();
    EXPECT_EQ(index.stats().files, 3);

    project.remove("gone.txt");
    index.index(); // a full pass does not notice that a file went
    EXPECT_EQ(index.stats().files, 3);
    EXPECT_EQ(index.search("gone", 5), std::vector<CodeIndex::Hit>{});

    project.write("binary.txt", std::string("zebra\0binary", 12));
    index.index(std::vector<std::string>{"gone.txt", "binary.txt"});
    EXPECT_EQ(index.stats().files, 1);
    EXPECT_EQ(placesOf(index.search("zebra", 5)), (std::vector<std::pair<std::string, int>>{{"keep.txt", 1}}));

    index.remove("keep.txt");
    index.remove("never.txt");
    EXPECT_EQ(index.stats(), (Stats{0, 0, index.stats().terms}));
    index.index(std::vector<std::string>{});
    EXPECT_EQ(index.stats().files, 0);
}

TEST(CodeIndex, ListsMayNameHiddenAndSkippedPlacesButNothingOutside)
{
    ProjectFolder project;
    ProjectFolder outside;
    outside.write("secret.txt", "zebra secret");
    project.write("node_modules/lib/x.js", "zebra module");
    project.write(".hidden.txt", "zebra hidden");
    project.link("out.txt", outside / "secret.txt");
    CodeIndex index(project.path());
    index.index();
    EXPECT_EQ(index.stats().files, 0);
    index.index(std::vector<std::string>{"node_modules/lib/x.js", ".hidden.txt", "out.txt", (outside / "secret.txt").string(),
                                         "../" + outside.path().filename().string() + "/secret.txt"});
    EXPECT_EQ(index.stats().files, 2);
    EXPECT_EQ(index.search("secret", 5), std::vector<CodeIndex::Hit>{});
    EXPECT_EQ(index.search("module", 5).size(), 1u);
}

TEST(CodeIndex, HitsShowTheFileAsItIsNow)
{
    ProjectFolder project;
    ProjectFolder outside;
    outside.write("swap.txt", block(100, 0, "", "outside"));
    project.write("edit.txt", block(80, 0, "", "plain") + "\nmarker one\nmarker two\n" + block(18, 0, "", "tail"));
    project.write("long.txt", std::string(3000, 'w') + " longmarker");
    project.write("swap.txt", "swapmarker");
    CodeIndex index(project.path());
    index.index();

    const auto longHits = index.search("longmarker", 1);
    ASSERT_EQ(longHits.size(), 1u);
    EXPECT_EQ(longHits[0].text, std::string(2400, 'w') + "\n\u2026");

    project.write("edit.txt", block(85, 0, "", "plain"));
    auto hits = index.search("marker", 5);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].firstLine, 81);
    EXPECT_EQ(hits[0].lastLine, 100);
    EXPECT_EQ(hits[0].text, block(5, 0, "", "plain"));

    project.write("edit.txt", block(50, 0, "", "plain"));
    EXPECT_EQ(index.search("marker", 5), std::vector<CodeIndex::Hit>{});

    project.remove("swap.txt");
    project.link("swap.txt", outside / "swap.txt");
    EXPECT_EQ(index.search("swapmarker", 5), std::vector<CodeIndex::Hit>{});
}

TEST(CodeIndex, CarriageReturnFilesKeepTheirLinesInStep)
{
    ProjectFolder project;
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += (i == 90 ? std::string("needle") : "line" + std::to_string(i)) + "\r\n";
    project.write("dos.txt", text);
    CodeIndex index(project.path());
    index.index();
    const auto hits = index.search("needle", 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].firstLine, 81);
    EXPECT_TRUE(hits[0].text.starts_with("line81\nline82\n"));
    EXPECT_NE(hits[0].text.find("\nneedle\n"), std::string::npos);
    EXPECT_EQ(hits[0].text.find('\r'), std::string::npos);
}

TEST(CodeIndex, SearchesWhileAnotherThreadIndexes)
{
    ProjectFolder project;
    for (int i = 0; i < 40; ++i)
        project.write("f" + std::to_string(i) + ".txt", block(200, 20, "zebra stripe", "filler text"));
    CodeIndex index(project.path());
    std::thread writer([&] {
        for (int round = 0; round < 5; ++round)
            index.index();
    });
    for (int i = 0; i < 50; ++i) {
        const auto hits = index.search("zebra", 10);
        EXPECT_TRUE(hits.empty() || hits.size() == 10u);
    }
    writer.join();
    EXPECT_EQ(index.stats().files, 40);
    EXPECT_EQ(index.stats().chunks, 40 * 3);
    EXPECT_EQ(index.search("stripe", 100).size(), 40u);
}
