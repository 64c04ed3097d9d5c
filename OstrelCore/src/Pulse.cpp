// SPDX-License-Identifier: MIT
#include <OstrelCore/Pulse.h>

#include "HashMix.h"

#include <algorithm>
#include <utility>

namespace ostrel {

JSONValue Topic::toJSON() const { return m_raw; }

Result<Topic> Topic::fromJSON(const JSONValue& json)
{
    if (const std::string* text = json.asString())
        return Topic(*text);
    return OstrelError::invalidValue("a topic must be a string");
}

std::size_t Pulse::Event::hash() const
{
    std::size_t seed = std::hash<std::uint64_t>{}(sequence);
    hashMix(seed, std::hash<base::WallTime::rep>{}(time.time_since_epoch().count()));
    hashMix(seed, std::hash<Topic>{}(topic));
    hashMix(seed, taskID ? std::hash<std::string>{}(*taskID) : 0x7a5c);
    hashMix(seed, payload.hash());
    return seed;
}

bool Pulse::Subscriber::accepts(const Topic& topic) const
{
    if (topics && !topics->contains(topic))
        return false;
    return !prefix || topic.rawValue().starts_with(*prefix);
}

Pulse::Pulse(std::size_t keep, const base::Clock& clock)
    : m_state(std::make_shared<Locked<State>>()), m_keep(keep), m_clock(clock)
{
}

Pulse::~Pulse()
{
    // Taken out first: ending a stream runs its hook, which takes the lock to unsubscribe.
    auto subscribers = m_state->with([](State& state) { return std::exchange(state.subscribers, {}); });
    for (auto& [id, subscriber] : subscribers)
        subscriber.sink->finish();
}

Pulse::Event Pulse::publish(const Topic& topic, std::optional<std::string> taskID, JSONValue payload)
{
    std::vector<std::shared_ptr<EventSink<Event>>> receivers;
    Event event = m_state->with([&](State& state) {
        Event made{++state.sequence, m_clock.now(), topic, std::move(taskID), std::move(payload)};
        if (m_keep > 0) {
            state.recent.push_back(made);
            while (state.recent.size() > m_keep)
                state.recent.pop_front();
        }
        for (const auto& [id, subscriber] : state.subscribers) {
            if (subscriber.accepts(topic))
                receivers.push_back(subscriber.sink);
        }
        return made;
    });
    // A receiver may have ended meanwhile; its push is then refused and that is fine.
    for (const auto& sink : receivers)
        sink->push(event);
    return event;
}

EventStream<Pulse::Event> Pulse::events(std::optional<std::unordered_set<Topic>> topics,
                                        std::optional<std::string> prefix, std::size_t buffer)
{
    const auto id = m_state->with([](State& state) { return state.nextSubscriber++; });
    std::weak_ptr<Locked<State>> weakState = m_state;
    auto [stream, sink] = EventStream<Event>::makeBounded(buffer, [weakState, id] {
        auto state = weakState.lock();
        if (!state)
            return;
        // The sink leaves the map under the lock but is released after it: releasing the last
        // reference to a sink may end its stream, which would come back here.
        auto gone = state->with([id](State& s) {
            std::shared_ptr<EventSink<Event>> sink;
            if (auto found = s.subscribers.find(id); found != s.subscribers.end()) {
                sink = std::move(found->second.sink);
                s.subscribers.erase(found);
            }
            return sink;
        });
    });
    auto shared = std::make_shared<EventSink<Event>>(std::move(sink));
    m_state->with([&](State& state) {
        state.subscribers.emplace(id, Subscriber{std::move(topics), std::move(prefix), std::move(shared)});
    });
    return std::move(stream);
}

std::vector<Pulse::Event> Pulse::recent(std::size_t count) const
{
    return m_state->with([count](const State& state) {
        const auto take = std::min(count, state.recent.size());
        return std::vector<Event>(state.recent.end() - static_cast<std::ptrdiff_t>(take), state.recent.end());
    });
}

std::size_t Pulse::subscriberCount() const
{
    return m_state->with([](const State& state) { return state.subscribers.size(); });
}

} // namespace ostrel
