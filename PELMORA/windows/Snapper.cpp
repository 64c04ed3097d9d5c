// SPDX-License-Identifier: MIT
#include "windows/Snapper.h"

#include "platform/AX.h"
#include "platform/HotKeyCenter.h"
#include "platform/PlatformHosts.h"
#include "platform/ScreenSpace.h"
#include "windows/SwitcherPanel.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <thread>

namespace pelmora {

Snapper::Snapper(RunLoop& loop, HotKeyCenter& keys, Beep& beep, Hooks hooks, std::unique_ptr<SnapPreview> preview)
    : m_loop(loop), m_keys(keys), m_beep(beep), m_hooks(std::move(hooks)), m_preview(std::move(preview)),
      m_self(std::make_shared<Snapper*>(this)) {
    if (!m_hooks.screens)
        m_hooks.screens = desktopScreens;
}

Snapper::~Snapper() {
    enable(false);
    *m_self = nullptr;
}

bool Snapper::close(const Rect& a, const Rect& b) {
    return std::abs(a.minX() - b.minX()) < kTolerance && std::abs(a.minY() - b.minY()) < kTolerance &&
           std::abs(a.width() - b.width()) < kTolerance && std::abs(a.height() - b.height()) < kTolerance;
}

Rect Snapper::carry(const Rect& frame, const Rect& a, const Rect& b) {
    if (close(frame, a))
        return b;
    const double w = std::min(frame.width(), b.width()), h = std::min(frame.height(), b.height());
    const double ux = a.width() > frame.width() ? (frame.minX() - a.minX()) / (a.width() - frame.width()) : 0.5;
    const double uy = a.height() > frame.height() ? (frame.minY() - a.minY()) / (a.height() - frame.height()) : 0.5;
    const double cx = std::clamp(ux, 0.0, 1.0), cy = std::clamp(uy, 0.0, 1.0);
    return SnapActions::integral(Rect(b.minX() + cx * (b.width() - w), b.minY() + cy * (b.height() - h), w, h));
}

std::vector<SnapScreen> Snapper::desktopScreens() {
    std::vector<std::pair<QRect, QRect>> qt;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        qt.emplace_back(primary->geometry(), primary->availableGeometry());
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary)
                qt.emplace_back(screen->geometry(), screen->availableGeometry());
    }
    std::vector<SnapScreen> out;
    if (!platformHosts().screens)
        return out;
    for (const ScreenInfo& s : platformHosts().screens->screens())
        out.push_back({s.name, ScreenSpace::toAX(s.frame), ScreenSpace::toAX(SwitcherPanel::visibleFrame(s.frame, qt))});
    return out;
}

void Snapper::enable(bool on) {
    if (m_registered == on)
        return;
    m_registered = on;
    m_refused.clear();
    for (SnapAction action : SnapActions::all()) {
        if (!SnapActions::hasHotKey(action))
            continue;
        const std::string name = SnapActions::hotKeyName(action);
        if (!on) {
            m_keys.unregister(name);
            continue;
        }
        if (!take(action))
            m_refused.push_back(name);
    }
}

bool Snapper::take(SnapAction action) {
    std::weak_ptr<Snapper*> self = m_self;
    return m_keys.registerHotKey(SnapActions::hotKeyName(action), SnapActions::combo(action), [self, action] {
        if (auto p = self.lock(); p && *p)
            (*p)->perform(action);
    });
}

bool Snapper::retry() {
    if (!m_registered || m_refused.empty())
        return false;
    std::vector<std::string> still;
    for (SnapAction action : SnapActions::all()) {
        if (!SnapActions::hasHotKey(action))
            continue;
        const std::string name = SnapActions::hotKeyName(action);
        if (std::find(m_refused.begin(), m_refused.end(), name) != m_refused.end() && !take(action))
            still.push_back(name);
    }
    const bool changed = still != m_refused;
    m_refused = std::move(still);
    return changed;
}

std::optional<std::pair<AXElement, std::int32_t>> Snapper::frontWindow() {
    const std::optional<std::int32_t> pid = m_hooks.frontApp ? m_hooks.frontApp() : std::nullopt;
    if (!pid)
        return std::nullopt;
    if (AXElement focused = AX::focusedWindow(*pid); focused && AX::isStandardWindow(focused))
        return std::make_pair(focused, *pid);
    for (const AXElement& window : AX::windows(*pid))
        if (AX::isStandardWindow(window) && AX::boolean(window, "AXMinimized") != true)
            return std::make_pair(window, *pid);
    return std::nullopt;
}

void Snapper::perform(SnapAction action) {
    if (!AX::trusted()) {
        if (m_hooks.askAccessibility)
            m_hooks.askAccessibility();
        return;
    }
    const auto front = frontWindow();
    const std::optional<Rect> frame = front ? AX::frame(front->first) : std::nullopt;
    if (!frame) {
        m_beep.beep();
        return;
    }
    apply(action, front->first, *frame);
}

