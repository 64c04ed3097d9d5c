// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;

namespace {

JSONValue parsed(std::string_view text)
{
    auto result = JSONValue::parse(text);
    EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().description());
    return result.ok() ? *result : JSONValue();
}

std::string nestedArrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

const OstrelError tooDeep = OstrelError::invalidValue("JSON nested more than 512 levels deep");

} // namespace

TEST(JSONValue, NestingLimitIsCheckedBeforeSyntax)
{
    EXPECT_TRUE(JSONValue::parse(nestedArrays(512)).ok());
    auto deep = JSONValue::parse(nestedArrays(513));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), tooDeep);
    EXPECT_EQ(deep.error().description(), "Invalid value: JSON nested more than 512 levels deep");

    // An unclosed run of openers, and text that breaks early but nests deep later, report depth.
    EXPECT_EQ(JSONValue::parse(std::string(513, '[')).error(), tooDeep);
    EXPECT_EQ(JSONValue::parse("x" + std::string(513, '{')).error(), tooDeep);
    EXPECT_EQ(JSONValue::parse(std::string(100000, '[')).error(), tooDeep);
}

TEST(JSONValue, NestingScanSkipsStrings)
{
    struct Case {
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {R"(["[[[{{"])", 1},
        {R"(["\"[[["])", 1},     // brackets after an escaped quote are still inside the string
        {R"(["a\\", [[]]])", 3}, // the string ends after two backslashes, so the brackets count
        {"]]][[", 0},      // unmatched closers lower the count
        {"[]][[[", 2},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONValue::nestingDepth(c.text), c.depth) << c.text;

    // 512 real levels plus brackets inside a string parse.
    const std::string inner = std::string(510, '[') + R"(["]]]]][[[["])" + std::string(510, ']');
    EXPECT_TRUE(JSONValue::parse("[" + inner + "]").ok());
}

TEST(JSONValue, TopLevelScalarsParse)
{
    EXPECT_EQ(parsed("42"), JSONValue(42));
    EXPECT_EQ(parsed(" \"x\" "), JSONValue("x"));
    EXPECT_EQ(parsed("true"), JSONValue(true));
    EXPECT_TRUE(parsed("null").isNull());
}

TEST(JSONValue, SyntaxErrorsNameTheProblemAndPlace)
{
    struct Case {
        const char* text;
        const char* description;
    };
    const Case cases[] = {
        {"[1,]", "JSON text is not valid: expected a value at byte 3"},
        {"{\"a\" 1}", "JSON text is not valid: expected ':' at byte 5"},
        {"[1] x", "JSON text is not valid: unexpected text after the value at byte 4"},
        {"\"a\tb\"", "JSON text is not valid: control character in string at byte 2"},
        {"01", "JSON text is not valid: unexpected text after the value at byte 1"},
        {"1e999", "JSON text is not valid: number out of range at byte 0"},
        {"\"\\ud800\"", "JSON text is not valid: lone surrogate in \\u escape at byte 7"},
        {"\"\xC3\x28\"", "JSON text is not valid: invalid UTF-8 at byte 1"},
        {"", "JSON text is not valid: expected a value at byte 0"},
    };
    for (const auto& c : cases) {
        auto result = JSONValue::parse(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), OstrelError::failed(c.description, false)) << result.error().description();
    }
}

TEST(JSONValue, PartialParseBuildsOnlyTheListedMembers)
{
    static constexpr JSONKeep::Member partMembers[] = {{"text"}};
    static constexpr JSONKeep part{partMembers};
    static constexpr JSONKeep::Member lineMembers[] = {{"type"}, {"message", &part}, {"a\"b"}, {"whole"}};
    static constexpr JSONKeep line{lineMembers};
    const std::string text = R"({"type":"user","id":"x","type":"assistant","message":{"text":"hi","big":[1,{"deep":true}]},)"
                             R"("content":[{"text":"a","input":{"x":1}},"s",[{"text":"b","y":2}]],"a\"b":1,"a\u0022b":2,)"
                             R"("whole":{"z":[{"text":"kept","input":3}]},"skipped":{"q":[null,false,-1.5e3,"\u00e9"]}})";
    auto result = JSONValue::parse(text, line);
    ASSERT_TRUE(result.ok()) << result.error().description();
    // The later of equal keys wins, as in a whole parse, and an escaped key is matched decoded.
    EXPECT_EQ(*result, parsed(R"({"type":"assistant","message":{"text":"hi"},"a\"b":2,)"
                              R"("whole":{"z":[{"text":"kept","input":3}]}})"));
    // What an object's listing says of it, it says of the objects in an array there too.
    static constexpr JSONKeep::Member outerMembers[] = {{"content", &part}};
    static constexpr JSONKeep outer{outerMembers};
    auto parts = JSONValue::parse(text, outer);
    ASSERT_TRUE(parts.ok());
    EXPECT_EQ(*parts, parsed(R"({"content":[{"text":"a"},"s",[{"text":"b"}]]})"));
    // Anything but an object at the top reads as a whole parse reads it, but for the objects in an array.
    EXPECT_EQ(*JSONValue::parse(R"([{"type":1,"x":2},3])", line), parsed(R"([{"type":1},3])"));
    EXPECT_EQ(*JSONValue::parse("\"type\"", line), JSONValue("type"));
}

