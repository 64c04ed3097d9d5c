// SPDX-License-Identifier: MIT
#include "assistant/MindConversation.h"

#include "CurrentLanguage.h"
#include "assistant/MindPhrases.h"

#include <OstrelMind/ReplyFault.h>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Item = MindConversation::Item;
using Kind = Item::Kind;
using Status = Item::Status;
using E = ostrel::MindEvent;
using ostrel::OstrelError;

ostrel::ToolCall call(const char* name, const char* id = "c1") {
    ostrel::ToolCall call;
    call.id = id;
    call.tool = ostrel::ToolName(name);
    return call;
}

ostrel::MindRequest request(const std::string& prompt, const std::string& task = "T1") {
    return ostrel::MindRequest(prompt, ostrel::MindRequest::Mode::assist, {}, std::nullopt,
                               ostrel::ToolFilter::all(), std::nullopt, true, std::nullopt, std::nullopt,
                               std::nullopt, task);
}

ostrel::ConfirmationRequest question(const std::string& id, const std::string& title, const char* tool,
                                     const std::string& toolTitle, const char* task = "T1") {
    ostrel::ConfirmationRequest request;
    request.id = id;
    request.taskID = task;
    request.title = title;
    request.items = {{ostrel::ToolName(tool), toolTitle, ostrel::Risk::reversible, {"Moves 2 files", {}, 0, {}}}};
    return request;
}

// An item as the tests compare it: kind, text, detail and status.
struct Seen {
    Kind kind;
    std::string text;
    std::optional<std::string> detail;
    Status status;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const MindConversation& conversation) {
    std::vector<Seen> out;
    for (const auto& item : conversation.items())
        out.push_back({item.kind, item.text, item.detail, item.status});
    return out;
}

std::string text(const Phrase& phrase) { return std::string(phrase.text()); }

struct Case {
    const char* name;
    std::vector<E> events;
    bool end; // end() after the events
    std::vector<Seen> items;
};

TEST(MindConversationTest, EventSequencesLeaveTheirItems) {
    test::CurrentLanguage english(Language::en);
    ostrel::ActionGraph graph;
    graph.id = "g1";
    graph.title = "Tidy Downloads";
    graph.steps.resize(2);
    graph.steps[0].id = "s1";
    graph.steps[0].title = "Look first";
    graph.steps[0].tool = ostrel::ToolName("files.list");
    graph.steps[1].id = "s2";
    graph.steps[1].tool = ostrel::ToolName("custom.thing");
    ostrel::GraphResult partial;
    partial.graphID = "g1";
    partial.status = ostrel::GraphResult::Status::partial;
    ostrel::GraphResult succeeded = partial;
    succeeded.status = ostrel::GraphResult::Status::succeeded;
    const std::string health = MindPhrases::tool("mac.health", "x");

    const std::vector<Case> cases = {
        {"two chunks make one answer", {{E::Text{"Hel"}}, {E::Text{"lo"}}}, false,
         {{Kind::request, "Q", std::nullopt, Status::done}, {Kind::answer, "Hello", std::nullopt, Status::running}}},
        {"finished keeps the streamed text", {{E::Text{"Hel"}}, {E::Finished{"Hello, world."}}}, false,
         {{Kind::request, "Q", std::nullopt, Status::done}, {Kind::answer, "Hel", std::nullopt, Status::done}}},
        {"finished without a stream adds the answer", {{E::Started{"T1"}}, {E::Reasoning{"hm"}}, {E::Finished{"Yes."}}},
         false,
         {{Kind::request, "Q", std::nullopt, Status::done}, {Kind::answer, "Yes.", std::nullopt, Status::done}}},
        {"text after a step opens a second answer; an empty finish adds nothing",
         {{E::Text{"Let me look."}},
          {E::ToolStarted{call("mac.health"), "Check"}},
          {E::ToolFinished{call("mac.health"), std::string("fine")}},
          {E::Text{"All good."}},
          {E::Finished{""}}},
         false,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::answer, "Let me look.", std::nullopt, Status::done},
          {Kind::step, health, std::string("fine"), Status::done},
          {Kind::answer, "All good.", std::nullopt, Status::done}}},
        {"an unlabelled tool shows the event's title; a declined one is declined",
         {{E::ToolStarted{call("custom.tool"), "Custom work"}},
          {E::ToolFailed{call("custom.tool"), OstrelError::declined("Custom work")}}},
         false,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::step, "Custom work", MindPhrases::error(OstrelError::declined("Custom work")), Status::declined}}},
        {"a failed tool and a step the engine never finished",
         {{E::ToolStarted{call("custom.a", "a"), "A"}},
          {E::ToolFailed{call("custom.a", "a"), OstrelError::failed("no room", false)}},
          {E::ToolStarted{call("custom.b", "b"), "B"}}},
         true,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::step, "A", MindPhrases::error(OstrelError::failed("no room", false)), Status::failed},
          {Kind::step, "B", std::nullopt, Status::failed}}},
        {"a looping answer is dropped before the note",
         {{E::Text{"again and again"}}, {E::Retrying{"repetition"}}, {E::Text{"Fine."}}}, true,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::note, text(MindPhrases::retrying), std::nullopt, Status::done},
          {Kind::answer, "Fine.", std::nullopt, Status::done}}},
        {"a cut-off answer stays and ends failed",
         {{E::Text{"partial"}}, {E::Retrying{std::string(ostrel::ReplyFault::cutOff)}}, {E::Text{"Whole."}}}, true,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::answer, "partial", std::nullopt, Status::failed},
          {Kind::note, text(MindPhrases::cutOff), std::nullopt, Status::done},
          {Kind::answer, "Whole.", std::nullopt, Status::done}}},
        {"an overflow keeps the answer too",
         {{E::Text{"long"}}, {E::Retrying{std::string(ostrel::ReplyFault::overflow)}}}, false,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::answer, "long", std::nullopt, Status::running},
          {Kind::note, text(MindPhrases::overflow), std::nullopt, Status::done}}},
        {"retracted drops the running answer", {{E::Text{"draft"}}, {E::Retracted{}}, {E::Text{"final"}}}, true,
         {{Kind::request, "Q", std::nullopt, Status::done}, {Kind::answer, "final", std::nullopt, Status::done}}},
        {"a plan with its step titles, then partly done",
         {{E::Text{"Here is a plan."}}, {E::Planned{graph}}, {E::GraphFinished{partial}}}, false,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::answer, "Here is a plan.", std::nullopt, Status::done},
          {Kind::plan, "Tidy Downloads", std::nullopt, Status::failed}}},
        {"a plan that succeeded", {{E::Planned{graph}}, {E::GraphFinished{succeeded}}}, false,
         {{Kind::request, "Q", std::nullopt, Status::done},
          {Kind::plan, "Tidy Downloads", std::nullopt, Status::done}}},
    };
    for (const auto& c : cases) {
        MindConversation conversation;
        conversation.begin(request("Q"));
        for (const auto& event : c.events)
            conversation.apply(event);
        if (c.end)
            conversation.end();
        EXPECT_EQ(seen(conversation), c.items) << c.name;
        EXPECT_EQ(conversation.running().has_value(), !c.end) << c.name;
    }

    MindConversation planned;
    planned.begin(request("Q"));
    planned.apply({E::Planned{graph}});
    EXPECT_EQ(planned.items().back().steps, (std::vector<std::string>{"Look first", "custom.thing"}));
}

