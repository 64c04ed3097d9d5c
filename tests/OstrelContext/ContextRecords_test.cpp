// SPDX-License-Identifier: MIT
#include "ContextTestNodes.h"

#include <OstrelContext/ContextDelta.h>
#include <OstrelContext/ContextEdge.h>
#include <OstrelContext/ContextRenderer.h>
#include <OstrelContext/ContextSnapshot.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace std::chrono_literals;
using Kind = ContextNode::Kind;

TEST(ContextRecords, KindsByRawValue)
{
    const std::vector<std::string> names{"device", "app", "window", "file", "selection", "page", "project",
                                         "event", "clipboard", "calendar", "media", "agent", "custom"};
    ASSERT_EQ(ContextNode::allKinds.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ContextNode::rawValue(ContextNode::allKinds[i]), names[i]);
        EXPECT_EQ(ContextNode::kindNamed(names[i]), ContextNode::allKinds[i]);
    }
    EXPECT_EQ(ContextNode::kindNamed("Device"), std::nullopt);
    EXPECT_EQ(ContextNode::kindNamed(""), std::nullopt);
}

TEST(ContextRecords, NodeJSONForm)
{
    ContextNode node = fact("file:/tmp/a b.txt", Kind::file, 0.75, 12, "pelmora.selection",
                            JSONObject{{"path", "/tmp/a b.txt"}, {"size", 12}, {"tags", JSONArray{"x", nullptr}}});
    node.untrusted = true;
    node.updated += 250us;
    const JSONValue json = node.toJSON();
    EXPECT_EQ(json.find("expires"), nullptr); // left out, not null
    EXPECT_EQ(json["kind"].asString() ? *json["kind"].asString() : "", "file");
    // Seconds since 2001-01-01 00:00:00 UTC.
    EXPECT_NEAR(json["updated"].numberOr(0), 1'800'000'012.00025 - 978'307'200, 1e-6);
    auto back = ContextNode::fromJSON(json);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(*back, node);
    EXPECT_EQ(back->expires, std::nullopt);

    node.expires = contextEpoch + 1h;
    auto withExpiry = ContextNode::fromJSON(JSONValue::parse(node.toJSON().text()).value());
    ASSERT_TRUE(withExpiry.ok());
    EXPECT_EQ(*withExpiry, node);

    JSONObject nullExpiry = *node.toJSON().asObject();
    nullExpiry.set("expires", nullptr);
    nullExpiry.set("unknown", "ignored");
    EXPECT_EQ(ContextNode::fromJSON(nullExpiry).value().expires, std::nullopt);

    // Every member but "expires" is required, with its type.
    for (const char* key : {"id", "kind", "title", "attributes", "untrusted", "sensitive", "weight", "source", "updated"}) {
        JSONObject missing = *node.toJSON().asObject();
        missing.erase(key);
        EXPECT_FALSE(ContextNode::fromJSON(missing).ok()) << key;
        JSONObject wrong = *node.toJSON().asObject();
        wrong.set(key, JSONArray{});
        EXPECT_FALSE(ContextNode::fromJSON(wrong).ok()) << key;
    }
    for (const JSONValue& bad : {JSONValue("tomorrow"), JSONValue(1e300)}) {
        JSONObject expiry = *node.toJSON().asObject();
        expiry.set("expires", bad);
        EXPECT_FALSE(ContextNode::fromJSON(expiry).ok()) << bad.text();
    }
    JSONObject kind = *node.toJSON().asObject();
    kind.set("kind", "folder");
    EXPECT_FALSE(ContextNode::fromJSON(kind).ok());
    EXPECT_FALSE(ContextNode::fromJSON(JSONValue(JSONArray{})).ok());
}

TEST(ContextRecords, EdgesAndSnapshots)
{
    const ContextEdge edge("a", "uses", "b");
    EXPECT_EQ(edge.from, "a");
    EXPECT_EQ(edge.to, "b");
    EXPECT_EQ(edge.relation, "uses");
    EXPECT_EQ(ContextEdge::fromJSON(edge.toJSON()).value(), edge);
    EXPECT_FALSE(ContextEdge::fromJSON(JSONObject{{"from", "a"}, {"to", "b"}}).ok());
    EXPECT_LT(ContextEdge("a", "uses", "z"), ContextEdge("a", "vets", "b"));

    ContextSnapshot snapshot{7, {fact("x"), fact("y", Kind::app, 2)}, {edge}};
    auto back = ContextSnapshot::fromJSON(snapshot.toJSON());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, snapshot);
    EXPECT_EQ(back->hash(), snapshot.hash());

    // One node of an unknown kind fails the whole snapshot.
    JSONValue json = snapshot.toJSON();
    JSONObject broken = *json.asObject();
    JSONArray nodes = *json["nodes"].asArray();
    JSONObject first = *nodes[0].asObject();
    first.set("kind", "folder");
    nodes[0] = first;
    broken.set("nodes", nodes);
    EXPECT_FALSE(ContextSnapshot::fromJSON(broken).ok());

    // Order matters.
    ContextSnapshot swapped = snapshot;
    std::swap(swapped.nodes[0], swapped.nodes[1]);
    EXPECT_NE(swapped, snapshot);
}

