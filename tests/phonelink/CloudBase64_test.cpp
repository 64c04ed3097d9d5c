// SPDX-License-Identifier: MIT
#include "phonelink/CloudBase64.h"

#include <gtest/gtest.h>

#include <random>

namespace pelmora {
namespace {

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CloudBase64, WritesTheUrlAlphabetWithoutPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},          {"f", "Zg"},           {"fo", "Zm8"},
        {"foo", "Zm9v"},   {"foob", "Zm9vYg"},    {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"}, {"\xfb\xff", "-_8"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(CloudBase64::encode(std::string_view(plain)), encoded) << encoded;
        const auto decoded = CloudBase64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(text(*decoded), plain);
    }
}

TEST(CloudBase64, ReadsStandardBase64WithOrWithoutPadding) {
    for (const char* t : {"-_-_", "+/+/", "-_8", "+/8", "+/8=", "Zg==", "Zg=", "Zg", "Zm8="}) {
        EXPECT_TRUE(CloudBase64::decode(t)) << t;
    }
    EXPECT_EQ(text(*CloudBase64::decode("+/8=")), "\xfb\xff");
    EXPECT_EQ(CloudBase64::decode("")->size(), 0u);
}

TEST(CloudBase64, RefusesAnythingElse) {
    for (const char* t : {"Z", "Zm9vY", "=", "==", "Zg===", "Z===", "Zm9v====", "Zg==Zg==", "Zm=v",
                          " Zm9v", "Zm9v ", "Zm\n9v", "Zm9v\r", "Zm\t9v", "Zm.9v", "Zm9v!",
                          "Zm9v\xc3\xa9", "Zm9v%3D"}) {
        EXPECT_FALSE(CloudBase64::decode(t)) << t;
    }
}

TEST(CloudBase64, RoundTripsEveryLengthAndByte) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 200; ++length) {
        Bytes bytes(length);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        const auto encoded = CloudBase64::encode(bytes);
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(encoded.size(), (length * 4 + 2) / 3);
        EXPECT_EQ(CloudBase64::decode(encoded), bytes) << length;
    }
}

TEST(CloudBase64, LongTextsAreCheckedAtEveryPosition) {
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto encoded = CloudBase64::encode(bytes);
    std::string standard = encoded;
    for (auto& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    EXPECT_EQ(CloudBase64::decode(standard), bytes);
    // Every byte value inside a long text: only the two alphabets read.
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/";
    for (const std::size_t at : {0u, 17u, 31u, 32u, 100u, 250u}) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string altered = encoded;
            altered[at] = static_cast<char>(byte);
            const bool inAlphabet = alphabet.find(static_cast<char>(byte)) != std::string::npos;
            EXPECT_EQ(CloudBase64::decode(altered).has_value(), inAlphabet) << at << " " << byte;
        }
    }
    for (std::size_t at = 0; at < encoded.size(); ++at) {
        for (const char bad : {' ', '\n', '=', '.', '\x80', '\xff', '@', '[', '`', '{', ':', '\0'}) {
            if (bad == '=' && at + 1 == encoded.size())
                continue; // a valid padded text of one byte less
            std::string altered = encoded;
            altered[at] = bad;
            EXPECT_FALSE(CloudBase64::decode(altered)) << at << " " << int(bad);
        }
    }
}

TEST(CloudBase64, DecodeExactlyChecksTheLength) {
    const Bytes key(32, 7);
    const auto encoded = CloudBase64::encode(key);
    EXPECT_EQ(encoded.size(), 43u);
    EXPECT_TRUE(CloudBase64::decodeExactly(encoded, 32));
    EXPECT_TRUE(CloudBase64::decodeExactly(encoded + "=", 32));
    EXPECT_FALSE(CloudBase64::decodeExactly(CloudBase64::encode(Bytes(31, 7)), 32));
    EXPECT_FALSE(CloudBase64::decodeExactly(CloudBase64::encode(Bytes(33, 7)), 32));
}

} // namespace
} // namespace pelmora
