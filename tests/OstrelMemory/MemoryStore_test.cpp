// SPDX-License-Identifier: MIT
#include <OstrelMemory/MemoryStore.h>

#include <OstrelCore/Pulse.h>
#include <OstrelCore/Redactor.h>

#include <gtest/gtest.h>

#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

class MemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = MemoryStore::open(std::nullopt, nullptr, m_clock);
        ASSERT_TRUE(opened.ok()) << opened.error().description();
        m_store = std::move(*opened);
    }

    Memory only()
    {
        auto all = m_store->list(std::nullopt, -1);
        EXPECT_TRUE(all.ok());
        EXPECT_EQ(all->size(), 1u);
        return all->empty() ? Memory{} : all->front();
    }

    base::ManualClock m_clock{base::WallTime(1'800'000'000s)};
    std::unique_ptr<MemoryStore> m_store;
};

} // namespace

TEST_F(MemoryStoreTest, TextFormsAreLowerCasedFoldedAndCollapsed)
{
    EXPECT_EQ(MemoryStore::normalize("Café  AU\nlait"), "cafe au lait");
    EXPECT_EQ(MemoryStore::normalize("  ЁЖИК\tЙод "), "ежик иод");
    EXPECT_EQ(MemoryStore::normalize("Straße"), "straße");
    EXPECT_EQ(MemoryStore::tagText({"Home Office", "work", "", "  ", "Work"}), "home_office work work");
}

