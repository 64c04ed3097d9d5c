// SPDX-License-Identifier: MIT
#include "ContextTestNodes.h"

#include <OstrelContext/ContextGraph.h>
#include <OstrelContext/ManualContextSource.h>

#include <OstrelCore/Pulse.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <future>
#include <mutex>
#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;
using Kind = ContextNode::Kind;

namespace {

// Long enough never to be reached when the code is right; only a hang ends there.
constexpr auto patience = 30s;

// A source that answers refresh only, and can be made to wait inside it.
class RefreshOnlySource : public ContextSource {
public:
    explicit RefreshOnlySource(std::string name, std::vector<ContextDelta> answer = {})
        : m_name(std::move(name)), m_answer(std::move(answer))
    {
    }
    std::string name() const override { return m_name; }
    std::vector<ContextDelta> refresh() override
    {
        if (++asked == 1)
            entered.count_down();
        if (gate)
            gate->wait_for(patience);
        if (throws)
            throw std::runtime_error("no answer");
        return m_answer;
    }

    std::atomic<int> asked = 0;
    std::latch entered{1};
    std::optional<std::shared_future<void>> gate;
    bool throws = false;

private:
    std::string m_name;
    std::vector<ContextDelta> m_answer;
};

// Records the order in which sources are started and stopped.
class LoggingSource : public ContextSource {
public:
    LoggingSource(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : m_name(std::move(name)), m_log(log), m_mutex(mutex)
    {
    }
    std::string name() const override { return m_name; }
    void start(ContextSink) override { note("start "); }
    void stop() override { note("stop "); }
    std::vector<ContextDelta> refresh() override { return {}; }

private:
    void note(const std::string& what)
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(what + m_name);
    }

    std::string m_name;
    std::vector<std::string>& m_log;
    std::mutex& m_mutex;
};

std::vector<ContextDelta> selection(std::vector<std::string> ids)
{
    std::vector<ContextNode> nodes;
    for (auto& id : ids)
        nodes.push_back(fact(std::move(id), Kind::file, 1, 0, "pelmora.selection"));
    return {ContextDelta::replace(Kind::file, "pelmora.selection", std::move(nodes))};
}

} // namespace

TEST(ContextSources, ManualSourceKeepsOnlyTheLastBatch)
{
    ManualContextSource source("pelmora.selection");
    EXPECT_EQ(source.name(), "pelmora.selection");
    EXPECT_TRUE(source.refresh().empty());
    source.push(selection({"file:/a"}));
    source.push(selection({"file:/b"}));
    EXPECT_EQ(source.refresh(), selection({"file:/b"}));
}

TEST(ContextSources, PushesReachTheGraphOnceStarted)
{
    auto pulse = std::make_shared<Pulse>();
    ContextGraph graph(pulse, ContextGraph::defaultLimits());
    auto source = std::make_shared<ManualContextSource>("pelmora.selection");
    source->push(selection({"file:/early"})); // waits for the next refresh
    graph.add(source);
    EXPECT_EQ(graph.count(), 0u);
    source->push(selection({"file:/a", "file:/b"}));
    EXPECT_EQ(graph.version(), 1); // applied before push returned
    source->push(selection({"file:/b"}));
    EXPECT_EQ(graph.node("file:/a"), std::nullopt);
    EXPECT_EQ(graph.version(), 2);
    graph.refresh(); // the same view again: nothing changes
    EXPECT_EQ(graph.version(), 2);

    graph.stop();
    source->push(selection({"file:/c"})); // stopped: no sink any more
    EXPECT_EQ(graph.count(), 1u);
    graph.refresh(); // and forgotten by the graph
    EXPECT_EQ(graph.count(), 1u);
}

