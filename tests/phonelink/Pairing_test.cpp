// SPDX-License-Identifier: MIT
// The desktop side against the phone's side written separately in Python: a wire-format
// mistake shows here even when it is made the same way on both sides of the C++ code.
#include "PhoneStandIn.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/MacKeys.h"
#include "phonelink/PairCrypto.h"
#include "phonelink/PairHello.h"
#include "phonelink/PairLink.h"

#include <Base/Clock.h>
#include <Base/Crypto.h>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

namespace crypto = base::crypto;
using ostrel::JSONObject;
using ostrel::JSONValue;
using test::PhoneStandIn;

Bytes decoded(const JSONValue& text) { return CloudBase64::decode(text.stringOr("")).value_or(Bytes{}); }

class Pairing : public ::testing::Test {
protected:
    PhoneStandIn phone;
    base::ManualClock clock;
};

TEST_F(Pairing, MacAndPhoneAgreeOnKeyCodeProofAndKeyring) {
    ASSERT_TRUE(phone.running());
    auto keys = *MacKeys::fresh("me@example.org", clock);
    const Bytes macKey = *keys.publicKey();
    const Bytes secret = *crypto::randomBytes(32);
    const auto link = PairLink::current({"https://relay.example.org/v1", "http://127.0.0.1:8790"},
                                        "Pairing-Code_0123456789", macKey, secret, "Studio Mac");

    const std::string name = "Pixel \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // with a toned emoji
    const auto scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                           {"device", "D-1"}, {"name", name}});
    EXPECT_EQ(scan["servers"], JSONValue(ostrel::JSONArray{"https://relay.example.org/v1",
                                                           "http://127.0.0.1:8790"}));
    EXPECT_EQ(scan["code"], JSONValue("Pairing-Code_0123456789"));
    EXPECT_EQ(scan["mac"], JSONValue("Studio Mac"));

    // The Mac checks the hello as the phone-link service does.
    const auto hello = PairHello::parse(scan["hello"].stringOr(""));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, name);
    const auto phoneKey = CloudBase64::decodeExactly(hello->key, 32);
    ASSERT_TRUE(phoneKey);
    EXPECT_TRUE(PairCrypto::check(hello->proof, secret, "D-1", *phoneKey));
    EXPECT_FALSE(PairCrypto::check(hello->proof, secret, "D-2", *phoneKey));
    EXPECT_FALSE(PairCrypto::check(hello->proof, *crypto::randomBytes(32), "D-1", *phoneKey));

    const auto identity = keys.identityKey();
    ASSERT_TRUE(identity);
    const auto pairwise = PairCrypto::pairwise(identity->privateKey.view(), *phoneKey, secret,
                                               macKey, *phoneKey);
    ASSERT_TRUE(pairwise);
    EXPECT_EQ(Bytes(pairwise->view().begin(), pairwise->view().end()), decoded(scan["pairwise"]));
    EXPECT_EQ(PairCrypto::code(pairwise->view()), scan["confirm"].stringOr(""));

    // On acceptance the phone receives the sync key.
    const PairKeyring keyring{keys.key, keys.epoch, "Studio Mac"};
    const auto sealed = PairCrypto::sealKeyring(keyring, pairwise->view(), "D-1");
    ASSERT_TRUE(sealed);
    const auto opened = phone.ask(JSONObject{{"op", "keyring"}, {"text", *sealed}, {"device", "D-1"}});
    EXPECT_EQ(opened, JSONValue(JSONObject{{"key", keys.key}, {"epoch", 1}, {"mac", "Studio Mac"}}));

    std::string error;
    phone.ask(JSONObject{{"op", "keyring"}, {"text", *sealed}, {"device", "D-2"}}, &error);
    EXPECT_EQ(error, "damaged");
    phone.ask(JSONObject{{"op", "keyring"}, {"text", "P2." + sealed->substr(3)}, {"device", "D-1"}},
              &error);
    EXPECT_EQ(error, "unknownFormat");
}