TEST(ContextRecords, EqualityAndHashing)
{
    ContextNode a = fact("a");
    ContextNode b = a;
    b.updated += 1s;
    EXPECT_NE(a, b); // values compare every field, the time included
    ContextNode zero = a;
    zero.weight = 0.0;
    ContextNode negativeZero = a;
    negativeZero.weight = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.hash(), negativeZero.hash());

    EXPECT_EQ(ContextDelta::remove("a"), ContextDelta::remove("a"));
    EXPECT_EQ(ContextDelta::remove("a").hash(), ContextDelta::remove("a").hash());
    const ContextEdge edge("a", "uses", "b");
    EXPECT_NE(ContextDelta::link(edge), ContextDelta::unlink(edge));
    EXPECT_NE(ContextDelta::link(edge).hash(), ContextDelta::unlink(edge).hash());
    EXPECT_EQ(ContextDelta::replace(Kind::file, "s", {a}), ContextDelta::replace(Kind::file, "s", {a}));
    EXPECT_NE(ContextDelta::replace(Kind::file, "s", {a}), ContextDelta::replace(Kind::file, "t", {a}));
    EXPECT_NE(ContextDelta::upsert(a), ContextDelta::upsert(b));
}

TEST(ContextRecords, Describe)
{
    struct Case {
        const char* label;
        ContextNode node;
        std::string line;
    };
    JSONObject nine;
    for (char key = 'a'; key <= 'i'; ++key)
        nine.set(std::string(1, key), key - 'a');
    ContextNode mail = fact("app:mail", Kind::app, 1, 0, "mac.apps",
                            JSONObject{{"active", true}, {"path", "/Applications/Mail.app"}, {"text", "some content"}});
    mail.title = "Mail";
    ContextNode notes = fact("file:notes", Kind::file, 1, 0, "s",
                             JSONObject{{"text", "x"}, {"content", 1}, {"body", JSONArray{}}, {"excerpt", "y"}});
    notes.title = "notes.txt";
    const std::string v120(120, 'v');
    const std::string v121(121, 'v');
    const std::vector<Case> cases{
        {"an app", mail, "- app: Mail (active: true, path: /Applications/Mail.app)"},
        {"only content keys", notes, "- file: notes.txt"},
        {"eight smallest keys", fact("n", Kind::custom, 1, 0, "s", nine),
         "- custom: Title of n (a: 0, b: 1, c: 2, d: 3, e: 4, f: 5, g: 6, h: 7)"},
        {"120 characters whole", fact("n", Kind::event, 1, 0, "s", JSONObject{{"v", v120}}),
         "- event: Title of n (v: " + v120 + ")"},
        {"121 characters cut", fact("n", Kind::event, 1, 0, "s", JSONObject{{"v", v121}}),
         "- event: Title of n (v: " + v120 + "\u2026)"},
        {"null, list and object as JSON",
         fact("n", Kind::page, 1, 0, "s", JSONObject{{"n", nullptr}, {"l", JSONArray{1, "a/b"}}, {"o", JSONObject{{"k", 2.5}}}}),
         "- page: Title of n (l: [1,\"a/b\"], n: null, o: {\"k\":2.5})"},
        {"characters, not bytes", fact("n", Kind::media, 1, 0, "s", JSONObject{{"s", std::string(119, 'x') + "e\u0301\u00e9"}}),
         "- media: Title of n (s: " + std::string(119, 'x') + "e\u0301\u2026)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContextRenderer::describe(c.node), c.line) << c.label;
}