TEST(MindConversationTest, RoutesRequestsAndSessions) {
    MindConversation conversation;
    const std::string first = conversation.session();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_TRUE(conversation.isEmpty());
    conversation.attachments.push_back(
        {ostrel::Attachment::Kind::text, "Selected text", std::string("hi"), std::nullopt, std::nullopt});
    conversation.attachments.push_back(
        {ostrel::Attachment::Kind::page, "This page", std::nullopt, std::nullopt, std::nullopt});
    conversation.begin(request("Q", "T9"));
    EXPECT_EQ(conversation.items()[0].id, "T9");
    EXPECT_EQ(conversation.items()[0].detail, "Selected text · This page");
    EXPECT_EQ(conversation.running(), "T9");
    conversation.apply({E::Routed{"local:qwen", "Qwen", true, {"private"}}});
    EXPECT_EQ(conversation.route(), (MindConversation::Route{"Qwen", true, {"private"}}));
    conversation.apply({E::Text{"A"}});
    EXPECT_EQ(conversation.lastAnswer(), "A");

    // A new session while a request runs keeps it running.
    conversation.selectedFiles = {"/tmp/a.txt"};
    conversation.newSession();
    EXPECT_TRUE(conversation.isEmpty());
    EXPECT_TRUE(conversation.attachments.empty());
    EXPECT_TRUE(conversation.selectedFiles.empty());
    EXPECT_FALSE(conversation.route());
    EXPECT_NE(conversation.session(), first);
    EXPECT_EQ(conversation.running(), "T9");
    EXPECT_FALSE(conversation.lastAnswer());
}

