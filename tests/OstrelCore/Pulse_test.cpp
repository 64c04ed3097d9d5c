// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/Pulse.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;

namespace ostrel {
inline void PrintTo(const Pulse::Event& e, std::ostream* out)
{
    *out << "#" << e.sequence << " " << e.topic.rawValue() << " " << e.taskID.value_or("-") << " " << e.payload.text();
}
} // namespace ostrel

namespace {

// Everything waiting in the stream now, without blocking.
std::vector<Pulse::Event> drain(EventStream<Pulse::Event>& stream)
{
    std::vector<Pulse::Event> events;
    while (auto event = stream.tryNext())
        events.push_back(std::move(*event));
    return events;
}

std::vector<std::string> topicsOf(const std::vector<Pulse::Event>& events)
{
    std::vector<std::string> topics;
    for (const auto& event : events)
        topics.push_back(event.topic.rawValue());
    return topics;
}

const std::vector<Topic>& namedTopics()
{
    static const std::vector<Topic> all{
        Topic::taskStarted,  Topic::taskProgress, Topic::taskText,     Topic::taskFinished,
        Topic::taskFailed,   Topic::toolStarted,  Topic::toolFinished, Topic::toolFailed,
        Topic::stepStarted,  Topic::stepFinished, Topic::stepFailed,   Topic::confirmationRequested,
        Topic::confirmationAnswered, Topic::modelRouted, Topic::modelLoaded, Topic::modelUnloaded,
        Topic::modelUsage,   Topic::contextChanged, Topic::memoryChanged,
    };
    return all;
}

} // namespace

TEST(Pulse, NamedTopicsHaveTheirTexts)
{
    std::vector<std::string> texts;
    for (const auto& topic : namedTopics())
        texts.push_back(topic.description());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "task.started", "task.progress", "task.text", "task.finished", "task.failed",
                         "tool.started", "tool.finished", "tool.failed", "graph.step.started",
                         "graph.step.finished", "graph.step.failed", "confirmation.requested",
                         "confirmation.answered", "model.routed", "model.loaded", "model.unloaded",
                         "model.usage", "context.changed", "memory.changed"}));
    EXPECT_EQ(Topic::toolStarted.toJSON(), JSONValue("tool.started"));
    EXPECT_EQ(Topic::fromJSON(JSONValue("flow.started")).value(), Topic("flow.started"));
    EXPECT_FALSE(Topic::fromJSON(JSONValue(3)).ok());
}

TEST(Pulse, EventsAreNumberedFromOneAndStampedByTheClock)
{
    base::ManualClock clock;
    Pulse pulse(256, clock);
    const auto first = pulse.publish(Topic::memoryChanged, JSONObject{{"count", 2}});
    clock.advance(1500ms);
    const auto second = pulse.publish(Topic("flow.started"), std::string("task-7"), JSONValue());

    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.time, clock.now() - 1500ms);
    EXPECT_EQ(first.taskID, std::nullopt);
    EXPECT_EQ(first.payload, (JSONObject{{"count", 2}}));
    EXPECT_EQ(second.sequence, 2u);
    EXPECT_EQ(second.time, clock.now());
    EXPECT_EQ(second.taskID, "task-7");
    EXPECT_EQ(pulse.recent(2), (std::vector<Pulse::Event>{first, second}));
    EXPECT_NE(first, second);
}

TEST(Pulse, TheRingKeepsTheNewestEvents)
{
    Pulse pulse(256);
    for (int i = 0; i < 300; ++i)
        pulse.publish(Topic::taskProgress, i);

    const auto all = pulse.recent(1000);
    ASSERT_EQ(all.size(), 256u);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i].sequence, 45 + i);
    EXPECT_TRUE(pulse.recent(0).empty());
    const auto lastThree = pulse.recent(3);
    ASSERT_EQ(lastThree.size(), 3u);
    EXPECT_EQ(lastThree.front().sequence, 298u);

    Pulse ringless(0);
    ringless.publish(Topic::taskText, "x");
    EXPECT_TRUE(ringless.recent(10).empty());
}

