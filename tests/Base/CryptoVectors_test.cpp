// SPDX-License-Identifier: MIT
// Every test of the Wycheproof files for the primitives the program uses, read at run time.
#include <Base/Crypto.h>
#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace base;
using namespace base::crypto;
using ostrel::JSONValue;

namespace {

JSONValue loadVectors(const std::string& name) {
    const std::string path = std::string(PELMORA_TEST_DATA) + "/wycheproof/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path << " is missing";
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = JSONValue::parse(text.str());
    EXPECT_TRUE(parsed.ok()) << name;
    return parsed.ok() ? *parsed : JSONValue{};
}

Bytes hexField(const JSONValue& test, const char* field) {
    auto bytes = fromHex(test[field].stringOr(""));
    EXPECT_TRUE(bytes.has_value()) << field;
    return bytes.value_or(Bytes{});
}

struct Vector {
    const JSONValue& group;
    const JSONValue& test;
    std::string result; // "valid", "invalid" or "acceptable"
    std::int64_t id;
};

// Runs the check on every test of the file; gives how many there were, to compare with the
// count the file states, so a reading fault cannot skip vectors unseen.
void forEachVector(const JSONValue& file, const std::function<void(const Vector&)>& check) {
    std::int64_t seen = 0;
    for (const JSONValue& group : *file["testGroups"].asArray())
        for (const JSONValue& test : *group["tests"].asArray()) {
            Vector vector{group, test, test["result"].stringOr(""), test["tcId"].intOr(-1)};
            ASSERT_TRUE(vector.result == "valid" || vector.result == "invalid" ||
                        vector.result == "acceptable");
            check(vector);
            ++seen;
        }
    EXPECT_EQ(seen, file["numberOfTests"].intOr(-1));
}

} // namespace

TEST(CryptoVectors, AesGcm) {
    JSONValue file = loadVectors("aes_gcm_test.json");
    ASSERT_TRUE(file.isObject());
    forEachVector(file, [](const Vector& v) {
        Bytes key = hexField(v.test, "key"), iv = hexField(v.test, "iv"),
              aad = hexField(v.test, "aad");
        Bytes msg = hexField(v.test, "msg"), ct = hexField(v.test, "ct"),
              tag = hexField(v.test, "tag");
        auto opened = aesGcmOpen(key, iv, ct, tag, aad);
        if (iv.size() > aesGcmMaxNonceSize) { // beyond what the library takes: refused cleanly
            ASSERT_FALSE(opened.ok()) << "tcId " << v.id;
            EXPECT_EQ(opened.error().kind, CryptoErrorKind::invalidInput);
            EXPECT_EQ(aesGcmSeal(key, iv, msg, aad).error().kind, CryptoErrorKind::invalidInput);
            return;
        }
        if (v.result == "invalid") {
            EXPECT_FALSE(opened.ok()) << "tcId " << v.id;
            return;
        }
        auto sealed = aesGcmSeal(key, iv, msg, aad);
        if (v.result == "acceptable" && (!opened.ok() || !sealed.ok()))
            return;
        ASSERT_TRUE(opened.ok()) << "tcId " << v.id << ": " << opened.error().description;
        EXPECT_EQ(*opened, msg) << "tcId " << v.id;
        ASSERT_TRUE(sealed.ok()) << "tcId " << v.id;
        EXPECT_EQ(sealed->ciphertext, ct) << "tcId " << v.id;
        EXPECT_EQ(sealed->tag, tag) << "tcId " << v.id;
    });
}

TEST(CryptoVectors, HkdfSha256) {
    JSONValue file = loadVectors("hkdf_sha256_test.json");
    ASSERT_TRUE(file.isObject());
    forEachVector(file, [](const Vector& v) {
        auto okm =
            hkdfSha256(hexField(v.test, "ikm"), hexField(v.test, "salt"), hexField(v.test, "info"),
                       static_cast<std::size_t>(v.test["size"].intOr(0)));
        if (v.result == "invalid") {
            EXPECT_FALSE(okm.ok()) << "tcId " << v.id;
        } else if (okm.ok() || v.result == "valid") {
            ASSERT_TRUE(okm.ok()) << "tcId " << v.id;
            EXPECT_EQ(toHex(okm->view()), v.test["okm"].stringOr("")) << "tcId " << v.id;
        }
    });
}

TEST(CryptoVectors, HmacSha256) {
    JSONValue file = loadVectors("hmac_sha256_test.json");
    ASSERT_TRUE(file.isObject());
    forEachVector(file, [](const Vector& v) {
        const auto tagBytes = static_cast<std::size_t>(v.group["tagSize"].intOr(256) / 8);
        Bytes full = hmacSha256(hexField(v.test, "key"), hexField(v.test, "msg"));
        ASSERT_LE(tagBytes, full.size());
        bool matches = constantTimeEqual(ByteView(full).first(tagBytes), hexField(v.test, "tag"));
        if (v.result == "valid") {
            EXPECT_TRUE(matches) << "tcId " << v.id;
        } else if (v.result == "invalid") {
            EXPECT_FALSE(matches) << "tcId " << v.id;
        }
    });
}

TEST(CryptoVectors, X25519) {
    JSONValue file = loadVectors("x25519_test.json");
    ASSERT_TRUE(file.isObject());
    forEachVector(file, [](const Vector& v) {
        auto shared = x25519Agree(hexField(v.test, "private"), hexField(v.test, "public"));
        const std::string expected = v.test["shared"].stringOr("");
        if (v.result == "invalid") {
            EXPECT_FALSE(shared.ok()) << "tcId " << v.id;
            return;
        }
        if (expected == std::string(64, '0')) { // the all-zero secret is always refused
            ASSERT_FALSE(shared.ok()) << "tcId " << v.id;
            EXPECT_EQ(shared.error().kind, CryptoErrorKind::weakKey);
            return;
        }
        if (v.result == "acceptable" && !shared.ok())
            return;
        ASSERT_TRUE(shared.ok()) << "tcId " << v.id << ": " << shared.error().description;
        EXPECT_EQ(toHex(shared->view()), expected) << "tcId " << v.id;
    });
}
