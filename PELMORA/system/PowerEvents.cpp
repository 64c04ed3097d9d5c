// SPDX-License-Identifier: MIT
#include "system/PowerEvents.h"

#include "spine/HubPhrases.h"
#include "spine/Say.h"

#include <cmath>

namespace pelmora {

PowerEvents::PowerEvents(RunLoop& main, std::shared_ptr<const PowerSourceHost> sources, Duration poll)
    : m_main(main), m_sources(std::move(sources)), m_poll(poll) {}

std::optional<PowerEvents::State> PowerEvents::read(const PowerSourceHost& sources) {
    auto info = sources.read();
    if (!info)
        return std::nullopt;
    const bool adapter = info->providingType == "AC Power";
    for (const auto& source : info->sources) {
        if (source.type != "InternalBattery")
            continue;
        const double current = std::round(source.currentCapacity.value_or(0));
        double maximum = source.maxCapacity ? std::round(*source.maxCapacity) : 100;
        if (maximum < 2)
            maximum = 1;
        const int percent = static_cast<int>(std::lround(current / maximum * 100));
        return State{adapter, percent, source.isCharging.value_or(false), true};
    }
    return State{adapter, 100, false, false};
}

std::vector<PowerEvents::Event> PowerEvents::transitions(const State& from, const State& to, std::set<int>& warned) {
    std::vector<Event> events;
    if (!from.present || !to.present)
        return events;
    if (to.adapter) {
        if (!from.adapter) {
            warned.clear();
            events.push_back(Event::plugged(to.percent, to.charging));
        }
        if (to.percent >= 100 && from.percent <= 99)
            events.push_back(Event::full());
    } else {
        if (from.adapter)
            events.push_back(Event::unplugged(to.percent));
        for (int level : warningLevels)
            if (to.percent <= level && level < from.percent && !warned.contains(level)) {
                warned.insert(level);
                events.push_back(Event::low(level));
            }
    }
    return events;
}

void PowerEvents::start() {
    if (m_source.active())
        return;
    m_state = read(*m_sources);
    m_source = Timer(m_main, m_main.every(m_poll, [this] { notify(); }));
}

void PowerEvents::notify() {
    auto next = read(*m_sources);
    if (!next || !next->present)
        return;
    if (m_state)
        for (const Event& event : transitions(*m_state, *next, m_warned))
            if (onEvent)
                onEvent(event);
    m_state = next;
}

PowerNotice powerNotice(const PowerEvents::Event& event) {
    using Kind = PowerEvents::Event::Kind;
    const double level = event.percent / 100.0;
    switch (event.kind) {
    case Kind::plugged:
        return {event.charging ? "bolt.fill" : "powerplug.fill", PowerNotice::Tint::positive,
                std::string(event.charging ? Phrases::charging.text() : Phrases::onPower.text()),
                Say::percent(event.percent), PowerNotice::Style::success, 2.6, level};
    case Kind::unplugged:
        return {"battery.75percent", PowerNotice::Tint::ink, std::string(Phrases::onBattery.text()),
                Say::percent(event.percent), PowerNotice::Style::info, 2.4, level};
    case Kind::low:
        return {event.percent <= 10 ? "battery.0percent" : "battery.25percent", PowerNotice::Tint::danger,
                std::string(Phrases::batteryLow.text()), Say::percent(event.percent), PowerNotice::Style::warning,
                5, level};
    case Kind::full:
        return {"battery.100percent.bolt", PowerNotice::Tint::positive, std::string(Phrases::charged.text()),
                std::nullopt, PowerNotice::Style::success, 3, 1.0};
    }
    return {};
}

} // namespace pelmora
