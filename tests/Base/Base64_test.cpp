// SPDX-License-Identifier: MIT
#include <Base/Base64.h>

#include <gtest/gtest.h>

using base::Base64Alphabet;
using base::base64Decode;
using base::base64Encode;

TEST(Base64, RoundTripsTheStandardVectors) {
    // The RFC 4648 test vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), std::string(plain));
    }
    const std::string bytes("\xfb\xff\x00\x3e", 4);
    EXPECT_EQ(base64Encode(bytes), "+/8APg==");
    EXPECT_EQ(base64Encode(bytes, Base64Alphabet::url), "-_8APg");
    EXPECT_EQ(base64Decode("-_8APg", Base64Alphabet::url), bytes);
}

TEST(Base64, RefusesWhatNoEncoderWrites) {
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v YmFy", "Zh==", "Zm9v\n", "-_8A", "Zm=v"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
    for (const char* bad : {"+/8APg", "-_8APg==", "Z", "Zh", "-_8APg "})
        EXPECT_FALSE(base64Decode(bad, Base64Alphabet::url)) << bad;
}
