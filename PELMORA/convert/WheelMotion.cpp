// SPDX-License-Identifier: MIT
#include "convert/WheelMotion.h"

#include "platform/kit/Overlay.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

namespace {

constexpr auto kMotionFrame = std::chrono::microseconds(16667);

double elapsed(base::WallTime from, base::WallTime to) { return std::chrono::duration<double>(to - from).count(); }

bool motionInside(std::optional<std::int64_t> position, std::size_t count) {
    return position && *position >= 0 && *position < static_cast<std::int64_t>(count);
}

double level(bool on) { return on ? 1.0 : 0.0; }

} // namespace

WheelCard WheelCard::of(const WheelModel& model) {
    if (motionInside(model.highlighted(), model.plan().formats.size()))
        return {Kind::format, *model.highlighted()};
    if (motionInside(model.group(), model.plan().slices.size()))
        return {Kind::group, *model.group()};
    return {};
}

const Spring& WheelMotion::showSpring() {
    static const Spring s{0.34, 0.8, 0};
    return s;
}

const Spring& WheelMotion::highlightSpring() {
    static const Spring s{0.22, 0.78, 0};
    return s;
}

const Spring& WheelMotion::pickSpring() {
    static const Spring s{0.2, 0.6, 0};
    return s;
}

WheelMotion::Frame WheelMotion::Frame::settled(const WheelModel& model) {
    Frame frame;
    const auto& plan = model.plan();
    const auto lit = model.litGroup();
    frame.appear = level(model.shown());
    for (std::size_t k = 0; k < plan.slices.size(); ++k)
        frame.lit.push_back(level(lit == static_cast<std::int64_t>(k)));
    for (std::size_t i = 0; i < plan.formats.size(); ++i) {
        frame.highlight.push_back(level(model.highlighted() == static_cast<std::int64_t>(i)));
        frame.press.push_back(level(model.chosen() == static_cast<std::int64_t>(i)));
    }
    frame.card = frame.previous = WheelCard::of(model);
    return frame;
}

double WheelMotion::Follow::value(base::WallTime now) const {
    const double t = elapsed(since, now);
    switch (curve) {
    case Curve::none:
        break;
    case Curve::spring:
        if (t < spring->settleTime())
            return target + spring->at(start, velocity, t).offset;
        break;
    case Curve::easeIn:
    case Curve::easeOut:
        if (t < this->seconds) {
            const double k = t / this->seconds;
            return start + (target - start) * (curve == Curve::easeIn ? Glass::easeIn(k) : Glass::easeOut(k));
        }
        break;
    }
    return target;
}

double WheelMotion::Follow::speed(base::WallTime now) const {
    if (!moving(now))
        return 0;
    if (curve == Curve::spring)
        return spring->at(start, velocity, elapsed(since, now)).velocity;
    constexpr auto step = std::chrono::milliseconds(1);
    return (value(now + step) - value(now)) / 0.001;
}

bool WheelMotion::Follow::moving(base::WallTime now) const {
    switch (curve) {
    case Curve::none:
        return false;
    case Curve::spring:
        return elapsed(since, now) < spring->settleTime();
    case Curve::easeIn:
    case Curve::easeOut:
        return elapsed(since, now) < this->seconds;
    }
    return false;
}

void WheelMotion::Follow::snap(double to) {
    target = to;
    curve = Curve::none;
}

void WheelMotion::Follow::go(double to, base::WallTime now, const Spring& along) {
    if (to == target)
        return;
    // A move that is interrupted carries on from where it is, at the speed it has.
    const double from = value(now);
    velocity = speed(now);
    start = from - to;
    target = to;
    since = now;
    spring = &along;
    curve = start == 0 && velocity == 0 ? Curve::none : Curve::spring;
}

void WheelMotion::Follow::go(double to, base::WallTime now, Curve along, double duration) {
    if (to == target)
        return;
    start = value(now);
    target = to;
    since = now;
    seconds = duration;
    curve = start == to ? Curve::none : along;
}

