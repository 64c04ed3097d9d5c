// SPDX-License-Identifier: MIT
#include "island/IslandController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

Rect grown(const Rect& r, double by) {
    return {r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by};
}

// The bottom edge is outside and the top edge inside, as for every y-up pointer test.
bool contains(const Rect& r, Point p) {
    return !r.isEmpty() && p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

constexpr double kStripWidth = 220;
constexpr double kStripHeight = 6;
constexpr double kDropWidth = 520;
constexpr double kDropHeight = 90;
constexpr double kDragEscape = 30;
constexpr double kExpandedSlack = 14;
constexpr double kSlack = 3;

} // namespace

IslandController::IslandController(Hosts hosts)
    : m_loop(hosts.loop), m_model(hosts.model), m_pointer(hosts.pointer), m_hosts(std::move(hosts)) {
    if (m_pointer)
        m_dragBoard = m_pointer->dragChangeCount();
    std::weak_ptr<int> life = m_life;
    m_model.onModeChange = [life, this] {
        if (life.lock())
            modeChanged();
    };
    m_model.onNoticeShown = [life, this] {
        if (life.lock())
            noticeShown();
    };
    m_model.onTakeKey = [life, this] {
        if (life.lock() && m_panel)
            m_panel->makeKey();
    };
    m_model.onReleaseKey = [life, this] {
        // Out and straight back in gives the keyboard up while the island stays on screen.
        if (life.lock() && m_panel && m_panel->isKey()) {
            m_panel->orderOut();
            m_panel->orderFront();
        }
    };
}

IslandController::~IslandController() {
    if (m_monitoring && m_pointer)
        m_pointer->stopMonitoring();
    for (RunLoop::TimerId id : {m_hoverTask, m_leaveTask, m_dragWatch})
        if (id)
            m_loop.cancel(id);
    m_model.onModeChange = nullptr;
    m_model.onTakeKey = nullptr;
    m_model.onNoticeShown = nullptr;
    m_model.onReleaseKey = nullptr;
}

RunLoop::TimerId IslandController::later(double s, std::function<void(IslandController&)> work) {
    std::weak_ptr<int> life = m_life;
    return m_loop.after(seconds(s), [life, this, work = std::move(work)] {
        if (life.lock())
            work(*this);
    });
}

// ------------------------------------------------------------------ showing and placing

void IslandController::show() {
    const bool first = !m_panel;
    if (!m_panel && m_hosts.makePanel) {
        m_panel = m_hosts.makePanel();
        if (m_panel) {
            std::weak_ptr<int> life = m_life;
            m_panel->onResignKey = [life, this] {
                if (life.lock())
                    lostKey();
            };
            m_panel->onShapeChange = [life, this] {
                if (life.lock())
                    shapeChanged();
            };
            m_areasSent = false;
        }
    }
    place();
    if (m_panel) {
        m_panel->orderFront();
        applyInput();
    }
    if (!m_monitoring && m_pointer) {
        std::weak_ptr<int> life = m_life;
        m_monitoring = m_pointer->monitor([life, this](PointerHost::Event event) {
            if (life.lock())
                pointer(event);
        });
    }
    // Made while the island was already open (a start makes its window after the loop's first
    // turn): it closes by itself as if it had been opened now.
    if (first && m_panel && m_model.mode() == IslandModel::Mode::expanded)
        modeChanged();
}

void IslandController::hide() {
    if (m_monitoring && m_pointer)
        m_pointer->stopMonitoring();
    m_monitoring = false;
    if (m_panel)
        m_panel->orderOut();
}

void IslandController::raise() {
    if (m_panel && m_monitoring)
        m_panel->orderFront();
}

std::optional<IslandScreen> IslandController::screen() const {
    if (!m_hosts.screen)
        return std::nullopt;
    return m_hosts.screen();
}

bool IslandController::placesItself(bool waylandSession, const std::vector<std::string>& windowManagerSupports) {
    if (!waylandSession || windowManagerSupports.empty())
        return false;
    return std::find(windowManagerSupports.begin(), windowManagerSupports.end(), "_NET_WM_STATE_ABOVE") ==
           windowManagerSupports.end();
}

double IslandController::notchCentre(const IslandScreen& s) {
    if (s.auxiliaryTopLeft && s.auxiliaryTopRight)
        return (s.auxiliaryTopLeft->maxX() + s.auxiliaryTopRight->minX()) / 2;
    return s.frame.minX() + s.frame.width() / 2;
}

double IslandController::top(const IslandScreen& s) {
    return s.frame.maxY() - std::clamp(s.topInset, 0.0, s.frame.height() / 2);
}

double IslandController::topInset(const Rect& monitor, const std::vector<TopStrip>& strips) {
    double inset = 0;
    for (const TopStrip& strip : strips) {
        if (!std::isfinite(strip.depth) || !std::isfinite(strip.fromX) || !std::isfinite(strip.toX))
            continue;
        if (strip.toX < monitor.minX() || strip.fromX >= monitor.maxX())
            continue;
        const double kept = strip.depth - monitor.minY();
        if (kept <= 0 || kept > monitor.height() / 2)
            continue;
        inset = std::max(inset, kept);
    }
    return inset;
}

