// SPDX-License-Identifier: MIT
// The approvals desk on virtual time, with the application's bus name held in memory.
#include "agents/AgentApprovals.h"
#include "agents/AgentHookNote.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

using Fields = AppBus::Fields;

class AgentApprovalsTest : public ::testing::Test {
protected:
    AgentApprovalsTest() {
        AgentApprovals::Callbacks callbacks;
        callbacks.rules = [this] { return rules; };
        callbacks.asks = [this](const AgentApprovals::Pending& p) { asked.push_back(p); };
        callbacks.allowedItself = [this](const AgentApprovals::Pending& p) { allowedItself.push_back(p); };
        callbacks.answeredFromPhone = [this](const AgentApprovals::Pending& p, bool allowed) {
            phone.emplace_back(p.id, allowed);
        };
        callbacks.needsYou = [this](const std::string& message, const std::string& project) {
            needs.emplace_back(message, project);
        };
        callbacks.prompted = [this](const std::string& s, const std::string& f, const std::string& p) {
            prompts.push_back(s + "|" + f + "|" + p);
        };
        callbacks.stopped = [this](const std::string& s, const std::string& f, const std::string& m) {
            stops.push_back(s + "|" + f + "|" + m);
        };
        callbacks.changed = [this](const std::string& id) { changed.push_back(id); };
        desk = std::make_unique<AgentApprovals>(loop, &bus, std::move(callbacks));
        desk->start();
    }

    // A hook's request; the answers it got, in order (none for a refusal).
    struct Hook {
        std::vector<std::optional<Fields>> answers;
    };
    std::shared_ptr<Hook> request(const Fields& fields) {
        auto hook = std::make_shared<Hook>();
        EXPECT_TRUE(bus.deliverCall(std::string(AgentHookNote::permission), fields,
                                    [hook](const std::optional<Fields>& answer) { hook->answers.push_back(answer); }));
        return hook;
    }
    static Fields bash(const std::string& command) {
        return {{"tool", "Bash"}, {"command", command}, {"summary", command}, {"cwd", "/w/p"}, {"project", "p"},
                {"session", "S1"}};
    }
    std::string onlyPendingId() const {
        EXPECT_EQ(desk->pending().size(), 1u);
        return desk->pending().empty() ? std::string() : desk->pending().begin()->first;
    }

    ManualRunLoop loop;
    MemoryAppBus bus;
    AgentApprovals::Rules rules;
    std::unique_ptr<AgentApprovals> desk;
    std::vector<AgentApprovals::Pending> asked, allowedItself;
    std::vector<std::pair<std::string, bool>> phone;
    std::vector<std::pair<std::string, std::string>> needs;
    std::vector<std::string> prompts, stops, changed;
};

const Fields kAllow{{"decision", "allow"}};
const Fields kAsk{{"decision", "ask"}};

} // namespace

TEST_F(AgentApprovalsTest, StartsOnce) {
    const std::size_t handlers = bus.handlerCount();
    EXPECT_EQ(handlers, 4u);
    desk->start();
    EXPECT_EQ(bus.handlerCount(), handlers);
}

TEST_F(AgentApprovalsTest, AutoAllowKeepsRiskyRequestsForThePerson) {
    rules = {.autoAllow = true, .autoAllowRisky = false, .approvals = true};
    auto safe = request(bash("ls -la"));
    ASSERT_EQ(safe->answers.size(), 1u);
    EXPECT_EQ(safe->answers[0], kAllow);
    ASSERT_EQ(allowedItself.size(), 1u);
    EXPECT_TRUE(desk->pending().empty());
    EXPECT_TRUE(changed.empty());

    auto risky = request(bash("rm -rf /w/p/build"));
    EXPECT_TRUE(risky->answers.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command, std::optional<std::string>("rm -rf /w/p/build"));
    EXPECT_EQ(changed, std::vector<std::string>{asked[0].id});

    rules.approvals = false;
    auto handedBack = request(bash("git push"));
    EXPECT_EQ(handedBack->answers, std::vector<std::optional<Fields>>{kAsk});
}

TEST_F(AgentApprovalsTest, RiskyAutoAllowAllowsEverything) {
    rules = {.autoAllow = true, .autoAllowRisky = true, .approvals = true};
    for (const char* command : {"sudo rm -rf /", "git push --force"})
        EXPECT_EQ(request(bash(command))->answers, std::vector<std::optional<Fields>>{kAllow});
    EXPECT_EQ(allowedItself.size(), 2u);
    EXPECT_TRUE(desk->pending().empty());
    EXPECT_TRUE(changed.empty());
}

TEST_F(AgentApprovalsTest, WithNeitherEveryRequestGoesBack) {
    rules = {.autoAllow = false, .autoAllowRisky = false, .approvals = false};
    EXPECT_EQ(request(bash("ls"))->answers, std::vector<std::optional<Fields>>{kAsk});
    EXPECT_TRUE(asked.empty());
}

TEST_F(AgentApprovalsTest, TheFirstAnswerWins) {
    auto hook = request(bash("make"));
    const std::string id = onlyPendingId();
    desk->reply(id, "deny", std::string("Not today"));
    desk->reply(id, "allow");
    desk->reply(id, "ask");
    EXPECT_FALSE(desk->answerFromPhone(id, "deny", std::string("no")));
    ASSERT_EQ(hook->answers.size(), 1u);
    EXPECT_EQ(hook->answers[0], (Fields{{"decision", "deny"}, {"message", "Not today"}}));
    EXPECT_TRUE(desk->wasAnswered(id));
    EXPECT_EQ(changed, (std::vector<std::string>{id, id}));

    // An id never pending: no hook to tell, no change to announce.
    desk->reply("never-seen", "allow");
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_TRUE(desk->wasAnswered("never-seen"));
}

