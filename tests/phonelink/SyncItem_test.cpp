// SPDX-License-Identifier: MIT
#include "phonelink/SyncItem.h"

#include "PhoneStandIn.h"
#include "phonelink/CloudBase64.h"
#include "phonelink/PairCrypto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using ostrel::JSONObject;
using ostrel::JSONValue;

const base::WallTime itemT0 = base::WallTime{1'700'000'000s} + 500ms;

SyncKey itemKey(std::uint8_t fill, std::optional<std::int64_t> epoch) {
    SyncKey::Data data;
    data.fill(fill);
    return SyncKey(data, epoch);
}

PairHello hello() {
    return PairHello{CloudBase64::encode(std::string(32, '\x07')), "Phone", "cHJvb2Y"};
}

// One item of every kind the engine seals, each with something in its optional fields.
std::vector<SyncItem> everyKind() {
    return {
        MacStatus{.name = "Studio", .battery = MacStatus::Battery{50, false, true, 90, std::nullopt},
                  .cpu = 3.5, .awake = true, .version = "1.0", .updated = itemT0,
                  .apps = std::vector<MacStatus::App>{}, .locked = false},
        ClipEntry{"C-1", "text", "copied ✓", itemT0, "Notes", true},
        InboxMessage{"I-1", "to the clipboard", itemT0, "Phone"},
        AgentsReport{.agents = {AgentsReport::Agent{.kind = "claude", .limits = {AgentsReport::Agent::Limit{.days = 7}}}},
                     .updated = itemT0, .answers = "words"},
        MediaNow{.title = "Song", .artist = "Artist", .playing = true, .duration = 180, .stamp = itemT0, .volume = 0.5},
        WorkReport{"2026-12-17", 60, 30, 0, 12, {{"Code", 60, "editor", std::nullopt}}, itemT0},
        LiveReport{{{"T-1", "Tea", 180, itemT0 + 1min, std::nullopt}}, {}, itemT0},
        LyricsReport{"Artist\x1FSong", {{0.5, "first"}}, std::nullopt},
        CoverReport{"Artist\x1FSong", "aW1hZ2U="},
        RemoteCommand{.id = "K-1", .action = "volume.set", .date = itemT0, .from = "Phone", .value = 0.25},
        BeamItem{"B-1", BeamItem::Kind::link, "https://www.example.org/a?b=c", std::nullopt, "Title", "dGh1bWI=",
                 std::nullopt, "Phone", BeamItem::Side::right, true, itemT0, true},
        BeamTouch{"B-1", BeamItem::Side::bottom, false, itemT0},
        AgentResult{.id = "r4", .kind = "claude", .message = "done", .files = {{"a.cpp", 1, 2, "M"}}, .duration = 3, .date = itemT0},
    };
}

TEST(SyncItem, KindsAndIds) {
    const std::pair<SyncItem, std::pair<const char*, const char*>> cases[] = {
        {MacStatus{.name = "x"}, {"status", "mac"}},
        {ClipEntry{.id = "c"}, {"clip", "c"}},
        {InboxMessage{.id = "i"}, {"inbox", "i"}},
        {AgentsReport{}, {"agents", "mac"}},
        {MediaNow{}, {"media", "mac"}},
        {WorkReport{.day = "mac2"}, {"work", "mac"}},
        {LiveReport{}, {"live", "mac"}},
        {LyricsReport{.track = "t"}, {"lyrics", "mac"}},
        {CoverReport{.track = "t"}, {"cover", "mac"}},
        {RemoteCommand{.id = "k"}, {"command", "k"}},
        {BeamItem{.id = "b"}, {"beam", "b"}},
        {BeamTouch{.id = "t"}, {"touch", "t"}},
        {AgentResult{.id = "r1"}, {"result", "r1"}},
        {hello(), {"hello", ""}},
        {PairKeyring{"k", 2, "Mac"}, {"keyring", ""}},
    };
    for (const auto& [item, expected] : cases) {
        EXPECT_EQ(item.kind(), expected.first);
        EXPECT_EQ(item.id(), expected.second) << expected.first;
    }
}

TEST(SyncItem, EveryKindSealsAndOpensUnderItsOwnKindAndId) {
    for (const auto& key : {itemKey(3, 4), itemKey(3, std::nullopt)}) {
        for (const auto& item : everyKind()) {
            const auto text = item.sealed(key);
            ASSERT_TRUE(text) << item.kind();
            EXPECT_TRUE(text->starts_with(key.epoch() ? "k2.4." : "k1.")) << *text;
            const auto opened = SyncItem::open(item.kind(), item.id(), *text, key);
            ASSERT_TRUE(opened) << item.kind() << ": " << opened.error().description();
            ASSERT_TRUE(*opened);
            EXPECT_EQ(**opened, item) << item.kind();
        }
    }
}

TEST(SyncItem, TextsSealedForAnotherKindIdOrEpochDoNotOpen) {
    const auto key = itemKey(3, 4);
    const SyncItem status = MacStatus{.name = "M", .version = "1", .updated = itemT0};
    const auto text = *status.sealed(key);
    EXPECT_EQ(SyncItem::open("agents", "mac", text, key).error(), SealError::damaged);
    EXPECT_EQ(SyncItem::open("status", "mac2", text, key).error(), SealError::damaged);
    EXPECT_EQ(SyncItem::open("status", "mac", text, itemKey(3, 5)).error(), SealError::otherKey);
    EXPECT_EQ(SyncItem::open("status", "mac", text, itemKey(9, 4)).error(), SealError::otherKey);
    EXPECT_EQ(SyncItem::open("status", "mac", text, itemKey(3, std::nullopt)).error(), SealError::unknownFormat);
    EXPECT_EQ(SyncItem::open("hello", "mac", text, key).error(), SealError::damaged);
    // A payload that is not the kind's record fails as a coding error.
    const auto clipText = *SyncItem(ClipEntry{"c", "text", "x", itemT0, std::nullopt, false}).sealed(key);
    const auto wrong = *key.seal(JSONObject{{"id", "c"}}, "clip", "c");
    const auto opened = SyncItem::open("clip", "c", wrong, key);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().coding());
    EXPECT_TRUE(SyncItem::open("clip", "c", clipText, key));
}