void IslandController::place() {
    const auto s = screen();
    if (!s)
        return;
    if (s->auxiliaryTopLeft && s->auxiliaryTopRight && s->safeAreaTop > 0) {
        const double width = std::max(120.0, s->auxiliaryTopRight->minX() - s->auxiliaryTopLeft->maxX());
        m_model.setNotch({width, s->safeAreaTop});
        m_model.setHasNotch(true);
    } else {
        // Below a top panel the island is as high as the panel, else as the strip the desktop keeps.
        const double bar = s->topInset > 0 ? s->topInset : s->frame.maxY() - s->visibleFrame.maxY();
        m_model.setNotch({190, std::clamp(bar, 24.0, 32.0)});
        m_model.setHasNotch(false);
    }
    // std::round rounds halves away from zero.
    const double x = std::round(notchCentre(*s) - panelWidth / 2);
    if (m_panel) {
        m_panel->setFrame({x, top(*s) - panelHeight, panelWidth, panelHeight});
        applyInput();
    }
}

// ------------------------------------------------------------------ geometry

IslandController::Switches IslandController::switches() const {
    return m_hosts.switches ? m_hosts.switches() : Switches{};
}

double IslandController::slack() const {
    return m_model.mode() == IslandModel::Mode::expanded ? kExpandedSlack : kSlack;
}

std::optional<Point> IslandController::location() const {
    return m_pointer ? m_pointer->location() : std::nullopt;
}

Rect IslandController::shapeRect(double by) const {
    const auto s = screen();
    if (!s)
        return {};
    const double centre = notchCentre(*s);
    const double top = IslandController::top(*s);
    Rect shape;
    if (m_model.mode() == IslandModel::Mode::collapsed && !m_model.hasNotch()) {
        // The strip a hand finds by resting at the top centre: at least as large as the collapsed
        // island, and as the notch it stands in for while nothing is drawn.
        const IslandModel::Size notch = m_model.notch();
        const IslandModel::Size drawn = m_hosts.shapeSize ? m_hosts.shapeSize() : notch;
        const double w = std::max({kStripWidth, notch.width, drawn.width});
        const double h = std::max({kStripHeight, notch.height, drawn.height});
        shape = {centre - w / 2, top - h, w, h};
    } else {
        const IslandModel::Size size = m_hosts.shapeSize ? m_hosts.shapeSize() : m_model.notch();
        shape = {centre - size.width / 2, top - size.height, size.width, size.height};
    }
    return grown(shape, by);
}

std::optional<Rect> IslandController::bubbleRect() const {
    if (m_model.mode() != IslandModel::Mode::collapsed || !m_hosts.hasCompanion || !m_hosts.hasCompanion())
        return std::nullopt;
    const auto s = screen();
    if (!s)
        return std::nullopt;
    const IslandModel::Size size = m_hosts.shapeSize ? m_hosts.shapeSize() : m_model.notch();
    const double h = m_model.notch().height;
    const Rect bubble{notchCentre(*s) + size.width / 2 + bubbleGap, top(*s) - h, h + 12, h};
    return grown(bubble, kSlack);
}

std::optional<Rect> IslandController::dropZone() const {
    const auto s = screen();
    if (!s)
        return std::nullopt;
    const double centre = notchCentre(*s);
    // From the screen's top edge, over a top panel, to as far below the island as without one.
    const double reach = kDropHeight + (s->frame.maxY() - top(*s));
    return Rect{centre - kDropWidth / 2, s->frame.maxY() - reach, kDropWidth, reach};
}

bool IslandController::drawn() const {
    if (m_model.mode() != IslandModel::Mode::collapsed)
        return true;
    const IslandModel::Size size = m_hosts.shapeSize ? m_hosts.shapeSize() : m_model.notch();
    return size.height > 0 && size.width > (m_model.hasNotch() ? m_model.notch().width : 0);
}

bool IslandController::shapeContains(double by) const {
    const auto p = location();
    return p && contains(shapeRect(by), *p);
}

void IslandController::applyInput() {
    if (!m_panel)
        return;
    std::vector<Rect> areas;
    const auto s = screen();
    // What the island draws takes clicks at once, so that a click that comes with the pointer's
    // first move onto a button is not lost to the window below; the idle strip only while the
    // pointer is on it.
    if (s && (m_inside || m_model.dragNearby() || drawn())) {
        // The panel's own coordinates: origin at its top-left corner, y down.
        const double left = std::round(notchCentre(*s) - panelWidth / 2);
        const double top = IslandController::top(*s);
        const auto local = [&](const Rect& r) { return Rect{r.minX() - left, top - r.maxY(), r.width(), r.height()}; };
        areas.push_back(local(shapeRect(slack())));
        if (auto bubble = bubbleRect())
            areas.push_back(local(*bubble));
    }
    if (areas == m_areas && m_areasSent)
        return;
    m_areas = areas;
    m_areasSent = true;
    m_panel->setInputAreas(areas);
}

void IslandController::shapeChanged() { applyInput(); }