TEST(MindConversationTest, FailuresNotesAndPhotos) {
    test::CurrentLanguage english(Language::en);
    MindConversation conversation;
    conversation.begin(request("Q"));
    conversation.apply({E::Text{"half"}});
    conversation.note("a note");
    EXPECT_EQ(conversation.items()[1].status, Status::running) << "a note leaves the answer open";
    conversation.found({});
    EXPECT_EQ(conversation.items().size(), 3u) << "no hits, no item";
    conversation.found({PhotoHit{"folder", "/p/cat.jpg", "cat.jpg", std::nullopt}});
    EXPECT_EQ(conversation.items()[3].kind, Kind::photos);
    EXPECT_EQ(conversation.items()[3].photos.size(), 1u);
    conversation.fail(OstrelError::declined("x"));
    conversation.fail(OstrelError::cancelled());
    conversation.fail(OstrelError::backend("down", true));
    const auto items = seen(conversation);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[4].kind, Kind::note);
    EXPECT_EQ(items[5], (Seen{Kind::note, text(MindPhrases::stopped), std::nullopt, Status::done}));
    EXPECT_EQ(items[6].kind, Kind::failure);
    EXPECT_EQ(items[6].text, MindPhrases::error(OstrelError::backend("down", true)));
}

TEST(MindConversationTest, SummariesShowOnlyInEnglish) {
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        test::CurrentLanguage current(language);
        MindConversation conversation;
        conversation.begin(request("Q"));
        conversation.apply({E::ToolStarted{call("files.move"), "Move"}});
        conversation.apply({E::ToolFinished{call("files.move"), std::string("Moved 2 files")}});
        EXPECT_EQ(conversation.items().back().detail,
                  language == Language::en ? std::optional<std::string>("Moved 2 files") : std::nullopt);
    }
}

TEST(MindConversationTest, ConsentItemsAreAnsweredOnce) {
    test::CurrentLanguage english(Language::en);
    MindConversation conversation;
    conversation.begin(request("Q"));
    conversation.apply({E::Text{"Moving…"}});
    // One call titled as its tool: the tool's label; otherwise the question's title.
    conversation.confirm(question("q1", "Move files", "files.move", "Move files"));
    conversation.confirm(question("q2", "Tidy the folder", "files.move", "Move files"));
    auto two = question("q3", "Two things", "files.move", "Move files");
    two.items.push_back(two.items.front());
    conversation.confirm(two);
    EXPECT_EQ(conversation.items()[1].status, Status::done) << "a question closes the answer";
    EXPECT_EQ(conversation.items()[2].text, MindPhrases::tool("files.move", "Move files"));
    EXPECT_EQ(conversation.items()[3].text, "Tidy the folder");
    EXPECT_EQ(conversation.items()[4].request, two);
    EXPECT_EQ(conversation.pendingConsent().size(), 3u);

    conversation.answered("q1", ostrel::ConfirmationDecision::approved);
    conversation.answered("q2", ostrel::ConfirmationDecision::expired);
    conversation.answered("nobody", ostrel::ConfirmationDecision::declined);
    EXPECT_EQ(conversation.items()[2].status, Status::done);
    EXPECT_EQ(conversation.items()[3].status, Status::declined);
    EXPECT_EQ(conversation.items()[3].detail, text(MindPhrases::expired));
    ASSERT_EQ(conversation.pendingConsent().size(), 1u);
    EXPECT_EQ(conversation.pendingConsent()[0].id, "q3");
    // The end leaves an open question as it is; the host settles questions itself.
    conversation.end();
    EXPECT_EQ(conversation.items()[4].status, Status::running);
}

TEST(MindConversationTest, SelectedFilesBecomeOneReplace) {
    MindConversation conversation;
    const auto now = std::chrono::system_clock::now();
    auto none = conversation.contextDeltas(now);
    ASSERT_EQ(none.size(), 1u);
    const auto* empty = std::get_if<ostrel::ContextDelta::Replace>(&none[0].change);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->nodes.empty());
    EXPECT_EQ(empty->source, "pelmora.selection");

    conversation.selectedFiles = {"/home/me/a.txt", "/home/me/Photos/b.jpg"};
    auto two = conversation.contextDeltas(now);
    ASSERT_EQ(two.size(), 1u);
    const auto* replace = std::get_if<ostrel::ContextDelta::Replace>(&two[0].change);
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->kind, ostrel::ContextNode::Kind::file);
    ASSERT_EQ(replace->nodes.size(), 2u);
    const auto& node = replace->nodes[1];
    EXPECT_EQ(node.id, "file:/home/me/Photos/b.jpg");
    EXPECT_EQ(node.title, "b.jpg");
    EXPECT_EQ(node.attributes.find("path")->asString() ? *node.attributes.find("path")->asString() : "",
              "/home/me/Photos/b.jpg");
    EXPECT_TRUE(node.sensitive);
    EXPECT_FALSE(node.untrusted);
    EXPECT_DOUBLE_EQ(node.weight, 0.9);
    EXPECT_EQ(node.updated, now);
}

} // namespace
} // namespace pelmora
