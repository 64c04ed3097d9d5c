// SPDX-License-Identifier: MIT
#include "convert/WheelPlan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

WheelPlan::WheelPlan(const std::vector<FormatOffer>& groups)
{
    std::int64_t room = most;
    for (const auto& [group, offered] : groups) {
        const auto taken = std::min<std::int64_t>(static_cast<std::int64_t>(offered.size()), room);
        slices.push_back(Slice{group, static_cast<std::int64_t>(formats.size()), taken});
        formats.insert(formats.end(), offered.begin(), offered.begin() + taken);
        if (static_cast<std::int64_t>(formats.size()) >= most)
            break;
        room = most - static_cast<std::int64_t>(formats.size());
    }
}

double WheelPlan::span() const
{
    const auto count = static_cast<double>(formats.size());
    return 360.0 / (count < 2 ? 1.0 : count);
}

bool WheelPlan::ringed(std::size_t k) const
{
    return k < slices.size() && static_cast<double>(slices[k].count) * span() >= FormatWheelGeometry::titledArc;
}

std::optional<std::int64_t> WheelPlan::slice(std::int64_t position) const
{
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].holds(position))
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

namespace FormatWheelGeometry {

std::optional<WheelTarget> target(double x, double y, const WheelPlan& plan)
{
    const auto n = static_cast<std::int64_t>(plan.formats.size());
    if (n == 0 || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double c = size / 2;
    const double d = std::hypot(x - c, y - c);
    double a = std::atan2(x - c, -(y - c)) * 180 / std::numbers::pi;
    if (a < 0)
        a += 360;
    const auto p = std::min<std::int64_t>(static_cast<std::int64_t>(a / (360.0 / static_cast<double>(n))), n - 1);
    if (d >= 115 && d <= 238)
        return WheelTarget::format(p);
    if (d >= 80 && d < 115) {
        if (auto slice = plan.slice(p))
            return plan.ringed(static_cast<std::size_t>(*slice)) ? WheelTarget::group(*slice) : WheelTarget::format(p);
    }
    return std::nullopt;
}

std::int64_t step(std::optional<std::int64_t> highlighted, std::int64_t count, bool forward)
{
    if (count <= 0)
        return 0;
    if (forward)
        return (highlighted.value_or(-1) + 1) % count;
    return (count + highlighted.value_or(0) - 1) % count;
}

} // namespace FormatWheelGeometry

std::optional<std::int64_t> WheelModel::litGroup() const
{
    if (m_group)
        return m_group;
    if (m_highlighted)
        return m_plan.slice(*m_highlighted);
    return std::nullopt;
}

void WheelModel::changed(Property property)
{
    for (const auto& listener : m_listeners)
        listener(property);
}

void WheelModel::setFiles(std::vector<std::filesystem::path> files)
{
    m_files = std::move(files);
    changed(Property::files);
}
void WheelModel::setPlan(WheelPlan plan)
{
    m_plan = std::move(plan);
    changed(Property::plan);
}
void WheelModel::setHighlighted(std::optional<std::int64_t> position)
{
    m_highlighted = position;
    changed(Property::highlighted);
}
void WheelModel::setGroup(std::optional<std::int64_t> position)
{
    m_group = position;
    changed(Property::group);
}
void WheelModel::setChosen(std::optional<std::int64_t> position)
{
    m_chosen = position;
    changed(Property::chosen);
}
void WheelModel::setShown(bool shown)
{
    m_shown = shown;
    changed(Property::shown);
}
void WheelModel::setFromClipboard(bool fromClipboard)
{
    m_fromClipboard = fromClipboard;
    changed(Property::fromClipboard);
}

} // namespace pelmora
