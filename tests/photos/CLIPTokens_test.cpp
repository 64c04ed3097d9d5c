// SPDX-License-Identifier: MIT
#include "photos/CLIPTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora {
namespace {

// A small vocabulary in the package's form: token texts with "</w>" closing a word, and merge
// rules after a header line, the earlier the stronger.
const char* const kVocabulary = R"({"don</w>": 10, "'t</w>": 11, "2</w>": 20, "0</w>": 21, "4</w>": 22,
    "hello</w>": 30, "world</w>": 31, "aa": 40, "a</w>": 41, "Ã©</w>": 50, "cat</w>": 60, "!</w>": 61})";
const char* const kMerges = "#version: 0.2\n"
                            "d o\n"
                            "do n</w>\n"
                            "\n"
                            "' t</w>\n"
                            "no-space-line\n"
                            "h e\n"
                            "he l\n"
                            "hel l\n"
                            "hell o</w>\n"
                            "w o\n"
                            "wo r\n"
                            "wor l\n"
                            "worl d</w>\n"
                            "a a\n"
                            "Ã ©</w>\n"
                            "c a\n"
                            "ca t</w>\n"
                            "d o\n";

std::vector<std::int32_t> idsOf(const CLIPTokens::Ids& ids) {
    std::vector<std::int32_t> out(ids.begin(), ids.end());
    while (!out.empty() && out.back() == 0)
        out.pop_back();
    return out;
}

TEST(CLIPTokensTest, EncodesDescriptions) {
    auto tokens = CLIPTokens::make(kVocabulary, kMerges);
    ASSERT_TRUE(tokens.ok()) << tokens.error().description;
    struct Case {
        std::string text;
        std::vector<std::int32_t> ids;
    };
    const std::vector<Case> cases{
        {"", {49406, 49407}},
        {"  \t\n ", {49406, 49407}},
        {"Hello  World", {49406, 30, 31, 49407}},
        {"  HELLO world ", {49406, 30, 31, 49407}},
        {"don't", {49406, 10, 11, 49407}},
        {"2024", {49406, 20, 21, 20, 22, 49407}},
        // Merged left to right without overlap; a symbol the vocabulary lacks is left out.
        {"aaa", {49406, 40, 41, 49407}},
        {"zebrx cat!", {49406, 60, 61, 49407}},
        {"É", {49406, 50, 49407}},
    };
    for (const auto& c : cases) {
        const auto ids = tokens->encode(c.text);
        EXPECT_EQ(idsOf(ids), c.ids) << c.text;
        EXPECT_EQ(ids.size(), 77u);
    }

    // A hundred known words: the start, 75 of them and the end, no zero.
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "cat ";
    const auto ids = tokens->encode(many);
    EXPECT_EQ(ids.front(), CLIPTokens::start);
    EXPECT_EQ(ids[75], 60);
    EXPECT_EQ(ids.back(), CLIPTokens::end);
}

TEST(CLIPTokensTest, RefusesDamagedFiles) {
    struct Case {
        const char* what;
        std::string vocabulary;
        std::string merges;
    };
    const std::vector<Case> cases{
        {"not JSON", "{\"a\": ", "#\n"},
        {"a list", "[1, 2]", "#\n"},
        {"a text id", R"({"a": "1"})", "#\n"},
        {"a fraction", R"({"a": 1.5})", "#\n"},
        {"an id beyond 32 bits", R"({"a": 4294967296})", "#\n"},
        {"an id below 32 bits", R"({"a": -2147483649})", "#\n"},
        {"merges that are not UTF-8", R"({"a": 1})", "#\n\xff\xfe a\n"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(CLIPTokens::make(c.vocabulary, c.merges).ok()) << c.what;
    EXPECT_TRUE(CLIPTokens::make(R"({"a": -2147483648, "b": 2147483647})", "").ok());
    EXPECT_FALSE(CLIPTokens::load("/nonexistent/vocab.json", "/nonexistent/merges.txt").ok());
}

} // namespace
} // namespace pelmora
