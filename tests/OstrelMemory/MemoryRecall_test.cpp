// SPDX-License-Identifier: MIT
#include <OstrelMemory/MemoryStore.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrel;
using namespace std::chrono_literals;
using Kind = Memory::Kind;

namespace {

class MemoryRecallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = MemoryStore::open(std::nullopt, nullptr, m_clock);
        ASSERT_TRUE(opened.ok());
        m_store = std::move(*opened);
    }

    std::int64_t remember(const std::string& text, std::vector<std::string> tags = {}, bool pinned = false,
                          Kind kind = Kind::fact)
    {
        auto id = m_store->remember(text, kind, std::move(tags), {}, true, pinned);
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : 0;
    }

    std::vector<std::string> texts(const std::vector<MemoryHit>& hits)
    {
        std::vector<std::string> out;
        for (const auto& hit : hits)
            out.push_back(hit.memory.text);
        return out;
    }

    std::vector<MemoryHit> recall(std::string_view query, std::vector<std::string> tags = {},
                                  std::optional<std::set<Kind>> kinds = std::nullopt, int limit = 10)
    {
        auto hits = m_store->recall(query, std::move(tags), std::move(kinds), limit);
        EXPECT_TRUE(hits.ok()) << hits.error().description();
        return hits.ok() ? *hits : std::vector<MemoryHit>{};
    }

    Memory stored(std::int64_t id)
    {
        const auto all = m_store->list(std::nullopt, -1);
        for (const auto& memory : *all)
            if (memory.id == id)
                return memory;
        ADD_FAILURE() << "no memory " << id;
        return {};
    }

    base::ManualClock m_clock{base::WallTime(1'800'000'000s)};
    std::unique_ptr<MemoryStore> m_store;
};

} // namespace

TEST_F(MemoryRecallTest, SearchWordsDropStopWordsShortPiecesAndRepeats)
{
    struct Case {
        const char* query;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases{
        {"The COFFEE, and the tea; coffee!", {"coffee", "tea"}},
        {"a b c I x", {}},
        {"что это за кофе? Мой кофе", {"за", "кофе"}},
        {"\"quoted\" AND (near* OR -x) ^col:y {a b}", {"col", "near", "quoted"}},
        {"\"\"\" ** : ( )", {}},
        {"Café crème", {"café", "crème"}},
        {"price2024 x-ray e\xCC\x81", {"price2024", "ray"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryStore::words(c.query), c.words) << c.query;

    std::string many;
    for (char c = 'z'; c >= 'a'; --c)
        many += std::string(2, c) + " ";
    const auto words = MemoryStore::words(many);
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words.front(), "aa");
    EXPECT_EQ(words.back(), "pp");
    EXPECT_EQ(MemoryStore::ftsExpression({"coffee", "te\"a"}, " OR "), "\"coffee\"* OR \"tea\"*");
}

TEST_F(MemoryRecallTest, FindsByPrefixRanksAndCountsTheUse)
{
    const auto house = remember("Works from a coffeehouse on Fridays");
    const auto beans = remember("Buys coffee beans from the market, coffee every morning");
    remember("Has a cat called Miso");
    m_clock.advance(1h);

    const auto hits = recall("coffee?");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].memory.id, beans); // two matches outrank one
    EXPECT_EQ(hits[1].memory.id, house);
    EXPECT_GT(hits[0].score, hits[1].score);
    // The hits carry what was stored before this recall.
    EXPECT_EQ(hits[0].memory.uses, 0);
    EXPECT_EQ(hits[0].memory.used, base::WallTime(1'800'000'000s));
    for (const auto id : {house, beans}) {
        EXPECT_EQ(stored(id).uses, 1);
        EXPECT_EQ(stored(id).used, base::WallTime(1'800'003'600s));
    }
}

TEST_F(MemoryRecallTest, ScoresFollowRecencyUsageRelevanceTagsAndPins)
{
    const auto pinned = remember("Prefers aisle seats", {}, true);
    m_clock.advance(14 * 24h);
    // No search words: pinned memories only, by recency, usage and pin.
    auto hits = recall("the a of");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].memory.id, pinned);
    EXPECT_DOUBLE_EQ(hits[0].score, 0.8 + 0.3);
    hits = recall("and or");
    EXPECT_DOUBLE_EQ(hits[0].score, 0.8 + 0.6 + 0.4 * std::log(2.0) / 3);

    // Text relevance is the negated bm25 rank, weighted and capped at 20.
    const auto text = remember("Aisle seats on long flights");
    hits = recall("flights");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].memory.id, text);
    EXPECT_GT(hits[0].score, 0.6);
    EXPECT_LT(hits[0].score, 0.6 + 0.25 * 20);
}

