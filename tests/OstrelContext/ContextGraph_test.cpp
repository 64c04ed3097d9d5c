// SPDX-License-Identifier: MIT
#include "ContextTestNodes.h"

#include <OstrelContext/ContextGraph.h>

#include <OstrelCore/Pulse.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrel;
using namespace std::chrono_literals;
using Kind = ContextNode::Kind;

namespace {

class ContextGraphTest : public ::testing::Test {
protected:
    // The "changed" ids of every event published so far, in order.
    std::vector<std::vector<std::string>> events()
    {
        std::vector<std::vector<std::string>> out;
        while (auto event = m_events.tryNext()) {
            std::vector<std::string> ids;
            for (const JSONValue& id : *event->payload["changed"].asArray())
                ids.push_back(*id.asString());
            EXPECT_EQ(event->payload["version"].asInt(), ++m_seenVersion);
            EXPECT_EQ(event->taskID, std::nullopt);
            out.push_back(std::move(ids));
        }
        return out;
    }

    static std::vector<std::string> ids(const std::vector<ContextNode>& nodes)
    {
        std::vector<std::string> out;
        for (const auto& node : nodes)
            out.push_back(node.id);
        return out;
    }

    std::shared_ptr<Pulse> m_pulse = std::make_shared<Pulse>();
    EventStream<Pulse::Event> m_events = m_pulse->events(std::unordered_set<Topic>{Topic::contextChanged});
    std::int64_t m_seenVersion = 0;
    ContextGraph m_graph{m_pulse, ContextGraph::defaultLimits()};
};

using Events = std::vector<std::vector<std::string>>;

} // namespace

TEST_F(ContextGraphTest, DefaultLimits)
{
    std::int64_t total = 0;
    for (const auto& [kind, limit] : ContextGraph::defaultLimits())
        total += limit;
    EXPECT_EQ(total, 431);
    EXPECT_EQ(ContextGraph::defaultLimits().at(Kind::selection), 2);
    EXPECT_EQ(ContextGraph::defaultLimits().size(), 13u);
}

TEST_F(ContextGraphTest, SameFactSeenAgainChangesNothing)
{
    EXPECT_EQ(m_graph.apply({ContextDelta::upsert(fact("a", Kind::app, 1, 0))}), 1);
    EXPECT_EQ(m_graph.apply({ContextDelta::upsert(fact("a", Kind::app, 1, 30))}), 1);
    EXPECT_EQ(m_graph.node("a")->updated, contextEpoch); // the older time stays
    EXPECT_EQ(m_graph.apply({}), 1);
    EXPECT_EQ(events(), (Events{{"a"}}));

    // Any other difference is a change, and the new time comes with it.
    ContextNode heavier = fact("a", Kind::app, 2, 40);
    EXPECT_EQ(m_graph.apply({ContextDelta::upsert(heavier)}), 2);
    EXPECT_EQ(m_graph.node("a"), heavier);
    EXPECT_EQ(m_graph.version(), 2);
}