TEST_F(MemoryStoreTest, RememberingTheSameTextRefreshesIt)
{
    auto first = m_store->remember("I like coffee", Memory::Kind::preference);
    ASSERT_TRUE(first.ok());
    m_clock.advance(60s);
    auto again = m_store->remember("  i  LIKE   Coffee \n", Memory::Kind::preference);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    const Memory memory = only();
    EXPECT_EQ(memory.text, "i  LIKE   Coffee");
    EXPECT_EQ(memory.created, base::WallTime(1'800'000'000s));
    EXPECT_EQ(memory.used, base::WallTime(1'800'000'060s));

    auto other = m_store->remember("I like coffee", Memory::Kind::fact);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, *first);
    EXPECT_EQ(*m_store->count(), 2);
}

TEST_F(MemoryStoreTest, RefreshingMergesTagsWhileNewMemoriesKeepTheirOrder)
{
    ASSERT_TRUE(m_store->remember("Desk by the window", Memory::Kind::fact, {"b", "a"}).ok());
    EXPECT_EQ(only().tags, (std::vector<std::string>{"b", "a"}));
    ASSERT_TRUE(m_store->remember("desk by the window", Memory::Kind::fact, {"a", "c"}).ok());
    EXPECT_EQ(only().tags, (std::vector<std::string>{"a", "b", "c"}));

    ASSERT_TRUE(m_store->forgetAll().ok());
    ASSERT_TRUE(m_store->remember("Standing desk", Memory::Kind::fact, {"Work", "Home Office", "work"}).ok());
    EXPECT_EQ(only().tags, (std::vector<std::string>{"work", "home_office", "work"}));
}

TEST_F(MemoryStoreTest, TrustIsOnlyLoweredAndPinsStay)
{
    struct Case {
        bool firstTrusted, againTrusted, expected;
    };
    for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        ASSERT_TRUE(m_store->forgetAll().ok());
        ASSERT_TRUE(m_store->remember("Lives in Porto", Memory::Kind::fact, {}, "asked", c.firstTrusted, true).ok());
        ASSERT_TRUE(m_store->remember("lives in porto", Memory::Kind::fact, {}, "web", c.againTrusted, false).ok());
        const Memory memory = only();
        EXPECT_EQ(memory.trusted, c.expected);
        EXPECT_TRUE(memory.pinned);
        EXPECT_EQ(memory.source, "web");
    }
}

TEST_F(MemoryStoreTest, ARefreshReplacesTheExpiry)
{
    ASSERT_TRUE(m_store->remember("Parking on level 3", Memory::Kind::note, {}, {}, true, false, 3600s).ok());
    EXPECT_EQ(only().expires, base::WallTime(1'800'003'600s));
    ASSERT_TRUE(m_store->remember("Parking on level 3", Memory::Kind::note).ok());
    EXPECT_EQ(only().expires, std::nullopt);
    ASSERT_TRUE(m_store->remember("Parking on level 3", Memory::Kind::note, {}, {}, true, false, 1.5s).ok());
    EXPECT_EQ(only().expires, base::WallTime(1'800'000'001'500ms));
}

TEST_F(MemoryStoreTest, EmptyTextsAreRefused)
{
    for (const char* empty : {"", "   ", " \n\t\r\n ", "\u2003\u2028"}) {
        auto refused = m_store->remember(empty, Memory::Kind::fact);
        ASSERT_FALSE(refused.ok()) << empty;
        EXPECT_EQ(refused.error().description(), "Invalid value: an empty memory");
    }
    EXPECT_EQ(*m_store->count(), 0);
}

TEST_F(MemoryStoreTest, SecretsAreMaskedAndLongTextsCut)
{
    ASSERT_TRUE(m_store->remember("my key is sk-abcdefghijklmnopqrstuvwx ok", Memory::Kind::fact).ok());
    EXPECT_EQ(only().text, "my key is [redacted api-key] ok");

    ASSERT_TRUE(m_store->forgetAll().ok());
    ASSERT_TRUE(m_store->remember(std::string(5000, 'a'), Memory::Kind::fact).ok());
    EXPECT_EQ(only().text, std::string(4000, 'a'));

    // Characters, not bytes: "e" with a combining acute accent is one character of three bytes.
    std::string accented;
    for (int i = 0; i < 4100; ++i)
        accented += "e\xCC\x81";
    ASSERT_TRUE(m_store->forgetAll().ok());
    ASSERT_TRUE(m_store->remember(accented, Memory::Kind::fact).ok());
    EXPECT_EQ(only().text, accented.substr(0, 4000 * 3));
}

TEST_F(MemoryStoreTest, ListsCountsAndForgets)
{
    EXPECT_EQ(*m_store->count(), 0);
    const auto a = *m_store->remember("alpha", Memory::Kind::fact);
    m_clock.advance(1s);
    const auto b = *m_store->remember("beta", Memory::Kind::note);
    m_clock.advance(1s);
    const auto c = *m_store->remember("gamma", Memory::Kind::fact);
    auto ids = [](const std::vector<Memory>& list) {
        std::vector<std::int64_t> out;
        for (const auto& m : list)
            out.push_back(m.id);
        return out;
    };
    EXPECT_EQ(ids(*m_store->list(std::nullopt, -1)), (std::vector<std::int64_t>{c, b, a}));
    EXPECT_EQ(ids(*m_store->list(Memory::Kind::fact, 10)), (std::vector<std::int64_t>{c, a}));
    EXPECT_EQ(ids(*m_store->list(std::nullopt, 1)), (std::vector<std::int64_t>{c}));
    EXPECT_EQ(*m_store->count(), 3);

    ASSERT_TRUE(m_store->forget(b).ok());
    ASSERT_TRUE(m_store->forget(12345).ok());
    EXPECT_EQ(*m_store->count(), 2);
    ASSERT_TRUE(m_store->forgetAll().ok());
    EXPECT_EQ(*m_store->count(), 0);
    ASSERT_TRUE(m_store->forgetAll().ok());
}

TEST_F(MemoryStoreTest, ExpiredMemoriesStayListedUntilPurged)
{
    ASSERT_TRUE(m_store->remember("short lived", Memory::Kind::note, {}, {}, true, false, 10s).ok());
    ASSERT_TRUE(m_store->remember("for ever", Memory::Kind::note).ok());
    m_clock.advance(10s);
    EXPECT_EQ(*m_store->count(), 2);
    EXPECT_EQ(m_store->list(std::nullopt, -1)->size(), 2u);
    EXPECT_EQ(*m_store->purgeExpired(), 1);
    EXPECT_EQ(*m_store->purgeExpired(), 0);
    EXPECT_EQ(*m_store->count(), 1);
}

TEST_F(MemoryStoreTest, ExportsPrettySortedJSONWithISOTimes)
{
    EXPECT_EQ(*m_store->exportJSON(), "[]");
    ASSERT_TRUE(m_store->remember("Lives in Porto", Memory::Kind::fact, {"home"}, "asked").ok());
    const std::string exported = *m_store->exportJSON();
    EXPECT_EQ(exported, "[\n"
                        "  {\n"
                        "    \"created\": \"2027-01-15T08:00:00Z\",\n"
                        "    \"id\": 1,\n"
                        "    \"kind\": \"fact\",\n"
                        "    \"pinned\": false,\n"
                        "    \"source\": \"asked\",\n"
                        "    \"tags\": [\n"
                        "      \"home\"\n"
                        "    ],\n"
                        "    \"text\": \"Lives in Porto\",\n"
                        "    \"trusted\": true,\n"
                        "    \"used\": \"2027-01-15T08:00:00Z\",\n"
                        "    \"uses\": 0\n"
                        "  }\n"
                        "]");
    auto parsed = JSONValue::parse(exported);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*Memory::fromJSON((*parsed)[0]), only());
}

// Many threads share one store; its executor keeps every operation whole.
TEST_F(MemoryStoreTest, ConcurrentRememberAndRecallAreSafe)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 60;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::int64_t>> ids(kThreads);
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto id = m_store->remember("thread " + std::to_string(t) + " keeps coffee note " + std::to_string(i),
                                            Memory::Kind::note, {"t" + std::to_string(t)});
                if (!id.ok()) {
                    ++failures;
                    continue;
                }
                ids[static_cast<std::size_t>(t)].push_back(*id);
                auto hits = m_store->recall("coffee note " + std::to_string(i), {}, std::nullopt, 5);
                if (!hits.ok() || hits->empty())
                    ++failures;
                if (i % 10 == 0 && !m_store->remember("shared coffee fact", Memory::Kind::fact).ok())
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<std::int64_t> distinct;
    for (const auto& list : ids)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*m_store->count(), kThreads * kEach + 1);
    std::int64_t recalled = 0;
    const auto all = m_store->list(std::nullopt, -1);
    for (const auto& memory : *all)
        recalled += memory.uses;
    EXPECT_GE(recalled, kThreads * kEach); // every recall counted its hits
}

TEST(MemoryStoreEventsTest, EveryChangeIsAnnouncedWithItsPayload)
{
    base::ManualClock clock{base::WallTime(1'800'000'000s)};
    auto pulse = std::make_shared<Pulse>(16, clock);
    auto opened = MemoryStore::open(std::nullopt, pulse, clock);
    ASSERT_TRUE(opened.ok());
    auto& store = **opened;
    auto stream = pulse->events();
    auto drain = [&] {
        std::vector<JSONValue> payloads;
        while (auto event = stream.tryNext()) {
            EXPECT_EQ(event->topic, Topic::memoryChanged);
            EXPECT_EQ(event->taskID, std::nullopt);
            payloads.push_back(event->payload);
        }
        return payloads;
    };

    const auto first = *store.remember("Takes the 8:15 train", Memory::Kind::fact);
    const auto again = *store.remember("takes the 8:15 TRAIN", Memory::Kind::fact);
    const auto second = *store.remember("Train pass renews in May", Memory::Kind::note);
    EXPECT_EQ(again, first);
    EXPECT_EQ(drain(), (std::vector<JSONValue>{JSONObject{{"id", first}, {"change", "added"}},
                                               JSONObject{{"id", first}, {"change", "updated"}},
                                               JSONObject{{"id", second}, {"change", "added"}}}));

    // Reading, refusing and purging change nothing worth announcing.
    ASSERT_TRUE(store.recall("train").ok());
    ASSERT_TRUE(store.matching("train", 10).ok());
    ASSERT_FALSE(store.remember("  ", Memory::Kind::fact).ok());
    ASSERT_TRUE(store.purgeExpired().ok());
    ASSERT_TRUE(store.forget(9999).ok());
    EXPECT_TRUE(drain().empty());

    ASSERT_TRUE(store.forget(first).ok());
    EXPECT_EQ(*store.forgetMatching("train pass"), 1);
    ASSERT_TRUE(store.forgetAll().ok());
    EXPECT_EQ(drain(), (std::vector<JSONValue>{JSONObject{{"id", first}, {"change", "forgotten"}},
                                               JSONObject{{"id", second}, {"change", "forgotten"}},
                                               JSONObject{{"change", "cleared"}}}));
}
