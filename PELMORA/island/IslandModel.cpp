// SPDX-License-Identifier: MIT
#include "island/IslandModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {

// A delay in seconds as the loop takes it. A value that is not a number takes the default;
// the rest is held between zero and a day, as the loop's clock cannot hold an endless one.
Duration delayOf(double seconds, double fallback) {
    if (std::isnan(seconds))
        seconds = fallback;
    seconds = std::clamp(seconds, 0.0, 86400.0);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

constexpr double kDefaultNoticeSeconds = 3.4;

} // namespace

IslandModel::IslandModel(RunLoop& loop) : m_loop(loop) {}

IslandModel::~IslandModel() = default;

// ---------------------------------------------------------------- observed fields

void IslandModel::setTab(IslandTab tab) {
    if (m_tab == tab)
        return;
    m_tab = tab;
    changed(IslandAnimation::none);
}

void IslandModel::setDropTargeted(bool on) {
    if (std::exchange(m_dropTargeted, on) != on)
        changed(IslandAnimation::none);
}

void IslandModel::setDragNearby(bool on) {
    if (std::exchange(m_dragNearby, on) != on)
        changed(IslandAnimation::none);
}

void IslandModel::setNotch(Size size) {
    if (std::exchange(m_notch, size) != size)
        changed(IslandAnimation::none);
}

void IslandModel::setHasNotch(bool on) {
    if (std::exchange(m_hasNotch, on) != on)
        changed(IslandAnimation::none);
}

void IslandModel::setPinned(bool on) {
    if (std::exchange(m_pinned, on) != on)
        changed(IslandAnimation::none);
}

void IslandModel::setCoveringWindow(unsigned long window) {
    if (std::exchange(m_covering, window) != window)
        changed(IslandAnimation::none);
}

double IslandModel::contentHeight() const {
    switch (m_tab) {
    case IslandTab::home:
        return 186;
    case IslandTab::call:
        // With no call the tab shows the home content, which needs the home tab's room.
        if (callInProgress && !callInProgress())
            return 186;
        return 150;
    case IslandTab::agents:
        if (agentComposerOpen && agentComposerOpen())
            return 184;
        return agentsHeight ? agentsHeight() : 200;
    case IslandTab::files:
        return 190;
    case IslandTab::camera:
        return 206;
    }
    return 186;
}

// ---------------------------------------------------------------- helpers

bool IslandModel::hasPeekContent() const { return m_notice || m_livePeek || m_hud || m_voice; }

// A content went away: a peek with nothing left to show folds back; an expanded island stays.
void IslandModel::peekFallback() {
    if (m_mode == Mode::peek && !hasPeekContent())
        m_mode = Mode::collapsed;
}

void IslandModel::changed(IslandAnimation animation) { m_observers.notify(animation); }

void IslandModel::modeMayHaveChanged() {
    if (onModeChange)
        onModeChange();
}

Timer IslandModel::arm(double seconds, void (IslandModel::*end)()) {
    std::weak_ptr<int> life = m_life;
    const double fallback = end == &IslandModel::dismissNotice ? kDefaultNoticeSeconds : hudSeconds;
    return Timer(m_loop, m_loop.after(delayOf(seconds, fallback), [this, life, end] {
                     if (life.lock())
                         (this->*end)();
                 }));
}

Timer IslandModel::armLive(double seconds, const QUuid& live) {
    std::weak_ptr<int> life = m_life;
    return Timer(m_loop, m_loop.after(delayOf(seconds, defaultLivePeek), [this, life, live] {
                     if (life.lock())
                         endPeek(live);
                 }));
}

// ---------------------------------------------------------------- modes

