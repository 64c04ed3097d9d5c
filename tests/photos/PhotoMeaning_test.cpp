// SPDX-License-Identifier: MIT
#include "photos/PhotoMeaning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PhotoMeaningTest, PacksHalfFloats) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const std::vector<Case> cases{
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},
        {1e10f, 0x7c00},
        {-1e10f, 0xfc00},
        {std::numeric_limits<float>::infinity(), 0x7c00},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(1.0f, -14), 0x0400},
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},
        {1.0f + std::ldexp(3.0f, -11), 0x3c02},
        {0.333f, 0x3554},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoMeaning::narrow(c.value), c.half) << c.value;
    EXPECT_EQ(PhotoMeaning::narrow(std::numeric_limits<float>::quiet_NaN()) & 0x7c00, 0x7c00);
    EXPECT_TRUE(std::isnan(PhotoMeaning::widen(PhotoMeaning::narrow(std::numeric_limits<float>::quiet_NaN()))));
    // Every half float widens and narrows back to itself.
    for (std::uint32_t half = 0; half < 0x10000; ++half) {
        const float wide = PhotoMeaning::widen(static_cast<std::uint16_t>(half));
        if (!std::isnan(wide)) {
            ASSERT_EQ(PhotoMeaning::narrow(wide), half);
        }
    }

    EXPECT_EQ(PhotoMeaning::pack(std::vector<float>{1.0f}), (Bytes{0x00, 0x3c}));
    EXPECT_EQ(PhotoMeaning::pack(std::vector<float>{}), Bytes{});
}

TEST(PhotoMeaningTest, LikenessReadsThePackedBytesInPlace) {
    std::vector<float> query(512);
    for (std::size_t i = 0; i < query.size(); ++i)
        query[i] = static_cast<float>(i + 1);
    const Bytes ones = PhotoMeaning::pack(std::vector<float>(512, 1.0f));
    EXPECT_EQ(PhotoMeaning::likeness(query, ones), 512.0f * 513.0f / 2.0f);
    EXPECT_EQ(PhotoMeaning::likeness(query, Bytes(ones.begin(), ones.begin() + 20)), 55.0f);
    EXPECT_EQ(PhotoMeaning::likeness(query, Bytes(ones.begin(), ones.begin() + 5)), 3.0f);
    EXPECT_EQ(PhotoMeaning::likeness({}, ones), 0.0f);
    EXPECT_EQ(PhotoMeaning::likeness(query, Bytes{}), 0.0f);
    EXPECT_EQ(PhotoMeaning::likeness(std::vector<float>{2.0f}, ones), 2.0f);
    EXPECT_EQ(PhotoMeaning::likeness(std::vector<float>{0.5f, 0.25f}, PhotoMeaning::pack(std::vector<float>{-2.0f, 4.0f})), 0.0f);
}

} // namespace
} // namespace pelmora