TEST(JSONValue, PartialParseRefusesWhatTheWholeParseRefuses)
{
    static constexpr JSONKeep::Member listed[] = {{"a"}};
    static constexpr JSONKeep keep{listed};
    const char* texts[] = {
        R"({"a":1,"b":[1,]})",        R"({"a":1,"b":{"c" 1}})",    R"({"a":1,"b":"x\q"})",   R"({"a":1,"b":01})",
        R"({"a":1,"b":1e999})",       R"({"a":1,"b":"\ud800"})",  "{\"a\":1,\"b\":\"\xC3\x28\"}", R"({"a":1,"b":tru})",
        R"({"a":1,"b":{"c":1,}})",    R"({"a":1,"b":[1 2]})",      R"({"a":1,"b":{"c":1)",     R"({"a":1,"b":})",
        R"({"a":1,"b":{1:2}})",       "{\"a\":1,\"b\":\"a\tb\"}",  R"({"a":1,"b":"x)",         R"({"a":1,"b":[]} x)",
    };
    for (const char* text : texts) {
        auto whole = JSONValue::parse(text);
        auto partial = JSONValue::parse(text, keep);
        ASSERT_FALSE(whole.ok()) << text;
        ASSERT_FALSE(partial.ok()) << text;
        EXPECT_EQ(partial.error(), whole.error()) << text;
    }
    const std::string deep = R"({"a":1,"b":)" + nestedArrays(513) + "}";
    auto partial = JSONValue::parse(deep, keep);
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error(), tooDeep);
    EXPECT_TRUE(JSONValue::parse(R"({"a":1,"b":)" + nestedArrays(511) + "}", keep).ok());
}

TEST(JSONValue, NumbersRoundTripByTheWritingRule)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"n":1})", R"({"n":1})"},
        {R"({"n":1.5})", R"({"n":1.5})"},
        {"3.0", "3"},
        {"-0", "0"},
        {"-0.0", "0"},
        {"1E2", "100"},
        {"0.1", "0.1"},
        {"2.75", "2.75"},
        {"9e15", "9e+15"},
        {"8999999999999999", "8999999999999999"},
        {"8999999999999999.0", "8999999999999999"},
        // Integers read from text keep every digit across the whole 64-bit range.
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"12345678901234567", "12345678901234567"},
        // Beyond 64 bits they become doubles.
        {"18446744073709551616", "18446744073709551616"},
        {"1.8446744073709552e+19", "18446744073709551616"},
        {"1e300", "1e+300"},
        {"1e-400", "0"},
        {"-1.5e-3", "-0.0015"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.in).text(), c.out) << c.in;

    EXPECT_EQ(JSONValue(std::numeric_limits<double>::quiet_NaN()).text(), "null");
    EXPECT_EQ(JSONValue(JSONArray{std::numeric_limits<double>::infinity(), 1}).text(), "[null,1]");
    EXPECT_EQ(JSONValue(9e15).text(), "9e+15");
    EXPECT_EQ(JSONValue(8999999999999999.0).text(), "8999999999999999");
    EXPECT_EQ(JSONValue(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551616");
    EXPECT_FALSE(JSONValue(std::numeric_limits<std::uint64_t>::max()).asInt().has_value());
}

TEST(JSONValue, DecimalsReadExactlyAsTheFullConversion)
{
    // Short decimals take a quicker path than long ones; both must give the correctly rounded
    // double, which strtod gives too. The cases straddle where one path hands over to the other.
    std::vector<std::string> texts = {"123456789012345e-22", "1234567890123456e-22", "123456789012345e22",
                                      "123456789012345e23",  "0.000000000000000000001", "9007199254740993.0",
                                      "1e22",                "1e23",                "-0.0e5",
                                      "0.1e-22",             "4.35",                "1e0000000000000000000001"};
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // An integer part without leading zeros, then fraction digits: 1 to 18 digits in all.
        const int digits = 1 + static_cast<int>(random() % 18);
        const int whole = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        std::string text = whole == 0 ? "0" : std::string(1, static_cast<char>('1' + random() % 9));
        for (int d = 1; d < whole; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (whole < digits)
            text += '.';
        for (int d = whole; d < digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 2)
            text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        texts.push_back((random() % 2 ? "-" : "") + text);
    }
    for (const auto& text : texts) {
        const JSONValue value = parsed(text);
        ASSERT_TRUE(value.isNumber()) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        const double got = *value.asNumber();
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << " read as " << got;
    }
}

TEST(JSONValue, StringsReadTheSameWhereverTheirSpecialBytesFall)
{
    // Strings are scanned several bytes at a time; put each kind of byte that stops the scan at
    // every offset of strings of many lengths.
    struct Special {
        std::string written;
        std::string read;  // empty when the text must be refused
        const char* error; // the reason, at the offset of the special
    };
    const Special specials[] = {
        {R"(\")", "\"", nullptr},   {R"(\\)", "\\", nullptr},   {R"(\n)", "\n", nullptr},
        {R"(\u00e9)", "é", nullptr}, {"é", "é", nullptr},        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
        {"\x01", "", "control character in string"},           {"\x7F", "\x7F", nullptr},
        {"\xC3\x28", "", "invalid UTF-8"},                     {"\xFF", "", "invalid UTF-8"},
    };
    for (std::size_t length = 0; length < 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const auto& special : specials) {
                const std::string before(at, 'a');
                const std::string after(length - at, 'b');
                const std::string text = "\"" + before + special.written + after + "\"";
                auto result = JSONValue::parse(text);
                if (!special.error) {
                    ASSERT_TRUE(result.ok()) << text;
                    EXPECT_EQ(*result->asString(), before + special.read + after) << text;
                } else {
                    ASSERT_FALSE(result.ok()) << text;
                    EXPECT_EQ(result.error().description(), std::string("JSON text is not valid: ") + special.error
                                                                 + " at byte " + std::to_string(at + 1))
                        << text;
                }
                // As a key too.
                auto keyed = JSONValue::parse("{" + text + ":1}");
                ASSERT_EQ(keyed.ok(), special.error == nullptr) << text;
                if (keyed.ok()) {
                    EXPECT_EQ(keyed->asObject()->begin()->first, before + special.read + after) << text;
                }
            }
        }
    }
    for (std::size_t length = 0; length < 20; ++length) {
        auto result = JSONValue::parse("\"" + std::string(length, 'a'));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description(),
                  "JSON text is not valid: unterminated string at byte " + std::to_string(length + 1));
    }
}

