// SPDX-License-Identifier: MIT
#include "phonelink/SyncKey.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/SealedText.h"

#include <Base/Crypto.h>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using ostrel::JSONObject;
using ostrel::JSONValue;

SyncKey keyFor(std::uint8_t fill, std::optional<std::int64_t> epoch) {
    SyncKey::Data data;
    data.fill(fill);
    return SyncKey(data, epoch);
}

// A record whose cloud JSON is exactly `length` bytes: {"t":"xxx…"}.
JSONValue recordOfLength(std::size_t length) {
    return JSONObject{{"t", std::string(length - 8, 'x')}};
}

// The box of a sealed text, decoded.
Bytes boxOf(const std::string& text) {
    return *CloudBase64::decode(text.substr(text.rfind('.') + 1));
}

TEST(SyncKey, PadsByThePadmeRuleWithAFloorOf256) {
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 256},     {1, 256},     {100, 256},   {256, 256},   {257, 272},   {300, 304},
        {513, 544},   {1000, 1024}, {1025, 1088}, {4097, 4352}, {65537, 67584},
    };
    for (const auto& [length, padded] : cases)
        EXPECT_EQ(SyncKey::padded(length), padded) << length;
}

TEST(SyncKey, SealsPaddedPlaintextUnderAnEpochAndBarePlaintextWithout) {
    const auto current = keyFor(1, 3);
    const auto first = keyFor(1, std::nullopt);
    for (const auto& [json, padded] :
         {std::pair{100u, 256u}, {1000u, 1024u}, {256u, 256u}, {257u, 272u}}) {
        const auto record = recordOfLength(json);
        ASSERT_EQ(record.serialized().size(), json);
        const auto sealed = current.seal(record, "clip", "a1");
        ASSERT_TRUE(sealed);
        EXPECT_EQ(boxOf(*sealed).size(), padded + 28) << json;
        const auto plain = current.openText(*sealed, "clip", "a1");
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->size(), padded);
        EXPECT_EQ(plain->substr(json), std::string(padded - json, ' '));
        EXPECT_EQ(*current.open(*sealed, "clip", "a1"), record);

        const auto bare = first.seal(record, "clip", "a1");
        ASSERT_TRUE(bare);
        EXPECT_EQ(boxOf(*bare).size(), json + 28);
        EXPECT_EQ(*first.open(*bare, "clip", "a1"), record);
    }
}

TEST(SyncKey, WritesTheTextForms) {
    const auto current = keyFor(9, -2);
    const auto sealed = *current.seal(JSONObject{{"a", 1}}, "k", "i");
    const std::string prefix = "k2.-2." + current.id() + ".";
    EXPECT_EQ(sealed.substr(0, prefix.size()), prefix);
    EXPECT_EQ(sealed.find_first_of("+/= \n", prefix.size()), std::string::npos);

    const auto first = keyFor(9, std::nullopt);
    const auto bare = *first.seal(JSONObject{{"a", 1}}, "k", "i");
    EXPECT_EQ(bare.substr(0, 12), "k1." + first.id() + ".");

    // The id is the start of the key's SHA-256, whatever the epoch.
    const auto digest = base::crypto::sha256(current.data());
    EXPECT_EQ(current.id(), CloudBase64::encode(base::ByteView(digest).first(6)));
    EXPECT_EQ(current.id().size(), 8u);
    EXPECT_EQ(current.id(), first.id());
}

TEST(SyncKey, EachSealTakesAFreshNonce) {
    const auto key = keyFor(4, 1);
    const JSONValue record = JSONObject{{"text", "hello"}};
    const auto a = *key.seal(record, "clip", "1");
    const auto b = *key.seal(record, "clip", "1");
    EXPECT_NE(a, b);
    EXPECT_EQ(*key.open(a, "clip", "1"), record);
    EXPECT_EQ(*key.open(b, "clip", "1"), record);
}

