// SPDX-License-Identifier: MIT
#include <OstrelCore/Redactor.h>

#include <gtest/gtest.h>

#include <string>

using ostrel::Redactor;

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

class RedactorMasks : public ::testing::TestWithParam<Case> {};

TEST_P(RedactorMasks, EachKindOfSecret)
{
    const Case& c = GetParam();
    EXPECT_EQ(Redactor::redact(c.input), c.expected) << c.name;
    EXPECT_EQ(Redactor::containsSecret(c.input), c.input != c.expected) << c.name;
}

const std::string kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

INSTANTIATE_TEST_SUITE_P(
    Table, RedactorMasks,
    ::testing::Values(
        Case{"plain", "nothing to see here, 42 apples", "nothing to see here, 42 apples"},
        Case{"openai", "key sk-abcdefghijklmnopqrstuvwx done", "key [redacted api-key] done"},
        Case{"tagged", "sk-ant-api03_ABCDEFGHIJKLMNOPQRST-xyz", "[redacted api-key]"},
        Case{"short sk", "sk-short", "sk-short"},
        Case{"google", "AIza" + std::string(35, 'x') + " end", "[redacted api-key] end"},
        Case{"google wrong length", "AIza" + std::string(36, 'x'), "AIza" + std::string(36, 'x')},
        Case{"aws", "id=AKIAIOSFODNN7EXAMPLE;", "id=[redacted aws-key];"},
        Case{"aws temp", "ASIA1234567890ABCDEF", "[redacted aws-key]"},
        Case{"github classic", "ghp_" + std::string(36, 'a'), "[redacted github-token]"},
        Case{"github fine", "github_pat_" + std::string(22, 'B') + "_" + std::string(59, 'c'),
             "[redacted github-token]"},
        Case{"slack", "xoxb-1234567890-abcdef", "[redacted slack-token]"},
        Case{"jwt", "t " + kJwt, "t [redacted jwt]"},
        Case{"jwt after bearer", "Authorization: Bearer " + kJwt, "Authorization: Bearer [redacted jwt]"},
        Case{"two bearers", "bearer abcdefghijklmnopqrstuvwxyz== and BEARER ABCDEFGHIJKLMNOPQRSTUV/+",
             "[redacted bearer] and [redacted bearer]"},
        Case{"password", "password = hunter2", "password = [redacted]"},
        Case{"password case kept", "PassWord: \"two words\" tail", "PassWord: [redacted] tail"},
        Case{"single quotes", "api_key='a b c'", "api_key=[redacted]"},
        Case{"client-secret", "Client-Secret=xyz", "Client-Secret=[redacted]"},
        Case{"russian", "\u041f\u0430\u0440\u043e\u043b\u044c: qwerty", "\u041f\u0430\u0440\u043e\u043b\u044c: [redacted]"},
        Case{"tokens is not token", "tokens = 5", "tokens = 5"},
        Case{"card", "card 4111 1111 1111 1111 ok", "card [redacted card] ok"},
        Case{"card hyphens", "4111-1111-1111-1111", "[redacted card]"},
        Case{"card bad luhn", "card 4111 1111 1111 1112 ok", "card 4111 1111 1111 1112 ok"},
        Case{"zeros", "0000 0000 0000 0000", "0000 0000 0000 0000"},
        Case{"twelve digits", "1234 5678 9012", "1234 5678 9012"},
        Case{"private key",
             "before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nabc\n-----END RSA PRIVATE KEY-----\nafter",
             "before\n[redacted private-key]\nafter"},
        Case{"begin without end", "-----BEGIN PRIVATE KEY-----\nMIIE", "-----BEGIN PRIVATE KEY-----\nMIIE"},
        Case{"second begin wins",
             "a -----BEGIN EC PRIVATE KEY----- b -----BEGIN PRIVATE KEY----- c -----END PRIVATE KEY----- d",
             "a -----BEGIN EC PRIVATE KEY----- b [redacted private-key] d"},
        Case{"label too long",
             "-----BEGIN " + std::string(40, 'X') + " PRIVATE KEY-----x-----END PRIVATE KEY-----",
             "-----BEGIN " + std::string(40, 'X') + " PRIVATE KEY-----x-----END PRIVATE KEY-----"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string n;
        for (char ch : std::string(info.param.name))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST(Redactor, EmptyTextStaysEmpty)
{
    EXPECT_EQ(Redactor::redact(""), "");
    EXPECT_FALSE(Redactor::containsSecret(""));
}

TEST(Redactor, InvalidUtf8WithoutSecretsComesBackByteForByte)
{
    const std::string bytes = "abc\xff\xfe token-free \xc3";
    EXPECT_EQ(Redactor::redact(bytes), bytes);
}

TEST(Redactor, PatternThatCannotFinishMasksTheWholeText)
{
    // Every "eyJ-" starts a token candidate that runs on to the next blank before
    // failing, so the scan is quadratic. The matcher gives up (out of steps, or out
    // of backtracking room for one long run) and nothing of the text may pass through.
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
    std::string piece;
    for (int i = 0; i < 2000; ++i)
        piece += "eyJ-";
    piece += " " + jwt + " ";
    std::string manyRuns;
    for (int i = 0; i < 200; ++i)
        manyRuns += piece;
    std::string oneRun;
    for (int i = 0; i < 100000; ++i)
        oneRun += "eyJ-";
    for (const std::string& input : {manyRuns, oneRun + " password=hunter2"})
        EXPECT_EQ(Redactor::redact(input), std::string(Redactor::wholeMask));
}

TEST(Redactor, LargeOrdinaryTextKeepsItsSecretsMaskedAndTheRestIntact)
{
    std::string chunk = "lorem ipsum dolor sit amet 12 consectetur /usr/local/bin ";
    std::string big;
    while (big.size() < 5 * 1024 * 1024)
        big += chunk;
    std::string input = big + " password=hunter2 " + big;
    EXPECT_EQ(Redactor::redact(input), big + " password=[redacted] " + big);
}

} // namespace