void IslandModel::expand(std::optional<IslandTab> tab) {
    if (tab)
        m_tab = *tab;
    m_mode = Mode::expanded;
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

void IslandModel::collapse() {
    if (m_pinned || m_holding)
        return;
    m_mode = hasPeekContent() ? Mode::peek : Mode::collapsed;
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

void IslandModel::hold() {
    m_holding = true;
    changed(IslandAnimation::none);
    if (onTakeKey)
        onTakeKey();
}

void IslandModel::release() {
    if (!m_holding)
        return;
    m_holding = false;
    changed(IslandAnimation::none);
    if (onReleaseKey)
        onReleaseKey();
    modeMayHaveChanged();
}

// ---------------------------------------------------------------- HUD, voice, live peek

void IslandModel::show(const IslandHUD& hud) {
    if (m_mode == Mode::expanded)
        return;
    m_hudTask.cancel();
    if (m_hud) {
        if (*m_hud != hud) {
            m_hud = hud;
            changed(IslandAnimation::quick);
        }
    } else {
        m_hud = hud;
        if (m_mode == Mode::collapsed)
            m_mode = Mode::peek;
        changed(IslandAnimation::spring);
        modeMayHaveChanged();
    }
    // Every call, equal or not, gives the HUD its full time again.
    m_hudTask = arm(hudSeconds, &IslandModel::endHUD);
}

void IslandModel::endHUD() {
    m_hudTask.cancel();
    if (!m_hud)
        return;
    m_hud.reset();
    peekFallback();
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

void IslandModel::show(const IslandVoice& voice) {
    if (m_voice) {
        if (*m_voice != voice) {
            m_voice = voice;
            changed(IslandAnimation::quick);
        }
        return;
    }
    m_voice = voice;
    if (m_mode == Mode::collapsed)
        m_mode = Mode::peek;
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

void IslandModel::endVoice() {
    if (!m_voice)
        return;
    m_voice.reset();
    peekFallback();
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

void IslandModel::peek(const QUuid& live, double seconds) {
    if (noticesOn && !noticesOn())
        return;
    m_liveTask.cancel();
    m_livePeek = live;
    if (m_mode == Mode::collapsed)
        m_mode = Mode::peek;
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
    m_liveTask = armLive(seconds, live);
}

void IslandModel::endPeek(const QUuid& live) {
    // The end of an older activity never cuts a newer one's peek short.
    if (!m_livePeek || *m_livePeek != live)
        return;
    m_liveTask.cancel();
    m_livePeek.reset();
    peekFallback();
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

// ---------------------------------------------------------------- notices

void IslandModel::post(IslandNotice notice) {
    if (notice.key) {
        if (m_notice && m_notice->key == notice.key) {
            showNotice(std::move(notice));
            return;
        }
        auto waiting = std::find_if(m_queue.begin(), m_queue.end(),
                                    [&](const IslandNotice& n) { return n.key == notice.key; });
        if (waiting != m_queue.end()) {
            *waiting = std::move(notice);
            return;
        }
        // A keyed notice is never dropped as a duplicate.
    } else if (m_notice && m_notice->title == notice.title && m_notice->detail == notice.detail) {
        return;
    }

    if (notice.urgent && m_notice) {
        if (m_notice->urgent) {
            m_queue.push_front(std::move(notice));
            return;
        }
        // The pre-empted notice waits again at the front; one whose end is under way has
        // already gone and is not brought back.
        if (m_endingSerial != m_shownSerial)
            m_queue.push_front(*m_notice);
        showNotice(std::move(notice));
        return;
    }
    if (!m_notice) {
        showNotice(std::move(notice));
        return;
    }
    if (notice.level && !m_notice->urgent && !m_notice->action) {
        // The replaced notice ends; if its `dismissed` changed what is shown, place the level
        // notice again by the rules.
        if (!finishShown()) {
            post(std::move(notice));
            return;
        }
        showNotice(std::move(notice));
        return;
    }
    enqueue(std::move(notice));
}

void IslandModel::post(IslandNotice notice, std::string_view replacing) {
    if (m_notice && m_notice->key == replacing) {
        showNotice(std::move(notice));
        return;
    }
    auto waiting = std::find_if(m_queue.begin(), m_queue.end(),
                                [&](const IslandNotice& n) { return n.key == replacing; });
    if (waiting != m_queue.end()) {
        *waiting = std::move(notice);
        return;
    }
    post(std::move(notice));
}

void IslandModel::withdraw(std::string_view key) {
    std::erase_if(m_queue, [&](const IslandNotice& n) { return n.key == key; });
    if (m_notice && m_notice->key == key)
        dismissNotice();
}

bool IslandModel::has(std::string_view key) const {
    if (m_notice && m_notice->key == key)
        return true;
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [&](const IslandNotice& n) { return n.key == key; });
}

void IslandModel::dismissNotice() {
    m_noticeTask.cancel();
    if (!finishShown())
        return; // what the ending notice's `dismissed` did has already chosen what shows
    m_noticeTask.cancel();
    if (!m_queue.empty()) {
        IslandNotice next = std::move(m_queue.front());
        m_queue.pop_front();
        showNotice(std::move(next));
        return;
    }
    m_notice.reset();
    ++m_shownSerial;
    peekFallback();
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
}

void IslandModel::holdNotice(bool inside) {
    if (!m_notice)
        return;
    m_noticeTask.cancel();
    if (inside)
        return;
    m_noticeTask = arm(m_notice->urgent ? heldUrgentSeconds : heldPlainSeconds,
                       &IslandModel::dismissNotice);
}

bool IslandModel::noticeHasButtons() const {
    return m_mode == Mode::peek && !m_hud && !m_voice && m_notice && m_notice->action;
}

void IslandModel::showNotice(IslandNotice notice) {
    m_noticeTask.cancel();
    const std::optional<PandaMood> mood = notice.mascot;
    const double duration = notice.duration;
    const bool urgent = notice.urgent;
    m_notice = std::move(notice);
    const std::uint64_t serial = ++m_shownSerial;
    if (m_mode == Mode::collapsed || (m_mode == Mode::expanded && urgent))
        m_mode = Mode::peek;
    changed(IslandAnimation::spring);
    modeMayHaveChanged();
    if (mood && speak)
        speak(*mood);
    // A callback above may already have replaced or ended this notice; its timer is then not ours.
    if (m_shownSerial != serial)
        return;
    m_noticeTask = arm(duration, &IslandModel::dismissNotice);
    if (onNoticeShown)
        onNoticeShown();
}

void IslandModel::enqueue(IslandNotice notice) {
    m_queue.push_back(std::move(notice));
    if (m_queue.size() < 4)
        return;
    auto victim = std::find_if(m_queue.begin(), m_queue.end(),
                               [](const IslandNotice& n) { return n.plain(); });
    if (victim == m_queue.end())
        return;
    IslandNotice removed = std::move(*victim);
    m_queue.erase(victim);
    if (removed.dismissed)
        removed.dismissed();
}

// Runs the shown notice's `dismissed` at most once, while it is still the shown notice.
// True when it still is afterwards; false when the callback showed, replaced or ended notices.
bool IslandModel::finishShown() {
    if (!m_notice || !m_notice->dismissed)
        return true;
    auto callback = std::exchange(m_notice->dismissed, nullptr);
    const std::uint64_t serial = m_shownSerial;
    const std::uint64_t outer = std::exchange(m_endingSerial, serial);
    callback();
    m_endingSerial = outer;
    return m_shownSerial == serial;
}

} // namespace pelmora