TEST(JSONValue, StringsWriteTheSameWhereverTheirSpecialBytesFall)
{
    // The writer scans plain text several bytes at a time and makes room only when a byte needs
    // escaping; put each such byte at every offset, and fill long strings with them.
    struct Special {
        std::string value;
        std::string written;
    };
    const Special specials[] = {
        {"\"", R"(\")"},     {"\\", R"(\\)"}, {"\n", R"(\n)"},   {std::string(1, '\0'), R"(\u0000)"},
        {"\x1f", R"(\u001f)"}, {"é", "é"},          {"\x7F", "\x7F"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xFF", "\xEF\xBF\xBD"}, {"\xC3", "\xEF\xBF\xBD"},
    };
    for (std::size_t length = 0; length < 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const auto& special : specials) {
                const std::string before(at, 'a');
                const std::string after(length - at, 'b');
                EXPECT_EQ(JSONValue(before + special.value + after).text(),
                          "\"" + before + special.written + after + "\"")
                    << length << " " << at;
            }
        }
    }
    for (const auto& special : specials) {
        std::string value, written;
        for (int i = 0; i < 5000; ++i) {
            value += special.value + "x";
            written += special.written + "x";
        }
        EXPECT_EQ(JSONValue(value).text(), "\"" + written + "\"");
        // Inside a document whose earlier parts already filled the output.
        JSONObject object{{"a", std::string(3000, 'y')}, {"b", value}};
        EXPECT_EQ(JSONValue(object).text(), "{\"a\":\"" + std::string(3000, 'y') + "\",\"b\":\"" + written + "\"}");
    }
}

TEST(JSONValue, WritingInPiecesGivesTheSameText)
{
    // Tokens, escapes and multi-byte characters land on every side of the block edges.
    std::string mixed;
    for (int i = 0; i < 9000; ++i)
        mixed += i % 7 == 0 ? "\"" : i % 11 == 0 ? "\xF0\x9F\x98\x80" : i % 13 == 0 ? "\xFF" : "ab";
    std::string numberText = "[0";
    for (int i = 1; i < 5000; ++i)
        numberText += i % 2 ? "," + std::to_string(std::int64_t{i} * 1234567) : ",0." + std::to_string(i) + "e-3";
    const JSONValue numbers = parsed(numberText + "]");
    std::string deepText;
    for (int i = 0; i < 400; ++i)
        deepText += "[{\"k\":\"" + std::string(static_cast<std::size_t>(i), 'q') + "\"},";
    deepText += "[]" + std::string(400, ']');
    const JSONValue deep = parsed(deepText);
    JSONObject all;
    all.set("a", mixed);
    all.set("b", numbers);
    all.set("c", deep);
    all.set("d", std::string(100000, 'z'));
    std::vector<JSONValue> documents;
    for (const std::size_t length : {0u, 1u, 16382u, 16383u, 70000u})
        documents.emplace_back(std::string(length, length == 70000u ? '\n' : 'a'));
    documents.emplace_back();
    documents.emplace_back(mixed);
    documents.emplace_back(numbers);
    documents.push_back(deep);
    documents.emplace_back(std::move(all));
    for (const auto& document : documents) {
        for (const bool pretty : {false, true}) {
            std::string joined;
            document.writeInPieces([&](std::string_view piece) {
                EXPECT_FALSE(piece.empty());
                EXPECT_LE(piece.size(), 16384u);
                joined.append(piece);
            }, pretty);
            EXPECT_TRUE(joined == document.serialized(pretty)) << joined.size();
        }
    }
}

