// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/JSONSchema.h>

#include <gtest/gtest.h>

#include <limits>

using namespace ostrel;

namespace {

using Violations = std::vector<SchemaViolation>;

JSONValue json(std::string_view text)
{
    auto parsed = JSONValue::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : JSONValue();
}

const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(JSONSchema, AnyAndEmpty)
{
    EXPECT_TRUE(JSONSchema::any().accepts(json(R"({"x":[1,2]})")));
    EXPECT_TRUE(JSONSchema::any().accepts(JSONValue()));
    EXPECT_TRUE(JSONSchema::any().accepts("text"));
    EXPECT_EQ(JSONSchema::any().validate(notANumber), (Violations{{"$", "not a finite number"}}));
    EXPECT_TRUE(JSONSchema::any().accepts(JSONArray{notANumber})); // it does not look inside

    EXPECT_TRUE(JSONSchema::empty().accepts(JSONObject{}));
    EXPECT_EQ(JSONSchema::empty().validate(json(R"({"x":1})")), (Violations{{"$.x", "is not allowed"}}));
    EXPECT_EQ(JSONSchema::empty().validate(JSONArray{}), (Violations{{"$", "expected object, got array"}}));
}

TEST(JSONSchema, NumbersAndIntegers)
{
    const auto integer = JSONSchema::integer("count", 1, std::nullopt);
    EXPECT_TRUE(integer.accepts(2));
    EXPECT_TRUE(integer.accepts(json("2.0")));
    EXPECT_EQ(integer.validate(2.5), (Violations{{"$", "expected integer, got number"}}));
    EXPECT_EQ(integer.validate(inf), (Violations{{"$", "expected integer, got number"}}));
    EXPECT_EQ(integer.validate(true), (Violations{{"$", "expected integer, got boolean"}}));
    EXPECT_EQ(integer.validate(0), (Violations{{"$", "less than 1"}}));

    const auto upTo10 = JSONSchema::number(std::nullopt, std::nullopt, 10.0);
    EXPECT_EQ(upTo10.validate(inf), (Violations{{"$", "not a finite number"}, {"$", "more than 10"}}));
    EXPECT_EQ(upTo10.validate(notANumber), (Violations{{"$", "not a finite number"}}));
    EXPECT_EQ(JSONSchema::number(std::nullopt, std::nullopt, 0.5).validate(1), (Violations{{"$", "more than 0.5"}}));
    EXPECT_EQ(JSONSchema::number(std::nullopt, -2.25, std::nullopt).validate(-3), (Violations{{"$", "less than -2.25"}}));
    EXPECT_TRUE(upTo10.accepts(10)); // bounds are inclusive
}

TEST(JSONSchema, StringsCountCharactersAsPeopleSeeThem)
{
    const auto path = JSONSchema::path("where");
    EXPECT_EQ(path.validate(""), (Violations{{"$", "shorter than 1 characters"}}));
    EXPECT_EQ(path.validate(std::string(4097, 'a')), (Violations{{"$", "longer than 4096 characters"}}));
    EXPECT_TRUE(path.accepts(std::string(4096, 'a')));
    EXPECT_EQ(path.validate(std::string("a\0b", 3)), (Violations{{"$", "contains a NUL character"}}));

    const auto one = JSONSchema::string(std::nullopt, 1, 1);
    for (const char* single : {"e\xCC\x81", "\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6", "\r\n", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "я"})
        EXPECT_TRUE(one.accepts(single)) << single;
    EXPECT_EQ(one.validate("ab"), (Violations{{"$", "longer than 1 characters"}}));
    EXPECT_EQ(characterCount("Zürich 😀!"), 9u);
    EXPECT_EQ(characterCount("a\r\nb"), 3u);

    // A prefix never splits a character: an accent stays with its letter, a flag stays whole.
    struct Prefix {
        std::string text;
        std::size_t limit, bytes, total;
    };
    for (const Prefix& c : std::vector<Prefix>{{"abc", 2, 2, 3},
                                               {"abc", 5, 3, 3},
                                               {"abc", 0, 0, 3},
                                               {"a\r\nb", 2, 3, 3},
                                               {"e\xCC\x81x", 1, 3, 2},
                                               {"\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6!", 1, 8, 2},
                                               {"я", 1, 2, 1}}) {
        std::size_t total = 0;
        EXPECT_EQ(characterPrefix(c.text, c.limit, &total), c.bytes) << c.text << " " << c.limit;
        EXPECT_EQ(total, c.total) << c.text;
        EXPECT_EQ(characterPrefix(c.text, c.limit), c.bytes) << c.text << " " << c.limit;
    }

    const auto level = JSONSchema::string(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::vector<std::string>{"low", "high"});
    EXPECT_EQ(level.validate("medium"), (Violations{{"$", R"(must be one of "low", "high")"}}));
    EXPECT_TRUE(level.accepts("high"));
    const auto nothing = JSONSchema::string(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::vector<std::string>{});
    EXPECT_EQ(nothing.validate("x"), (Violations{{"$", "must be one of "}}));
}

TEST(JSONSchema, ObjectsReportRequiredAndUnknownMembers)
{
    const auto named = JSONSchema::object({{"name", JSONSchema::string()}}, {"name"});
    EXPECT_EQ(named.validate(JSONObject{}), (Violations{{"$.name", "is required"}}));
    EXPECT_EQ(named.validate(json(R"({"name":null})")),
              (Violations{{"$.name", "is required"}, {"$.name", "expected string, got null"}}));
    EXPECT_EQ(named.validate(json(R"({"name":"x","extra":1})")), (Violations{{"$.extra", "is not allowed"}}));

    const auto nullable = JSONSchema::object({{"name", JSONSchema(JSONSchema::Kind::null)}}, {"name"});
    EXPECT_TRUE(nullable.accepts(json(R"({"name":null})")));
    const auto unlisted = JSONSchema::object({}, {"name"}, std::nullopt, true);
    EXPECT_TRUE(unlisted.accepts(json(R"({"name":null,"other":2})")));

    JSONSchema kindless;
    kindless.additionalProperties = false;
    EXPECT_TRUE(kindless.accepts(json(R"({"anything":1})")));
}

TEST(JSONSchema, PathsReachDeepIntoTheValue)
{
    const auto integers = JSONSchema::array(JSONSchema::integer(), std::nullopt, 1, 2);
    EXPECT_EQ(integers.validate(JSONArray{1, "two"}), (Violations{{"$[1]", "expected integer, got string"}}));
    EXPECT_EQ(integers.validate(JSONArray{}), (Violations{{"$", "fewer than 1 items"}}));
    EXPECT_EQ(integers.validate(JSONArray{1, 2, 3.5}),
              (Violations{{"$", "more than 2 items"}, {"$[2]", "expected integer, got number"}}));

    const auto files = JSONSchema::object(
        {{"files", JSONSchema::array(JSONSchema::object({{"name", JSONSchema::string()}}, {"name"}))}}, {"files"});
    EXPECT_EQ(files.validate(json(R"({"files":[{"name":"a"},{"name":"b"},{"name":3}]})")),
              (Violations{{"$.files[2].name", "expected string, got number"}}));
}

TEST(JSONSchema, WritesItsDocument)
{
    EXPECT_EQ(JSONSchema::path("A file").toJSON(),
              json(R"({"type":"string","description":"A file","minLength":1,"maxLength":4096,"format":"path"})"));
    EXPECT_EQ(JSONSchema::empty().toJSON(), json(R"({"type":"object","properties":{},"additionalProperties":false})"));
    const auto schema = JSONSchema::object({{"to", JSONSchema::path()}, {"n", JSONSchema::integer(std::nullopt, 0, 9)}},
                                           {"to", "n"}, "Move");
    EXPECT_EQ(schema.toJSON().text(),
              R"({"additionalProperties":false,"description":"Move","properties":{"n":{"maximum":9,"minimum":0,)"
              R"("type":"integer"},"to":{"format":"path","maxLength":4096,"minLength":1,"type":"string"}},)"
              R"("required":["n","to"],"type":"object"})");
}

TEST(JSONSchema, ReadsDocumentsBackEqual)
{
    const JSONSchema schemas[] = {
        JSONSchema::any(),
        JSONSchema::empty(),
        JSONSchema::path("p"),
        JSONSchema::number("n", -1.5, 2.5),
        JSONSchema::array(JSONSchema::boolean("flag"), "list", 0, 3),
        JSONSchema::string(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<std::string>{}),
        JSONSchema::object({{"a", JSONSchema::object({{"b", JSONSchema::integer()}}, {"b"})}}, {"a"}, "nested", true),
    };
    for (const auto& schema : schemas) {
        auto read = JSONSchema::fromJSON(schema.toJSON());
        ASSERT_TRUE(read.ok()) << schema.toJSON().text();
        EXPECT_EQ(*read, schema) << schema.toJSON().text();
        EXPECT_EQ(read->hash(), schema.hash());
        // And through text, as it travels.
        EXPECT_EQ(*JSONSchema::fromJSON(*JSONValue::parse(schema.toJSON().text())), schema);
    }
}

TEST(JSONSchema, ReadingToleratesOddKeysAndRefusesBadSchemas)
{
    auto listType = JSONSchema::fromJSON(json(R"({"type":["string","null"]})"));
    ASSERT_TRUE(listType.ok());
    EXPECT_FALSE(listType->kind.has_value());

    EXPECT_EQ(JSONSchema::fromJSON(json(R"({"type":"date"})")).error(),
              OstrelError::invalidValue("unknown schema type date"));
    EXPECT_EQ(JSONSchema::fromJSON(json("[]")).error(), OstrelError::invalidValue("a schema must be a JSON object"));
    EXPECT_EQ(JSONSchema::fromJSON(json(R"({"type":"array","items":true})")).error(),
              OstrelError::invalidValue("a schema must be a JSON object"));
    EXPECT_EQ(JSONSchema::fromJSON(json(R"({"properties":{"a":{"type":"when"}}})")).error(),
              OstrelError::invalidValue("unknown schema type when"));

    auto odd = JSONSchema::fromJSON(json(R"({"type":"object","minLength":2.5,"maxItems":"3",
        "required":["b",1,"a"],"additionalProperties":{"type":"string"},"title":"x","pattern":"^a"})"));
    ASSERT_TRUE(odd.ok());
    EXPECT_FALSE(odd->minLength.has_value());
    EXPECT_FALSE(odd->maxItems.has_value());
    EXPECT_EQ(odd->required, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(odd->additionalProperties);
    EXPECT_EQ(*JSONSchema::fromJSON(json(R"({"type":"object"})")), JSONSchema(JSONSchema::Kind::object));
}

TEST(JSONSchema, EqualityIsFieldByField)
{
    auto a = JSONSchema::string("x");
    auto b = a;
    EXPECT_EQ(a, b);
    b.format = "path";
    EXPECT_NE(a, b);
    auto c = a;
    c.itemSchemas = {JSONSchema::any(), JSONSchema::boolean()};
    EXPECT_NE(a, c);
}

TEST(SchemaViolation, DescriptionAndStoredForm)
{
    const SchemaViolation v{"$.a", "is required"};
    EXPECT_EQ(v.description(), "$.a: is required");
    EXPECT_EQ(SchemaViolation({"$", "expected object, got null"}).description(), "$: expected object, got null");
    EXPECT_EQ(v.toJSON(), json(R"({"path":"$.a","message":"is required"})"));
    EXPECT_EQ(*SchemaViolation::fromJSON(v.toJSON()), v);
    for (const char* bad : {R"({"path":"$"})", R"({"path":"$","message":1})", R"([])"})
        EXPECT_FALSE(SchemaViolation::fromJSON(json(bad)).ok()) << bad;
}

TEST(JSONSchema, ReadsCountsOnlyBelowTheWholeNumberLimit)
{
    // Counts are whole numbers of magnitude below 9e15, however the document spells them.
    struct Case {
        const char* document;
        std::optional<std::int64_t> minLength;
    };
    const Case cases[] = {
        {R"({"minLength":8999999999999999})", 8999999999999999},
        {R"({"minLength":3.0})", 3},
        {R"({"minLength":9000000000000000})", std::nullopt},
        {R"({"minLength":-9000000000000000})", std::nullopt},
        {R"({"minLength":10000000000000000})", std::nullopt},
        {R"({"minLength":9223372036854775807})", std::nullopt},
        {R"({"minLength":1e16})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = JSONSchema::fromJSON(json(c.document));
        ASSERT_TRUE(read.ok()) << c.document;
        EXPECT_EQ(read->minLength, c.minLength) << c.document;
    }
    auto all = JSONSchema::fromJSON(
        json(R"({"maxLength":10000000000000000,"minItems":10000000000000000,"maxItems":10000000000000000})"));
    ASSERT_TRUE(all.ok());
    EXPECT_FALSE(all->maxLength || all->minItems || all->maxItems);
}
