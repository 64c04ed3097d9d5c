// SPDX-License-Identifier: MIT
#include "ContextTestNodes.h"

#include <OstrelContext/ContextGraph.h>
#include <OstrelContext/ContextRenderer.h>

#include <OstrelCore/JSONSchema.h>

#include <gtest/gtest.h>

#include <random>

using namespace ostrel;
using Kind = ContextNode::Kind;

namespace {

// A fact whose line is exactly `length` characters: "- app: " and a title.
ContextNode lineOf(std::string id, std::size_t length, Kind kind = Kind::app, double weight = 1)
{
    ContextNode node = fact(std::move(id), kind, weight);
    const std::size_t prefix = 4 + ContextNode::rawValue(kind).size();
    node.title = std::string(length - prefix, 't');
    EXPECT_EQ(characterCount(ContextRenderer::describe(node)), length);
    return node;
}

ContextNode withContent(ContextNode node, JSONValue content, std::string key = "text")
{
    node.attributes.set(std::move(key), std::move(content));
    return node;
}

ContextSnapshot snapshotOf(std::vector<ContextNode> nodes) { return ContextSnapshot{1, std::move(nodes), {}}; }

} // namespace

TEST(ContextRenderer, LinesWhileTheyFit)
{
    const auto snapshot = snapshotOf({lineOf("a", 20, Kind::app, 2), lineOf("b", 30, Kind::app, 1)});
    auto fifty = ContextRenderer::render(snapshot, 50, false);
    EXPECT_EQ(fifty.included, std::vector<std::string>{"a"});
    EXPECT_EQ(characterCount(fifty.facts), 20u);
    auto fiftyOne = ContextRenderer::render(snapshot, 51, false);
    EXPECT_EQ(fiftyOne.included, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fiftyOne.facts, ContextRenderer::describe(snapshot.nodes[0]) + "\n" + ContextRenderer::describe(snapshot.nodes[1]));
    EXPECT_EQ(fiftyOne.characterCount(), 51u);

    // A line that does not fit is skipped; later, shorter ones are still taken.
    const auto skipping = snapshotOf({lineOf("long", 40, Kind::app, 3), lineOf("short", 15, Kind::app, 2),
                                      lineOf("file", 14, Kind::file)});
    EXPECT_EQ(ContextRenderer::render(skipping, 30, false).included, (std::vector<std::string>{"short", "file"}));
}

TEST(ContextRenderer, SensitiveFactsAreWithheldUnlessAllowed)
{
    ContextNode secret = lineOf("secret", 20);
    secret.sensitive = true;
    const auto snapshot = snapshotOf({secret, lineOf("open", 20)});
    for (std::int64_t budget : {-5, 0, 10, 100}) {
        const auto rendering = ContextRenderer::render(snapshot, budget, false);
        EXPECT_EQ(rendering.withheld, 1) << budget;
        EXPECT_EQ(rendering.included, budget >= 20 ? std::vector<std::string>{"open"} : std::vector<std::string>{}) << budget;
    }
    const auto allowed = ContextRenderer::render(snapshot, 100, true);
    EXPECT_EQ(allowed.withheld, 0);
    EXPECT_EQ(allowed.included, (std::vector<std::string>{"secret", "open"}));

    const auto none = ContextRenderer::render(snapshot, 0, false);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.facts, "");
    // Kinds not asked for are neither rendered nor counted.
    const auto noKinds = ContextRenderer::render(snapshot, 100, false, std::set<Kind>{});
    EXPECT_TRUE(noKinds.isEmpty());
    EXPECT_EQ(noKinds.withheld, 0);
    EXPECT_TRUE(noKinds.included.empty());
    EXPECT_EQ(ContextRenderer::render(snapshot, 100, false, std::set<Kind>{Kind::file}).withheld, 0);
}

TEST(ContextRenderer, ContentGetsThreeQuartersOfWhatIsLeft)
{
    struct Case {
        const char* label;
        std::size_t left;     // budget left after the line
        std::size_t length;   // of the content
        std::string expected; // block text; empty: no block
    };
    const std::vector<Case> cases{
        {"cut to 150", 200, 1000, std::string(150, 'c') + "\u2026"},
        {"dropped when 75 of 100 would fit", 100, 100, ""},
        {"kept whole when it fits", 100, 60, std::string(60, 'c')},
        {"kept whole at exactly the room", 100, 75, std::string(75, 'c')},
        {"81 characters are worth a block", 108, 1000, std::string(81, 'c') + "\u2026"},
        {"80 are not", 107, 1000, ""},
        {"nothing left", 0, 10, ""},
    };
    for (const Case& c : cases) {
        const ContextNode node = withContent(lineOf("n", 30, Kind::page), std::string(c.length, 'c'));
        const auto rendering = ContextRenderer::render(snapshotOf({node}), static_cast<std::int64_t>(30 + c.left), false);
        EXPECT_EQ(rendering.included, std::vector<std::string>{"n"}) << c.label;
        EXPECT_EQ(rendering.facts, ContextRenderer::describe(node)) << c.label;
        if (c.expected.empty()) {
            EXPECT_TRUE(rendering.untrusted.empty()) << c.label;
        } else {
            ASSERT_EQ(rendering.untrusted.size(), 1u) << c.label;
            EXPECT_EQ(rendering.untrusted[0].label, "page: " + node.title) << c.label;
            EXPECT_EQ(rendering.untrusted[0].text, c.expected) << c.label;
        }
    }

    // The block's text counts against the budget of the facts after it.
    const ContextNode first = withContent(lineOf("first", 20, Kind::device), std::string(1000, 'c'));
    const ContextNode second = lineOf("second", 20, Kind::app);
    const auto both = ContextRenderer::render(snapshotOf({second, first}), 20 + 200, false);
    ASSERT_EQ(both.untrusted.size(), 1u);
    EXPECT_EQ(characterCount(both.untrusted[0].text), 151u); // 150 and the ellipsis
    EXPECT_EQ(both.included, (std::vector<std::string>{"first", "second"})); // 20 + 151 + 21 = 192
    EXPECT_EQ(ContextRenderer::render(snapshotOf({second, first}), 20 + 100, false).included,
              (std::vector<std::string>{"first", "second"})); // 75 characters: dropped, room for the line
}