// ------------------------------------------------------------------ the pointer

void IslandController::pointer(PointerHost::Event event) {
    using Event = PointerHost::Event;
    if (event == Event::leftDragged && switches().shelf && m_pointer) {
        const auto zone = dropZone();
        const auto p = location();
        if (m_pointer->dragChangeCount() != m_dragBoard && zone && p) {
            if (contains(*zone, *p)) {
                if (!m_model.dragNearby()) {
                    m_model.setDragNearby(true);
                    applyInput();
                    m_model.expand(IslandTab::files);
                    if (m_dragWatch)
                        m_loop.cancel(m_dragWatch);
                    std::weak_ptr<int> life = m_life;
                    m_dragWatch = m_loop.every(seconds(dragWatchEvery), [life, this] {
                        if (!life.lock())
                            return;
                        if (m_pointer && !m_pointer->leftButtonDown()) {
                            m_loop.cancel(m_dragWatch);
                            m_dragWatch = 0;
                            dragEnd();
                        }
                    });
                }
            } else if (m_model.dragNearby() && !contains(shapeRect(kDragEscape), *p)) {
                m_model.setDragNearby(false);
                if (!m_inside)
                    m_model.collapse();
            }
        }
    } else if (event == Event::leftUp) {
        dragEnd();
    } else if (event == Event::leftDown && m_pointer) {
        m_dragBoard = m_pointer->dragChangeCount();
    }

    const auto p = location();
    const auto bubble = bubbleRect();
    const bool inBubble = p && bubble && contains(*bubble, *p);
    const bool inIsland = p && contains(shapeRect(slack()), *p);
    const bool now = inBubble || inIsland;
    if (now != m_inside) {
        m_inside = now;
        m_enteredBubble = inBubble;
        applyInput();
        if (now)
            enter();
        else
            leave();
    } else {
        applyInput();
    }
}

void IslandController::enter() {
    if (m_leaveTask) {
        m_loop.cancel(m_leaveTask);
        m_leaveTask = 0;
    }
    if (m_model.noticeHasButtons()) {
        m_model.holdNotice(true);
        return;
    }
    if (m_model.mode() == IslandModel::Mode::expanded || !switches().hover)
        return;
    if (m_hoverTask)
        m_loop.cancel(m_hoverTask);
    m_hoverTask = later(hoverDelay, [](IslandController& c) {
        c.m_hoverTask = 0;
        const bool pressed = c.m_pointer && c.m_pointer->leftButtonDown();
        if (!c.m_inside || (pressed && !c.m_model.dragNearby()))
            return;
        std::optional<IslandTab> tab;
        if (c.m_enteredBubble)
            tab = IslandTab::agents;
        else if (c.m_hosts.openingTab)
            tab = c.m_hosts.openingTab();
        c.m_model.expand(tab);
        // The level-change haptic has no counterpart on this desktop.
    });
}

// A notice that comes while the pointer already rests on the island gets no enter of its own: it is
// held as one that the pointer came to, and opens nothing over it.
void IslandController::noticeShown() {
    if (!m_inside || !m_model.noticeHasButtons())
        return;
    if (m_hoverTask) {
        m_loop.cancel(m_hoverTask);
        m_hoverTask = 0;
    }
    m_model.holdNotice(true);
}

void IslandController::leave() {
    if (m_hoverTask) {
        m_loop.cancel(m_hoverTask);
        m_hoverTask = 0;
    }
    if (m_model.noticeHasButtons())
        m_model.holdNotice(false);
    if (m_model.mode() != IslandModel::Mode::expanded || m_model.dragNearby())
        return;
    scheduleLeave(leaveDelay);
}

void IslandController::scheduleLeave(double s) {
    // An earlier close is not cancelled here: it checks the pointer again before it acts.
    m_leaveTask = later(s, [](IslandController& c) { c.closeIfOutside(); });
}

void IslandController::closeIfOutside() {
    if (!m_inside && !m_model.dragNearby())
        m_model.collapse();
}

void IslandController::modeChanged() {
    m_inside = shapeContains(slack());
    applyInput();
    if (m_model.mode() == IslandModel::Mode::expanded && !m_inside && !m_model.dragNearby() && !m_model.pinned())
        scheduleLeave(elsewhereDelay);
}

void IslandController::dragEnd() {
    if (!m_model.dragNearby())
        return;
    later(dropSettle, [](IslandController& c) {
        c.m_model.setDragNearby(false);
        c.m_model.setDropTargeted(false);
        c.m_inside = c.shapeContains(kExpandedSlack);
        c.applyInput();
        if (c.m_inside)
            return;
        c.later(afterDropDelay, [](IslandController& d) {
            if (!d.m_inside)
                d.m_model.collapse();
        });
    });
}

void IslandController::lostKey() {
    if (!m_model.holding())
        return;
    std::weak_ptr<int> life = m_life;
    m_loop.post([life, this] {
        if (!life.lock())
            return;
        if (m_model.holding() && !(m_panel && m_panel->appHasKeyWindow()) && !m_inside) {
            m_model.release();
            m_model.collapse();
        }
    });
}

} // namespace pelmora
