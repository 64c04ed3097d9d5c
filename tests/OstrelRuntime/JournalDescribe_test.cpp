// SPDX-License-Identifier: MIT
#include <OstrelRuntime/Journal.h>

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

JSONArray numbers(int count)
{
    JSONArray out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(i);
    return out;
}

} // namespace

TEST(JournalDescribe, ShortensLongStringsAndArrays)
{
    const std::string e301 = repeat("e\u0301", 301); // e with a combining accent: one character each
    struct Case {
        const char* name;
        JSONValue input;
        JSONValue expected;
    };
    const std::vector<Case> cases{
        {"300 characters stay", repeat("a", 300), repeat("a", 300)},
        {"301 characters are cut", repeat("a", 301), repeat("a", 300) + "\u2026(301 chars)"},
        {"characters are grapheme clusters", e301, repeat("e\u0301", 300) + "\u2026(301 chars)"},
        {"1234 characters", repeat("b", 1234), repeat("b", 300) + "\u2026(1234 chars)"},
        {"20 elements stay", numbers(20), numbers(20)},
        {"21 elements", numbers(21), [] { auto a = numbers(20); a.push_back("\u2026(21 items)"); return a; }()},
        {"nested at every depth",
         JSONObject{{"list", JSONArray{JSONObject{{"text", repeat("c", 400)}, {"more", numbers(25)}}}}},
         JSONObject{{"list", JSONArray{JSONObject{
                                 {"text", repeat("c", 300) + "\u2026(400 chars)"},
                                 {"more", [] { auto a = numbers(20); a.push_back("\u2026(25 items)"); return a; }()}}}}}},
        {"scalars stay", JSONArray{nullptr, true, 2.5, -7}, JSONArray{nullptr, true, 2.5, -7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Journal::describe(c.input), c.expected.text()) << c.name;
}

TEST(JournalDescribe, CapsTheWholeTextAt2000Characters)
{
    // Ten strings of 200 characters: 2,000 characters of content plus the JSON punctuation.
    JSONArray many;
    for (int i = 0; i < 10; ++i)
        many.push_back(repeat(std::string(1, static_cast<char>('a' + i)), 200));
    const std::string full = JSONValue(many).text();
    ASSERT_GT(full.size(), 2000u);
    EXPECT_EQ(Journal::describe(many), full.substr(0, 2000) + "\u2026");

    // Twenty strings of 97 characters make 2,001 characters of JSON; with one of 96 they make
    // exactly 2,000, which stays whole.
    JSONArray pieces;
    for (int i = 0; i < 20; ++i)
        pieces.push_back(repeat("q", 97));
    const std::string over = JSONValue(pieces).text();
    ASSERT_EQ(over.size(), 2001u);
    EXPECT_EQ(Journal::describe(pieces), over.substr(0, 2000) + "\u2026");
    pieces[0] = repeat("q", 96);
    const std::string at = JSONValue(pieces).text();
    ASSERT_EQ(at.size(), 2000u);
    EXPECT_EQ(Journal::describe(pieces), at);
}

TEST(JournalDescribe, MasksSecretsAndKeepsSlashes)
{
    const JSONValue arguments = JSONObject{
        {"path", "/Users/ann/notes.txt"},
        {"deep", JSONArray{JSONValue(JSONArray{JSONObject{{"password", 1234}, {"body", "my token is ghp_" + repeat("A", 36)}}})}},
    };
    EXPECT_EQ(Journal::describe(arguments),
              R"({"deep":[[{"body":"my token is [redacted github-token]","password":"[redacted]"}]],"path":"/Users/ann/notes.txt"})");
}

TEST(JournalDescribe, AHugeArgumentStaysBounded)
{
    const std::string huge = repeat("lorem ipsum dolor sit amet ", 200000); // 5.4 MB
    const auto plain = Journal::describe(JSONObject{{"text", huge}});
    EXPECT_EQ(plain, JSONValue(JSONObject{{"text", huge.substr(0, 300) + "\u2026(5400000 chars)"}}).text());

    // With a secret inside, the text is masked (in part or whole) before it is cut.
    const auto masked = Journal::describe(JSONObject{{"text", huge + " password=hunter2 " + huge}});
    EXPECT_LT(masked.size(), 400u);
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
}
