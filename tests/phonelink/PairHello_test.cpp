// SPDX-License-Identifier: MIT
#include "phonelink/PairHello.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudCoding.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using ostrel::JSONObject;
using ostrel::JSONValue;

const std::string kKey = CloudBase64::encode(Bytes(32, 1));

std::string helloText(const JSONValue& json) {
    return "h2." + CloudBase64::encode(CloudCoding::encode(json));
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(PairHello, WritesSortedJSONAfterTheTag) {
    const PairHello hello{kKey, "Pixel", "proof"};
    const auto text = hello.text();
    ASSERT_TRUE(text.starts_with("h2."));
    const auto json = CloudBase64::decode(text.substr(3));
    ASSERT_TRUE(json);
    EXPECT_EQ(std::string(json->begin(), json->end()),
              R"({"key":")" + kKey + R"(","name":"Pixel","proof":"proof"})");
    EXPECT_EQ(PairHello::fromText(text), hello);
}

TEST(PairHello, ReadsTextsOfAtMost2047Characters) {
    // {"key":"<43>","name":"<n>","proof":"p"} is 75 + n bytes; 1533 bytes take 2044 characters.
    const auto text = PairHello{kKey, std::string(1458, 'a'), "p"}.text();
    ASSERT_EQ(text.size(), 2047u);
    EXPECT_TRUE(PairHello::fromText(text));
    EXPECT_TRUE(PairHello::parse(text));
    EXPECT_FALSE(PairHello::fromText(text + "A"));
    const auto longer = PairHello{kKey, std::string(1459, 'a'), "p"}.text();
    ASSERT_EQ(longer.size(), 2049u);
    EXPECT_FALSE(PairHello::fromText(longer));
    EXPECT_TRUE(PairHello::parse(longer).error() == SealError::damaged);
}

TEST(PairHello, RefusesWhatIsNotAHello) {
    const auto good = PairHello{kKey, "Pixel", "p"}.text();
    const std::string refused[] = {
        "h2.",
        "H2." + good.substr(3),
        "h1." + good.substr(3),
        good.substr(3),
        good + " ",
        "h2." + CloudBase64::encode(std::string_view("not json")),
        helloText(JSONObject{{"key", CloudBase64::encode(Bytes(31, 1))}, {"name", "a"}, {"proof", "p"}}),
        helloText(JSONObject{{"key", CloudBase64::encode(Bytes(33, 1))}, {"name", "a"}, {"proof", "p"}}),
        helloText(JSONObject{{"key", kKey}, {"name", "a"}}),
        helloText(JSONObject{{"key", kKey}, {"name", nullptr}, {"proof", "p"}}),
        helloText(JSONObject{{"key", kKey}, {"name", 1}, {"proof", "p"}}),
        helloText(JSONObject{{"key", kKey}, {"name", true}, {"proof", "p"}}),
        helloText(ostrel::JSONArray{kKey, "a", "p"}),
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(PairHello::fromText(text)) << text;
        EXPECT_TRUE(PairHello::parse(text).error() == SealError::damaged) << text;
    }
}

TEST(PairHello, IgnoresExtraKeysAndAnyProof) {
    const auto hello = PairHello::fromText(
        helloText(JSONObject{{"key", kKey}, {"name", "a"}, {"proof", ""}, {"extra", 3}}));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->proof, "");
}

TEST(PairHello, CutsTheNameAtSixtyCharacters) {
    const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA6";
    EXPECT_EQ(PairHello::fromText(PairHello{kKey, std::string(61, 'a'), "p"}.text())->name,
              std::string(60, 'a'));
    EXPECT_EQ(PairHello::fromText(PairHello{kKey, repeated(emoji, 60), "p"}.text())->name,
              repeated(emoji, 60));
    EXPECT_EQ(PairHello::fromText(PairHello{kKey, repeated(family, 61), "p"}.text())->name,
              repeated(family, 60));
    EXPECT_EQ(PairHello::fromText(PairHello{kKey, repeated("e\xCC\x81", 70), "p"}.text())->name,
              repeated("e\xCC\x81", 60));
    // The writer keeps the whole name.
    const auto long100 = PairHello{kKey, std::string(100, 'b'), "p"}.text();
    const auto json = CloudBase64::decode(long100.substr(3));
    EXPECT_NE(std::string(json->begin(), json->end()).find(std::string(100, 'b')), std::string::npos);
}

} // namespace
} // namespace pelmora
