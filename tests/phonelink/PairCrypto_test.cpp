// SPDX-License-Identifier: MIT
#include "phonelink/PairCrypto.h"

#include "phonelink/CloudBase64.h"

#include <gtest/gtest.h>

#include <set>

namespace pelmora {
namespace {

namespace crypto = base::crypto;
using namespace std::chrono_literals;

Bytes bytesOf(std::uint8_t fill, std::size_t size = 32) { return Bytes(size, fill); }

TEST(PairCrypto, IdentityReadsThirtyTwoBytesOrMakesANewKey) {
    const auto stored = PairCrypto::identity(std::nullopt);
    ASSERT_TRUE(stored);
    const auto text = CloudBase64::encode(stored->privateKey.view());
    const auto again = PairCrypto::identity(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKey, stored->publicKey);

    std::set<Bytes> fresh;
    for (const auto& damaged :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(CloudBase64::encode(bytesOf(1, 31))),
          std::optional<std::string>(CloudBase64::encode(bytesOf(1, 33))),
          std::optional<std::string>("not base64!")}) {
        const auto key = PairCrypto::identity(damaged);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->publicKey.size(), 32u);
        fresh.insert(key->publicKey);
    }
    EXPECT_EQ(fresh.size(), 5u);
}

TEST(PairCrypto, BothEndsDeriveThePairwiseKey) {
    const auto mac = *crypto::x25519Generate();
    const auto phone = *crypto::x25519Generate();
    const Bytes secret = bytesOf(9);
    const auto onMac = PairCrypto::pairwise(mac.privateKey.view(), phone.publicKey, secret,
                                            mac.publicKey, phone.publicKey);
    const auto onPhone = PairCrypto::pairwise(phone.privateKey.view(), mac.publicKey, secret,
                                              mac.publicKey, phone.publicKey);
    ASSERT_TRUE(onMac && onPhone);
    EXPECT_EQ(onMac->size(), 32u);
    EXPECT_TRUE(crypto::constantTimeEqual(onMac->view(), onPhone->view()));

    // Another secret or the public keys in the other order give another key.
    const auto otherSecret = PairCrypto::pairwise(mac.privateKey.view(), phone.publicKey,
                                                  bytesOf(8), mac.publicKey, phone.publicKey);
    const auto swapped = PairCrypto::pairwise(mac.privateKey.view(), phone.publicKey, secret,
                                              phone.publicKey, mac.publicKey);
    EXPECT_FALSE(crypto::constantTimeEqual(onMac->view(), otherSecret->view()));
    EXPECT_FALSE(crypto::constantTimeEqual(onMac->view(), swapped->view()));

    for (const auto& bad : {bytesOf(1, 31), bytesOf(1, 33), bytesOf(0)}) {
        const auto refused = PairCrypto::pairwise(mac.privateKey.view(), bad, secret,
                                                  mac.publicKey, bad);
        ASSERT_FALSE(refused) << bad.size();
        EXPECT_TRUE(refused.error().crypto());
    }
}

TEST(PairCrypto, ProofChecksOnlyForItsSecretDeviceAndKey) {
    const Bytes secret = bytesOf(1);
    const Bytes phoneKey = bytesOf(2);
    const auto proof = PairCrypto::proof(secret, "D1", phoneKey);
    EXPECT_EQ(proof.size(), 43u);
    EXPECT_TRUE(PairCrypto::check(proof, secret, "D1", phoneKey));
    EXPECT_TRUE(PairCrypto::check(proof + "=", secret, "D1", phoneKey));
    EXPECT_FALSE(PairCrypto::check(proof, secret, "D2", phoneKey));
    EXPECT_FALSE(PairCrypto::check(proof, bytesOf(3), "D1", phoneKey));
    EXPECT_FALSE(PairCrypto::check(proof, secret, "D1", bytesOf(4)));
    const auto whole = *CloudBase64::decode(proof);
    EXPECT_FALSE(PairCrypto::check(CloudBase64::encode(base::ByteView(whole).first(16)), secret,
                                   "D1", phoneKey));
    EXPECT_FALSE(PairCrypto::check("", secret, "D1", phoneKey));
    EXPECT_FALSE(PairCrypto::check(proof + " ", secret, "D1", phoneKey));
}

// The vectors below were computed apart from this code, with Python's cryptography package:
// X25519 with the private keys of RFC 7748 section 6.1, HKDF-SHA256 and HMAC-SHA256 over the
// labels the phone uses too.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(PairCrypto, KnownVectorsMatchAnIndependentComputation) {
    const Bytes macPrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes phonePrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const Bytes macPublic = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const Bytes phonePublic = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const auto pairwise = PairCrypto::pairwise(macPrivate, phonePublic, bytesOf(9), macPublic, phonePublic);
    ASSERT_TRUE(pairwise);
    EXPECT_EQ(Bytes(pairwise->view().begin(), pairwise->view().end()),
              hex("d0fbdefa29992d3dcfee920b321583c97d644910d2eca0fca812e49a6c8882b1"));
    const auto onPhone = PairCrypto::pairwise(phonePrivate, macPublic, bytesOf(9), macPublic, phonePublic);
    ASSERT_TRUE(onPhone);
    EXPECT_TRUE(crypto::constantTimeEqual(pairwise->view(), onPhone->view()));

    EXPECT_EQ(PairCrypto::code(pairwise->view()), "821 089");
    EXPECT_EQ(PairCrypto::code(bytesOf(42)), "990 941");
    // A code below 1000 keeps its zeros on the left.
    Bytes small = bytesOf(0);
    small[0] = 343 & 0xff;
    small[1] = 343 >> 8;
    EXPECT_EQ(PairCrypto::code(small), "000 386");

    EXPECT_EQ(PairCrypto::proof(bytesOf(1), "D1", bytesOf(2)), "fIYOOzNs4AUGQEZTB36kO6xb6gOBhXo3dF1eeaeCJ64");
}