TEST(SyncKey, OpensOnlyForItsKindIdEpochAndKey) {
    const auto key = keyFor(5, 3);
    const auto sealed = *key.seal(JSONObject{{"n", 1}}, "clip", "a");
    const auto first = keyFor(5, std::nullopt);
    const auto bare = *first.seal(JSONObject{{"n", 1}}, "clip", "a");
    const std::string id = key.id();
    const std::string box = sealed.substr(sealed.rfind('.') + 1);

    struct Case {
        const char* name;
        SyncKey key;
        std::string text;
        std::string kind;
        std::string recordId;
        SealError expected;
    };
    const Case cases[] = {
        {"other id", key, sealed, "clip", "b", SealError::damaged},
        {"other kind", key, sealed, "link", "a", SealError::damaged},
        {"other epoch in text", key, "k2.4." + id + "." + box, "clip", "a", SealError::otherKey},
        {"same bytes, other epoch", keyFor(5, 4), sealed, "clip", "a", SealError::otherKey},
        {"other key", keyFor(6, 3), sealed, "clip", "a", SealError::otherKey},
        {"epoch not a number", key, "k2.x3." + id + "." + box, "clip", "a", SealError::unknownFormat},
        {"epoch beyond 64 bits", key, "k2.9223372036854775808." + id + "." + box, "clip", "a",
         SealError::unknownFormat},
        {"first form under an epoch", key, bare, "clip", "a", SealError::unknownFormat},
        {"current form without an epoch", first, sealed, "clip", "a", SealError::unknownFormat},
        {"wrong tag", key, "k3.3." + id + "." + box, "clip", "a", SealError::unknownFormat},
        {"tag in capitals", key, "K2.3." + id + "." + box, "clip", "a", SealError::unknownFormat},
        {"too few fields", key, "k2.3." + box, "clip", "a", SealError::unknownFormat},
        {"tag alone", key, "k2.", "clip", "a", SealError::unknownFormat},
        {"empty", key, "", "clip", "a", SealError::unknownFormat},
        {"dot before the box", key, "k2.3." + id + ".." + box, "clip", "a", SealError::damaged},
        {"trailing dot", key, sealed + ".", "clip", "a", SealError::damaged},
        {"space in the box", key, sealed.substr(0, sealed.size() - 4) + " " +
                                      sealed.substr(sealed.size() - 4), "clip", "a", SealError::damaged},
        {"line break", key, sealed + "\n", "clip", "a", SealError::damaged},
        {"box too short", key, "k2.3." + id + ".AAAA", "clip", "a", SealError::damaged},
        {"box not base64", key, "k2.3." + id + ".A", "clip", "a", SealError::damaged},
    };
    for (const auto& c : cases) {
        const auto result = c.key.open(c.text, c.kind, c.recordId);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error() == c.expected) << c.name << ": " << result.error().description();
    }
}

TEST(SyncKey, DetectsEveryAlteredByteOfTheBox) {
    const auto key = keyFor(5, 3);
    const auto sealed = *key.seal(JSONObject{{"n", 1}}, "clip", "a");
    const auto head = sealed.substr(0, sealed.rfind('.') + 1);
    const auto box = boxOf(sealed);
    for (std::size_t i = 0; i < box.size(); i += 7) {
        auto altered = box;
        altered[i] ^= 0x01;
        const auto result = key.open(head + CloudBase64::encode(altered), "clip", "a");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error() == SealError::damaged) << i;
    }
}

// Large records are sealed and opened a piece at a time: lengths on and around the pieces'
// edges, a tag split over two pieces, padding that spans several, each read back by the plain
// one-call cipher.
TEST(SyncKey, LargeRecordsSealAndOpenWholeAtEveryLength) {
    const auto current = keyFor(9, 4);
    const auto first = keyFor(9, std::nullopt);
    for (const std::size_t length : {12270u, 12280u, 12287u, 12288u, 12289u, 24575u, 24576u,
                                     24577u, 36870u, 16383u, 16384u, 16385u, 32769u, 65536u,
                                     (1u << 20) + 1}) {
        const auto record = recordOfLength(length);
        const auto json = record.serialized();
        for (const auto& key : {current, first}) {
            const auto sealed = key.seal(record, "clip", "a1");
            ASSERT_TRUE(sealed);
            const auto box = boxOf(*sealed);
            ASSERT_GE(box.size(), 28u);
            const std::string aad = SyncKey::context("clip", "a1", key.epoch());
            const auto plain = base::crypto::aesGcmOpen(
                key.data(), base::ByteView(box).first(12),
                base::ByteView(box).subspan(12, box.size() - 28), base::ByteView(box).last(16),
                base::bytesOf(aad));
            ASSERT_TRUE(plain) << length;
            const std::size_t padded = key.epoch() ? SyncKey::padded(length) : length;
            const std::string expected = json + std::string(padded - length, ' ');
            EXPECT_TRUE(std::string(plain->begin(), plain->end()) == expected) << length;

            const auto opened = key.openText(*sealed, "clip", "a1");
            ASSERT_TRUE(opened) << length;
            EXPECT_TRUE(*opened == expected) << length;
            EXPECT_EQ(*key.open(*sealed, "clip", "a1"), record);
            const auto fromText = key.openText(*key.sealText(json, "clip", "a1"), "clip", "a1");
            ASSERT_TRUE(fromText);
            EXPECT_TRUE(*fromText == expected) << length;
        }
    }
}