TEST_F(AgentApprovalsTest, EachRequestGetsItsOwnId) {
    auto first = request(bash("a"));
    auto second = request(bash("b"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].id, asked[1].id);
    EXPECT_EQ(asked[0].id.size(), 36u);
    desk->reply(asked[1].id, "allow");
    EXPECT_TRUE(first->answers.empty());
    EXPECT_EQ(second->answers, std::vector<std::optional<Fields>>{kAllow});
    // A field named "id" from the caller picks nothing.
    Fields forged = bash("c");
    forged["id"] = asked[0].id;
    request(forged);
    EXPECT_NE(asked[2].id, asked[0].id);
}

TEST_F(AgentApprovalsTest, PhoneAnswers) {
    request(bash("make"));
    const std::string id = onlyPendingId();
    EXPECT_FALSE(desk->answerFromPhone(id, "allow", std::nullopt));
    desk->phoneAnswers = "deny-only";
    EXPECT_FALSE(desk->answerFromPhone(id, "allow", std::nullopt));
    EXPECT_FALSE(desk->answerFromPhone(id, "later", std::nullopt));
    desk->phoneAnswers = "all";
    EXPECT_TRUE(desk->answerFromPhone(id, "allow", std::nullopt));
    EXPECT_EQ(phone, (std::vector<std::pair<std::string, bool>>{{id, true}}));
    EXPECT_FALSE(desk->answerFromPhone("unknown", "deny", std::nullopt));
}

TEST_F(AgentApprovalsTest, PhoneDenialWords) {
    struct Case {
        std::optional<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {std::string(" \n\t "), "Declined from the person's iPhone."},
        {std::nullopt, "Declined from the person's iPhone."},
        {std::string("  run the tests first\n"), "The person answered from their iPhone instead: run the tests first"},
    };
    for (const Case& c : cases) {
        auto hook = request(bash("make"));
        const std::string id = asked.back().id;
        EXPECT_TRUE(desk->answerFromPhone(id, "deny", c.words));
        EXPECT_EQ(hook->answers, (std::vector<std::optional<Fields>>{Fields{{"decision", "deny"}, {"message", c.message}}}));
    }
}

TEST_F(AgentApprovalsTest, ThePhoneIsTooLateAfter570Seconds) {
    desk->phoneAnswers = "all";
    request(bash("make"));
    const std::string id = onlyPendingId();
    loop.advance(std::chrono::seconds(569));
    request(bash("make again"));
    loop.advance(std::chrono::seconds(2));
    EXPECT_FALSE(desk->answerFromPhone(id, "allow", std::nullopt));
    EXPECT_TRUE(desk->answerFromPhone(asked.back().id, "allow", std::nullopt));
}

TEST_F(AgentApprovalsTest, TextsAreBoundedAndMissingOnesDefault) {
    Fields huge = bash(std::string(5000, 'x'));
    huge["change"] = std::string(7000, 'c');
    huge["detail"] = std::string(3000, 'd');
    huge["tool"] = std::string(300, 't');
    request(huge);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command->size(), 4000u);
    EXPECT_EQ(asked[0].change->size(), 6000u);
    EXPECT_EQ(asked[0].detail->size(), 2000u);
    EXPECT_EQ(asked[0].tool.size(), 200u);

    request({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].tool, "Claude");
    EXPECT_EQ(asked[1].summary, "");
    EXPECT_FALSE(asked[1].command || asked[1].file || asked[1].change || asked[1].detail);
    EXPECT_EQ(asked[1].date, loop.now());
}

TEST_F(AgentApprovalsTest, OtherNotesArePassedOnAndAnsweredAtOnce) {
    std::vector<std::optional<Fields>> acks;
    auto ack = [&](const std::optional<Fields>& a) { acks.push_back(a); };
    bus.deliverCall(std::string(AgentHookNote::attention), {{"message", "Claude needs you"}, {"project", "p"}}, ack);
    bus.deliverCall(std::string(AgentHookNote::prompt), {{"session", "S"}, {"cwd", "/w"}, {"prompt", std::string(500, 'p')}}, ack);
    bus.deliverCall(std::string(AgentHookNote::stop), {{"session", "S"}}, ack);
    EXPECT_EQ(acks, (std::vector<std::optional<Fields>>(3, Fields{})));
    EXPECT_EQ(needs, (std::vector<std::pair<std::string, std::string>>{{"Claude needs you", "p"}}));
    EXPECT_EQ(prompts, std::vector<std::string>{"S|/w|" + std::string(400, 'p')});
    EXPECT_EQ(stops, std::vector<std::string>{"S||"});
}

TEST_F(AgentApprovalsTest, AKeptRequestIsRefusedWhenTheDeskGoes) {
    auto hook = request(bash("make"));
    desk.reset();
    ASSERT_EQ(hook->answers.size(), 1u);
    EXPECT_FALSE(hook->answers[0].has_value());
    EXPECT_EQ(bus.handlerCount(), 0u);
}