TEST(ContextRenderer, OnlyTextsAreContent)
{
    for (const JSONValue& value : {JSONValue(5), JSONValue(JSONArray{"a"}), JSONValue(JSONObject{{"a", "b"}}), JSONValue("")}) {
        const ContextNode node = withContent(lineOf("n", 30), value);
        const auto rendering = ContextRenderer::render(snapshotOf({node}), 1000, false);
        EXPECT_TRUE(rendering.untrusted.empty()) << value.text();
        EXPECT_EQ(rendering.included, std::vector<std::string>{"n"});
    }
    // The first text found under a content key is used.
    ContextNode node = withContent(withContent(lineOf("n", 30), 5, "text"), "the body", "body");
    node.attributes.set("excerpt", "an excerpt");
    const auto rendering = ContextRenderer::render(snapshotOf({node}), 1000, false);
    ASSERT_EQ(rendering.untrusted.size(), 1u);
    EXPECT_EQ(rendering.untrusted[0].text, "the body");
    EXPECT_FALSE(rendering.isEmpty());
    EXPECT_EQ(rendering.characterCount(), 30 + characterCount(rendering.untrusted[0].label) + 8);
}

TEST(ContextRenderer, KindOrderThenWeightThenSnapshotOrder)
{
    const auto snapshot = snapshotOf({
        lineOf("custom", 20, Kind::custom, 9), lineOf("window", 20, Kind::window, 9), lineOf("file", 20, Kind::file, 9),
        lineOf("page", 20, Kind::page, 1), lineOf("selection", 20, Kind::selection, 0),
        lineOf("app-light", 20, Kind::app, 1), lineOf("app-first", 20, Kind::app, 5), lineOf("app-second", 20, Kind::app, 5),
        lineOf("device", 20, Kind::device, 0), lineOf("event", 20, Kind::event), lineOf("clipboard", 20, Kind::clipboard),
        lineOf("media", 20, Kind::media), lineOf("calendar", 20, Kind::calendar), lineOf("agent", 20, Kind::agent),
        lineOf("project", 20, Kind::project),
    });
    EXPECT_EQ(ContextRenderer::render(snapshot, 10'000, false).included,
              (std::vector<std::string>{"device", "app-first", "app-second", "app-light", "selection", "file", "page",
                                        "window", "project", "agent", "calendar", "media", "clipboard", "event",
                                        "custom"}));
    EXPECT_EQ(ContextRenderer::render(snapshot, 10'000, false, std::set<Kind>{Kind::window, Kind::selection}).included,
              (std::vector<std::string>{"selection", "window"}));
}

TEST(ContextRenderer, NeverOverTheBudget)
{
    std::mt19937 random(19);
    std::vector<ContextNode> nodes;
    for (int i = 0; i < 60; ++i) {
        ContextNode node = lineOf("n" + std::to_string(i), 20 + random() % 60, ContextNode::allKinds[random() % 13],
                                  static_cast<double>(random() % 4));
        if (random() % 2)
            node = withContent(node, std::string(random() % 3000, 'x') + "\u00e9");
        node.sensitive = random() % 7 == 0;
        nodes.push_back(node);
    }
    const auto snapshot = snapshotOf(nodes);
    for (std::int64_t budget : {1, 50, 99, 100, 101, 500, 1234, 5000, 20'000, 1'000'000}) {
        for (bool allow : {false, true}) {
            const auto rendering = ContextRenderer::render(snapshot, budget, allow);
            std::size_t spent = characterCount(rendering.facts);
            for (const auto& block : rendering.untrusted)
                spent += characterCount(block.text);
            EXPECT_LE(spent, static_cast<std::size_t>(budget)) << budget;
        }
    }
    // A budget near the largest number does not overflow.
    EXPECT_EQ(ContextRenderer::render(snapshot, INT64_MAX, true).included.size(), 60u);
}

TEST(ContextRenderer, RendersWhatTheGraphHolds)
{
    ContextGraph graph(nullptr, ContextGraph::defaultLimits());
    ContextNode attached = fact("file:/tmp/notes.txt", Kind::file, 1, 0, "pelmora.selection",
                                JSONObject{{"path", "/tmp/notes.txt"}, {"text", "key sk-abcdefghijklmnopqrstuvwx"}});
    attached.title = "notes.txt";
    attached.untrusted = true;
    ContextNode device = fact("device", Kind::device, 1, 0, "mac.device", JSONObject{{"battery", 0.5}});
    device.title = "This computer";
    graph.apply({ContextDelta::replace(Kind::file, "pelmora.selection", {attached}), ContextDelta::upsert(device)});
    const auto rendering = ContextRenderer::render(graph.snapshot(), 4000, false);
    EXPECT_EQ(rendering.facts, "- device: This computer (battery: 0.5)\n- file: notes.txt (path: /tmp/notes.txt)");
    ASSERT_EQ(rendering.untrusted.size(), 1u);
    EXPECT_EQ(rendering.untrusted[0].label, "file: notes.txt");
    EXPECT_EQ(rendering.untrusted[0].text, "key [redacted api-key]");
    EXPECT_EQ(rendering.included, (std::vector<std::string>{"device", "file:/tmp/notes.txt"}));
}