TEST(Pulse, SubscriptionsFilterByTopicsAndPrefix)
{
    using Topics = std::optional<std::unordered_set<Topic>>;
    struct Case {
        const char* name;
        Topics topics;
        std::optional<std::string> prefix;
        std::vector<std::string> expected; // empty: the whole published list
        bool receivesNothing = false;
    };
    const std::vector<Case> cases{
        {"both filters must pass", Topics{{Topic::toolStarted}}, "task.", {}, true},
        {"prefix alone", std::nullopt, "graph.step.", {"graph.step.started", "graph.step.finished", "graph.step.failed"}},
        {"topics alone", Topics{{Topic::toolFailed, Topic("flow.started")}}, std::nullopt, {"tool.failed", "flow.started"}},
        {"both, overlapping", Topics{{Topic::taskText, Topic::toolFailed}}, "task.", {"task.text"}},
        {"an empty set lets nothing through", Topics{std::unordered_set<Topic>{}}, std::nullopt, {}, true},
        {"no filter lets everything through", std::nullopt, std::nullopt, {}},
    };

    Pulse pulse;
    std::vector<EventStream<Pulse::Event>> streams;
    for (const auto& c : cases)
        streams.push_back(pulse.events(c.topics, c.prefix, 512));
    std::vector<std::string> published;
    for (const auto& topic : namedTopics()) {
        pulse.publish(topic);
        published.push_back(topic.rawValue());
    }
    pulse.publish(Topic("flow.started"));
    published.push_back("flow.started");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto got = topicsOf(drain(streams[i]));
        if (cases[i].receivesNothing)
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got, cases[i].expected.empty() ? published : cases[i].expected);
    }
}

TEST(Pulse, EarlierEventsAreNotReplayed)
{
    Pulse pulse;
    pulse.publish(Topic::taskStarted);
    auto stream = pulse.events();
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    pulse.publish(Topic::taskFinished);
    const auto got = drain(stream);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sequence, 2u);
}

TEST(Pulse, AFullBufferDropsTheOldestUnreadEvents)
{
    Pulse pulse;
    auto stream = pulse.events(std::nullopt, std::nullopt, Pulse::engineBuffer);
    for (int i = 0; i < 600; ++i)
        pulse.publish(Topic::taskProgress, std::string("t"), i);

    const auto got = drain(stream);
    ASSERT_EQ(got.size(), 512u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].sequence, 89 + i);
        ASSERT_EQ(got[i].payload.asInt(), static_cast<std::int64_t>(88 + i));
    }
    // Reading made room again; the bus kept the subscription.
    pulse.publish(Topic::taskProgress);
    EXPECT_EQ(drain(stream).size(), 1u);
    EXPECT_EQ(pulse.subscriberCount(), 1u);
}

TEST(Pulse, EndingAStreamEndsItsSubscription)
{
    Pulse pulse;
    auto kept = pulse.events();
    auto cancelled = pulse.events();
    std::optional<EventStream<Pulse::Event>> dropped(pulse.events());
    EXPECT_EQ(pulse.subscriberCount(), 3u);

    cancelled.cancel();
    EXPECT_EQ(pulse.subscriberCount(), 2u);
    dropped.reset();
    EXPECT_EQ(pulse.subscriberCount(), 1u);

    pulse.publish(Topic::taskText, "still delivered");
    EXPECT_EQ(drain(kept).size(), 1u);
}

TEST(Pulse, AConsumerDroppedMidStreamLeavesTheBusWorking)
{
    Pulse pulse;
    auto watcher = pulse.events(std::nullopt, std::nullopt, 100000);
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        int i = 0;
        while (!stop.load())
            pulse.publish(Topic::taskProgress, i++);
    });

    for (int round = 0; round < 50; ++round) {
        auto reader = pulse.events(std::unordered_set<Topic>{Topic::taskProgress});
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(reader.next().has_value());
        // The reader goes out of scope with a publisher still delivering to it.
    }
    EXPECT_EQ(pulse.subscriberCount(), 1u);
    stop = true;
    publisher.join();

    const auto last = pulse.publish(Topic::taskFinished);
    std::optional<Pulse::Event> seen;
    while (auto event = watcher.tryNext())
        seen = std::move(event);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->sequence, last.sequence);
}

