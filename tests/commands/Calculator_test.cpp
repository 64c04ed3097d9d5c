// SPDX-License-Identifier: MIT
#include "commands/Calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

using namespace pelmora;

namespace {

TEST(Calculator, EvaluatesEveryForm) {
    const std::pair<const char*, double> cases[] = {
        {"2+2", 4},
        {"2+2=", 4},
        {"2 × 3", 6},
        {"6 ÷ 2", 3},
        {"5 − 2", 3},
        {"2*π", 2 * std::numbers::pi},
        {"1,5+1", 2.5},
        {"1,5 × 4", 6},
        {"15% of 80", 12},
        {"15 % от 80", 12},
        {"15% OF 80", 12},
        {"10%", 0.1},
        {"200+10%", 220},
        {"200-10%", 180},
        {"100+10%+10%", 121},
        {"200+10%*2", 200.2},
        {"200+(10)%", 200.1},
        {"-3!", -6},
        {"0!", 1},
        {"3!^2", 36},
        {"2^3!", 64},
        {"2^-1", 0.5},
        {"2^3^2", 512},
        {"-2^2", -4},
        {"+-+2*3", -6},
        {"1/(1/0)", 0},
        {"pi", std::numbers::pi},
        {"e*1", std::numbers::e},
        {".5+1", 1.5},
        {"1e3+1", 1001},
        {"2e-3*1000", 2},
        {"sqrt(16)", 4},
        {"cbrt(27)", 3},
        {"sin(0)+cos(0)+tan(0)", 1},
        {"asin(1)*2", std::numbers::pi},
        {"acos(1)+atan(0)", 0},
        {"ln(e)", 1},
        {"log(1000)+lg(100)", 5},
        {"log2(8)", 3},
        {"exp(0)", 1},
        {"abs(-3)", 3},
        {"round(2.5)+round(-2.5)", 0},
        {"round(2.5)", 3},
        {"floor(2.7)+ceil(2.1)", 5},
        {"((((1+2))))*3", 9},
        {"170!/170!", 1},
        {"3+4*2/(1-5)^2", 3.5},
        {"10-2-3", 5},
        {"2*3%", 0.06},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        const auto got = Calculator::evaluate(query);
        ASSERT_TRUE(got.has_value());
        EXPECT_NEAR(*got, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
    }
}

TEST(Calculator, GivesNothingForWhatIsNoCalculation) {
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    const std::string signs = std::string(10000, '-') + "1";
    const std::string powers = [] {
        std::string s = "1";
        for (int i = 0; i < 5000; ++i)
            s += "^1";
        return s;
    }();
    const std::string longSum = [] {
        std::string s = "1";
        while (s.size() < 10000)
            s += "+1";
        return s;
    }();
    const std::string longWord(10000, 'a');
    const char* cases[] = {
        "", "   ", "=", "42", "3.14", "e", "hello", "hello-world", "1, 5", "(1+2", "1+2)", "2(3)", "2pi",
        "sqrt 16", "sqrt16", "sqrt", "foo(2)", "1.2.3+1", "1e+3", "2e", "1e-+1", "171!", "2.5!", "(-1)!",
        "1/0", "0/0", "sqrt(-1)", "ln(0)", "10^400", "2^2^2^2^2", "1e400*1", "1\t+1", "1,2,3+1", "1,,2+1",
        "()", "+", "2+", "*2", "%", "!", "1..2+1", deep.c_str(), signs.c_str(), powers.c_str(),
        longWord.c_str(), "٣+1",
    };
    for (const char* query : cases) {
        SCOPED_TRACE(std::string(query).substr(0, 40));
        EXPECT_EQ(Calculator::evaluate(query), std::nullopt);
    }
    // A long flat expression is still a calculation: only nesting is limited.
    EXPECT_EQ(Calculator::evaluate(longSum), 5001);
    const std::string nested = std::string(50, '(') + "2" + std::string(50, ')') + "*3";
    EXPECT_EQ(Calculator::evaluate(nested), 6);
}

TEST(Calculator, FormatsInBothNumberStyles) {
    struct Case {
        double value;
        const char* english;
        const char* other;
    };
    const Case cases[] = {
        {4, "4", "4"},
        {1234567, "1 234 567", "1 234 567"},
        {1.0 / 3, "0.3333333333", "0,3333333333"},
        {0.1 + 0.2, "0.3", "0,3"},
        {1e15, "1e+15", "1e+15"},
        {1e-7, "1e-07", "1e-07"},
        {-2.5e20, "-2.5e+20", "-2.5e+20"},
        {std::numbers::pi, "3.1415926536", "3,1415926536"},
        {std::numbers::e, "2.7182818285", "2,7182818285"},
        {-1234.5, "-1 234.5", "-1 234,5"},
        {0, "0", "0"},
        {999999999999999, "999 999 999 999 999", "999 999 999 999 999"},
        {0.000001, "0.000001", "0,000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(Calculator::format(c.value, Language::en), c.english);
        for (Language other : {Language::ru, Language::uk, Language::fr})
            EXPECT_EQ(Calculator::format(c.value, other), c.other);
    }
}

TEST(Calculator, FormatFollowsTheCurrentLanguage) {
    const Language before = currentLanguage();
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(Calculator::format(2.5), "2,5");
    setCurrentLanguage(Language::en);
    EXPECT_EQ(Calculator::format(2.5), "2.5");
    setCurrentLanguage(before);
}

} // namespace