TEST(SyncItem, UnknownKindsAndOtherCasingGiveNothingWithoutReadingTheText) {
    const auto key = itemKey(3, 4);
    const auto text = *SyncItem(MacStatus{.name = "M"}).sealed(key);
    const auto pairwise = base::Bytes(32, 5);
    const auto ring = *PairCrypto::sealKeyring(PairKeyring{"k", 2, "Mac"}, pairwise, "phone");
    for (const auto& [kind, body] : {std::pair{"Status", text}, {"push", text}, {"keyring", ring},
                                     {"", text}, {"weather", std::string("not a text")}}) {
        const auto opened = SyncItem::open(kind, "mac", body, key);
        ASSERT_TRUE(opened) << kind;
        EXPECT_FALSE(*opened) << kind;
    }
}

TEST(SyncItem, HelloIsItsPlainTextAndKeyringNeverSeals) {
    const SyncItem item = hello();
    EXPECT_EQ(*item.sealed(itemKey(1, 2)), hello().text());
    EXPECT_EQ(*item.sealed(itemKey(8, std::nullopt)), hello().text());
    const auto opened = SyncItem::open("hello", "device-1", hello().text(), itemKey(4, 4));
    ASSERT_TRUE(opened);
    EXPECT_EQ(**opened, item);
    EXPECT_EQ(SyncItem(PairKeyring{"k", 1, "Mac"}).sealed(itemKey(1, 2)).error(), SealError::unknownFormat);
    EXPECT_EQ(SyncItem(PairKeyring{"k", 1, "Mac"}).sealed(itemKey(1, std::nullopt)).error(), SealError::unknownFormat);
}

