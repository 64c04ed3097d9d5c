// SPDX-License-Identifier: MIT
#include "island/TimerCenter.h"

#include "spine/Phrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelmora {

namespace {

constexpr Phrase kSeconds{"%d s", "%d с", "%d с", "%d s"};
constexpr Phrase kMinutes{"%d min", "%d мин", "%d хв", "%d min"};
constexpr Phrase kHours{"%d h", "%d ч", "%d год", "%d h"};

// Lengths stay finite, or the stored list could not be read back; 10^15 s is far beyond any
// countdown anyone sets.
constexpr double kLongest = 1e15;

double heldLength(double seconds) {
    if (std::isnan(seconds))
        return 0;
    return std::clamp(seconds, -kLongest, kLongest);
}

} // namespace

TimerCenter::TimerCenter(RunLoop& loop, DefaultsStore* store, Ring ring)
    : m_loop(loop), m_store(store), m_ring(std::move(ring)) {
    load();
}

TimerCenter::~TimerCenter() = default;

void TimerCenter::load() {
    if (!m_store)
        return;
    const auto data = m_store->data(defaultsKey);
    if (!data)
        return;
    const std::string_view json(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
    auto stored = IslandTimer::decode(json);
    if (!stored)
        return; // left as it is until the next save
    for (IslandTimer& timer : *stored)
        timer.ringing = false;
    m_timers = std::move(*stored);
}

void TimerCenter::save() {
    if (!m_store)
        return;
    std::vector<IslandTimer> kept;
    std::copy_if(m_timers.begin(), m_timers.end(), std::back_inserter(kept),
                 [](const IslandTimer& timer) { return !timer.ringing; });
    const auto json = IslandTimer::encode(kept);
    if (!json)
        return;
    m_store->set(defaultsKey, DefaultsData{std::vector<std::uint8_t>(json->begin(), json->end())});
}

void TimerCenter::changed() {
    m_observers.notify();
    save();
    keepTicking();
}

IslandTimer* TimerCenter::find(const QUuid& id) {
    auto it = std::find_if(m_timers.begin(), m_timers.end(), [&id](const IslandTimer& timer) { return timer.id == id; });
    return it == m_timers.end() ? nullptr : &*it;
}

void TimerCenter::start() {
    m_started = true;
    m_ticker.cancel();
    tick(m_loop.now());
    keepTicking();
}

void TimerCenter::keepTicking() {
    // Only a counting timer needs the ticker: at rest nothing wakes the program. The ticker reads
    // the wall clock, so a timer that ended while the machine slept rings as soon as it wakes.
    const bool counting = std::any_of(m_timers.begin(), m_timers.end(), [](const IslandTimer& timer) { return timer.endsAt.has_value(); });
    if (!m_started || !counting) {
        m_ticker.cancel();
        return;
    }
    if (m_ticker.active())
        return;
    m_ticker = Timer(m_loop, m_loop.every(tickInterval, [life = std::weak_ptr<int>(m_life), this] {
                         if (!life.expired())
                             tick(m_loop.now());
                     }));
}

void TimerCenter::tick(base::WallTime now, bool sound) {
    // By position over the list as it was: onFinish may add or remove timers.
    const std::size_t count = m_timers.size();
    for (std::size_t i = 0; i < count && i < m_timers.size(); ++i) {
        IslandTimer& timer = m_timers[i];
        if (!timer.endsAt || timer.remaining(now) > 0)
            continue;
        timer.endsAt.reset();
        timer.pausedRemaining.reset();
        timer.ringing = true;
        const IslandTimer ended = timer;
        if (sound) {
            m_rings = 0;
            ringStep();
        }
        m_observers.notify();
        if (onFinish)
            onFinish(ended);
        save();
    }
    keepTicking();
}

void TimerCenter::ringStep() {
    if (std::none_of(m_timers.begin(), m_timers.end(), [](const IslandTimer& timer) { return timer.ringing; }))
        return;
    if (m_rings >= maxRings)
        return;
    ++m_rings;
    m_sound = (m_ring.player && !m_ring.sound.empty()) ? m_ring.player->load(m_ring.sound) : nullptr;
    if (m_sound)
        m_sound->play();
    m_loop.after(ringInterval, [life = std::weak_ptr<int>(m_life), this] {
        if (!life.expired())
            ringStep();
    });
}

void TimerCenter::silence() {
    m_rings = 99;
    if (m_sound)
        m_sound->stop();
}

QUuid TimerCenter::add(double minutes, std::optional<std::string> label) {
    const double seconds = heldLength(minutes * 60);
    IslandTimer timer;
    timer.label = label ? std::move(*label) : TimerCenter::label(seconds);
    timer.total = seconds;
    timer.endsAt = secondsAfter(m_loop.now(), seconds);
    const QUuid id = timer.id;
    m_timers.push_back(std::move(timer));
    changed();
    return id;
}

void TimerCenter::pause(const QUuid& id) {
    IslandTimer* timer = find(id);
    // A ringing timer has nothing left to keep: it is cancelled or lengthened, never paused.
    if (!timer || timer->ringing)
        return;
    timer->pausedRemaining = timer->remaining(m_loop.now());
    timer->endsAt.reset();
    changed();
}

void TimerCenter::resume(const QUuid& id) {
    IslandTimer* timer = find(id);
    // Resuming a timer that runs would end it now; a ringing one is cancelled or lengthened.
    if (!timer || timer->running() || timer->ringing)
        return;
    timer->endsAt = secondsAfter(m_loop.now(), timer->pausedRemaining.value_or(0));
    timer->pausedRemaining.reset();
    changed();
}

void TimerCenter::toggle(const QUuid& id) {
    const IslandTimer* timer = find(id);
    if (!timer)
        return;
    if (timer->ringing)
        cancel(id);
    else if (!timer->running())
        resume(id);
    else
        pause(id);
}

void TimerCenter::extend(const QUuid& id, double minutes) {
    const double extra = heldLength(minutes * 60);
    if (IslandTimer* timer = find(id)) {
        if (!timer->endsAt && !timer->ringing) {
            timer->pausedRemaining = heldLength(timer->pausedRemaining.value_or(0) + extra);
        } else if (!timer->endsAt) {
            timer->ringing = false;
            timer->endsAt = secondsAfter(m_loop.now(), extra);
        } else {
            timer->endsAt = secondsAfter(*timer->endsAt, extra);
        }
        timer->total = heldLength(timer->total + extra);
        changed();
    }
    silence();
}

void TimerCenter::cancel(const QUuid& id) {
    std::erase_if(m_timers, [&id](const IslandTimer& timer) { return timer.id == id; });
    const bool stillRinging =
        std::any_of(m_timers.begin(), m_timers.end(), [](const IslandTimer& timer) { return timer.ringing; });
    if (!stillRinging)
        silence();
    changed();
}

std::optional<IslandTimer> TimerCenter::nearest() const {
    for (const IslandTimer& timer : m_timers)
        if (timer.ringing)
            return timer;
    const base::WallTime now = m_loop.now();
    const IslandTimer* soonest = nullptr;
    for (const IslandTimer& timer : m_timers)
        if (timer.running() && (!soonest || timer.remaining(now) < soonest->remaining(now)))
            soonest = &timer;
    if (soonest)
        return *soonest;
    for (const IslandTimer& timer : m_timers)
        if (timer.pausedRemaining)
            return timer;
    return std::nullopt;
}

bool TimerCenter::hasActive() const {
    return std::any_of(m_timers.begin(), m_timers.end(), [](const IslandTimer& timer) {
        return timer.endsAt || timer.ringing || timer.pausedRemaining;
    });
}

std::string TimerCenter::label(double seconds) {
    const double x = std::isnan(seconds) ? 0 : std::clamp(seconds, -kLongest, kLongest);
    const auto s = std::max<std::int64_t>(std::llround(x), 1);
    if (s < 60)
        return kSeconds(s);
    const std::int64_t m = std::llround(x / 60);
    if (m < 60 || m % 60 != 0)
        return kMinutes(m);
    return kHours(m / 60);
}

} // namespace pelmora