Rect Snapper::readBack(const AXElement& window, const Rect& written, const Rect& before) {
    // The window manager carries a request out a moment later, perhaps in steps: the frame read
    // back is the one it settles on, the written one at once, else one that changed and then held
    // still for a while, else whatever is there when the wait is over.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::optional<Rect> seen;
    Clock::time_point seenSince = start;
    for (;;) {
        const std::optional<Rect> frame = AX::frame(window);
        if (!frame)
            return written;
        if (*frame == written)
            return *frame;
        const Clock::time_point now = Clock::now();
        if (seen != frame) {
            seen = frame;
            seenSince = now;
        } else if (*frame != before && now - seenSince >= kSettleStill) {
            return *frame;
        }
        // A window manager too busy to have moved it yet will most likely carry the request out:
        // what was written is the better guess than the frame it is leaving.
        if (now - start >= kSettleLimit)
            return *frame == before ? written : *frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

void Snapper::apply(SnapAction action, const AXElement& window, const Rect& current) {
    const std::optional<std::uint32_t> w = AX::windowID(window);
    const std::vector<SnapScreen> screens = m_hooks.screens();
    if (screens.empty()) {
        m_beep.beep();
        return;
    }
    // The window's screen: the one it overlaps most, the primary when it overlaps none.
    std::size_t index = 0;
    double best = 0;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (const double area = current.overlapArea(screens[i].frame); area > best) {
            best = area;
            index = i;
        }
    const Rect v = screens[index].visible;

    if (action == SnapAction::previousDisplay || action == SnapAction::nextDisplay) {
        moveToDisplay(action == SnapAction::nextDisplay, window, current, w, v, screens, index);
        return;
    }
    if (action == SnapAction::restore) {
        const std::optional<Rect> saved = w ? restoreFrame(*w) : std::nullopt;
        if (!saved) {
            m_beep.beep();
            return;
        }
        AX::setFrame(window, *saved);
        forget(*w);
        m_last.reset();
        m_preview->flash(readBack(window, *saved, current));
        return;
    }

    const bool sameWindow = m_last && m_last->window == w;
    const bool inPlace = m_last && sameWindow && close(m_last->frame, current);
    int cycle = 0;
    if (inPlace && m_last->action == action &&
        std::chrono::duration<double>(m_loop.now() - m_last->at).count() < kCycleSeconds)
        cycle = m_last->cycle + 1;
    // A run of snaps goes back to the frame from before the first one.
    if (!inPlace && w)
        remember(*w, current);
    const Rect target = SnapActions::integral(SnapActions::frame(action, v, current, cycle));
    AX::setFrame(window, target);
    const Rect taken = readBack(window, target, current);
    m_last = Last{action, w, taken, cycle, m_loop.now()};
    m_preview->flash(taken);
}

void Snapper::moveToDisplay(bool next, const AXElement& window, const Rect& current, std::optional<std::uint32_t> w,
                            const Rect& visible, const std::vector<SnapScreen>& screens, std::size_t index) {
    std::vector<std::size_t> order(screens.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&screens](std::size_t a, std::size_t b) { return screens[a].frame.minX() < screens[b].frame.minX(); });
    const auto at = std::find(order.begin(), order.end(), index);
    if (order.size() < 2 || at == order.end()) {
        m_beep.beep();
        return;
    }
    const std::size_t here = std::size_t(at - order.begin());
    const std::size_t there = next ? (here + 1) % order.size() : (here + order.size() - 1) % order.size();
    const Rect t = screens[order[there]].visible;
    if (w)
        remember(*w, current);
    const Rect target = carry(current, visible, t);
    AX::setFrame(window, target);
    m_last.reset();
    m_preview->flash(readBack(window, target, current));
}

std::optional<Rect> Snapper::restoreFrame(std::uint32_t window) const {
    const auto it = m_restore.find(window);
    return it == m_restore.end() ? std::nullopt : std::optional<Rect>(it->second.first);
}

void Snapper::remember(std::uint32_t window, const Rect& frame) {
    forget(window);
    m_restoreOrder.push_back(window);
    m_restore.emplace(window, std::make_pair(frame, std::prev(m_restoreOrder.end())));
    while (m_restore.size() > kRestoreCap) {
        m_restore.erase(m_restoreOrder.front());
        m_restoreOrder.pop_front();
    }
}

void Snapper::forget(std::uint32_t window) {
    if (const auto it = m_restore.find(window); it != m_restore.end()) {
        m_restoreOrder.erase(it->second.second);
        m_restore.erase(it);
    }
}

} // namespace pelmora