WheelMotion::WheelMotion(WheelModel& model, RunLoop& loop, std::function<void()> repaint)
    : m_model(model), m_loop(loop), m_repaint(std::move(repaint)) {
    snapAll();
    std::weak_ptr<bool> alive = m_alive;
    m_model.onChange([this, alive](WheelModel::Property property) {
        if (alive.lock())
            changed(property);
    });
}

WheelMotion::~WheelMotion() = default;

WheelMotion::Frame WheelMotion::frame() const {
    const auto now = m_loop.now();
    Frame frame;
    frame.appear = m_appear.value(now);
    for (const auto& lit : m_lit)
        frame.lit.push_back(lit.value(now));
    for (const auto& highlight : m_highlight)
        frame.highlight.push_back(highlight.value(now));
    for (const auto& press : m_press)
        frame.press.push_back(press.value(now));
    frame.card = m_card;
    frame.previous = m_previous;
    frame.fade = m_fade.value(now);
    return frame;
}

bool WheelMotion::moving() const {
    const auto now = m_loop.now();
    const auto any = [now](const std::vector<Follow>& all) {
        return std::any_of(all.begin(), all.end(), [now](const Follow& f) { return f.moving(now); });
    };
    return m_appear.moving(now) || m_fade.moving(now) || any(m_lit) || any(m_highlight) || any(m_press);
}

void WheelMotion::changed(WheelModel::Property property) {
    switch (property) {
    case WheelModel::Property::files:
    case WheelModel::Property::plan:
    case WheelModel::Property::fromClipboard:
        if (!m_snapping) {
            m_snapping = true;
            std::weak_ptr<bool> alive = m_alive;
            m_loop.post([this, alive] {
                if (alive.lock())
                    m_snapping = false;
            });
        }
        snapAll();
        break;
    case WheelModel::Property::shown:
        if (m_snapping)
            m_appear.snap(level(m_model.shown()));
        else if (m_model.shown())
            m_appear.go(1, m_loop.now(), showSpring());
        else
            m_appear.go(0, m_loop.now(), Follow::Curve::easeIn, closeSeconds);
        break;
    case WheelModel::Property::highlighted:
    case WheelModel::Property::group:
    case WheelModel::Property::chosen:
        follow();
        break;
    }
    animate();
    if (m_repaint)
        m_repaint();
}

void WheelMotion::snapAll() {
    const auto& plan = m_model.plan();
    m_lit.assign(plan.slices.size(), Follow{});
    m_highlight.assign(plan.formats.size(), Follow{});
    m_press.assign(plan.formats.size(), Follow{});
    m_appear.snap(level(m_model.shown()));
    const bool was = m_snapping;
    m_snapping = true;
    follow();
    m_snapping = was;
}

void WheelMotion::follow() {
    const auto now = m_loop.now();
    const auto set = [this, now](Follow& f, bool on, const Spring& along) {
        if (m_snapping)
            f.snap(level(on));
        else
            f.go(level(on), now, along);
    };
    const auto lit = m_model.litGroup();
    for (std::size_t k = 0; k < m_lit.size(); ++k)
        set(m_lit[k], lit == static_cast<std::int64_t>(k), highlightSpring());
    for (std::size_t i = 0; i < m_highlight.size(); ++i) {
        set(m_highlight[i], m_model.highlighted() == static_cast<std::int64_t>(i), highlightSpring());
        set(m_press[i], m_model.chosen() == static_cast<std::int64_t>(i), pickSpring());
    }
    const WheelCard card = WheelCard::of(m_model);
    if (m_snapping) {
        m_card = m_previous = card;
        m_fade.snap(1);
    } else if (card != m_card) {
        // The card on screen fades out while the new one fades in.
        m_previous = m_card;
        m_card = card;
        m_fade.snap(0);
        m_fade.go(1, now, Follow::Curve::easeOut, fadeSeconds);
    }
}

void WheelMotion::animate() {
    if (m_frames.active() || !moving())
        return;
    m_frames = Timer(m_loop, m_loop.every(kMotionFrame, [this] {
        // The last frame draws the settled state, then the frames stop.
        const bool more = moving();
        if (m_repaint)
            m_repaint();
        if (!more)
            m_frames.cancel();
    }));
}

} // namespace pelmora
