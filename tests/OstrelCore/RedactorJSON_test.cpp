// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/Redactor.h>

#include <gtest/gtest.h>

using namespace ostrel;

TEST(RedactorJSON, SecretKeysAreMaskedWhateverTheirSpellingOrKind)
{
    const auto input = JSONValue::parse(R"({
        "Password": "hunter2", "API-Key": {"nested": 1}, "clientSecret": 42, "Authorization": null,
        "private-key": ["a"], "Cookie": true, "tokens": "plain words", "name": "ann"
    })").value();
    const auto expected = JSONValue::parse(R"({
        "Password": "[redacted]", "API-Key": "[redacted]", "clientSecret": "[redacted]",
        "Authorization": "[redacted]", "private-key": "[redacted]", "Cookie": "[redacted]",
        "tokens": "plain words", "name": "ann"
    })").value();
    EXPECT_EQ(Redactor::redact(input), expected);
}

TEST(RedactorJSON, SecretKeysAreLowerCasedAsUnicodeText)
{
    // The Kelvin sign lower-cases to "k", so these keys name a token and an API key; the dotted
    // capital I lower-cases to "i" and a combining dot, which names nothing.
    JSONObject input{{"TO\u212AEN", "abc"}, {"API\u212AEY", 7}, {"\u00C4PIKEY", "kept"}, {"AP\u0130KEY", "kept"}};
    JSONObject expected{{"TO\u212AEN", "[redacted]"}, {"API\u212AEY", "[redacted]"}, {"\u00C4PIKEY", "kept"},
                        {"AP\u0130KEY", "kept"}};
    EXPECT_EQ(Redactor::redact(JSONValue(input)), JSONValue(expected));
}

TEST(RedactorJSON, StringsDeepInsideAreMaskedAsText)
{
    const std::string bearer = "Bearer abcdefghijklmnopqrstuvwxyz0123";
    JSONValue deep = JSONObject{{"header", bearer}};
    for (int i = 0; i < 100; ++i)
        deep = JSONArray{JSONObject{{"level", i}, {"inner", deep}}};
    auto redacted = Redactor::redact(deep);

    const JSONValue* walk = &redacted;
    for (int i = 99; i >= 0; --i) {
        ASSERT_TRUE((*walk)[0]["level"] == JSONValue(i));
        walk = &(*walk)[0]["inner"];
    }
    EXPECT_EQ((*walk)["header"], JSONValue("[redacted bearer]"));
    // Numbers, booleans and null pass unchanged; so do strings without secrets.
    const auto plain = JSONValue::parse(R"([1, 2.5, true, null, "a/b", {"k": "v"}])").value();
    EXPECT_EQ(Redactor::redact(plain), plain);
}
