// SPDX-License-Identifier: MIT
#include "convert/WheelPlan.h"

#include <gtest/gtest.h>

#include <numbers>

namespace pelmora {
namespace {

using F = FileFormat;
using G = FormatGroup;

std::vector<FileFormat> some(std::size_t count)
{
    std::vector<FileFormat> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(FileFormat::allCases()[i]);
    return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> spans(const WheelPlan& plan)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& slice : plan.slices)
        out.emplace_back(slice.first, slice.count);
    return out;
}

TEST(WheelPlan, TheOfferIsCutAtSixteen)
{
    const WheelPlan none{std::vector<FormatOffer>{}};
    EXPECT_TRUE(none.formats.empty());
    EXPECT_TRUE(none.slices.empty());
    EXPECT_EQ(none.span(), 360);
    EXPECT_FALSE(none.slice(0));
    EXPECT_EQ(none, WheelPlan());

    const WheelPlan three{{{G::photo, some(5)}, {G::lossless, some(6)}, {G::pro, some(7)}}};
    EXPECT_EQ(three.formats.size(), 16U);
    EXPECT_EQ(spans(three), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 5}, {5, 6}, {11, 5}}));
    EXPECT_EQ(three.span(), 22.5);
    EXPECT_EQ(three.slices[2].group, G(G::pro));

    const WheelPlan dropped{{{G::photo, some(10)}, {G::lossless, some(6)}, {G::pro, some(3)}}};
    EXPECT_EQ(spans(dropped), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 10}, {10, 6}}));
    EXPECT_EQ(WheelPlan({{G::video, some(20)}}).slices, (std::vector<WheelPlan::Slice>{{G::video, 0, 16}}));

    const WheelPlan one{{{G::page, {F::pdf}}, {G::icon, {}}, {G::motion, {F::gif, F::pdf}}}};
    EXPECT_EQ(one.span(), 120);
    EXPECT_EQ(spans(one), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 0}, {1, 2}}));
    EXPECT_EQ(one.formats, (std::vector<FileFormat>{F::pdf, F::gif, F::pdf}));
    EXPECT_EQ(one.slice(0), 0);
    EXPECT_EQ(one.slice(1), 2); // the empty slice holds nothing
    EXPECT_FALSE(one.slice(-1));
    EXPECT_FALSE(one.slice(3));
    EXPECT_EQ(WheelPlan({{G::page, {F::pdf}}}).span(), 360);
}

TEST(WheelModel, TheLitGroupFollowsThePointerThenTheHighlight)
{
    WheelModel model;
    std::vector<WheelModel::Property> told;
    model.onChange([&](WheelModel::Property p) { told.push_back(p); });
    EXPECT_FALSE(model.shown());
    EXPECT_FALSE(model.litGroup());
    model.setPlan(WheelPlan({{G::photo, some(3)}, {G::lossless, some(2)}}));
    model.setHighlighted(4);
    EXPECT_EQ(model.litGroup(), 1);
    model.setGroup(0);
    EXPECT_EQ(model.litGroup(), 0);
    model.setGroup(std::nullopt);
    model.setHighlighted(std::nullopt);
    EXPECT_FALSE(model.litGroup());
    model.setChosen(2);
    model.setShown(true);
    model.setShown(false);
    EXPECT_EQ(model.chosen(), 2); // kept after closing until the next opening
    model.setShown(false);        // the same value is told too
    using P = WheelModel::Property;
    EXPECT_EQ(told, (std::vector<P>{P::plan, P::highlighted, P::group, P::group, P::highlighted, P::chosen, P::shown,
                                    P::shown, P::shown}));
    EXPECT_EQ(WheelTarget::format(3), WheelTarget::format(3));
    EXPECT_NE(WheelTarget::format(3), WheelTarget::group(3));
}

// A group too narrow for its title has no block of its own in the inner ring: its format's
// block reaches in across the ring, so no block there stands without a label, and the pointer
// there is on that format.
TEST(WheelPlan, AGroupTooNarrowForItsTitleLeavesTheInnerRingToItsFormat)
{
    // 15 formats, 24° each: the one-format groups are narrower than a title needs.
    const WheelPlan plan{{{G::photo, some(6)}, {G::lossless, some(2)}, {G::pro, some(6)}, {G::motion, some(1)}}};
    ASSERT_EQ(plan.formats.size(), 15u);
    EXPECT_TRUE(plan.ringed(0));
    EXPECT_TRUE(plan.ringed(1)); // 48°
    EXPECT_TRUE(plan.ringed(2));
    EXPECT_FALSE(plan.ringed(3)); // 24°
    using FormatWheelGeometry::target;
    const double c = FormatWheelGeometry::size / 2;
    const auto at = [&](double degrees, double radius) {
        const double a = degrees * std::numbers::pi / 180;
        return target(c + radius * std::sin(a), c - radius * std::cos(a), plan);
    };
    EXPECT_EQ(at(14.5 * 24, 97), WheelTarget::format(14));
    EXPECT_EQ(at(14.5 * 24, 150), WheelTarget::format(14));
    EXPECT_EQ(at(3 * 24, 97), WheelTarget::group(0));
    EXPECT_EQ(at(7 * 24, 97), WheelTarget::group(1));
}

TEST(WheelPlan, HitTestsFollowTheRingsAndKeysWrap)
{
    const WheelPlan plan{{{G::photo, some(3)}, {G::lossless, some(1)}}};
    using FormatWheelGeometry::target;
    const std::vector<std::tuple<double, double, std::optional<WheelTarget>>> cases{
        {250, 250 - 150, WheelTarget::format(0)},  // straight up, on the format ring
        {250 + 150, 250, WheelTarget::format(1)},  // 90°
        {250, 250 + 150, WheelTarget::format(2)},  // 180°
        {250 - 150, 250, WheelTarget::format(3)},  // 270°
        {250 - 1, 250 - 150, WheelTarget::format(3)},
        {250, 250 - 115, WheelTarget::format(0)},
        {250, 250 - 238, WheelTarget::format(0)},
        {250, 250 - 239, std::nullopt},
        {250, 250 - 100, WheelTarget::group(0)},
        {250 - 100, 250, WheelTarget::group(1)},
        {250, 250 - 80, WheelTarget::group(0)},
        {250, 250 - 79, std::nullopt},
        {250, 250, std::nullopt},
    };
    for (const auto& [x, y, expected] : cases)
        EXPECT_EQ(target(x, y, plan), expected) << x << "," << y;
    EXPECT_FALSE(target(250, 100, WheelPlan()));

    using FormatWheelGeometry::step;
    EXPECT_EQ(step(std::nullopt, 4, true), 0);
    EXPECT_EQ(step(3, 4, true), 0);
    EXPECT_EQ(step(std::nullopt, 4, false), 3);
    EXPECT_EQ(step(0, 4, false), 3);
    EXPECT_EQ(step(2, 4, false), 1);
}

} // namespace
} // namespace pelmora