TEST(PairCrypto, CodeIsAlwaysThreeDigitsASpaceAndThreeDigits) {
    for (unsigned i = 0; i < 2000; ++i) {
        Bytes key = bytesOf(0);
        key[0] = static_cast<std::uint8_t>(i);
        key[1] = static_cast<std::uint8_t>(i >> 8);
        const auto code = PairCrypto::code(key);
        ASSERT_EQ(code.size(), 7u);
        ASSERT_EQ(code[3], ' ');
        const auto digits = code.substr(0, 3) + code.substr(4);
        ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << code;
    }
}

TEST(PairCrypto, KeyringOpensOnlyForItsKeyAndDevice) {
    const Bytes pairwise = bytesOf(7);
    const PairKeyring keyring{CloudBase64::encode(bytesOf(5)), 4, "Studio Mac"};
    const auto a = PairCrypto::sealKeyring(keyring, pairwise, "A");
    const auto b = PairCrypto::sealKeyring(keyring, pairwise, "A");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->starts_with("p2."));
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*PairCrypto::openKeyring(*a, pairwise, "A"), keyring);
    EXPECT_EQ(*PairCrypto::openKeyring(*b, pairwise, "A"), keyring);
    // The plaintext is the sorted JSON, unpadded.
    EXPECT_EQ(CloudBase64::decode(a->substr(3))->size(),
              std::string(R"({"epoch":4,"key":"BQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU","mac":"Studio Mac"})").size() + 28);

    const std::pair<std::string, SealError> failures[] = {
        {"p2.", SealError::damaged},
        {"P2." + a->substr(3), SealError::unknownFormat},
        {"k2." + a->substr(3), SealError::unknownFormat},
        {"p2." + a->substr(3) + "!", SealError::unknownFormat},
        {"p2.AAAA", SealError::damaged},
    };
    for (const auto& [text, expected] : failures) {
        const auto result = PairCrypto::openKeyring(text, pairwise, "A");
        ASSERT_FALSE(result) << text;
        EXPECT_TRUE(result.error() == expected) << text;
    }
    EXPECT_TRUE(PairCrypto::openKeyring(*a, pairwise, "B").error() == SealError::damaged);
    EXPECT_TRUE(PairCrypto::openKeyring(*a, bytesOf(8), "A").error() == SealError::damaged);
}

TEST(PairCrypto, BeaconsAreVersionFourAndDependOnKeyWindowAndRole) {
    const SyncKey key = *SyncKey::fromCloudBase64(CloudBase64::encode(bytesOf(3)), 1);
    const SyncKey sameBytes = *SyncKey::fromCloudBase64(CloudBase64::encode(bytesOf(3)), 9);
    std::set<std::string> seen;
    for (std::int64_t window : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1},
                                std::int64_t{2'000'000}, INT64_MIN}) {
        for (bool phone : {false, true}) {
            const auto id = PairCrypto::beacon(key, window, phone).text();
            ASSERT_EQ(id.size(), 36u);
            EXPECT_EQ(id[14], '4') << id;
            EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
            EXPECT_EQ(id, PairCrypto::beacon(sameBytes, window, phone).text());
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), 10u);
}

TEST(PairCrypto, BeaconRotatesWithTheClockEvery900Seconds) {
    const SyncKey key = *SyncKey::fromCloudBase64(CloudBase64::encode(bytesOf(6)), 2);
    // A window starts at 1,800,000,000 s (2,000,000 x 900).
    base::ManualClock clock(base::WallTime{1'800'000'000s});
    const auto advertised = [&] { return PairCrypto::beacon(key, PairCrypto::window(clock.now()), false); };
    const auto first = advertised();
    clock.advance(899'999ms);
    EXPECT_EQ(advertised(), first);
    clock.advance(1ms);
    const auto second = advertised();
    EXPECT_NE(second, first);
    clock.advance(899s);
    EXPECT_EQ(advertised(), second);
    clock.advance(1s);
    EXPECT_NE(advertised(), second);
    EXPECT_NE(advertised(), first);
}

TEST(PairCrypto, WindowsTurnEvery900Seconds) {
    const base::WallTime epoch{};
    EXPECT_EQ(PairCrypto::window(epoch + 899'999ms), 0);
    EXPECT_EQ(PairCrypto::window(epoch + 900s), 1);
    EXPECT_EQ(PairCrypto::window(epoch + 1799s), 1);
    EXPECT_EQ(PairCrypto::window(epoch + 1800s), 2);
    EXPECT_EQ(PairCrypto::window(epoch - 1s), 0);
    EXPECT_EQ(PairCrypto::window(epoch - 900s), -1);
    EXPECT_EQ(PairCrypto::window(base::WallTime{1'800'000'000s}), 2'000'000);
    EXPECT_EQ(PairCrypto::beaconWindow, 900.0);
}

} // namespace
} // namespace pelmora
