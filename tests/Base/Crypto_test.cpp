// SPDX-License-Identifier: MIT
#include <Base/Crypto.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

using namespace base;
using namespace base::crypto;

namespace {

Bytes hex(std::string_view text) {
    auto bytes = fromHex(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

Bytes repeated(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

Bytes counting(std::uint8_t from, std::uint8_t to) {
    Bytes bytes;
    for (int b = from; b <= to; ++b)
        bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

} // namespace

TEST(Crypto, Sha256KnownAnswersAndFileInChunks) {
    EXPECT_EQ(toHex(sha256(bytesOf(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(toHex(sha256(bytesOf("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Larger than the read buffer, and not a multiple of it.
    std::string data;
    for (int i = 0; i < 300'001; ++i)
        data.push_back(static_cast<char>(i * 7));
    auto file = std::filesystem::temp_directory_path() / ("base-sha-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << data;
    auto digest = sha256OfFile(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(digest.ok()) << digest.error().description;
    EXPECT_EQ(*digest, sha256(bytesOf(data)));

    auto missing = sha256OfFile(file);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, CryptoErrorKind::unreadable);
}

TEST(Crypto, HmacSha256MatchesRfc4231) {
    struct Case {
        Bytes key;
        std::string data;
        std::string tag;
    };
    std::string cd50(50, '\xcd'), dd50(50, '\xdd');
    const Case cases[] = {
        {repeated(0x0b, 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Bytes{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeated(0xaa, 20), dd50,
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {counting(0x01, 0x19), cd50,
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {repeated(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {repeated(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toHex(hmacSha256(c.key, bytesOf(c.data))), c.tag) << c.data;

    // The truncated case compares only the leading 128 bits.
    Bytes truncated = hmacSha256(repeated(0x0c, 20), bytesOf("Test With Truncation"));
    EXPECT_EQ(toHex(ByteView(truncated).first(16)), "a3b6167473100ee06e0c796c2955552b");
}

TEST(Crypto, HkdfSha256MatchesRfc5869) {
    struct Case {
        Bytes ikm, salt, info;
        std::size_t length;
        std::string prk, okm;
    };
    const Case cases[] = {
        {repeated(0x0b, 22), counting(0x00, 0x0c), counting(0xf0, 0xf9), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {counting(0x00, 0x4f), counting(0x60, 0xaf), counting(0xb0, 0xff), 82,
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65"
         "e590e09da3275600c2f"
         "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {repeated(0x0b, 22),
         {},
         {},
         42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(hkdfSha256Extract(c.salt, c.ikm).view()), c.prk);
        auto okm = hkdfSha256(c.ikm, c.salt, c.info, c.length);
        ASSERT_TRUE(okm.ok());
        EXPECT_EQ(toHex(okm->view()), c.okm);
    }

    EXPECT_TRUE(hkdfSha256(repeated(1, 32), {}, {}, 255 * 32).ok());
    auto tooLong = hkdfSha256(repeated(1, 32), {}, {}, 255 * 32 + 1);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().kind, CryptoErrorKind::invalidInput);
    auto empty = hkdfSha256(repeated(1, 32), {}, {}, 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(Crypto, X25519MatchesRfc7748) {
    struct Case {
        std::string scalar, u, out;
    };
    const Case cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& c : cases) {
        auto shared = x25519Agree(hex(c.scalar), hex(c.u));
        ASSERT_TRUE(shared.ok()) << shared.error().description;
        EXPECT_EQ(toHex(shared->view()), c.out);
    }

    // The iterated ladder: k and u start at 9, then k' = X25519(k, u), u' = k.
    Bytes k(32, 0), u(32, 0);
    k[0] = u[0] = 9;
    for (int i = 1; i <= 1000; ++i) {
        auto next = x25519Agree(k, u);
        ASSERT_TRUE(next.ok());
        u = k;
        k.assign(next->view().begin(), next->view().end());
        if (i == 1) {
            EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

    // Diffie-Hellman between Alice and Bob.
    Bytes alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    Bytes bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    auto alicePublic = x25519PublicKey(alice), bobPublic = x25519PublicKey(bob);
    ASSERT_TRUE(alicePublic.ok() && bobPublic.ok());
    EXPECT_EQ(toHex(*alicePublic),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(*bobPublic),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    auto ab = x25519Agree(alice, *bobPublic), ba = x25519Agree(bob, *alicePublic);
    ASSERT_TRUE(ab.ok() && ba.ok());
    EXPECT_EQ(toHex(ab->view()),
              "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(toHex(ba->view()), toHex(ab->view()));
}

TEST(Crypto, X25519RefusesZeroSecretAndBadLengths) {
    Bytes own = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    Bytes zeroPoint(32, 0);
    Bytes onePoint(32, 0);
    onePoint[0] = 1; // order 1: every scalar maps it to zero
    for (const Bytes& peer : {zeroPoint, onePoint}) {
        auto shared = x25519Agree(own, peer);
        ASSERT_FALSE(shared.ok());
        EXPECT_EQ(shared.error().kind, CryptoErrorKind::weakKey);
    }
    auto shortKey = x25519Agree(own, Bytes(31, 5));
    ASSERT_FALSE(shortKey.ok());
    EXPECT_EQ(shortKey.error().kind, CryptoErrorKind::invalidInput);

    auto a = x25519Generate(), b = x25519Generate();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_FALSE(constantTimeEqual(a->privateKey.view(), b->privateKey.view()));
    EXPECT_EQ(*x25519PublicKey(a->privateKey.view()), a->publicKey);
    auto ab = x25519Agree(a->privateKey.view(), b->publicKey);
    auto ba = x25519Agree(b->privateKey.view(), a->publicKey);
    ASSERT_TRUE(ab.ok() && ba.ok());
    EXPECT_TRUE(constantTimeEqual(ab->view(), ba->view()));
}

TEST(Crypto, Ed25519VerifiesRfc8032AndRefusesTheRest) {
    const Bytes key1 = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const Bytes signature1 = hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const Bytes key2 = hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const Bytes message2 = hex("72");
    const Bytes signature2 = hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

    EXPECT_TRUE(ed25519Verify(key1, {}, signature1));
    EXPECT_TRUE(ed25519Verify(key2, message2, signature2));
    EXPECT_FALSE(ed25519Verify(key1, message2, signature2)); // another key
    EXPECT_FALSE(ed25519Verify(key2, hex("73"), signature2)); // another message
    Bytes flipped = signature2;
    flipped[10] ^= 1;
    EXPECT_FALSE(ed25519Verify(key2, message2, flipped));
    EXPECT_FALSE(ed25519Verify(key2, message2, Bytes(signature2.begin(), signature2.end() - 1)));
    EXPECT_FALSE(ed25519Verify(Bytes(key2.begin(), key2.end() - 1), message2, signature2));

    const std::string folder = ::testing::TempDir();
    const std::string file = folder + "/ed25519-" + std::to_string(::getpid());
    std::ofstream(file, std::ios::binary) << "r";
    auto verified = ed25519VerifyFile(key2, file, signature2);
    ASSERT_TRUE(verified.ok());
    EXPECT_TRUE(*verified);
    std::ofstream(file, std::ios::binary) << "";
    verified = ed25519VerifyFile(key1, file, signature1); // an empty file is the empty message
    ASSERT_TRUE(verified.ok());
    EXPECT_TRUE(*verified);
    std::ofstream(file, std::ios::binary) << "s";
    verified = ed25519VerifyFile(key2, file, signature2);
    ASSERT_TRUE(verified.ok());
    EXPECT_FALSE(*verified);
    ::unlink(file.c_str());
    EXPECT_FALSE(ed25519VerifyFile(key2, file, signature2).ok());
}

TEST(Crypto, WipeZeroesEveryByte) {
    Bytes secret = counting(1, 40);
    wipe(std::span(secret).subspan(8, 16));
    EXPECT_EQ(Bytes(secret.begin() + 8, secret.begin() + 24), Bytes(16, 0));
    EXPECT_EQ(secret[7], 8);
    EXPECT_EQ(secret[24], 25);
    wipe({}); // nothing to do, nothing read
}

// Fed in pieces of any length, in place or not, the stream gives exactly the one-call result.
TEST(Crypto, AesGcmStreamMatchesTheOneCallCipher) {
    const Bytes key = counting(1, 32);
    const Bytes nonce = counting(100, 111);
    const std::string aad = "kind/id";
    Bytes message(5000);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const auto whole = aesGcmSeal(key, nonce, message, bytesOf(aad));
    ASSERT_TRUE(whole.ok());
    for (const std::size_t piece : {1u, 15u, 16u, 17u, 96u, 4095u, 5000u}) {
        for (const bool inPlace : {false, true}) {
            auto sealer = AesGcmStream::startSeal(key, nonce, bytesOf(aad));
            ASSERT_TRUE(sealer.ok());
            Bytes sealed = inPlace ? message : Bytes(message.size());
            for (std::size_t at = 0; at < message.size(); at += piece) {
                const auto in = ByteView(inPlace ? sealed : message)
                                    .subspan(at, std::min(piece, message.size() - at));
                ASSERT_TRUE(sealer->update(in, sealed.data() + at).ok());
            }
            Bytes tag(aesGcmTagSize);
            ASSERT_TRUE(sealer->finishSeal(tag.data()).ok());
            EXPECT_EQ(sealed, whole->ciphertext) << piece;
            EXPECT_EQ(tag, whole->tag) << piece;

            auto opener = AesGcmStream::startOpen(key, nonce, bytesOf(aad));
            ASSERT_TRUE(opener.ok());
            for (std::size_t at = 0; at < sealed.size(); at += piece) {
                const auto in = ByteView(sealed).subspan(at, std::min(piece, sealed.size() - at));
                ASSERT_TRUE(opener->update(in, sealed.data() + at).ok());
            }
            EXPECT_TRUE(opener->finishOpen(tag).ok());
            EXPECT_EQ(sealed, message) << piece;
        }
    }

    // A changed tag, byte or associated data is refused; a spent stream takes nothing more.
    Bytes badTag = whole->tag;
    badTag[15] ^= 1;
    Bytes changed = whole->ciphertext;
    changed[4999] ^= 0x80;
    struct Case {
        ByteView ciphertext, tag;
        std::string aad;
    };
    for (const auto& c : {Case{whole->ciphertext, badTag, aad}, Case{changed, whole->tag, aad},
                          Case{whole->ciphertext, whole->tag, "kind/other"}}) {
        auto opener = AesGcmStream::startOpen(key, nonce, bytesOf(c.aad));
        ASSERT_TRUE(opener.ok());
        Bytes out(c.ciphertext.size());
        ASSERT_TRUE(opener->update(c.ciphertext, out.data()).ok());
        const auto done = opener->finishOpen(c.tag);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().kind, CryptoErrorKind::authenticationFailed);
        EXPECT_FALSE(opener->finishOpen(whole->tag).ok());
        EXPECT_FALSE(opener->update(c.ciphertext, out.data()).ok());
    }
    auto opener = AesGcmStream::startOpen(key, nonce, bytesOf(aad));
    ASSERT_TRUE(opener.ok());
    EXPECT_EQ(opener->finishOpen(Bytes(12, 0)).error().kind, CryptoErrorKind::invalidInput);
    EXPECT_EQ(AesGcmStream::startSeal(Bytes(31, 1), nonce, {}).error().kind,
              CryptoErrorKind::invalidInput);
    EXPECT_EQ(AesGcmStream::startOpen(key, Bytes{}, {}).error().kind, CryptoErrorKind::invalidInput);
}

TEST(Crypto, AesGcmRoundTripAndTamperRefused) {
    auto key = randomBytes(32);
    auto nonce = randomBytes(aesGcmNonceSize);
    ASSERT_TRUE(key.ok() && nonce.ok());
    std::string message = "the pairwise keyring";
    std::string aad = "label|device-1";
    auto box = aesGcmSeal(*key, *nonce, bytesOf(message), bytesOf(aad));
    ASSERT_TRUE(box.ok()) << box.error().description;
    EXPECT_EQ(box->ciphertext.size(), message.size());
    EXPECT_EQ(box->tag.size(), aesGcmTagSize);

    auto opened = aesGcmOpen(*key, *nonce, box->ciphertext, box->tag, bytesOf(aad));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(std::string(opened->begin(), opened->end()), message);

    Bytes flipped = box->ciphertext;
    flipped[3] ^= 0x40;
    Bytes otherKey = *key;
    otherKey[0] ^= 1;
    struct Tamper {
        Bytes key, ciphertext;
        std::string aad;
    };
    for (const auto& t : {Tamper{*key, flipped, aad}, Tamper{otherKey, box->ciphertext, aad},
                          Tamper{*key, box->ciphertext, "label|device-2"}}) {
        auto refused = aesGcmOpen(t.key, *nonce, t.ciphertext, box->tag, bytesOf(t.aad));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, CryptoErrorKind::authenticationFailed);
    }

    EXPECT_EQ(aesGcmSeal(Bytes(31, 1), *nonce, {}, {}).error().kind, CryptoErrorKind::invalidInput);
    EXPECT_EQ(aesGcmSeal(*key, Bytes{}, {}, {}).error().kind, CryptoErrorKind::invalidInput);
    EXPECT_EQ(aesGcmOpen(*key, *nonce, box->ciphertext, Bytes(12, 0), {}).error().kind,
              CryptoErrorKind::invalidInput);

    // An empty message still carries a tag that binds the associated data.
    auto emptyBox = aesGcmSeal(*key, *nonce, {}, bytesOf(aad));
    ASSERT_TRUE(emptyBox.ok());
    EXPECT_TRUE(aesGcmOpen(*key, *nonce, {}, emptyBox->tag, bytesOf(aad)).ok());
    EXPECT_FALSE(aesGcmOpen(*key, *nonce, {}, emptyBox->tag, {}).ok());
}

TEST(Crypto, HelpersCompareAndConvert) {
    EXPECT_TRUE(constantTimeEqual(bytesOf("abc"), bytesOf("abc")));
    EXPECT_FALSE(constantTimeEqual(bytesOf("abc"), bytesOf("abd")));
    EXPECT_FALSE(constantTimeEqual(bytesOf("abc"), bytesOf("ab")));
    EXPECT_TRUE(constantTimeEqual({}, {}));

    EXPECT_EQ(fromHex("00fFa0"), (Bytes{0x00, 0xff, 0xa0}));
    EXPECT_FALSE(fromHex("abc").has_value());
    EXPECT_FALSE(fromHex("zz").has_value());

    auto a = randomBytes(32), b = randomBytes(32);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);

    SecretBytes secret(bytesOf("key material"));
    SecretBytes moved = std::move(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(moved.size(), 12u);
    SecretBytes copy = moved.clone();
    EXPECT_TRUE(constantTimeEqual(copy.view(), moved.view()));
    EXPECT_NE(copy.data(), moved.data());
}

TEST(Crypto, RandomUUIDIsVersionFourInUpperCase) {
    const std::string first = randomUUID();
    ASSERT_EQ(first.size(), 36u);
    for (std::size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(first[i], '-');
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(std::string("89AB").find(first[19]), std::string::npos);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    EXPECT_NE(first, randomUUID());
}
