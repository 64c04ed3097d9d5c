// SPDX-License-Identifier: MIT
#include "spine/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace pelmora;

namespace {

std::string fill(std::string_view format, std::vector<FormatArgument> arguments,
                 Language language = Language::en) {
    return formatText(format, arguments, language);
}

} // namespace

TEST(TextFormat, ConversionsOfTextsWholeNumbersAndReals) {
    EXPECT_EQ(fill("%@ of %@", {"4", "16"}), "4 of 16");
    EXPECT_EQ(fill("Starts in %d min", {5}), "Starts in 5 min");
    EXPECT_EQ(fill("%d:%02d", {5, 7}), "5:07");
    EXPECT_EQ(fill("%ld / %lld / %u / %x", {-3, INT64_MAX, 7u, 255}),
              "-3 / 9223372036854775807 / 7 / ff");
    EXPECT_EQ(fill("%.0f°", {21.5}), "22°");
    EXPECT_EQ(fill("%@ and %@", {3, 2.5}), "3 and 2.5");
    EXPECT_EQ(fill("100%% done", {}), "100% done");
    EXPECT_EQ(fill("%5.1f|%-4d|", {3.14159, 7}), "  3.1|7   |");
}

TEST(TextFormat, RealsTakeTheDecimalSeparatorOfTheLanguage) {
    EXPECT_EQ(fill("%.1f GB", {2.25}, Language::en), "2.2 GB");
    EXPECT_EQ(fill("%.1f GB", {2.75}, Language::ru), "2,8 GB");
    EXPECT_EQ(fill("%.2f", {0.5}, Language::uk), "0,50");
    EXPECT_EQ(fill("%.1f %%", {12.0}, Language::fr), "12,0 %");
    // Whole numbers are never grouped.
    EXPECT_EQ(fill("%d", {1234567}, Language::fr), "1234567");
}

TEST(TextFormat, ValuesAreNeverReadAsAFormat) {
    EXPECT_EQ(fill("Copied %@", {"%@%@%d%s%n%%"}), "Copied %@%@%d%s%n%%");
    EXPECT_EQ(fill("%@: %@", {"%1$@", "50%"}), "%1$@: 50%");
}

TEST(TextFormat, AStrayPercentStaysAsItIs) {
    EXPECT_EQ(fill("0,1 %.", {}), "0,1 %.");
    EXPECT_EQ(fill("ends with %", {}), "ends with %");
    EXPECT_EQ(fill("%1$@ and %*d and %k", {"a", 1}), "%1$@ and %*d and %k");
    EXPECT_EQ(fill("%", {}), "%");
}

TEST(TextFormat, MissingExtraAndMismatchedValues) {
    EXPECT_EQ(fill("%@ of %@", {"4"}), "4 of ");
    EXPECT_EQ(fill("%d", {}), "");
    EXPECT_EQ(fill("plain", {"unused", 3}), "plain");
    EXPECT_EQ(fill("%d items", {"some"}), "some items");
    EXPECT_EQ(fill("%d", {2.9}), "2");
    EXPECT_EQ(fill("%.1f", {3}, Language::ru), "3,0");
    EXPECT_EQ(fill("%.1f", {"x"}), "x");
}

TEST(TextFormat, NotANumberInfinityAndHugeFieldsAreSafe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(fill("%d", {nan}), "nan");
    EXPECT_EQ(fill("%d", {-inf}), "-inf");
    EXPECT_EQ(fill("%d", {1e300}), "1e+300");
    EXPECT_EQ(fill("%.0f", {inf}), "inf");
    EXPECT_EQ(fill("%@", {nan}), "nan");
    EXPECT_EQ(fill("%.0f", {1e20}), "100000000000000000000");
    // A width or precision past every sensible size is capped, not allocated.
    EXPECT_EQ(fill("%99999999999999999999d", {1}).size(), 512u);
    EXPECT_EQ(fill("%.99999999999f", {1.0}).size(), 514u);
    EXPECT_EQ(fill("%llu", {std::numeric_limits<std::uint64_t>::max()}), "9223372036854775807");
}