TEST_F(MemoryRecallTest, ATextMatchWithoutTagsIgnoresOtherPinnedMemories)
{
    remember("Speaks Portuguese", {}, true);
    remember("Drinks green tea");
    EXPECT_EQ(texts(recall("green tea")), std::vector<std::string>{"Drinks green tea"});
    // Nothing matches the text: the pinned memories stand in.
    EXPECT_EQ(texts(recall("skiing")), std::vector<std::string>{"Speaks Portuguese"});
}

TEST_F(MemoryRecallTest, TagsBringInMemoriesAndRaiseScores)
{
    const auto office = remember("Desk faces north", {"home_office", "work"});
    const auto tea = remember("Drinks green tea at the desk", {"work"});
    remember("Untagged desk note");

    auto hits = recall("tea", {"Work", "home_office"});
    ASSERT_EQ(hits.size(), 2u);
    const auto& officeHit = hits[0].memory.id == office ? hits[0] : hits[1];
    const auto& teaHit = hits[0].memory.id == tea ? hits[0] : hits[1];
    // The office memory was not found by the text but carries both wanted tags; the tea memory
    // was found and carries one of the two.
    EXPECT_EQ(officeHit.memory.id, office);
    EXPECT_EQ(teaHit.memory.id, tea);
    EXPECT_DOUBLE_EQ(officeHit.score, 1.2 * 1.0 + 0.6);
    EXPECT_GT(teaHit.score, 1.2 * 0.5 + 0.6);

    // "home office" is not the stored "home_office".
    hits = recall("zzz", {"home office"});
    EXPECT_TRUE(hits.empty());
    hits = recall("zzz", {"home_office"});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].memory.id, office);
}

TEST_F(MemoryRecallTest, KindsAndLimitsFilterWithoutCountingUse)
{
    const auto fact = remember("Owns a red bicycle");
    remember("Red is a favourite colour", {}, false, Kind::preference);
    EXPECT_TRUE(recall("red", {}, std::set<Kind>{}).empty());
    EXPECT_TRUE(recall("red", {}, std::nullopt, 0).empty());
    EXPECT_TRUE(recall("red", {}, std::nullopt, -3).empty());
    EXPECT_EQ(stored(fact).uses, 0);

    auto hits = recall("red", {}, std::set<Kind>{Kind::fact});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].memory.id, fact);
    EXPECT_EQ(recall("red", {}, std::nullopt, 1).size(), 1u);
    EXPECT_EQ(recall("red").size(), 2u);
}

TEST_F(MemoryRecallTest, EqualScoresKeepTheirCandidateOrder)
{
    // Memories last used in the future all score the full recency, so these two tie; the recent
    // candidates come newest first and the sort must keep that.
    m_clock.advance(10s);
    const auto older = remember("older pinned", {}, true);
    m_clock.advance(10s);
    const auto newer = remember("newer pinned", {}, true);
    m_clock.set(base::WallTime(1'800'000'000s));
    const auto hits = recall("a");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].score, hits[1].score);
    EXPECT_EQ(hits[0].memory.id, newer);
    EXPECT_EQ(hits[1].memory.id, older);
}

