// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "island/IslandAnimation.h"
#include "island/IslandNotice.h"
#include "island/LiveActivity.h"
#include "island/Observers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class IslandModel;

// The one list of running live activities, owned by the hub for the life of the process.
// Starting an activity peeks it in the island; its end takes it out of the list at once, ends
// its peek and, with a message, posts a success or warning notice. Main thread only.
class LiveActivityCenter {
public:
    static constexpr double successSeconds = 2.6;
    static constexpr double warningSeconds = 4.5;

    explicit LiveActivityCenter(const RunLoop& loop);
    ~LiveActivityCenter();
    LiveActivityCenter(const LiveActivityCenter&) = delete;
    LiveActivityCenter& operator=(const LiveActivityCenter&) = delete;

    std::shared_ptr<LiveActivity> start(std::string symbol, QColor tint, std::string title,
                                        std::optional<std::string> detail = std::nullopt);

    // The running activities, oldest first.
    const std::vector<std::shared_ptr<LiveActivity>>& items() const { return m_items; }
    // The newest running activity, or nullptr.
    std::shared_ptr<LiveActivity> current() const;

    // What the centre reads of the hub when it needs it: the island (may be absent) and the
    // hub's notice entry, which decides between the island and a toast.
    std::function<IslandModel*()> island;
    std::function<void(IslandNotice)> notify;

    // Told after each change of the list, with the spring the rows and wings move by.
    int observe(std::function<void(IslandAnimation)> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

private:
    friend class LiveActivity;
    void ended(const LiveActivity& activity, const std::optional<std::string>& message, bool failed);

    const RunLoop& m_loop;
    std::shared_ptr<LiveActivity::CenterLink> m_link;
    std::vector<std::shared_ptr<LiveActivity>> m_items;
    Observers<IslandAnimation> m_observers;
};

} // namespace pelmora