TEST(JSONValue, StringsEscapeOnlyWhatMustBe)
{
    EXPECT_EQ(JSONValue("a/b").text(), R"("a/b")");
    EXPECT_EQ(JSONValue("line\nnext\ttab\r\b\f").text(), R"("line\nnext\ttab\r\b\f")");
    EXPECT_EQ(JSONValue(std::string("\x01\x1f", 2)).text(), R"("\u0001\u001f")");
    EXPECT_EQ(JSONValue("say \"hi\" \\ bye").text(), R"("say \"hi\" \\ bye")");
    EXPECT_EQ(JSONValue("Привіт 😀 \x7f").text(), "\"Привіт 😀 \x7f\"");
    // Broken UTF-8 made inside the program is written as U+FFFD so the text stays readable.
    EXPECT_EQ(JSONValue("a\xff" "b\xe2\x82").text(), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(parsed(JSONValue("a\xff").text()), JSONValue("a\xEF\xBF\xBD"));

    EXPECT_EQ(parsed(R"("\u00e9\/\uD83D\uDE00\u0000")"), JSONValue(std::string("é/😀\0", 8)));
}

TEST(JSONValue, ObjectsWriteSortedKeysAtEveryLevel)
{
    EXPECT_EQ(parsed(R"({"b":1,"a":{"d":2,"c":3}})").text(), R"({"a":{"c":3,"d":2},"b":1})");
    EXPECT_EQ(parsed(R"({"a":1,"a":2})"), parsed(R"({"a":2})"));

    JSONObject literal{{"k", 1}, {"j", "x"}, {"k", 2}};
    EXPECT_EQ(JSONValue(literal).text(), R"({"j":"x","k":2})");

    JSONObject built;
    built["z"] = JSONArray{true, nullptr};
    built.set("a", 1.5);
    built["m"] = JSONObject{};
    EXPECT_EQ(JSONValue(built).text(), R"({"a":1.5,"m":{},"z":[true,null]})");
    EXPECT_TRUE(built.erase("m"));
    EXPECT_FALSE(built.erase("m"));
    EXPECT_EQ(built.size(), 2u);
}

TEST(JSONValue, PrettyFormIndentsAndReadsBack)
{
    const JSONValue value = parsed(R"({"b":[1,{"c":null}],"a":"x","e":[],"d":{}})");
    const std::string pretty = value.serialized(true);
    EXPECT_EQ(pretty, "{\n"
                      "  \"a\": \"x\",\n"
                      "  \"b\": [\n"
                      "    1,\n"
                      "    {\n"
                      "      \"c\": null\n"
                      "    }\n"
                      "  ],\n"
                      "  \"d\": {},\n"
                      "  \"e\": []\n"
                      "}");
    EXPECT_EQ(parsed(pretty), value);
}

TEST(JSONValue, AccessorsRefuseOtherKinds)
{
    const JSONValue one(1), half(3.5), yes(true), text("1"), list(JSONArray{1}), none;
    EXPECT_EQ(one.asBool(), std::nullopt);
    EXPECT_EQ(yes.asNumber(), std::nullopt);
    EXPECT_EQ(yes.asInt(), std::nullopt);
    EXPECT_EQ(text.asNumber(), std::nullopt);
    EXPECT_EQ(one.asString(), nullptr);
    EXPECT_EQ(none.asArray(), nullptr);
    EXPECT_EQ(list.asObject(), nullptr);
    EXPECT_EQ(half.asInt(), std::nullopt);
    EXPECT_EQ(half.asNumber(), 3.5);
    EXPECT_EQ(one.asNumber(), 1.0);
    EXPECT_EQ(yes.asBool(), true);
    EXPECT_EQ(*text.asString(), "1");
    EXPECT_EQ(one.type(), JSONValue::Type::number);
    EXPECT_EQ(half.type(), JSONValue::Type::number);

    EXPECT_EQ(one.boolOr(false), false);
    EXPECT_EQ(half.intOr(-1), -1);
    EXPECT_EQ(one.stringOr("fallback"), "fallback");
    EXPECT_EQ(text.stringOr("fallback"), "1");
}

TEST(JSONValue, IntAcceptsOnlyWholeNumbersBelowTheLimit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(JSONValue(3.0).asInt(), 3);
    EXPECT_EQ(JSONValue(-0.0).asInt(), 0);
    EXPECT_EQ(JSONValue(8999999999999999.0).asInt(), 8999999999999999);
    for (double refused : {3.5, nan, inf, -inf, 1e16, 9e15})
        EXPECT_EQ(JSONValue(refused).asInt(), std::nullopt) << refused;
    EXPECT_EQ(parsed("9007199254740993").asInt(), 9007199254740993); // exact, not rounded
    EXPECT_EQ(parsed("1e16").asInt(), std::nullopt);
}

TEST(JSONValue, SubscriptsAndPaths)
{
    const JSONValue value = parsed(R"({"items":[{"name":"first"},{"name":"second"}],
        "a.b":1, "07":"seven", "":{"x":true}, "list":[10,20]})");
    EXPECT_EQ(*value["items"][1]["name"].asString(), "second");
    EXPECT_TRUE(value["missing"]["deeper"][3].isNull());
    EXPECT_TRUE(value["items"][-1].isNull());
    EXPECT_TRUE(value["items"][2].isNull());
    EXPECT_EQ(value.find("nothing"), nullptr);
    EXPECT_EQ(value["items"].size(), 2u);

    EXPECT_EQ(value.valueAt(""), &value);
    EXPECT_EQ(*value.valueAt("items.0.name"), JSONValue("first"));
    EXPECT_EQ(*value.valueAt("list.+1"), JSONValue(20));
    EXPECT_EQ(*value.valueAt("07"), JSONValue("seven")); // an integer piece on an object is a key
    EXPECT_EQ(*value.valueAt(".x"), JSONValue(true));    // an empty piece is the empty key
    const char* missing[] = {"items.-1", "items.2", "a.b", "list.0.x", "items.0.name.x", "list.1x",
                             "items..0", "list.99999999999999999999"};
    for (const char* path : missing)
        EXPECT_EQ(value.valueAt(path), nullptr) << path;
}

