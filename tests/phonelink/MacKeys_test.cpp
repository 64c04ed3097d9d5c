// SPDX-License-Identifier: MIT
#include "phonelink/MacKeys.h"

#include "phonelink/PairCrypto.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using ostrel::JSONValue;

// 2001-01-01T00:00:00Z
const base::WallTime kReference{978'307'200s};

PairPeer peer(std::string device, base::WallTime added) {
    return PairPeer{std::move(device), "Pixel", CloudBase64::encode(Bytes(32, 2)),
                    CloudBase64::encode(Bytes(32, 3)), added};
}

TEST(MacKeys, FreshSetStartsAtEpochOneNow) {
    base::ManualClock clock(kReference + 10s);
    const auto keys = MacKeys::fresh("me@example.org", clock);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->epoch, 1);
    EXPECT_FALSE(keys->previous);
    EXPECT_TRUE(keys->peers.empty());
    EXPECT_EQ(keys->email, "me@example.org");
    EXPECT_EQ(keys->since, kReference + 10s);
    EXPECT_TRUE(keys->identityIsSound());
    ASSERT_TRUE(keys->syncKey());
    EXPECT_EQ(keys->syncKey()->epoch(), 1);
    EXPECT_FALSE(keys->previousKey());
    // No peers: never due, however late.
    EXPECT_FALSE(keys->due(kReference + 3650 * 24h));

    const auto other = MacKeys::fresh(std::nullopt, clock);
    EXPECT_NE(other->identity, keys->identity);
    EXPECT_NE(other->key, keys->key);
    EXPECT_FALSE(other->email);
}

TEST(MacKeys, RotationKeepsOneOlderKey) {
    base::ManualClock clock(kReference);
    auto keys = *MacKeys::fresh(std::nullopt, clock);
    const auto identity = keys.identity;
    const auto first = keys.key;
    ASSERT_TRUE(keys.rotate(kReference + 1h));
    const auto second = keys.key;
    ASSERT_TRUE(keys.rotate(kReference + 2h));
    EXPECT_EQ(keys.epoch, 3);
    EXPECT_EQ(keys.previous, second);
    EXPECT_NE(keys.key, second);
    EXPECT_NE(keys.key, first);
    EXPECT_EQ(keys.since, kReference + 2h);
    EXPECT_EQ(keys.identity, identity);
    EXPECT_EQ(keys.syncKey()->epoch(), 3);
    EXPECT_EQ(keys.previousKey()->epoch(), 2);
    EXPECT_EQ(keys.previousKey()->cloudBase64(), second);

    // What the old key sealed opens with the previous key only.
    const auto sealed = *keys.previousKey()->seal(ostrel::JSONObject{{"a", 1}}, "clip", "x");
    EXPECT_TRUE(keys.previousKey()->open(sealed, "clip", "x"));
    EXPECT_TRUE(keys.syncKey()->open(sealed, "clip", "x").error() == SealError::otherKey);
}

