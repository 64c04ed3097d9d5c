// SPDX-License-Identifier: MIT
#include <OstrelMemory/Memory.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace std::chrono_literals;

TEST(MemoryTest, KindsAreNamedExactly)
{
    EXPECT_EQ(Memory::kindNamed("preference"), Memory::Kind::preference);
    EXPECT_EQ(Memory::kindNamed("note"), Memory::Kind::note);
    for (const char* other : {"Fact", "facts", "", " fact"})
        EXPECT_EQ(Memory::kindNamed(other), std::nullopt) << other;
    for (const auto kind : Memory::allKinds)
        EXPECT_EQ(Memory::kindNamed(Memory::name(kind)), kind);
}

TEST(MemoryTest, JSONFormReadsBackEqual)
{
    Memory memory;
    memory.id = 42;
    memory.kind = Memory::Kind::episode;
    memory.text = "Went to Lisbon";
    memory.tags = {"travel", "home_office"};
    memory.source = "asked";
    memory.trusted = false;
    memory.pinned = true;
    memory.created = base::WallTime(1'700'000'000s);
    memory.used = base::WallTime(1'700'000'100s);
    memory.uses = 3;

    const JSONValue json = memory.toJSON();
    EXPECT_EQ(json.find("expires"), nullptr);
    EXPECT_EQ(json["created"], JSONValue("2023-11-14T22:13:20Z"));
    EXPECT_EQ(json["kind"], JSONValue("episode"));
    auto back = Memory::fromJSON(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, memory);

    memory.expires = base::WallTime(1'800'000'000s);
    auto withExpiry = Memory::fromJSON(memory.toJSON());
    ASSERT_TRUE(withExpiry.ok());
    EXPECT_EQ(*withExpiry, memory);
}

TEST(MemoryTest, ReadingRefusesBadMembers)
{
    Memory memory;
    memory.created = memory.used = base::WallTime(1'700'000'000s);
    const JSONValue good = memory.toJSON();
    for (const char* member : {"id", "kind", "text", "tags", "source", "trusted", "pinned", "created", "used", "uses"}) {
        JSONValue missing = good;
        missing.asObject()->erase(member);
        EXPECT_FALSE(Memory::fromJSON(missing).ok()) << member;
    }
    JSONValue wrongKind = good;
    wrongKind.asObject()->set("kind", "facts");
    EXPECT_FALSE(Memory::fromJSON(wrongKind).ok());
    JSONValue wrongTime = good;
    wrongTime.asObject()->set("used", "yesterday");
    EXPECT_FALSE(Memory::fromJSON(wrongTime).ok());
}

TEST(MemoryTest, ISO8601TimesWithOffsetsAndFractions)
{
    EXPECT_EQ(parseISO8601("2023-11-14T22:13:20Z"), base::WallTime(1'700'000'000s));
    EXPECT_EQ(parseISO8601("2023-11-15T00:13:20+02:00"), base::WallTime(1'700'000'000s));
    EXPECT_EQ(parseISO8601("2023-11-14T22:13:20.5Z"), base::WallTime(1'700'000'000s) + 500ms);
    for (const char* bad : {"", "2023-11-14", "2023-13-14T22:13:20Z", "2023-11-14T22:13:20", "2023-11-14T22:13:20Zjunk"})
        EXPECT_EQ(parseISO8601(bad), std::nullopt) << bad;
    EXPECT_EQ(iso8601(base::WallTime(1'700'000'000s) + 900ms), "2023-11-14T22:13:20Z");
}

TEST(MemoryTest, HitsHashNegativeZeroAsZero)
{
    MemoryHit a{Memory{}, 0.0};
    MemoryHit b{Memory{}, -0.0};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
}
