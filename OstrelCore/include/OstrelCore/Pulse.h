// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/EventStream.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Locked.h>
#include <OstrelCore/Result.h>

#include <Base/Clock.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ostrel {

// The dotted name of an event kind. Any text is a topic; the engine's own are the constants.
class Topic {
public:
    Topic() = default;
    Topic(std::string raw) : m_raw(std::move(raw)) {}
    Topic(std::string_view raw) : m_raw(raw) {}
    Topic(const char* raw) : m_raw(raw) {}

    const std::string& rawValue() const { return m_raw; }
    const std::string& description() const { return m_raw; }

    // Encoded as the bare string; decoding takes any string.
    JSONValue toJSON() const;
    static Result<Topic> fromJSON(const JSONValue& json);

    bool operator==(const Topic&) const = default;

    static const Topic taskStarted;
    static const Topic taskProgress;
    static const Topic taskText;
    static const Topic taskFinished;
    static const Topic taskFailed;
    static const Topic toolStarted;
    static const Topic toolFinished;
    static const Topic toolFailed;
    static const Topic stepStarted;
    static const Topic stepFinished;
    static const Topic stepFailed;
    static const Topic confirmationRequested;
    static const Topic confirmationAnswered;
    static const Topic modelRouted;
    static const Topic modelLoaded;
    static const Topic modelUnloaded;
    static const Topic modelUsage;
    static const Topic contextChanged;
    static const Topic memoryChanged;

private:
    std::string m_raw;
};

inline const Topic Topic::taskStarted{"task.started"};
inline const Topic Topic::taskProgress{"task.progress"};
inline const Topic Topic::taskText{"task.text"};
inline const Topic Topic::taskFinished{"task.finished"};
inline const Topic Topic::taskFailed{"task.failed"};
inline const Topic Topic::toolStarted{"tool.started"};
inline const Topic Topic::toolFinished{"tool.finished"};
inline const Topic Topic::toolFailed{"tool.failed"};
inline const Topic Topic::stepStarted{"graph.step.started"};
inline const Topic Topic::stepFinished{"graph.step.finished"};
inline const Topic Topic::stepFailed{"graph.step.failed"};
inline const Topic Topic::confirmationRequested{"confirmation.requested"};
inline const Topic Topic::confirmationAnswered{"confirmation.answered"};
inline const Topic Topic::modelRouted{"model.routed"};
inline const Topic Topic::modelLoaded{"model.loaded"};
inline const Topic Topic::modelUnloaded{"model.unloaded"};
inline const Topic Topic::modelUsage{"model.usage"};
inline const Topic Topic::contextChanged{"context.changed"};
inline const Topic Topic::memoryChanged{"memory.changed"};

} // namespace ostrel

template <> struct std::hash<ostrel::Topic> {
    std::size_t operator()(const ostrel::Topic& t) const noexcept { return std::hash<std::string>{}(t.rawValue()); }
};

namespace ostrel {

// The engine's in-process event bus, one per engine, shared by reference by every service.
// Every member may be called from any thread. Publishing never waits for a subscriber and never
// fails: events reach the subscribers after the bus's lock is released, so a consumer may
// publish while it handles an event, and a subscriber that reads too slowly loses its oldest
// unread events instead of holding anyone up.
class Pulse {
public:
    struct Event {
        std::uint64_t sequence = 0; // 1 for the bus's first event, one more for each further one
        base::WallTime time;        // when it was published
        Topic topic;
        std::optional<std::string> taskID;
        JSONValue payload; // in the publisher's shape

        bool operator==(const Event&) const = default;
        std::size_t hash() const;
    };

    // The sizes the engine uses: its ring, and the buffer each of its subscribers passes.
    static constexpr std::size_t engineKeep = 256;
    static constexpr std::size_t engineBuffer = 512;

    // A bus whose ring holds the last `keep` events (none with 0). Event times come from
    // `clock`, which must outlive the bus.
    explicit Pulse(std::size_t keep = engineKeep, const base::Clock& clock = base::SystemClock::shared());
    // Ends every live subscription's stream normally; readers get their unread events first.
    ~Pulse();
    Pulse(const Pulse&) = delete;
    Pulse& operator=(const Pulse&) = delete;

    Event publish(const Topic& topic, std::optional<std::string> taskID, JSONValue payload);
    Event publish(const Topic& topic, JSONValue payload = JSONValue()) { return publish(topic, std::nullopt, std::move(payload)); }

    // Every later event whose topic is in `topics` (when given) and begins with `prefix` (when
    // given). At most `buffer` unread events wait (at least one); a further one drops the
    // oldest. Earlier events are not replayed. Cancelling or dropping the stream ends the
    // subscription at once.
    EventStream<Event> events(std::optional<std::unordered_set<Topic>> topics = std::nullopt,
                              std::optional<std::string> prefix = std::nullopt,
                              std::size_t buffer = engineBuffer);

    // The last `count` events of the ring, oldest first (fewer when it holds fewer).
    std::vector<Event> recent(std::size_t count) const;
    std::size_t subscriberCount() const;

private:
    struct Subscriber {
        std::optional<std::unordered_set<Topic>> topics;
        std::optional<std::string> prefix;
        // Shared so a publisher can deliver after letting go of the lock.
        std::shared_ptr<EventSink<Event>> sink;

        bool accepts(const Topic& topic) const;
    };

    struct State {
        std::uint64_t sequence = 0; // the last number handed out
        std::uint64_t nextSubscriber = 0;
        std::unordered_map<std::uint64_t, Subscriber> subscribers;
        std::deque<Event> recent; // oldest first
    };

    std::shared_ptr<Locked<State>> m_state;
    std::size_t m_keep;
    const base::Clock& m_clock;
};

} // namespace ostrel

template <> struct std::hash<ostrel::Pulse::Event> {
    std::size_t operator()(const ostrel::Pulse::Event& e) const noexcept { return e.hash(); }
};
