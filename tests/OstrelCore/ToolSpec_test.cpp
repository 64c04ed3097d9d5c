// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/ToolSpec.h>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace ostrel;
using namespace std::chrono_literals;

TEST(ToolName, Validity)
{
    for (const char* valid : {"files.move", "files.read_text", "mac.health", "memory.remember", "a.b.c", "x1.y_2z.q9"})
        EXPECT_TRUE(ToolName(valid).isValid()) << valid;

    struct Case {
        const char* name;
        const char* why;
    };
    const Case invalid[] = {
        {"files", "needs two or more parts separated by dots"},
        {"", "needs two or more parts separated by dots"},
        {"Files.move", "has a part that does not begin with a letter a to z"},
        {"files.Move", "has a part that does not begin with a letter a to z"},
        {"files.moVe", "may hold only letters a to z, digits 0 to 9, single underscores and dots"},
        {".files.move", "has an empty part"},
        {"files.move.", "has an empty part"},
        {"files..move", "has an empty part"},
        {"files.move_", "has a part that ends with \"_\""},
        {"files.read__text", "has a part with \"__\" in it"},
        {"files.1move", "has a part that does not begin with a letter a to z"},
        {"files._move", "has a part that does not begin with a letter a to z"},
        {"files.mövé", "may hold only letters a to z, digits 0 to 9, single underscores and dots"},
        {"files.mo-ve", "may hold only letters a to z, digits 0 to 9, single underscores and dots"},
        {"files.mo ve", "may hold only letters a to z, digits 0 to 9, single underscores and dots"},
        {"files.m٣", "may hold only letters a to z, digits 0 to 9, single underscores and dots"},
    };
    for (const auto& c : invalid) {
        EXPECT_FALSE(ToolName(c.name).isValid()) << c.name;
        EXPECT_EQ(ToolName(c.name).validate().error(),
                  OstrelError::invalidValue(std::string("the tool name \"") + c.name + "\" " + c.why));
    }
}

TEST(ToolName, LengthLimits)
{
    const std::string sixty = "files." + std::string(54, 'a');
    EXPECT_TRUE(ToolName(sixty).isValid());
    EXPECT_FALSE(ToolName(sixty + "a").isValid());
    EXPECT_EQ(ToolName(sixty + "a").validate().error().description(),
              "Invalid value: the tool name \"" + sixty + "a\" is longer than 60 characters");

    // Within 60 characters but too long once every dot becomes "__".
    std::string dotted = "a";
    for (int i = 0; i < 29; ++i)
        dotted += ".b";
    ASSERT_EQ(dotted.size(), 59u);
    EXPECT_FALSE(ToolName(dotted).isValid());
    EXPECT_EQ(ToolName(dotted).validate().error(),
              OstrelError::invalidValue("the tool name \"" + dotted
                                        + "\" is 88 characters long when sent to models (each \".\" becomes \"__\"); "
                                          "at most 64 are allowed"));
    const std::string fits = "a.b.c.d." + std::string(52, 'e'); // 60 characters, wire form 64
    EXPECT_EQ(ToolName(fits).wireName().size(), 64u);
    EXPECT_TRUE(ToolName(fits).isValid());
}

TEST(ToolName, NamespaceWireFormAndOrder)
{
    EXPECT_EQ(ToolName("files.read.text").namespaceName(), "files");
    EXPECT_EQ(ToolName("files").namespaceName(), "files");
    EXPECT_EQ(ToolName("").namespaceName(), "");
    EXPECT_EQ(ToolName("..").namespaceName(), "..");
    EXPECT_EQ(ToolName(".x.y").namespaceName(), "x");

    EXPECT_EQ(ToolName("files.read_text").wireName(), "files__read_text");
    EXPECT_EQ(ToolName::fromWireName("files__read_text"), ToolName("files.read_text"));
    for (const char* refused : {"files", "files___read", "Files__read", "files__"})
        EXPECT_EQ(ToolName::fromWireName(refused), std::nullopt) << refused;
    EXPECT_EQ(ToolName::fromWireName("files.list__x"), ToolName("files.list.x")); // dots pass through

    EXPECT_LT(ToolName("files.copy"), ToolName("files.move"));
    EXPECT_FALSE(ToolName("a.b") < ToolName("a.b"));
    EXPECT_EQ(ToolName("x").description(), "x");

    EXPECT_EQ(ToolName("Not Valid").toJSON(), JSONValue("Not Valid"));
    EXPECT_EQ(*ToolName::fromJSON("Not Valid"), ToolName("Not Valid"));
    EXPECT_FALSE(ToolName::fromJSON(3).ok());
}

TEST(EffectAndRisk, RawValuesAndCoding)
{
    for (Effect effect : allEffects) {
        EXPECT_EQ(effectFromRawValue(rawValue(effect)), effect);
        EXPECT_EQ(*effectFromJSON(toJSON(effect)), effect);
    }
    EXPECT_EQ(rawValue(Effect::delete_), "delete");
    EXPECT_EQ(effectFromRawValue("Read"), std::nullopt);
    EXPECT_FALSE(effectFromJSON("Read").ok());
    EXPECT_FALSE(effectFromJSON(1).ok());

    for (Risk risk : allRisks)
        EXPECT_EQ(*riskFromJSON(toJSON(risk)), risk);
    EXPECT_EQ(toJSON(Risk::sensitive).text(), "3");
    EXPECT_EQ(riskFromRawValue(4), std::nullopt);
    EXPECT_EQ(riskFromRawValue(-1), std::nullopt);
    for (const JSONValue& bad : {JSONValue(4), JSONValue(1.5), JSONValue("1"), JSONValue(true)})
        EXPECT_FALSE(riskFromJSON(bad).ok()) << bad.text();
    EXPECT_LT(Risk::low, Risk::reversible);
    EXPECT_FALSE(Risk::sensitive < Risk::sensitive);
}

TEST(ToolSpec, ReadOnlyAndEquality)
{
    ToolSpec feature{"pelmora.feature",
                     "Switch a feature",
                     "Turns one of the application's features on or off.",
                     JSONSchema::object({{"id", JSONSchema::string()}, {"on", JSONSchema::boolean()}}, {"id", "on"}),
                     std::nullopt,
                     {Effect::settings},
                     Risk::reversible,
                     30s,
                     false};
    EXPECT_FALSE(feature.readOnly());
    auto copy = feature;
    EXPECT_EQ(copy, feature);
    EXPECT_EQ(copy.hash(), feature.hash());
    copy.idempotent = true;
    EXPECT_NE(copy, feature);
    copy = feature;
    copy.output = JSONSchema::any();
    EXPECT_NE(copy, feature);

    const Effects cases[] = {{}, {Effect::read}, {Effect::read, Effect::interface}, {Effect::write}};
    const bool readOnly[] = {true, true, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        copy.effects = cases[i];
        EXPECT_EQ(copy.readOnly(), readOnly[i]) << i;
    }
    std::unordered_set<ToolSpec> specs{feature, feature};
    EXPECT_EQ(specs.size(), 1u);
}