TEST(SyncItem, NumbersJSONCannotCarryFailTheSeal) {
    const auto key = itemKey(3, 4);
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const double value : bad) {
        EXPECT_FALSE(SyncItem(MacStatus{.name = "M", .cpu = value}).sealed(key));
        EXPECT_FALSE(SyncItem(MacStatus{.name = "M", .history = std::vector<double>{1, value}}).sealed(key));
        EXPECT_FALSE(SyncItem(AgentResult{.id = "r0", .duration = value}).sealed(key));
        EXPECT_FALSE(SyncItem(LiveReport{{}, {{"d", "n", 1, value, std::nullopt}}, itemT0}).sealed(key));
        const auto failed = SyncItem(MediaNow{.title = "S", .elapsed = value}).sealed(key);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().coding());
    }
}

TEST(SyncItem, ChangesCompareEveryField) {
    EXPECT_EQ((SyncChange{"clip", "c"}), (SyncChange{"clip", "c"}));
    EXPECT_FALSE((SyncChange{"clip", "c"}).item);
    EXPECT_FALSE((SyncChange{"clip", "c"}).device);
    EXPECT_NE((SyncChange{"clip", "c"}), (SyncChange{"clip", "c", std::nullopt, "d"}));
    EXPECT_NE((SyncChange{"clip", "c", SyncItem(ClipEntry{.id = "c"})}), (SyncChange{"clip", "c"}));
}

// The phone's own implementation: what it seals opens here and the reverse, for every kind,
// with the phone checking each payload against its own idea of the record.
TEST(SyncItem, ThePhoneStandInReadsAndWritesEveryKind) {
    test::PhoneStandIn phone;
    ASSERT_TRUE(phone.running());
    const auto key = itemKey(6, 9);
    const std::string keyText = key.cloudBase64();
    for (const auto& item : everyKind()) {
        const auto json = std::visit([](const auto& p) { return p.toJSON(); }, item.payload());
        const auto opened = phone.ask(JSONObject{{"op", "openRecord"}, {"key", keyText}, {"epoch", 9},
                                                 {"kind", item.kind()}, {"id", item.id()},
                                                 {"text", *item.sealed(key)}});
        EXPECT_EQ(opened["value"], json) << item.kind();

        const auto sealed = phone.ask(JSONObject{{"op", "sealRecord"}, {"key", keyText}, {"epoch", 9},
                                                 {"kind", item.kind()}, {"id", item.id()},
                                                 {"value", json}});
        const auto back = SyncItem::open(item.kind(), item.id(), sealed["text"].stringOr(""), key);
        ASSERT_TRUE(back) << item.kind();
        ASSERT_TRUE(*back);
        EXPECT_EQ(**back, item) << item.kind();
    }
    // Push news is sealed under "push"/"news" and is read by the phone the same way.
    const PushNews news{.kind = "ask", .agent = "claude", .id = "q1", .tool = "Bash", .answers = "all", .date = itemT0};
    const auto text = *key.seal(news.toJSON(), PushNews::recordKind, PushNews::recordId);
    const auto opened = phone.ask(JSONObject{{"op", "openRecord"}, {"key", keyText}, {"epoch", 9},
                                             {"kind", "push"}, {"id", "news"}, {"text", text}});
    EXPECT_EQ(*PushNews::fromJSON(opened["value"]), news);
    // The phone refuses a record that lacks a required key, as this side does.
    std::string error;
    phone.ask(JSONObject{{"op", "sealRecord"}, {"key", keyText}, {"epoch", 9}, {"kind", "inbox"},
                         {"id", "i"}, {"value", JSONObject{{"id", "i"}, {"text", "t"}, {"date", 1}}}},
              &error);
    EXPECT_EQ(error, "record");
}

} // namespace
} // namespace pelmora