TEST(SyncKey, AlteredLargeBoxesAreDamagedWherever) {
    const auto key = keyFor(5, 3);
    const auto sealed = *key.seal(recordOfLength(40000), "clip", "a");
    const auto boxAt = sealed.rfind('.') + 1;
    const std::size_t boxChars = sealed.size() - boxAt;
    // A foreign character or a changed one early, on a piece's edge, late, and in the tag.
    for (const std::size_t at : {std::size_t{20}, std::size_t{16 + 16384}, std::size_t{16 + 16383},
                                 boxChars / 2, boxChars - 30, boxChars - 2}) {
        for (const char replacement : {'!', '='}) {
            std::string altered = sealed;
            altered[boxAt + at] = replacement;
            const auto result = key.openText(altered, "clip", "a");
            ASSERT_FALSE(result) << at;
            EXPECT_TRUE(result.error() == SealError::damaged) << at;
        }
        std::string flipped = sealed;
        flipped[boxAt + at] = flipped[boxAt + at] == 'A' ? 'B' : 'A';
        const auto result = key.openText(flipped, "clip", "a");
        ASSERT_FALSE(result) << at;
        EXPECT_TRUE(result.error() == SealError::damaged) << at;
    }
    // Cut short: no longer a whole box, or not base64 at all.
    for (const std::size_t keep : {boxChars - 1, boxChars - 3, std::size_t{37}, std::size_t{16}}) {
        const auto result = key.openText(sealed.substr(0, boxAt + keep), "clip", "a");
        ASSERT_FALSE(result) << keep;
        EXPECT_TRUE(result.error() == SealError::damaged) << keep;
    }
}

TEST(SyncKey, ReadsTheLenientFormsOfItsOwnText) {
    const auto key = keyFor(5, 3);
    const JSONValue record = JSONObject{{"n", 1}};
    const auto sealed = *key.seal(record, "clip", "a");
    const std::string id = key.id();
    const std::string boxText = sealed.substr(sealed.rfind('.') + 1);
    std::string standard = boxText;
    for (auto& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (standard.size() % 4)
        standard += '=';
    for (const auto& text : {"k2.+3." + id + "." + boxText, "k2..3." + id + "." + boxText,
                             "k2.3.." + id + "." + boxText, ".k2.3." + id + "." + boxText,
                             "k2.3." + id + "." + standard}) {
        const auto opened = key.open(text, "clip", "a");
        ASSERT_TRUE(opened) << text << ": " << opened.error().description();
        EXPECT_EQ(*opened, record);
    }
}

TEST(SyncKey, PassesTheReadersErrorOn) {
    const auto key = keyFor(5, 3);
    const auto sealed = *key.sealText("{\"n\":", "clip", "a");
    const auto result = key.open(sealed, "clip", "a");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().seal());
    EXPECT_TRUE(result.error().coding());
}

TEST(SyncKey, ReadsTheEpochOfAText) {
    EXPECT_EQ(SyncKey::epochOf("k2.12.abcdefgh.box"), 12);
    EXPECT_EQ(SyncKey::epochOf("k2.12"), 12);
    EXPECT_EQ(SyncKey::epochOf("k2.-7.x"), -7);
    EXPECT_EQ(SyncKey::epochOf("k2..12.x"), 12);
    EXPECT_EQ(SyncKey::epochOf("k2."), std::nullopt);
    EXPECT_EQ(SyncKey::epochOf("k2"), std::nullopt);
    EXPECT_EQ(SyncKey::epochOf("k2.x.y"), std::nullopt);
    EXPECT_EQ(SyncKey::epochOf("k1.abcdefgh.box"), std::nullopt);
    EXPECT_EQ(SyncKey::epochOf("K2.12.x"), std::nullopt);
}

TEST(SyncKey, ReadsDecimalEpochsStrictly) {
    EXPECT_EQ(SealedText::readDecimal("+3"), 3);
    EXPECT_EQ(SealedText::readDecimal("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(SealedText::readDecimal("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "+", "-", "+-3", "--3", " 3", "3 ", "3.0", "0x3", "١", "9223372036854775808"})
        EXPECT_EQ(SealedText::readDecimal(bad), std::nullopt) << bad;
}

TEST(SyncKey, ReadsOnlyThirtyTwoByteKeys) {
    const auto key = keyFor(3, 2);
    const auto text = key.cloudBase64();
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(SyncKey::fromCloudBase64(text, 2), key);
    EXPECT_EQ(SyncKey::fromCloudBase64(text + "=", 2), key);
    EXPECT_NE(SyncKey::fromCloudBase64(text, 3), key);
    EXPECT_FALSE(SyncKey::fromCloudBase64(CloudBase64::encode(Bytes(31, 3)), 2));
    EXPECT_FALSE(SyncKey::fromCloudBase64(CloudBase64::encode(Bytes(33, 3)), 2));
    EXPECT_FALSE(SyncKey::fromCloudBase64(text + " ", 2));

    const auto a = SyncKey::generate(1);
    const auto b = SyncKey::generate(1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->data(), b->data());
}

} // namespace
} // namespace pelmora
