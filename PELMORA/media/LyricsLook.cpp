// SPDX-License-Identifier: MIT
#include "media/LyricsLook.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

LyricsLook::Row LyricsLook::row(int i, int current) {
    if (current >= 0 && i == current)
        return {1, 1, 0};
    const int d = i - current;
    const double opacity = current < 0 || d > 0 ? 0.4 : 0.28;
    const double blur = std::min(std::max(std::abs(d) - 1, 0) * 0.75, 2.6);
    return {opacity, 0.955, blur};
}

double LyricsLook::delay(int i, int current) {
    const int k = i - std::max(current, 0);
    return k < 1 ? 0 : std::min(k * 0.032, 0.24);
}

double LyricsLook::top(int index, const std::vector<std::optional<double>>& heights, double spacing, double assumed) {
    double sum = 0;
    for (int i = 0; i < std::max(index, 0); ++i) {
        const bool measured = std::size_t(i) < heights.size() && heights[std::size_t(i)];
        sum += (measured ? *heights[std::size_t(i)] : assumed) + spacing;
    }
    return sum;
}

double LyricsLook::fill(double position, double start, double end) {
    return std::clamp((position - start) / std::max(end - start, 0.01), 0.0, 1.0);
}

LyricsLook::Sweep LyricsLook::sweep(double fill) {
    if (fill <= 0)
        return {0, 0};
    if (fill >= 1)
        return {1, 1};
    const double x = 1.3 * fill;
    const double a = std::clamp(x - 0.3, 0.0, 0.998);
    const double b = std::min(std::max(x, a + 0.001), 0.999);
    return {a, b};
}

double LyricsLook::glow(double fill) { return std::sin(std::clamp(fill, 0.0, 1.0) * std::numbers::pi) * 0.5; }

double LyricsLook::raise(double fill) { return 1.4 * std::clamp(fill, 0.0, 1.0); }

double LyricsLook::gapProgress(double position, double lineTime, std::optional<double> nextTime) {
    const double end = nextTime.value_or(lineTime + 4);
    const double gap = std::clamp(end - lineTime, 0.6, 30.0);
    return std::clamp((position - lineTime) / gap, 0.0, 1.0);
}

LyricsLook::Dot LyricsLook::dot(std::optional<double> lit, int k) {
    const double b = lit ? std::clamp((*lit - k / 3.0) * 3, 0.0, 1.0) : 0.0;
    return {0.35 + 0.65 * b, 0.86 + 0.2 * b};
}

double LyricsLook::breath(std::optional<double> seconds) {
    return seconds ? 1 + 0.06 * std::sin(std::numbers::pi * *seconds / 1.2) : 1.0;
}

const Spring& LyricsListMotion::move() {
    static const Spring spring{0.72, 0.84};
    return spring;
}

const Spring& LyricsListMotion::light() {
    static const Spring spring{0.55, 0.86};
    return spring;
}

double LyricsListMotion::along(const Segment& s, double now, double* velocity) {
    if (now <= s.start) {
        if (velocity)
            *velocity = s.velocity;
        return s.from;
    }
    const Spring::State state = move().at(s.from - s.target, s.velocity, now - s.start);
    if (velocity)
        *velocity = state.velocity;
    return s.target + state.offset;
}

void LyricsListMotion::set(int current, double target, std::size_t rows, double now, bool animate) {
    if (!animate) {
        m_rows.assign(rows, Segment{-1e9, target, 0, target});
        m_current = m_previous = current;
        m_changed = -1e9;
        m_target = target;
        return;
    }
    if (current == m_current && target == m_target && rows == m_rows.size())
        return;
    std::vector<Segment> next(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        // A row keeps its old course during its delay and sets out from where that brought it.
        const double start = now + LyricsLook::delay(int(i), current);
        double velocity = 0;
        const double from = i < m_rows.size() ? along(m_rows[i], start, &velocity) : m_target;
        next[i] = Segment{start, from, velocity, target};
    }
    m_rows = std::move(next);
    if (current != m_current) {
        m_previous = m_current;
        m_changed = now;
    }
    m_current = current;
    m_target = target;
}

double LyricsListMotion::offset(int i, double now) const {
    if (i < 0 || std::size_t(i) >= m_rows.size())
        return m_target;
    return along(m_rows[std::size_t(i)], now);
}

LyricsLook::Row LyricsListMotion::look(int i, double now) const {
    const LyricsLook::Row to = LyricsLook::row(i, m_current);
    if (now - m_changed >= light().settleTime())
        return to;
    const LyricsLook::Row from = LyricsLook::row(i, m_previous);
    const double left = light().at(1, 0, std::max(0.0, now - m_changed)).offset;
    const auto mix = [&](double a, double b) { return b + (a - b) * left; };
    return {mix(from.opacity, to.opacity), mix(from.scale, to.scale), std::max(0.0, mix(from.blur, to.blur))};
}

bool LyricsListMotion::moving(double now) const {
    return now - m_changed < std::max(move().settleTime() + 0.24, light().settleTime()) ||
           std::any_of(m_rows.begin(), m_rows.end(), [&](const Segment& s) {
               return now < s.start + move().settleTime();
           });
}

} // namespace pelmora
