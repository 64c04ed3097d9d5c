// SPDX-License-Identifier: MIT
#include "island/LiveActivityCenter.h"

#include "island/IslandModel.h"
#include "platform/kit/Palette.h"

#include <algorithm>

namespace pelmora {

LiveActivityCenter::LiveActivityCenter(const RunLoop& loop)
    : m_loop(loop), m_link(std::make_shared<LiveActivity::CenterLink>(LiveActivity::CenterLink{this})) {}

LiveActivityCenter::~LiveActivityCenter() = default;

std::shared_ptr<LiveActivity> LiveActivityCenter::start(std::string symbol, QColor tint,
                                                        std::string title,
                                                        std::optional<std::string> detail) {
    auto activity = std::make_shared<LiveActivity>(std::move(symbol), std::move(tint),
                                                   std::move(title), std::move(detail), m_loop.now());
    activity->m_center = m_link;
    m_items.push_back(activity);
    m_observers.notify(IslandAnimation::spring);
    if (IslandModel* model = island ? island() : nullptr)
        model->peek(activity->id());
    return activity;
}

std::shared_ptr<LiveActivity> LiveActivityCenter::current() const {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if ((*it)->state() == LiveActivity::State::running)
            return *it;
    return nullptr;
}

void LiveActivityCenter::ended(const LiveActivity& activity, const std::optional<std::string>& message,
                               bool failed) {
    const QUuid id = activity.id();
    // Keep the activity alive until this returns, whatever the list or the callers drop.
    std::vector<std::shared_ptr<LiveActivity>> leaving;
    std::erase_if(m_items, [&](const std::shared_ptr<LiveActivity>& item) {
        if (item->id() != id)
            return false;
        leaving.push_back(item);
        return true;
    });
    m_observers.notify(IslandAnimation::spring);
    if (IslandModel* model = island ? island() : nullptr)
        model->endPeek(id);
    if (!message || message->empty() || !notify)
        return;
    IslandNotice notice(failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                        failed ? Palette::warning() : Palette::positive(), activity.title());
    notice.style = failed ? IslandNotice::Style::warning : IslandNotice::Style::success;
    notice.duration = failed ? warningSeconds : successSeconds;
    notice.detail = *message;
    notify(std::move(notice));
}

} // namespace pelmora
