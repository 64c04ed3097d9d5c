// SPDX-License-Identifier: MIT
#include "convert/WheelPlan.h"

#include <algorithm>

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

std::optional<std::int64_t> WheelPlan::slice(std::int64_t position) const
{
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].holds(position))
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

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