TEST(MacKeys, RotationFallsDueAfterThirtyDaysWithAPeer) {
    base::ManualClock clock(kReference);
    auto keys = *MacKeys::fresh(std::nullopt, clock);
    const auto since = *keys.since;
    EXPECT_FALSE(keys.due(since + MacKeys::lifetime));
    keys.peers.push_back(peer("D1", since));
    EXPECT_FALSE(keys.due(since + 2'591'999'900ms));
    EXPECT_TRUE(keys.due(since + 2'592'000s));
    EXPECT_TRUE(keys.due(since + 40 * 24h));
    keys.since.reset();
    EXPECT_FALSE(keys.due(since + 40 * 24h));

    // The earliest date a stored set can hold is long past, not in the future.
    auto stored = keys.toJSON();
    stored.asObject()->set("since", -8'900'000'000.0);
    const auto old = MacKeys::fromJSON(stored);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->due(kReference + 25 * 365 * 24h));
}

TEST(MacKeys, UnreadableKeysGiveNoSyncKey) {
    MacKeys keys;
    keys.key = CloudBase64::encode(Bytes(31, 1));
    keys.previous = "not base64!";
    keys.epoch = 5;
    EXPECT_FALSE(keys.syncKey());
    EXPECT_FALSE(keys.previousKey());
}

TEST(MacKeys, EpochsAtTheEndsOfTheRangeStayInIt) {
    const auto key = CloudBase64::encode(Bytes(32, 1));
    MacKeys lowest;
    lowest.key = key;
    lowest.previous = key;
    lowest.epoch = INT64_MIN;
    EXPECT_EQ(lowest.syncKey()->epoch(), INT64_MIN);
    EXPECT_FALSE(lowest.previousKey()); // no epoch below the lowest

    MacKeys highest = lowest;
    highest.epoch = INT64_MAX;
    const auto before = highest;
    EXPECT_FALSE(highest.rotate(kReference));
    EXPECT_EQ(highest, before); // refused whole: no key lost
}

TEST(MacKeys, DamagedIdentityIsReplacedOnceAndUsedEverywhere) {
    MacKeys keys;
    keys.identity = CloudBase64::encode(Bytes(31, 1));
    const auto publicKey = keys.publicKey();
    ASSERT_TRUE(publicKey);
    EXPECT_TRUE(keys.identityIsSound());
    const auto mended = keys.identity;
    // Every later use gives the same key, and pairing with it agrees with the shown key.
    EXPECT_EQ(*keys.publicKey(), *publicKey);
    EXPECT_EQ(keys.identity, mended);
    EXPECT_EQ(keys.identityKey()->publicKey, *publicKey);
    EXPECT_EQ(PairCrypto::identity(keys.identity)->publicKey, *publicKey);
    EXPECT_FALSE(*keys.mendIdentity());

    MacKeys damaged;
    damaged.identity = "";
    EXPECT_TRUE(*damaged.mendIdentity());
    EXPECT_FALSE(*damaged.mendIdentity());
}

TEST(MacKeys, KeychainFormCountsDatesFrom2001AndLeavesAbsentFieldsOut) {
    base::ManualClock clock(kReference + 10s);
    auto keys = *MacKeys::fresh(std::nullopt, clock);
    auto json = keys.toJSON();
    EXPECT_EQ(json["since"], JSONValue(10));
    EXPECT_FALSE(json.find("previous"));
    EXPECT_FALSE(json.find("email"));
    EXPECT_EQ(json["peers"], JSONValue(ostrel::JSONArray{}));

    keys.email = "a@b.c";
    keys.since = kReference + 1234567890123456us;
    keys.peers.push_back(peer("D1", kReference - 2500ms));
    keys.peers.push_back(peer("D2", kReference + 86400s + 250ms));
    ASSERT_TRUE(keys.rotate(kReference + 99s + 500ms));
    const auto text = keys.toKeychainText();
    EXPECT_NE(text.find("\"added\":-2.5"), std::string::npos) << text;
    const auto back = MacKeys::fromKeychainText(text);
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(*back, keys);

    keys.since = kReference + 1234567890123456us;
    EXPECT_EQ(*MacKeys::fromKeychainText(keys.toKeychainText()), keys);
}

TEST(MacKeys, KeychainReadingIsStrict) {
    const std::string id = "\"identity\":\"" + CloudBase64::encode(Bytes(32, 1)) + "\"";
    const std::string peerJSON =
        R"({"device":"D","name":"N","key":"k","pairwise":"p","added":1.5})";
    const auto read = [](const std::string& text) { return MacKeys::fromKeychainText(text); };

    const auto minimal = read("{" + id + R"(,"key":"k","epoch":2,"peers":[]})");
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->previous);
    EXPECT_FALSE(minimal->email);
    EXPECT_FALSE(minimal->since);
    EXPECT_EQ(minimal->toKeychainText().find("previous"), std::string::npos);

    const auto withNulls = read("{" + id +
                                R"(,"key":"k","epoch":2,"peers":[)" + peerJSON +
                                R"(],"previous":null,"email":null,"since":null,"other":[1]})");
    ASSERT_TRUE(withNulls);
    EXPECT_EQ(withNulls->peers.size(), 1u);
    EXPECT_EQ(withNulls->peers[0].added, kReference + 1500ms);

    const std::string refused[] = {
             "{" + id + R"(,"key":"k","epoch":2})",                    // no peers
             "{" + id + R"(,"key":"k","epoch":2,"peers":null})",       // null peers
             "{" + id + R"(,"key":"k","epoch":2.5,"peers":[]})",       // fractional epoch
             "{" + id + R"(,"key":"k","epoch":"2","peers":[]})",       // epoch as text
             "{" + id + R"(,"key":1,"epoch":2,"peers":[]})",           // key as a number
             "{" + id + R"(,"key":"k","epoch":2,"peers":[],"email":true})",
             "{" + id + R"(,"key":"k","epoch":2,"peers":[],"since":"now"})",
             "{" + id + R"(,"key":"k","epoch":2,"peers":[{"device":"D"}]})",
             "{" + id + R"(,"key":"k","epoch":2,"peers":[1]})",
             R"({"key":"k","epoch":2,"peers":[]})",
             "[]",
             "{" + id,
    };
    for (const auto& bad : refused)
        EXPECT_FALSE(read(bad)) << bad;
}

TEST(MacKeys, PairwiseKeysDecodeAtAnyLength) {
    auto p = peer("D", kReference);
    p.pairwise = CloudBase64::encode(Bytes(16, 4));
    EXPECT_EQ(p.pairwiseKey(), Bytes(16, 4));
    p.pairwise = "a b";
    EXPECT_FALSE(p.pairwiseKey());
    PhoneKeys phone{"i", CloudBase64::encode(Bytes(32, 5)), "m", std::nullopt};
    EXPECT_EQ(phone.pairwiseKey(), Bytes(32, 5));
}

} // namespace
} // namespace pelmora
