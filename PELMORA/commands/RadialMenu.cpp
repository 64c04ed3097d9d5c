// SPDX-License-Identifier: MIT
#include "commands/RadialMenu.h"

#include "platform/PlatformHosts.h"
#include "platform/ScreenSpace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace RadialGeometry {

std::optional<std::size_t> slice(double dx, double dy, std::size_t n) {
    const double d = std::hypot(dx, dy);
    if (n == 0 || !std::isfinite(d) || d <= deadZone)
        return std::nullopt;
    constexpr double turn = 2 * std::numbers::pi;
    double a = std::atan2(dx, dy);
    if (a < 0)
        a += turn;
    const double w = turn / static_cast<double>(n);
    const double steps = std::floor(std::fmod(a + w / 2, turn) / w);
    return static_cast<std::size_t>(std::clamp(steps, 0.0, static_cast<double>(n))) % n;
}

Point clampCenter(Point p, const Rect& screen) {
    const double h = size / 2;
    double x = std::max(p.x, screen.minX() + h);
    x = std::min(screen.maxX() - h, x);
    double y = std::max(p.y, screen.minY() + h);
    y = std::min(screen.maxY() - h, y);
    return {x, y};
}

Point sliceOffset(std::size_t i, std::size_t n) {
    const double step = 2 * std::numbers::pi / static_cast<double>(std::max<std::size_t>(n, 1));
    const double angle = step * static_cast<double>(i);
    return {std::sin(angle) * radius, -std::cos(angle) * radius};
}

} // namespace RadialGeometry

void RadialState::setActions(std::vector<ActionDefinition> actions) {
    m_actions = std::move(actions);
    changed();
}

void RadialState::setHighlighted(std::optional<std::size_t> index) {
    if (m_highlighted == index)
        return;
    m_highlighted = index;
    changed();
}

void RadialState::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    changed();
}

RadialMenu::RadialMenu(RunLoop& loop, Hooks hooks) : m_loop(loop), m_hooks(std::move(hooks)), m_openedAt(loop.now()) {}

RadialMenu::~RadialMenu() {
    *m_life = false;
    if (m_open && m_hooks.watch)
        m_hooks.watch(false);
}

void RadialMenu::press() {
    if (!m_open) {
        ScreenHost* screens = platformHosts().screens;
        std::optional<Point> pointer = screens ? screens->pointer() : std::nullopt;
        open(pointer.value_or(Point{}));
        return;
    }
    if (m_sticky)
        close(true);
}

void RadialMenu::release() {
    if (!m_open)
        return;
    if (m_state.highlighted()) {
        close(true);
        return;
    }
    if (m_loop.now() - m_openedAt < kTapLimit)
        m_sticky = true;
    else
        close(false);
}

void RadialMenu::open(Point at) {
    std::vector<ActionDefinition> slices;
    const std::vector<std::string> ids = m_hooks.favorites ? m_hooks.favorites() : std::vector<std::string>{};
    for (const std::string& id : ids) {
        if (slices.size() == RadialGeometry::maxSlices)
            break;
        if (auto action = m_hooks.lookup ? m_hooks.lookup(id) : std::nullopt)
            slices.push_back(std::move(*action));
    }
    if (slices.empty())
        return;
    m_state.setActions(std::move(slices));
    m_state.setHighlighted(std::nullopt);
    m_open = true;
    m_sticky = false;
    m_openedAt = m_loop.now();
    ++m_opening;

    std::optional<ScreenInfo> screen;
    if (ScreenHost* host = platformHosts().screens)
        for (const ScreenInfo& candidate : host->screens())
            if (ScreenSpace::mouseInRect(at, candidate.frame)) {
                screen = candidate;
                break;
            }
    if (!screen)
        screen = ScreenSpace::mouseScreen();
    // Without any screen there is nothing to keep the pie on.
    m_center = screen->frame.isEmpty() ? at : RadialGeometry::clampCenter(at, screen->frame);

    m_shownOnce = true;
    if (m_hooks.show)
        m_hooks.show(m_center);
    m_state.setShown(true);
    if (m_hooks.watch)
        m_hooks.watch(true);
}

void RadialMenu::close(bool run) {
    if (!m_open)
        return;
    m_open = false;
    m_sticky = false;
    if (m_hooks.watch)
        m_hooks.watch(false);
    std::optional<ActionDefinition> chosen;
    if (const auto index = m_state.highlighted(); run && index && *index < m_state.actions().size())
        chosen = m_state.actions()[*index];
    m_state.setShown(false);
    std::weak_ptr<bool> life = m_life;
    if (m_shownOnce) {
        const std::uint64_t opening = m_opening;
        m_loop.after(kHideDelay, [this, life, opening] {
            // A pie opened again meanwhile keeps its window.
            if (life.expired() || m_open || m_opening != opening)
                return;
            if (m_hooks.hide)
                m_hooks.hide();
        });
    }
    if (chosen)
        m_loop.after(kRunDelay, [chosen = std::move(*chosen)] { chosen.run(); });
}

void RadialMenu::track() {
    if (!m_open)
        return;
    ScreenHost* screens = platformHosts().screens;
    const std::optional<Point> pointer = screens ? screens->pointer() : std::nullopt;
    if (!pointer)
        return;
    const auto index = RadialGeometry::slice(pointer->x - m_center.x, pointer->y - m_center.y, m_state.actions().size());
    m_state.setHighlighted(index);
}

void RadialMenu::pick(std::size_t index) {
    if (!m_open)
        return;
    m_state.setHighlighted(index);
    close(true);
}

void RadialMenu::clickedElsewhere() {
    if (m_sticky)
        close(m_state.highlighted().has_value());
}

void RadialMenu::keyDown(std::uint16_t keyCode) {
    constexpr std::uint16_t escape = 53;
    if (keyCode == escape)
        close(false);
}

} // namespace pelmora