TEST_F(Pairing, PhoneRoleValuesMatchTheDesktopCode) {
    const auto mac = *crypto::x25519Generate();
    const auto me = phone.ask(JSONObject{{"op", "identity"}});
    const Bytes phonePrivate = decoded(me["private"]);
    const Bytes phonePublic = decoded(me["public"]);
    const Bytes secret = *crypto::randomBytes(32);

    // The phone's own derivation, computed here in the phone's role.
    const auto mine = PairCrypto::pairwise(phonePrivate, mac.publicKey, secret, mac.publicKey,
                                           phonePublic);
    ASSERT_TRUE(mine);
    const auto theirs = phone.ask(JSONObject{
        {"op", "pairwise"}, {"private", me["private"]}, {"theirs", CloudBase64::encode(mac.publicKey)},
        {"secret", CloudBase64::encode(secret)}, {"macKey", CloudBase64::encode(mac.publicKey)},
        {"phoneKey", me["public"]}});
    EXPECT_EQ(Bytes(mine->view().begin(), mine->view().end()), decoded(theirs["key"]));

    for (const std::string device : {"D", "device-\xC3\xA9", ""}) {
        const auto proof = phone.ask(JSONObject{{"op", "proof"}, {"secret", CloudBase64::encode(secret)},
                                                {"device", device}, {"phoneKey", me["public"]}});
        EXPECT_EQ(proof["proof"].stringOr(""), PairCrypto::proof(secret, device, phonePublic));
    }

    // A keyring the phone seals (as a Mac would) opens here, for its device only.
    const Bytes pairwise = *crypto::randomBytes(32);
    const auto ring = phone.ask(JSONObject{
        {"op", "sealKeyring"}, {"pairwise", CloudBase64::encode(pairwise)}, {"device", "D-9"},
        {"keyring", JSONObject{{"key", "K"}, {"epoch", -4}, {"mac", "Zoë's Mac"}}}});
    const auto opened = PairCrypto::openKeyring(ring["text"].stringOr(""), pairwise, "D-9");
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, (PairKeyring{"K", -4, "Zoë's Mac"}));
    EXPECT_TRUE(PairCrypto::openKeyring(ring["text"].stringOr(""), pairwise, "D-8").error() ==
                SealError::damaged);

    // A hello the phone writes with a long name is cut here to 60 characters.
    std::string longName;
    for (int i = 0; i < 70; ++i)
        longName += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // one ZWJ sequence each
    const auto text = phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", me["public"]},
                                           {"secret", CloudBase64::encode(secret)}, {"device", "D"},
                                           {"name", longName}});
    const auto hello = PairHello::fromText(text["text"].stringOr(""));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, longName.substr(0, 60 * 11));
    EXPECT_TRUE(PairCrypto::check(hello->proof, secret, "D", phonePublic));
}

