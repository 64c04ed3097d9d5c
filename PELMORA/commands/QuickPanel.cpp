// SPDX-License-Identifier: MIT
#include "commands/QuickPanel.h"

#include "host/EventTapHost.h"
#include "spine/SettingsDefaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pelmora {

namespace QuickPhrases {
const Phrase title{"Favorites", "Избранное", "Вибране", "Favoris"};
const Phrase edit{"Edit", "Изменить", "Змінити", "Modifier"};
} // namespace QuickPhrases

namespace QuickGeometry {

Size size(std::size_t count) {
    const std::size_t rows = std::max<std::size_t>(1, (std::max<std::size_t>(count, 1) + columns - 1) / columns);
    return {width, static_cast<double>(rows) * 84 + 58};
}

namespace {

void quickAppend(std::string& out, double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc())
        out.append(buffer, end);
}

void quickSkipSpaces(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

bool quickTake(std::string_view& text, char c) {
    quickSkipSpaces(text);
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

std::optional<double> quickNumber(std::string_view& text) {
    quickSkipSpaces(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value) || std::fabs(value) > farthest)
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool quickContains(const Rect& r, Point p) { return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY(); }

} // namespace

std::string originText(Point origin) {
    std::string out = "{";
    quickAppend(out, origin.x);
    out += ", ";
    quickAppend(out, origin.y);
    out += "}";
    return out;
}

std::optional<Point> parseOrigin(std::string_view text) {
    if (!quickTake(text, '{'))
        return std::nullopt;
    const auto x = quickNumber(text);
    if (!x || !quickTake(text, ','))
        return std::nullopt;
    const auto y = quickNumber(text);
    if (!y || !quickTake(text, '}'))
        return std::nullopt;
    quickSkipSpaces(text);
    if (!text.empty())
        return std::nullopt;
    return Point{*x, *y};
}

Point place(std::optional<Point> stored, const std::vector<Rect>& visibleFrames, const Rect& pointerVisible, double height) {
    if (stored) {
        const Point probe{stored->x + 20, stored->y + 20};
        for (const Rect& frame : visibleFrames)
            if (quickContains(frame, probe))
                return *stored;
    }
    return {pointerVisible.minX() + (pointerVisible.width() - width) / 2,
            pointerVisible.minY() + pointerVisible.height() / 2 - height / 2};
}

} // namespace QuickGeometry

void QuickPanel::toggle() {
    if (!isVisible())
        show();
    else
        hide();
}

void QuickPanel::show() {
    const Size size = QuickGeometry::size(m_hooks.count ? m_hooks.count() : 0);
    std::optional<Point> stored;
    if (const auto text = SettingsDefaults::store().text(kOriginKey))
        stored = QuickGeometry::parseOrigin(*text);
    const std::vector<Rect> frames = m_hooks.visibleFrames ? m_hooks.visibleFrames() : std::vector<Rect>{};
    const Rect pointer = m_hooks.pointerVisibleFrame ? m_hooks.pointerVisibleFrame() : Rect{};
    const Point origin = QuickGeometry::place(stored, frames, pointer, size.height);
    if (m_hooks.show)
        m_hooks.show(Rect(origin, size));
    watch(true);
}

void QuickPanel::watch(bool on) {
    if (m_watching == on)
        return;
    m_watching = on;
    if (m_hooks.watchKeys)
        m_hooks.watchKeys(on);
}

bool QuickPanel::keyDown(std::uint16_t keyCode, std::uint64_t flags) {
    constexpr std::uint64_t modifiers = InputFlags::shift | InputFlags::control | InputFlags::option | InputFlags::command;
    if (keyCode != kEscape || (flags & modifiers) != 0 || !isVisible())
        return false;
    hide();
    return true;
}

void QuickPanel::storeOrigin() {
    if (const auto frame = m_hooks.frame ? m_hooks.frame() : std::nullopt)
        SettingsDefaults::store().set(kOriginKey, QuickGeometry::originText(frame->origin));
}

void QuickPanel::hide() {
    watch(false);
    if (!m_hooks.frame || !m_hooks.frame())
        return;
    storeOrigin();
    m_dragOrigin.reset();
    if (m_hooks.hide)
        m_hooks.hide();
}

void QuickPanel::refresh() {
    if (m_hooks.redraw)
        m_hooks.redraw();
    if (!isVisible())
        return;
    const auto frame = m_hooks.frame ? m_hooks.frame() : std::nullopt;
    if (!frame)
        return;
    const Size size = QuickGeometry::size(m_hooks.count ? m_hooks.count() : 0);
    if (size.height == frame->height())
        return;
    if (m_hooks.setFrame)
        m_hooks.setFrame(Rect(frame->minX(), frame->minY() + frame->height() - size.height, size.width, size.height));
}

void QuickPanel::drag(double dx, double dy, bool ended) {
    const auto frame = m_hooks.frame ? m_hooks.frame() : std::nullopt;
    if (!frame)
        return;
    if (!m_dragOrigin)
        m_dragOrigin = frame->origin;
    if (m_hooks.setFrame)
        m_hooks.setFrame(Rect(Point{m_dragOrigin->x + dx, m_dragOrigin->y - dy}, frame->size));
    if (ended) {
        m_dragOrigin.reset();
        storeOrigin();
    }
}

} // namespace pelmora