TEST_F(ContextGraphTest, IncomingFactsAreMaskedAndCut)
{
    ContextNode node = fact("n");
    node.title = std::string(297, 't') + "e\u0301xyz"; // 301 characters
    node.attributes = JSONObject{
        {"long", std::string(20'001, 'l')},
        {"exact", std::string(20'000, 'x')},
        {"nested", JSONArray{std::string(20'001, 'n'), "key sk-abcdefghijklmnopqrstuvwx"}},
        {"note", "password = hunter2"},
        {"password", "hunter2"},
        {"count", 3},
    };
    m_graph.apply({ContextDelta::upsert(node)});
    const ContextNode stored = *m_graph.node("n");
    EXPECT_EQ(stored.title, std::string(297, 't') + "e\u0301xy");
    EXPECT_EQ(*stored.attributes.find("long")->asString(), std::string(20'000, 'l') + "\u2026");
    EXPECT_EQ(*stored.attributes.find("exact")->asString(), std::string(20'000, 'x'));
    EXPECT_EQ(*stored.attributes.find("nested"), (JSONValue(JSONArray{std::string(20'001, 'n'), "key [redacted api-key]"})));
    EXPECT_EQ(*stored.attributes.find("note")->asString(), "password = [redacted]");
    EXPECT_EQ(*stored.attributes.find("password")->asString(), "[redacted]");
    EXPECT_EQ(*stored.attributes.find("count"), JSONValue(3));

    ContextNode secret = fact("s");
    secret.title = "token sk-abcdefghijklmnopqrstuvwx here";
    m_graph.apply({ContextDelta::upsert(secret)});
    EXPECT_EQ(m_graph.node("s")->title, "token [redacted api-key] here");

    // What was cut or masked compares as stored: sending it again is no change.
    const auto version = m_graph.version();
    m_graph.apply({ContextDelta::upsert(node), ContextDelta::upsert(secret)});
    EXPECT_EQ(m_graph.version(), version);
}

TEST_F(ContextGraphTest, OneVersionAndOneEventPerBatch)
{
    EXPECT_EQ(m_graph.apply({ContextDelta::upsert(fact("c")), ContextDelta::upsert(fact("a")),
                             ContextDelta::upsert(fact("b")), ContextDelta::upsert(fact("a", Kind::custom, 5))}),
              1);
    EXPECT_EQ(events(), (Events{{"a", "b", "c"}}));

    std::vector<ContextDelta> sixty;
    for (int i = 59; i >= 0; --i)
        sixty.push_back(ContextDelta::upsert(fact("f" + std::to_string(100 + i), Kind::file)));
    EXPECT_EQ(m_graph.apply(sixty), 2);
    std::vector<std::string> smallest;
    for (int i = 0; i < 50; ++i)
        smallest.push_back("f" + std::to_string(100 + i));
    EXPECT_EQ(events(), (Events{smallest}));
    EXPECT_EQ(m_graph.count(), 63u);
}

TEST_F(ContextGraphTest, KindsAreKeptUnderTheirLimits)
{
    m_graph.apply({ContextDelta::upsert(fact("s1", Kind::selection, 1, 10)),
                   ContextDelta::upsert(fact("s2", Kind::selection, 1, 20))});
    m_graph.apply({ContextDelta::link(ContextEdge("s1", "near", "s2"))});
    // The third one is the oldest of three equal weights: it is evicted at once.
    m_graph.apply({ContextDelta::upsert(fact("s3", Kind::selection, 1, 5))});
    EXPECT_EQ(ids(m_graph.nodes(Kind::selection)), (std::vector<std::string>{"s2", "s1"}));
    // A heavier one pushes out the oldest, and its edges go with it.
    m_graph.apply({ContextDelta::upsert(fact("s4", Kind::selection, 2, 0))});
    EXPECT_EQ(ids(m_graph.nodes(Kind::selection)), (std::vector<std::string>{"s4", "s2"}));
    EXPECT_TRUE(m_graph.snapshot().edges.empty());
    EXPECT_EQ(events(), (Events{{"s1", "s2"}, {"s1"}, {"s3"}, {"s1", "s4"}}));
}

TEST_F(ContextGraphTest, LimitsOfZeroOrBelowKeepNothing)
{
    ContextGraph graph(nullptr, {{Kind::app, 0}, {Kind::window, -3}, {Kind::file, 1}});
    EXPECT_EQ(graph.apply({ContextDelta::upsert(fact("a", Kind::app)), ContextDelta::upsert(fact("w", Kind::window)),
                           ContextDelta::upsert(fact("f1", Kind::file, 1)), ContextDelta::upsert(fact("f2", Kind::file, 3)),
                           ContextDelta::upsert(fact("c1")), ContextDelta::upsert(fact("c2"))}),
              1);
    // Kinds without a limit are unbounded.
    EXPECT_EQ(ids(graph.nodes()), (std::vector<std::string>{"f2", "c1", "c2"}));
    // A batch whose only fact is evicted at once still changed the graph for an instant.
    EXPECT_EQ(graph.apply({ContextDelta::upsert(fact("a2", Kind::app))}), 2);
    EXPECT_EQ(graph.count(), 3u);
}

TEST_F(ContextGraphTest, WeightsThatAreNotNumbersGoFirst)
{
    ContextGraph graph(nullptr, {{Kind::app, 2}});
    graph.apply({ContextDelta::upsert(fact("odd", Kind::app, std::nan(""))), ContextDelta::upsert(fact("a", Kind::app, 1)),
                 ContextDelta::upsert(fact("b", Kind::app, -5))});
    EXPECT_EQ(ids(graph.nodes()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ContextGraphTest, LinksNeedBothEnds)
{
    m_graph.apply({ContextDelta::upsert(fact("a")), ContextDelta::upsert(fact("b"))});
    EXPECT_EQ(m_graph.apply({ContextDelta::link(ContextEdge("a", "uses", "missing"))}), 1);
    EXPECT_EQ(m_graph.apply({ContextDelta::link(ContextEdge("b", "uses", "a"))}), 2);
    EXPECT_EQ(m_graph.apply({ContextDelta::link(ContextEdge("b", "uses", "a"))}), 2);
    EXPECT_EQ(m_graph.apply({ContextDelta::unlink(ContextEdge("a", "uses", "b"))}), 2);
    // A later upsert of the missing end does not bring the edge back.
    m_graph.apply({ContextDelta::upsert(fact("missing"))});
    EXPECT_EQ(m_graph.snapshot().edges, (std::vector<ContextEdge>{ContextEdge("b", "uses", "a")}));
    EXPECT_EQ(m_graph.apply({ContextDelta::unlink(ContextEdge("b", "uses", "a"))}), 4);
    EXPECT_TRUE(m_graph.snapshot().edges.empty());
    EXPECT_EQ(events(), (Events{{"a", "b"}, {"b"}, {"missing"}, {"b"}}));
}

TEST_F(ContextGraphTest, RemovingAFactRemovesItsEdges)
{
    m_graph.apply({ContextDelta::upsert(fact("a")), ContextDelta::upsert(fact("b")), ContextDelta::upsert(fact("c")),
                   ContextDelta::link(ContextEdge("a", "uses", "b")), ContextDelta::link(ContextEdge("c", "uses", "a")),
                   ContextDelta::link(ContextEdge("b", "uses", "c"))});
    EXPECT_EQ(m_graph.apply({ContextDelta::remove("nobody")}), 1);
    EXPECT_EQ(m_graph.apply({ContextDelta::remove("a")}), 2);
    EXPECT_EQ(m_graph.snapshot().edges, (std::vector<ContextEdge>{ContextEdge("b", "uses", "c")}));
    EXPECT_EQ(m_graph.node("a"), std::nullopt);
}

TEST_F(ContextGraphTest, ReplaceActsOnOneKindFromOneSource)
{
    m_graph.apply({ContextDelta::upsert(fact("f1", Kind::file, 1, 0, "sel")),
                   ContextDelta::upsert(fact("f2", Kind::file, 1, 0, "sel")),
                   ContextDelta::upsert(fact("f3", Kind::file, 1, 0, "other")),
                   ContextDelta::upsert(fact("w1", Kind::window, 1, 0, "sel")),
                   ContextDelta::link(ContextEdge("f2", "in", "w1")), ContextDelta::link(ContextEdge("f1", "in", "w1"))});
    events();
    // f2 goes with its edge; f1 stays as it was; f4 arrives.
    m_graph.apply({ContextDelta::replace(Kind::file, "sel", {fact("f1", Kind::file, 1, 9, "sel"),
                                                            fact("f4", Kind::file, 1, 0, "sel")})});
    EXPECT_EQ(ids(m_graph.nodes()), (std::vector<std::string>{"f1", "f3", "f4", "w1"}));
    EXPECT_EQ(m_graph.snapshot().edges, (std::vector<ContextEdge>{ContextEdge("f1", "in", "w1")}));
    EXPECT_EQ(events(), (Events{{"f2", "f4"}}));

    // Given nodes are stored as they are, whatever their own kind or source, and an id held by
    // another source's node is taken over.
    m_graph.apply({ContextDelta::replace(Kind::file, "sel", {fact("f3", Kind::page, 1, 0, "elsewhere")})});
    EXPECT_EQ(m_graph.node("f3")->kind, Kind::page);
    EXPECT_EQ(ids(m_graph.nodes(Kind::file)), std::vector<std::string>{});
    EXPECT_EQ(events(), (Events{{"f1", "f3", "f4"}}));

    // An empty list removes every fact of the kind from that source, and nothing else.
    m_graph.apply({ContextDelta::replace(Kind::window, "sel", {})});
    EXPECT_EQ(ids(m_graph.nodes()), (std::vector<std::string>{"f3"}));
    EXPECT_EQ(m_graph.apply({ContextDelta::replace(Kind::window, "sel", {})}), 4);
}

TEST_F(ContextGraphTest, ExpiredFactsArePurged)
{
    ContextNode now = fact("now");
    now.expires = contextEpoch + 60s;
    ContextNode later = fact("later");
    later.expires = contextEpoch + 60s + 1ns;
    ContextNode past = fact("past");
    past.expires = contextEpoch - 1s;
    m_graph.apply({ContextDelta::upsert(now), ContextDelta::upsert(later), ContextDelta::upsert(past),
                   ContextDelta::upsert(fact("never"))});
    EXPECT_EQ(m_graph.count(), 4u); // stored although already expired
    m_graph.purgeExpired(contextEpoch + 60s);
    EXPECT_EQ(ids(m_graph.nodes()), (std::vector<std::string>{"later", "never"}));
    m_graph.purgeExpired(contextEpoch + 60s);
    EXPECT_EQ(events(), (Events{{"later", "never", "now", "past"}, {"now", "past"}}));
}

TEST_F(ContextGraphTest, OrderOfNodesAndEdges)
{
    m_graph.apply({ContextDelta::upsert(fact("old", Kind::app, 1, 0)), ContextDelta::upsert(fact("new", Kind::app, 1, 9)),
                   ContextDelta::upsert(fact("heavy", Kind::window, 3, 0)), ContextDelta::upsert(fact("light", Kind::app, 0.5, 99)),
                   ContextDelta::link(ContextEdge("old", "uses", "new")), ContextDelta::link(ContextEdge("new", "uses", "old")),
                   ContextDelta::link(ContextEdge("new", "has", "old")), ContextDelta::link(ContextEdge("new", "has", "heavy"))});
    EXPECT_EQ(ids(m_graph.nodes()), (std::vector<std::string>{"heavy", "new", "old", "light"}));
    EXPECT_EQ(ids(m_graph.nodes(Kind::app)), (std::vector<std::string>{"new", "old", "light"}));
    const ContextSnapshot snapshot = m_graph.snapshot();
    EXPECT_EQ(snapshot.version, 1);
    EXPECT_EQ(ids(snapshot.nodes), (std::vector<std::string>{"heavy", "new", "old", "light"}));
    EXPECT_EQ(snapshot.edges, (std::vector<ContextEdge>{ContextEdge("new", "has", "heavy"), ContextEdge("new", "has", "old"),
                                                        ContextEdge("new", "uses", "old"), ContextEdge("old", "uses", "new")}));

    auto sorted = [](std::vector<ContextNode> nodes) {
        auto out = ids(nodes);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(sorted(m_graph.neighbors("old")), (std::vector<std::string>{"new", "new", "new"}));
    EXPECT_EQ(sorted(m_graph.neighbors("new", "has")), (std::vector<std::string>{"heavy", "old"}));
    EXPECT_EQ(sorted(m_graph.neighbors("heavy")), (std::vector<std::string>{"new"}));
    EXPECT_TRUE(m_graph.neighbors("nobody").empty());
}
