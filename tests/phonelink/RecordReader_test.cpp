// SPDX-License-Identifier: MIT
#include "phonelink/RecordReader.h"

#include "phonelink/CloudCoding.h"
#include "phonelink/PairKeyring.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using ostrel::JSONObject;
using ostrel::JSONValue;

TEST(CloudCoding, WritesSortedCompactJSONAtEveryDepth) {
    const JSONValue record = JSONObject{
        {"name", "n"}, {"kind", "k"},
        {"inner", JSONObject{{"zeta", 1}, {"alpha", ostrel::JSONArray{JSONObject{{"b", 2}, {"a", 1}}}}}}};
    EXPECT_EQ(CloudCoding::encode(record),
              R"({"inner":{"alpha":[{"a":1,"b":2}],"zeta":1},"kind":"k","name":"n"})");
}

TEST(CloudCoding, WritesDatesAsSecondsSince1970) {
    const base::WallTime date{10'500ms};
    EXPECT_EQ(CloudCoding::encode(JSONObject{{"at", CloudCoding::date(date)}}), R"({"at":10.5})");
    EXPECT_EQ(CloudCoding::readDate(*CloudCoding::decode("10.5")), date);
    const base::WallTime now{1'765'000'000'123'456us};
    EXPECT_EQ(CloudCoding::readDate(*CloudCoding::decode(CloudCoding::encode(CloudCoding::date(now)))),
              now);
    EXPECT_FALSE(CloudCoding::readDate(JSONValue("10.5")));
    EXPECT_FALSE(CloudCoding::readDate(JSONValue(1e300)));
    // The keychain form counts from 2001.
    EXPECT_EQ(ReferenceDate::date(base::WallTime{978'307'210s}), JSONValue(10));
}

TEST(CloudCoding, ReadsRecordsStrictlyByKind) {
    const auto read = [](std::string_view text) {
        auto value = CloudCoding::decode(text);
        return value ? PairKeyring::fromJSON(*value) : ostrel::Result<PairKeyring>(value.error());
    };
    const auto good = read(R"({"key":"k","epoch":3,"mac":"M","extra":null,"more":{"x":1}}  )");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (PairKeyring{"k", 3, "M"}));
    EXPECT_TRUE(read(R"({"key":"k","epoch":3.0,"mac":"M"})"));
    for (const char* bad : {
             R"({"key":"k","epoch":3.5,"mac":"M"})",
             R"({"key":"k","epoch":"3","mac":"M"})",
             R"({"key":"k","epoch":true,"mac":"M"})",
             R"({"key":"k","epoch":null,"mac":"M"})",
             R"({"key":"k","mac":"M"})",
             R"({"key":null,"epoch":3,"mac":"M"})",
             R"({"key":1,"epoch":3,"mac":"M"})",
             R"({"key":"k","epoch":3,"mac":["M"]})",
             R"({"key":"k","epoch":1e30,"mac":"M"})",
             R"([{"key":"k","epoch":3,"mac":"M"}])",
             R"({"key":"k","epoch":3,"mac":"M"} x)",
             R"({"key":"k","epoch":3,"mac":"M")",
         }) {
        const auto result = read(bad);
        EXPECT_FALSE(result) << bad;
    }
}

TEST(RecordReader, OptionalFieldsMayBeAbsentOrNullButNotMistyped) {
    const JSONValue value = JSONObject{{"a", nullptr}, {"b", 1}, {"c", "x"}, {"flag", 1}};
    RecordReader reader(value, "test");
    EXPECT_FALSE(reader.optionalText("a"));
    EXPECT_FALSE(reader.optionalText("missing"));
    EXPECT_EQ(reader.optionalInteger("b"), 1);
    EXPECT_TRUE(reader.ok());
    EXPECT_FALSE(reader.optionalText("b"));
    EXPECT_FALSE(reader.ok());
    EXPECT_NE(reader.error().description().find("\"b\""), std::string::npos);
}

TEST(RecordReader, BooleansAreOnlyTrueAndFalse) {
    const JSONValue value = JSONObject{{"yes", true}, {"one", 1}, {"text", "true"}, {"none", nullptr}};
    {
        RecordReader reader(value, "test");
        EXPECT_TRUE(reader.flag("yes"));
        EXPECT_FALSE(reader.optionalFlag("none"));
        EXPECT_TRUE(reader.ok());
    }
    for (const char* key : {"one", "text", "none", "missing"}) {
        RecordReader reader(value, "test");
        reader.flag(key);
        EXPECT_FALSE(reader.ok()) << key;
    }
    RecordReader notAnObject(JSONValue(3), "test");
    EXPECT_FALSE(notAnObject.ok());
}

} // namespace
} // namespace pelmora
