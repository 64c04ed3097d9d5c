// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Clock.h"
#include "island/Observers.h"

#include <QColor>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>

namespace pelmora {

class LiveActivityCenter;

// The visible progress of one long task. The feature that runs the task starts it through the
// centre, keeps it, reports on it and finally finishes or fails it; after that every call on
// it is ignored. Shared by identity; main thread only.
class LiveActivity {
public:
    enum class State { running, done, failed };

    // Features make activities through LiveActivityCenter::start.
    LiveActivity(std::string symbol, QColor tint, std::string title,
                 std::optional<std::string> detail, base::WallTime started);
    LiveActivity(const LiveActivity&) = delete;
    LiveActivity& operator=(const LiveActivity&) = delete;

    const QUuid& id() const { return m_id; }
    const std::string& symbol() const { return m_symbol; }
    const QColor& tint() const { return m_tint; }
    const std::string& title() const { return m_title; }
    const std::optional<std::string>& detail() const { return m_detail; }
    // 0...1; absent while the task cannot be measured.
    std::optional<double> progress() const { return m_progress; }
    State state() const { return m_state; }
    base::WallTime started() const { return m_started; }

    // Only while running. A progress is held to 0...1; a missing one, or one that is not a
    // finite number, makes the progress absent. A missing detail keeps the one there.
    void update(std::optional<double> progress, std::optional<std::string> detail = std::nullopt);
    // Only while running: done at full progress; a non-empty message becomes a success notice.
    void finish(std::optional<std::string> message = std::nullopt);
    // Only while running: failed, progress kept; a non-empty message becomes a warning notice.
    void fail(std::string message);

    // Told after each change of title, detail, progress or state.
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

private:
    friend class LiveActivityCenter;
    struct CenterLink {
        LiveActivityCenter* center;
    };

    QUuid m_id = QUuid::createUuid();
    std::string m_symbol;
    QColor m_tint;
    std::string m_title;
    std::optional<std::string> m_detail;
    std::optional<double> m_progress;
    State m_state = State::running;
    base::WallTime m_started;
    std::weak_ptr<CenterLink> m_center; // the centre never dies with an activity
    Observers<> m_observers;
};

} // namespace pelmora