TEST(JSONValue, Truthiness)
{
    const JSONValue falsy[] = {JSONValue(), JSONValue(false), JSONValue(0), JSONValue(-0.0), JSONValue(""),
                               JSONValue(JSONArray{}), JSONValue(JSONObject{})};
    const JSONValue truthy[] = {JSONValue(true), JSONValue(0.5), JSONValue(-1), JSONValue("0"),
                                JSONValue(JSONArray{0}), JSONValue(JSONObject{{"a", nullptr}}),
                                JSONValue(std::numeric_limits<double>::quiet_NaN())};
    for (const auto& v : falsy)
        EXPECT_FALSE(v.isTruthy()) << v.text();
    for (const auto& v : truthy)
        EXPECT_TRUE(v.isTruthy()) << v.text();
}

TEST(JSONValue, EqualityAndHashing)
{
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue(1), JSONValue("1"));
    EXPECT_NE(JSONValue(), JSONValue(false));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    EXPECT_EQ(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(1).hash(), JSONValue(1.0).hash());
    EXPECT_EQ(parsed("1"), parsed("1e0"));
    EXPECT_NE(parsed("9007199254740993"), JSONValue(9007199254740992.0));
    const JSONValue nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);

    const JSONValue a = parsed(R"({"x":1,"y":[1,2],"z":{"p":null}})");
    const JSONValue b = parsed(R"({"z":{"p":null},"y":[1,2],"x":1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, parsed(R"({"x":1,"y":[2,1],"z":{"p":null}})"));
}

TEST(JSONValue, ConstructionKeepsKinds)
{
    EXPECT_TRUE(JSONValue('x').isString());
    EXPECT_TRUE(JSONValue(std::uint8_t{7}).isNumber());
    EXPECT_TRUE(JSONValue(nullptr).isNull());
    const JSONValue nested = JSONObject{{"tool", "files.move"}, {"args", JSONObject{{"to", "/tmp"}, {"n", 2}}},
                                        {"flags", JSONArray{true, 1.5, nullptr, "x"}}};
    EXPECT_EQ(nested.text(), R"({"args":{"n":2,"to":"/tmp"},"flags":[true,1.5,null,"x"],"tool":"files.move"})");
    JSONValue copy = nested;
    copy.asObject()->set("tool", "files.copy");
    EXPECT_EQ(*nested["tool"].asString(), "files.move");
}

// A value assigned from one of its own parts, moved or copied, and values changing kind.
TEST(JSONValue, AssignmentFromItsOwnPartsAndAcrossKinds)
{
    const std::string document = R"({"a":[1,"a string longer than the small buffer",{"k":[true]}],"b":"x"})";
    JSONValue moved = parsed(document);
    moved = std::move((*moved.asObject())["a"]);
    EXPECT_EQ(moved.text(), R"([1,"a string longer than the small buffer",{"k":[true]}])");
    moved = std::move((*moved.asArray())[2]);
    EXPECT_EQ(moved.text(), R"({"k":[true]})");

    JSONValue copied = parsed(document);
    copied = *copied.find("a")->asArray()->data();
    EXPECT_EQ(copied.text(), "1");
    copied = parsed(document);
    const JSONValue& part = copied["a"];
    copied = part;
    EXPECT_EQ(copied.text(), R"([1,"a string longer than the small buffer",{"k":[true]}])");

    JSONValue self = parsed(document);
    JSONValue& alias = self;
    self = std::move(alias);
    self = alias;
    EXPECT_EQ(self.text(), parsed(document).text());

    // Every kind replaced by every other, the replaced content let go.
    const std::vector<JSONValue> kinds = {nullptr, true, 7, 2.5, "short", std::string(40, 'y'), parsed("[1,[2]]"),
                                          parsed(R"({"z":{"w":"a string longer than the small buffer"}})")};
    for (const JSONValue& from : kinds) {
        for (const JSONValue& to : kinds) {
            JSONValue value = from;
            JSONValue other = to;
            value = std::move(other);
            EXPECT_EQ(value, to) << from.text() << " <- " << to.text();
            JSONValue again = from;
            again = to;
            EXPECT_EQ(again, to) << from.text() << " <- " << to.text();
            EXPECT_EQ(JSONValue(std::move(again)), to);
        }
    }
}

