// SPDX-License-Identifier: MIT
#include "assistant/MindConversation.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Item = MindConversation::Item;
using Kind = Item::Kind;
using Status = Item::Status;
using E = ostrel::MindEvent;

ostrel::ToolCall call(const char* name) {
    ostrel::ToolCall call;
    call.id = "c1";
    call.tool = ostrel::ToolName(name);
    return call;
}

struct Case {
    const char* name;
    std::vector<E> events;
    // 0: end, 1: fail("boom")
    int ending;
    std::vector<Item> items;
};

TEST(MindConversationTest, EventSequencesLeaveTheirItems) {
    const std::vector<Case> cases = {
        {"streamed text", {{E::Text{"Hel"}}, {E::Text{"lo"}}}, 0, {{Kind::answer, "Hello", Status::done}}},
        {"finished replaces the stream", {{E::Text{"Hel"}}, {E::Finished{"Hello."}}}, 0,
         {{Kind::answer, "Hello.", Status::done}}},
        {"retracted text goes", {{E::Text{"draft"}}, {E::Retracted{}}, {E::Text{"final"}}}, 0,
         {{Kind::answer, "final", Status::done}}},
        {"tool between texts keeps the order",
         {{E::Text{"Let me look."}},
          {E::ToolStarted{call("mac.health"), "Check this Mac"}},
          {E::ToolFinished{call("mac.health"), std::string("fine")}},
          {E::Text{"All good."}}},
         0,
         {{Kind::answer, "Let me look.", Status::done},
          {Kind::tool, "Check this Mac — fine", Status::done},
          {Kind::answer, "All good.", Status::done}}},
        {"untitled tool shows its name", {{E::ToolStarted{call("files.list"), ""}}}, 0,
         {{Kind::tool, "files.list", Status::done}}},
        {"failed tool", {{E::ToolStarted{call("files.move"), "Move"}},
                         {E::ToolFailed{call("files.move"), ostrel::OstrelError::failed("no room", false)}}},
         0, {{Kind::tool, "Move — no room", Status::failed}}},
        {"failure fails the running step and adds the error",
         {{E::ToolStarted{call("files.list"), "List"}}}, 1,
         {{Kind::tool, "List", Status::failed}, {Kind::error, "boom", Status::failed}}},
        {"empty answer is dropped on failure", {{E::Text{""}}}, 1, {{Kind::error, "boom", Status::failed}}},
        {"retry note", {{E::Retrying{"again"}}, {E::Text{"ok"}}}, 0,
         {{Kind::note, "again", Status::done}, {Kind::answer, "ok", Status::done}}},
    };
    for (const auto& c : cases) {
        MindConversation conversation;
        conversation.begin("question");
        EXPECT_TRUE(conversation.running());
        for (const auto& event : c.events)
            conversation.apply(event);
        if (c.ending == 0)
            conversation.end();
        else
            conversation.fail("boom");
        EXPECT_FALSE(conversation.running()) << c.name;
        std::vector<Item> expected{{Kind::request, "question", Status::done}};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(conversation.items(), expected) << c.name;
    }
}

TEST(MindConversationTest, RoutingEventsAfterTheEndAndNewSessions) {
    MindConversation conversation;
    conversation.apply({E::Text{"stray"}});
    EXPECT_TRUE(conversation.items().empty());
    conversation.begin("q");
    conversation.apply({E::Routed{"local:a", "Model A", true, {}}});
    EXPECT_EQ(conversation.model(), "Model A");
    EXPECT_TRUE(conversation.local());
    // No new chat while a request runs.
    conversation.newSession();
    EXPECT_EQ(conversation.items().size(), 1u);
    conversation.end();
    conversation.apply({E::Text{"late"}});
    conversation.fail("late");
    EXPECT_EQ(conversation.items().size(), 1u);
    conversation.newSession();
    EXPECT_TRUE(conversation.items().empty());
    EXPECT_TRUE(conversation.model().empty());
}

} // namespace
} // namespace pelmora
