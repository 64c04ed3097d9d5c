// SPDX-License-Identifier: MIT
#include <Base/Markup.h>

#include <gtest/gtest.h>

using namespace base;

TEST(Markup, TextNodesKeepQuotesAttributesEscapeTheDoubleOne) {
    const struct {
        std::string input, text, attribute;
    } cases[] = {
        {"", "", ""},
        {"plain words", "plain words", "plain words"},
        {"Fish & Chips", "Fish &amp; Chips", "Fish &amp; Chips"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's", "it's"},
        // An entity already written is text like any other: its ampersand is escaped again.
        {"&amp; &lt;", "&amp;amp; &amp;lt;", "&amp;amp; &amp;lt;"},
        {"\" onclick=\"x", "\" onclick=\"x", "&quot; onclick=&quot;x"},
        {"caf\xc3\xa9 \xe2\x82\xac <\xf0\x9f\x98\x80>", "caf\xc3\xa9 \xe2\x82\xac &lt;\xf0\x9f\x98\x80&gt;",
         "caf\xc3\xa9 \xe2\x82\xac &lt;\xf0\x9f\x98\x80&gt;"},
        {std::string("a\0<b", 4), std::string("a\0&lt;b", 7), std::string("a\0&lt;b", 7)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapedMarkupText(c.input), c.text) << c.input;
        EXPECT_EQ(escapedMarkup(c.input), c.attribute) << c.input;
    }
}