TEST(Pulse, AConsumerMayPublishWhileHandlingAnEvent)
{
    Pulse pulse;
    auto pongs = pulse.events(std::unordered_set<Topic>{Topic("pong")});
    auto pings = pulse.events(std::unordered_set<Topic>{Topic("ping"), Topic("stop")});
    std::thread answerer([&pulse, pings = std::move(pings)]() mutable {
        while (auto event = pings.next()) {
            if (event->topic == Topic("stop"))
                break;
            // Also a new subscription and a look back from inside the loop.
            auto extra = pulse.events();
            pulse.publish(Topic("pong"), event->taskID, event->payload);
            (void)pulse.recent(5);
        }
    });

    for (int i = 0; i < 500; ++i) {
        pulse.publish(Topic("ping"), "task-" + std::to_string(i), i);
        const auto answer = pongs.next();
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->payload.asInt(), i);
        ASSERT_EQ(answer->taskID, "task-" + std::to_string(i));
    }
    pulse.publish(Topic("stop"));
    answerer.join();
    EXPECT_EQ(pulse.subscriberCount(), 1u); // the answerer's streams are gone
}

TEST(Pulse, ConcurrentPublishersGetUniqueOrderedNumbers)
{
    constexpr int threads = 8;
    constexpr int each = 2000;
    Pulse pulse;
    auto stream = pulse.events(std::nullopt, std::nullopt, threads * each);

    std::vector<std::thread> publishers;
    std::vector<std::vector<std::uint64_t>> returned(threads);
    for (int t = 0; t < threads; ++t) {
        publishers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                returned[t].push_back(pulse.publish(Topic::taskProgress, JSONArray{t, i}).sequence);
        });
    }

    // Read while they publish.
    std::set<std::uint64_t> seen;
    std::map<std::int64_t, std::pair<std::int64_t, std::uint64_t>> lastOfThread; // index, sequence
    for (int n = 0; n < threads * each; ++n) {
        const auto event = stream.next();
        ASSERT_TRUE(event.has_value());
        ASSERT_TRUE(seen.insert(event->sequence).second) << "sequence " << event->sequence << " twice";
        const auto t = event->payload[0].intOr(-1);
        const auto i = event->payload[1].intOr(-1);
        if (auto last = lastOfThread.find(t); last != lastOfThread.end()) {
            ASSERT_EQ(i, last->second.first + 1);
            ASSERT_GT(event->sequence, last->second.second);
        }
        lastOfThread[t] = {i, event->sequence};
    }
    for (auto& publisher : publishers)
        publisher.join();

    EXPECT_EQ(*seen.begin(), 1u);
    EXPECT_EQ(*seen.rbegin(), static_cast<std::uint64_t>(threads * each));
    for (const auto& numbers : returned)
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    const auto ring = pulse.recent(Pulse::engineKeep);
    for (std::size_t i = 1; i < ring.size(); ++i)
        ASSERT_EQ(ring[i].sequence, ring[i - 1].sequence + 1);
}

TEST(Pulse, DestroyingTheBusEndsItsStreamsAfterTheirUnreadEvents)
{
    std::optional<EventStream<Pulse::Event>> stream;
    {
        Pulse pulse;
        stream.emplace(pulse.events());
        pulse.publish(Topic::modelLoaded, JSONObject{{"model", "m"}});
    }
    const auto event = stream->next();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->topic, Topic::modelLoaded);
    EXPECT_EQ(stream->next(), std::nullopt);
    EXPECT_TRUE(stream->outcome().ok());
}