TEST(ContextSources, RefreshAsksAllSourcesAtOnceAndAppliesOneBatch)
{
    base::ManualClock clock(contextEpoch);
    ContextGraph graph(nullptr, ContextGraph::defaultLimits(), clock);
    ContextNode stale = fact("stale", Kind::event);
    stale.expires = contextEpoch;
    auto first = std::make_shared<RefreshOnlySource>("one", std::vector{ContextDelta::upsert(fact("x", Kind::app)), ContextDelta::upsert(stale)});
    auto second = std::make_shared<RefreshOnlySource>("two", std::vector{ContextDelta::upsert(fact("y", Kind::app))});
    auto failing = std::make_shared<RefreshOnlySource>("three");
    failing->throws = true;
    // The first source waits until the second has been asked: only asking both at once ends it.
    std::promise<void> open;
    first->gate = open.get_future().share();
    graph.add(first);
    graph.add(second);
    graph.add(failing);
    std::thread opener([&] {
        second->entered.wait();
        open.set_value();
    });
    graph.refresh();
    opener.join();
    EXPECT_EQ(first->asked, 1);
    EXPECT_EQ(second->asked, 1);
    // One batch for the answers, one for the purge of what expired by the clock's time.
    EXPECT_EQ(graph.version(), 2);
    EXPECT_EQ(graph.count(), 2u);
    EXPECT_EQ(graph.node("stale"), std::nullopt);
}

TEST(ContextSources, PushesAreAppliedWhileRefreshWaits)
{
    ContextGraph graph(nullptr, ContextGraph::defaultLimits());
    auto slow = std::make_shared<RefreshOnlySource>("slow", std::vector{ContextDelta::upsert(fact("late"))});
    auto manual = std::make_shared<ManualContextSource>("manual");
    std::promise<void> open;
    slow->gate = open.get_future().share();
    graph.add(slow);
    graph.add(manual);
    std::thread refreshing([&] { graph.refresh(); });
    slow->entered.wait();
    manual->push({ContextDelta::upsert(fact("early"))});
    EXPECT_EQ(graph.version(), 1);
    EXPECT_EQ(graph.count(), 1u);
    open.set_value();
    refreshing.join();
    EXPECT_EQ(graph.count(), 2u);
    EXPECT_EQ(graph.version(), 2); // the manual source's batch again changes nothing
}

TEST(ContextSources, StartAndStopInOrder)
{
    std::vector<std::string> log;
    std::mutex mutex;
    ContextGraph graph(nullptr, ContextGraph::defaultLimits());
    graph.add(std::make_shared<LoggingSource>("a", log, mutex));
    graph.add(std::make_shared<LoggingSource>("b", log, mutex));
    // A source that only answers refresh starts and stops without effect.
    auto plain = std::make_shared<RefreshOnlySource>("plain");
    graph.add(plain);
    graph.apply({ContextDelta::upsert(fact("kept"))});
    graph.stop();
    graph.stop();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start b", "stop a", "stop b"}));
    graph.refresh();
    EXPECT_EQ(plain->asked, 0);
    EXPECT_EQ(graph.count(), 1u); // facts and edges stay
}

TEST(ContextSources, DeliveriesAfterTheGraphIsGoneAreDropped)
{
    auto source = std::make_shared<ManualContextSource>("manual");
    {
        ContextGraph graph(nullptr, ContextGraph::defaultLimits());
        graph.add(source);
        source->push({ContextDelta::upsert(fact("a"))});
        EXPECT_EQ(graph.count(), 1u);
    }
    source->push({ContextDelta::upsert(fact("b"))});
    EXPECT_EQ(source->refresh().size(), 1u);
}

TEST(ContextSources, ManySourcesPushingAtOnce)
{
    auto pulse = std::make_shared<Pulse>();
    auto events = pulse->events(std::unordered_set<Topic>{Topic::contextChanged}, std::nullopt, 1000);
    ContextGraph graph(pulse, {});
    std::vector<std::shared_ptr<ManualContextSource>> sources;
    for (int s = 0; s < 4; ++s) {
        sources.push_back(std::make_shared<ManualContextSource>("s" + std::to_string(s)));
        graph.add(sources.back());
    }
    std::vector<std::thread> threads;
    for (int s = 0; s < 4; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < 25; ++i)
                sources[static_cast<std::size_t>(s)]->push(
                    {ContextDelta::upsert(fact("s" + std::to_string(s) + "-" + std::to_string(i)))});
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(graph.count(), 100u);
    EXPECT_EQ(graph.version(), 100);
    std::int64_t expected = 0;
    while (auto event = events.tryNext())
        EXPECT_EQ(event->payload["version"].asInt(), ++expected);
    EXPECT_EQ(expected, 100);
}