TEST(JSONValue, FilledBufferStopsAtTheFirstZero)
{
    EXPECT_EQ(stringFromFilledBuffer(std::string_view("ab\0c", 4)), "ab");
    EXPECT_EQ(stringFromFilledBuffer(std::string_view("\0\0\0", 3)), "");
    EXPECT_EQ(stringFromFilledBuffer(""), "");
    EXPECT_EQ(stringFromFilledBuffer("full"), "full");
    EXPECT_EQ(stringFromFilledBuffer("a\xC3"), "a\xEF\xBF\xBD");
}

TEST(JSONValue, ObjectsWithManyKeysSortAndKeepTheLastDuplicate)
{
    // Keys that share long prefixes, differ only in length or hold zero bytes, with repeats.
    std::vector<std::string> keys;
    const std::string longPrefix(20, 'p');
    for (int i = 0; i < 300; ++i) {
        keys.push_back(longPrefix + std::to_string(i % 97));
        keys.push_back(std::string("k") + std::string(static_cast<std::size_t>(i % 5), '\0'));
        keys.push_back(std::to_string((i * 7919) % 211));
        keys.push_back(std::string(static_cast<std::size_t>(i % 19), 'z'));
    }
    std::map<std::string, int> expected;
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        expected[keys[i]] = static_cast<int>(i);
        if (i)
            text += ',';
        text += JSONValue(keys[i]).text() + ":" + std::to_string(i);
    }
    text += "}";
    const JSONValue value = parsed(text);
    ASSERT_EQ(value.size(), expected.size());
    auto it = expected.begin();
    for (const auto& [key, member] : *value.asObject()) {
        EXPECT_EQ(key, it->first);
        EXPECT_EQ(member, JSONValue(it->second)) << key;
        ++it;
    }
}

// Objects whose keys all begin alike, written out of order: each key and value must come back
// whole and in byte order, whatever the shared beginning and however long the rest.
TEST(JSONValue, KeysThatShareABeginningSortAndKeepTheirValues)
{
    struct Case {
        const char* name;
        std::string prefix;
        int keys;
        std::size_t longestRest;
        // Most rests begin with fifteen equal bytes and one of three, so that large groups of
        // keys agree in all sixteen bytes the sort looks at first.
        bool stems = false;
    };
    const std::vector<Case> cases = {
        {"short rests", "key_", 2000, 6},
        {"rests about sixteen bytes", "key_", 3000, 20},
        {"no shared beginning", "", 3000, 24},
        {"escaped beginning", "caf\\u00e9/\\\\", 500, 18},
        {"beginning past the slot room", std::string(60, 'q'), 500, 18},
        {"one byte shared", "k", 600, 40},
        {"groups equal in sixteen bytes", "", 1000, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(5);
        const std::string decodedPrefix = *parsed("\"" + c.prefix + "\"").asString();
        std::map<std::string, JSONValue> expected;
        std::string text = "{";
        for (int i = 0; i < c.keys; ++i) {
            // Rests of every length up to the longest, some equal to others so later ones win,
            // some differing only in their last bytes, and the shared beginning alone.
            std::string rest;
            const std::size_t length = random() % (c.longestRest + 1);
            for (std::size_t b = 0; b < length; ++b)
                rest += static_cast<char>(b + 1 < length || i % 7 ? '0' + random() % 10 : 'a' + i % 26);
            if (i % 11 == 0)
                rest = std::to_string(i % 13);
            if (c.stems)
                rest = std::string(15, i % 5 ? 'x' : 'y') + static_cast<char>('0' + i % 3) + rest;
            if (i == c.keys / 2)
                rest.clear();
            JSONValue value = i % 4 == 0   ? JSONValue(JSONArray{i, "x"})
                              : i % 4 == 1 ? JSONValue(JSONObject{{"n", i}})
                              : i % 4 == 2 ? JSONValue("value " + std::to_string(i) + std::string(20, 'v'))
                                           : JSONValue(i);
            if (i)
                text += ',';
            text += "\"" + c.prefix + rest + "\":" + value.text();
            expected[decodedPrefix + rest] = std::move(value);
        }
        text += "}";
        const JSONValue value = parsed(text);
        ASSERT_EQ(value.size(), expected.size());
        auto it = expected.begin();
        for (const auto& [key, member] : *value.asObject()) {
            EXPECT_EQ(key, it->first);
            EXPECT_EQ(member, it->second) << key;
            ++it;
        }
        // Each key is found by its name; names just after it in byte order (a low byte, a byte
        // above 0x7f) and before all of them are not.
        for (const auto& [key, member] : expected) {
            const JSONValue* found = value.find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, member) << key;
            EXPECT_EQ(value.find(key + '\x01'), nullptr) << key;
            EXPECT_EQ(value.find(key + '\xff'), nullptr) << key;
        }
        EXPECT_EQ(value.find("\xff"), nullptr);
        EXPECT_EQ(value.find(std::string_view("\0", 1)), nullptr);
        JSONObject built;
        for (const auto& [key, member] : expected)
            built.set(key, member);
        EXPECT_EQ(value.text(), JSONValue(std::move(built)).text());
    }
}