TEST_F(Pairing, SealedRecordsOpenOnTheOtherSide) {
    const auto current = *SyncKey::generate(7);
    const auto first = SyncKey(current.data(), std::nullopt);
    const JSONValue records[] = {
        JSONObject{{"a", 1}},
        JSONObject{{"text", std::string(92, 'x')}},   // 100 bytes of JSON
        JSONObject{{"text", std::string(992, 'y')}},  // 1000 bytes
        JSONObject{{"text", "Zoë \xF0\x9F\x98\x80 \"quoted\" \\ / \n\t"}, {"n", -3}, {"f", 0.25},
                   {"list", ostrel::JSONArray{true, false, nullptr}}, {"z", JSONObject{{"b", 2}, {"a", 1}}}},
        JSONObject{{"text", std::string(70000, 'z')}},
        JSONObject{{"text", std::string((1 << 20) - 10, 'w')}}, // padding over several pieces
    };
    for (const auto& key : {current, first}) {
        const auto keyText = key.cloudBase64();
        const JSONValue epoch = key.epoch() ? JSONValue(*key.epoch()) : JSONValue();
        auto request = [&](const char* op, JSONObject extra) {
            extra.set("op", op);
            extra.set("key", keyText);
            if (key.epoch())
                extra.set("epoch", epoch);
            extra.set("kind", "clip");
            extra.set("id", "r-1");
            return JSONValue(std::move(extra));
        };
        for (const auto& record : records) {
            const auto sealed = *key.seal(record, "clip", "r-1");
            const auto there = phone.ask(request("open", JSONObject{{"text", sealed}}));
            EXPECT_EQ(there["value"], record);
            const auto length = record.serialized().size();
            EXPECT_EQ(there["plaintext"].intOr(-1),
                      static_cast<std::int64_t>(key.epoch() ? SyncKey::padded(length) : length));

            const auto back = phone.ask(request("seal", JSONObject{{"value", record}}));
            const auto text = back["text"].stringOr("");
            EXPECT_EQ(SyncKey::epochOf(text), key.epoch());
            const auto opened = key.open(text, "clip", "r-1");
            ASSERT_TRUE(opened) << opened.error().description();
            EXPECT_EQ(*opened, record);
            // The phone pads by the same rule.
            EXPECT_EQ(key.openText(text, "clip", "r-1")->size(),
                      key.epoch() ? SyncKey::padded(length) : length);
            EXPECT_TRUE(key.open(text, "clip", "r-2").error() == SealError::damaged);
        }
        const auto keyId = phone.ask(JSONObject{{"op", "keyId"}, {"key", keyText}});
        EXPECT_EQ(keyId["id"].stringOr(""), key.id());
    }

    // Failures are told apart the same way on the phone.
    const auto sealed = *current.seal(JSONObject{{"a", 1}}, "clip", "r-1");
    const SyncKey nextEpoch(current.data(), 8);
    std::string error;
    phone.ask(JSONObject{{"op", "open"}, {"key", current.cloudBase64()}, {"epoch", 7},
                         {"kind", "link"}, {"id", "r-1"}, {"text", sealed}}, &error);
    EXPECT_EQ(error, "damaged");
    phone.ask(JSONObject{{"op", "open"}, {"key", current.cloudBase64()}, {"epoch", 8},
                         {"kind", "clip"}, {"id", "r-1"}, {"text", sealed}}, &error);
    EXPECT_EQ(error, "otherKey");
    phone.ask(JSONObject{{"op", "open"}, {"key", current.cloudBase64()}, {"kind", "clip"},
                         {"id", "r-1"}, {"text", sealed}}, &error);
    EXPECT_EQ(error, "unknownFormat");
}

TEST_F(Pairing, PaddingAndEpochReadingAgree) {
    for (std::int64_t length : {0, 1, 255, 256, 257, 300, 513, 1000, 1025, 4097, 65537, 1 << 20}) {
        const auto there = phone.ask(JSONObject{{"op", "padded"}, {"length", length}});
        EXPECT_EQ(there["length"].intOr(-1),
                  static_cast<std::int64_t>(SyncKey::padded(static_cast<std::size_t>(length))));
    }
    for (const char* text : {"k2.12.x.y", "k2.12", "k2.", "k1.x.y", "k2..+5.x", "k2.-0.x", "k2.a"}) {
        const auto there = phone.ask(JSONObject{{"op", "epochOf"}, {"text", text}});
        const auto here = SyncKey::epochOf(text);
        EXPECT_EQ(there["epoch"], here ? JSONValue(*here) : JSONValue()) << text;
    }
}

TEST_F(Pairing, BeaconIdentifiersAgree) {
    const auto key = *SyncKey::generate(3);
    const auto now = PairCrypto::window(base::WallTime{std::chrono::seconds{1'800'000'000}});
    for (std::int64_t window : {std::int64_t{0}, std::int64_t{-1}, now, now + 1, INT64_MAX, INT64_MIN}) {
        for (bool role : {false, true}) {
            const auto there = phone.ask(JSONObject{{"op", "beacon"}, {"key", key.cloudBase64()},
                                                    {"window", window}, {"phone", role}});
            EXPECT_EQ(there["uuid"].stringOr(""), PairCrypto::beacon(key, window, role).text())
                << window << role;
        }
    }
}

} // namespace
} // namespace pelmora