TEST_F(MemoryRecallTest, ExpiredMemoriesAreNotRecalledButCanBeForgotten)
{
    ASSERT_TRUE(m_store->remember("Hotel room 512", Kind::note, {}, {}, true, true, 60s).ok());
    m_clock.advance(60s);
    EXPECT_TRUE(recall("hotel room").empty());
    EXPECT_TRUE(recall("").empty());
    EXPECT_EQ(m_store->matching("hotel", 10)->size(), 1u);
    EXPECT_EQ(*m_store->forgetMatching("hotel"), 1);
    EXPECT_EQ(*m_store->count(), 0);
}

TEST_F(MemoryRecallTest, MatchingNeedsEveryWord)
{
    remember("Likes black coffee");
    remember("Black cat next door");
    remember("Coffee with oat milk");
    auto found = m_store->matching("black coffee", 10);
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().text, "Likes black coffee");
    EXPECT_EQ(m_store->matching("blac", 10)->size(), 2u);
    EXPECT_EQ(m_store->matching("black", 1)->size(), 1u);
    EXPECT_EQ(m_store->matching("black", -1)->size(), 2u);
    EXPECT_TRUE(m_store->matching("the of", 10)->empty());
    EXPECT_EQ(*m_store->forgetMatching("the of"), 0);
    EXPECT_EQ(*m_store->forgetMatching("black"), 2);
    EXPECT_EQ(*m_store->count(), 1);
}

TEST_F(MemoryRecallTest, QueriesFullOfSearchSyntaxAreSafe)
{
    remember("Near the station");
    remember("Column: notes");
    for (const char* query : {"\"near\" NEAR(a b) * ^ - + :", "NOT near\"\"", "col:notes", "\"\"\"", "{text tags}: near",
                              "' OR 1=1; DROP TABLE memories; --", "\xFF\xFE broken bytes near"}) {
        auto hits = m_store->recall(query, {}, std::nullopt, 10);
        ASSERT_TRUE(hits.ok()) << query << ": " << hits.error().description();
        auto found = m_store->matching(query, 10);
        ASSERT_TRUE(found.ok()) << query << ": " << found.error().description();
    }
    EXPECT_EQ(texts(recall("\"near\" NEAR(")), std::vector<std::string>{"Near the station"});
    EXPECT_EQ(*m_store->count(), 2);
}

TEST_F(MemoryRecallTest, OnlyTheFirstSixteenWordsAreSearched)
{
    remember("zebra crossing");
    remember("apple pie");
    std::string query = "zebra";
    for (char c = 'a'; c < 'a' + 16; ++c)
        query += std::string(" q") + c + "x";
    EXPECT_TRUE(recall(query).empty()); // "zebra" sorts 17th
    EXPECT_EQ(texts(recall(query + " apple")), std::vector<std::string>{"apple pie"});
}

TEST_F(MemoryRecallTest, DiacriticsAndCaseDoNotMatter)
{
    remember("Visited the Café Müller");
    EXPECT_EQ(recall("CAFE muller").size(), 1u);
    EXPECT_EQ(recall("café").size(), 1u);
}

TEST_F(MemoryRecallTest, ExpiredMatchesDoNotTakeTheSixtyPlaces)
{
    // The short texts rank first; they expire before the recall.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_store->remember("coffee " + std::to_string(i), Kind::note, {}, {}, true, false, 5s).ok());
    for (int i = 0; i < 70; ++i)
        remember("coffee after a long walk through the old town, day " + std::to_string(i));
    const auto ranked = m_store->matching("coffee", 10);
    ASSERT_EQ(ranked->size(), 10u);
    for (const auto& memory : *ranked)
        EXPECT_TRUE(memory.expires.has_value()) << memory.text;
    m_clock.advance(5s);
    const auto hits = recall("coffee", {}, std::nullopt, 100);
    EXPECT_EQ(hits.size(), 60u);
    for (const auto& hit : hits)
        EXPECT_EQ(hit.memory.expires, std::nullopt);
}