// A parsed document's arrays and objects share blocks that go when the last of them does; each
// part must stay whole when it leaves the document, grows, is copied or dies on another thread.
TEST(JSONValue, PartsOfAParsedDocumentLiveOnTheirOwn)
{
    std::string text = "{\"list\":[";
    for (int i = 0; i < 3000; ++i)
        text += (i ? "," : "") + std::string("{\"n\":") + std::to_string(i) + ",\"tags\":[\"a\",\"b\"]}";
    text += "],\"meta\":{\"name\":\"a name longer than the short-string room\",\"sizes\":[1,2,3]}}";
    const std::string written = parsed(text).text();

    // Moved out, then the document goes: the part still reads.
    JSONValue list;
    JSONValue meta;
    {
        JSONValue document = parsed(text);
        list = std::move(*document.find("list"));
        meta = std::move(*document.asObject()->find("meta"));
    }
    ASSERT_EQ(list.size(), 3000u);
    EXPECT_EQ(list[2999]["n"], JSONValue(2999));
    EXPECT_EQ(meta["name"], JSONValue("a name longer than the short-string room"));

    // Grown, shrunk and changed in place: storage leaves the blocks and the rest stays.
    JSONArray& items = *list.asArray();
    for (int i = 0; i < 5000; ++i)
        items.emplace_back(i);
    items.erase(items.begin(), items.begin() + 10);
    (*items[0].asObject())["added"] = JSONValue("x");
    items[1].asObject()->erase("n");
    items[2].asObject()->find("tags")->asArray()->insert(items[2]["tags"].asArray()->begin(), JSONValue(true));
    EXPECT_EQ(items.size(), 7990u);
    EXPECT_EQ(items[0].text(), R"({"added":"x","n":10,"tags":["a","b"]})");
    EXPECT_EQ(items[1].text(), R"({"tags":["a","b"]})");
    EXPECT_EQ(items[2].text(), R"({"n":12,"tags":[true,"a","b"]})");
    EXPECT_EQ(items.back(), JSONValue(4999));

    // Copies are whole and independent, from whichever storage.
    JSONValue document = parsed(text);
    JSONValue copy = document;
    document = JSONValue();
    EXPECT_EQ(copy.text(), written);
    JSONValue second = copy;
    (*second.asObject())["meta"] = JSONValue(nullptr);
    EXPECT_EQ(copy.text(), written);

    // Handed to other threads and let go there, in pieces, while this thread parses on.
    std::vector<JSONValue> pieces;
    for (int round = 0; round < 4; ++round) {
        JSONValue whole = parsed(text);
        for (auto& element : *whole.asObject()->find("list")->asArray())
            if (pieces.size() < 400)
                pieces.push_back(std::move(element));
        pieces.push_back(std::move(whole));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        std::vector<JSONValue> share(std::make_move_iterator(pieces.begin() + t * 100),
                                     std::make_move_iterator(pieces.begin() + (t + 1) * 100));
        threads.emplace_back([share = std::move(share)]() mutable {
            for (auto& piece : share)
                EXPECT_TRUE(piece.isObject());
            share.clear();
        });
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(parsed(text).text(), written);
    for (auto& thread : threads)
        thread.join();
    pieces.clear();
}

// Containers that hold nothing but numbers, short strings and other such containers are let go
// of with their document in one step rather than value by value. A part taken out of one, or
// changed in place (grown, given long strings), must still stay whole and free what it holds.
TEST(JSONValue, DocumentsOfOnlyBlockPiecesLiveOnTheirOwn)
{
    std::string text = "[";
    for (int i = 0; i < 2000; ++i)
        text += (i ? "," : "") + std::string(R"({"level":)") + std::to_string(i) + R"(,"next":[1.5,{"k":"short"},[],{}]})";
    text += "]";
    const std::string written = parsed(text).text();
    const auto record = [](int i) {
        return R"({"level":)" + std::to_string(i) + R"(,"next":[1.5,{"k":"short"},[],{}]})";
    };

    // Moved and copied whole, and let go.
    {
        JSONValue first = parsed(text);
        JSONValue second = std::move(first);
        JSONValue third;
        third = std::move(second);
        const JSONValue copy = third;
        third = JSONValue();
        EXPECT_EQ(copy.text(), written);
    }

    // Parts taken out outlive the document.
    JSONValue part;
    JSONValue inner;
    {
        JSONValue document = parsed(text);
        part = std::move((*document.asArray())[1234]);
        inner = std::move(*(*document.asArray())[7].asObject()->find("next"));
        EXPECT_EQ(document[8].text(), record(8));
    }
    EXPECT_EQ(part.text(), record(1234));
    EXPECT_EQ(inner.text(), R"([1.5,{"k":"short"},[],{}])");

    // Changed deep inside: what was added goes with the rest, and the unchanged parts read.
    {
        JSONValue document = parsed(text);
        JSONArray& next = *(*document.asArray())[5].asObject()->find("next")->asArray();
        next.emplace_back("a string far longer than the room kept inline for short ones");
        (*next[1].asObject())["more"] = JSONValue(JSONArray{1, 2, 3});
        next[2].asArray()->emplace_back("another string too long to be kept inline in the value");
        EXPECT_EQ(document[5].text(), R"({"level":5,"next":[1.5,{"k":"short","more":[1,2,3]},)"
                                      R"(["another string too long to be kept inline in the value"],{},)"
                                      R"("a string far longer than the room kept inline for short ones"]})");
        EXPECT_EQ(document[4].text(), record(4));
        EXPECT_EQ(document[6].text(), record(6));
    }

    // Let go of on other threads, in parts and whole, while this thread parses on.
    std::vector<JSONValue> pieces;
    for (int round = 0; round < 4; ++round) {
        JSONValue whole = parsed(text);
        for (int i = 0; i < 99; ++i)
            pieces.push_back(std::move((*whole.asArray())[static_cast<std::size_t>(i * 3)]));
        pieces.push_back(std::move(whole));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        std::vector<JSONValue> share(std::make_move_iterator(pieces.begin() + t * 100),
                                     std::make_move_iterator(pieces.begin() + (t + 1) * 100));
        threads.emplace_back([share = std::move(share)]() mutable {
            for (auto& piece : share)
                EXPECT_TRUE(piece.isObject() || piece.isArray());
            share.clear();
        });
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(parsed(text).text(), written);
    for (auto& thread : threads)
        thread.join();
    pieces.clear();
}

// The members of very wide objects are pieces of megabytes: the last one let go is kept by its
// thread for the next document it fits, and those of a few megabytes are mapped on their own.
// Each document must stay whole whichever piece it got and wherever it is let go.
TEST(JSONValue, DocumentsWithLargePiecesLiveOnTheirOwn)
{
    struct Case {
        const char* name;
        int keys;
    };
    const std::vector<Case> cases = {
        {"a piece of about a megabyte and a half", 20000},
        {"a piece of about three megabytes", 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, int> expected;
        std::string text = "{";
        for (int i = 0; i < c.keys; ++i) {
            const std::string key = "member_" + std::to_string((i * 7919L) % c.keys) + "_of_many";
            expected[key] = i;
            text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
        }
        text += "}";
        std::string written = "{";
        for (const auto& [key, n] : expected)
            written += (written.size() > 1 ? ",\"" : "\"") + key + "\":" + std::to_string(n);
        written += "}";

        JSONValue first = parsed(text);
        JSONValue second = parsed(text);
        first = JSONValue();
        JSONValue third = parsed(text);
        JSONValue fourth = parsed(text);
        std::thread([document = std::move(second), keys = c.keys]() mutable {
            EXPECT_EQ(document.size(), static_cast<std::size_t>(keys));
            document = JSONValue();
        }).join();
        third = JSONValue();
        EXPECT_EQ(parsed(R"({"b":1,"a":[2]})").text(), R"({"a":[2],"b":1})");
        JSONValue fifth = parsed(text);
        EXPECT_EQ(fourth.text(), written);
        EXPECT_EQ(fifth.text(), written);
        EXPECT_EQ(fifth.find("member_0_of_many")->intOr(-1), 0);
    }
}

TEST(JSONValue, FailedParsesLeaveNothingBehind)
{
    // Containers already built when the error is found are released with the blocks; the leak
    // checker of the sanitizer build sees anything left.
    std::string good = "[";
    for (int i = 0; i < 2000; ++i)
        good += (i ? "," : "") + std::string(R"({"k":[1,{"x":"a string that does not fit inline"}]})");
    for (const std::string& bad : {good + ",]", good + ",{\"k\":[1,}]", good, good + "]x", "[" + good + "],}"}) {
        const auto result = JSONValue::parse(bad);
        EXPECT_FALSE(result.ok()) << bad.substr(bad.size() - 20);
    }
    EXPECT_TRUE(JSONValue::parse(good + "]").ok());
}
