// SPDX-License-Identifier: MIT
// The hub and the approvals desk: creation and start, the hook entries, and the notices of
// requests, answers and agents that need the person, on the island or, with its notices off, as toasts.
#include "HubFixture.h"

#include "island/PandaPhrases.h"
#include "panel/Suite.h"

#include "agents/AgentHookNote.h"

#include <gmock/gmock.h>

using namespace pelmora;
using namespace pelmora::test;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

using Fields = AppBus::Fields;

class SuiteAgentsTest : public HubFixture {
protected:
    // A request from a hook; the answers it got (none for a refusal).
    std::shared_ptr<std::vector<std::optional<Fields>>> request(const Fields& fields) {
        auto answers = std::make_shared<std::vector<std::optional<Fields>>>();
        delivered = bus.deliverCall(std::string(AgentHookNote::permission), fields,
                                    [answers](const std::optional<Fields>& a) { answers->push_back(a); });
        return answers;
    }
    std::string toastText() const { return model->toast() ? model->toast()->text : std::string(); }

    bool delivered = false;
};

const Fields kRequest{{"tool", "Bash"}, {"command", "make"}, {"summary", "make"}, {"project", "proj"},
                      {"session", "S1"}, {"cwd", "/w/proj"}};
const Fields kAsk{{"decision", "ask"}};

} // namespace

TEST_F(SuiteAgentsTest, TheDeskStartsWithTheAgentsAndKeepsRunning) {
    AppModel& app = makeModel();
    app.hub().settings.islandAgents = false;
    app.start();
    EXPECT_FALSE(app.hub().approvals().started());
    EXPECT_THAT(hookSyncs, ElementsAre(Pair(false, false)));

    app.hub().settings.islandAgents = true;
    loop.runPending();
    EXPECT_TRUE(app.hub().approvals().started());
    EXPECT_THAT(hookSyncs.back(), Pair(true, false));

    // Turning the agents off removes the hook entries; the desk stays.
    app.hub().settings.island = false;
    loop.runPending();
    EXPECT_TRUE(app.hub().approvals().started());
    EXPECT_THAT(hookSyncs.back(), Pair(false, false));

    app.hub().settings.island = true;
    app.hub().settings.agentApprovals = false;
    loop.runPending();
    EXPECT_THAT(hookSyncs.back(), Pair(false, false));
    app.hub().settings.agentAutoAllow = true;
    loop.runPending();
    EXPECT_THAT(hookSyncs.back(), Pair(true, false));
}

TEST_F(SuiteAgentsTest, AKeptRequestIsShownAndHandedBackWhenItsNoticeGoes) {
    AppModel& app = makeModel();
    app.hub().settings.islandNotices = false;
    app.start();
    auto answers = request(kRequest);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(toastText(), "Claude asks to use Bash \u00B7 make \u00B7 proj");
    ASSERT_EQ(app.hub().pendingAsks().size(), 1u);
    const std::string id = app.hub().pendingAsks().at("S1").at(0);
    EXPECT_EQ(app.hub().approvals().pending().count(id), 1u);
    EXPECT_TRUE(answers->empty());

    // A toast cannot be answered: when it goes, the question goes back to Claude Code.
    loop.advance(std::chrono::milliseconds(3399));
    EXPECT_TRUE(answers->empty());
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_THAT(*answers, ElementsAre(kAsk));
    EXPECT_TRUE(app.hub().pendingAsks().empty());
    EXPECT_TRUE(app.hub().approvals().pending().empty());
}

TEST_F(SuiteAgentsTest, WhileThePhoneMayAnswerTheRequestStaysOpen) {
    AppModel& app = makeModel();
    app.hub().settings.islandNotices = false;
    app.start();
    app.hub().approvals().phoneAnswers = "all";
    auto answers = request(kRequest);
    const std::string id = app.hub().approvals().pending().begin()->first;
    loop.advance(std::chrono::milliseconds(3400));
    EXPECT_TRUE(answers->empty());
    EXPECT_TRUE(app.hub().pendingAsks().empty());
    loop.advance(std::chrono::seconds(100));
    EXPECT_TRUE(app.hub().approvals().answerFromPhone(id, "allow", std::nullopt));
    EXPECT_THAT(*answers, ElementsAre(Fields{{"decision", "allow"}}));
    EXPECT_EQ(toastText(), "Allowed from iPhone \u00B7 make \u00B7 proj");
    // The late "ask" changes nothing.
    loop.advance(std::chrono::seconds(450));
    EXPECT_EQ(answers->size(), 1u);
}

TEST_F(SuiteAgentsTest, ThePhoneDeclining) {
    AppModel& app = makeModel();
    app.hub().settings.islandNotices = false;
    app.start();
    request(Fields{{"tool", "Write"}});
    const std::string id = app.hub().approvals().pending().begin()->first;
    EXPECT_TRUE(app.hub().approvals().answerFromPhone(id, "deny", std::nullopt));
    EXPECT_EQ(toastText(), "Answered from iPhone");
}

TEST_F(SuiteAgentsTest, AllowedByItselfShowsNothingWithoutTheIsland) {
    AppModel& app = makeModel();
    app.hub().settings.agentAutoAllow = true;
    app.start();
    auto answers = request(kRequest);
    EXPECT_THAT(*answers, ElementsAre(Fields{{"decision", "allow"}}));
    EXPECT_FALSE(app.toast());
}

TEST_F(SuiteAgentsTest, ClaudeNeedsThePerson) {
    AppModel& app = makeModel();
    app.hub().settings.islandNotices = false;
    app.start();
    std::vector<std::optional<Fields>> acks;
    auto ack = [&](const std::optional<Fields>& a) { acks.push_back(a); };
    bus.deliverCall(std::string(AgentHookNote::attention), {{"message", "Claude needs your PERMISSION to use Bash"}}, ack);
    EXPECT_FALSE(app.toast());
    bus.deliverCall(std::string(AgentHookNote::attention), {{"message", "Claude is done"}, {"project", "proj"}}, ack);
    EXPECT_EQ(toastText(), "Claude is waiting for you \u00B7 Claude is done \u00B7 proj");
    EXPECT_EQ(acks.size(), 2u);
}

TEST_F(SuiteAgentsTest, OnTheIslandARequestIsAnsweredByItsButtonsOrTakenAwayWhenThePhoneAnswers) {
    AppModel& app = makeModel();
    app.start();
    auto answers = request(kRequest);
    const std::string id = app.hub().approvals().pending().begin()->first;
    const auto& shown = app.hub().island().notice();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->key, "agent.ask." + id);
    EXPECT_EQ(shown->title, "Claude asks to use Bash");
    EXPECT_FALSE(app.toast());
    ASSERT_TRUE(shown->action);
    shown->action();
    EXPECT_THAT(*answers, ElementsAre(Fields{{"decision", "allow"}}));
    // The row dismisses its notice once the button has acted.
    app.hub().island().withdraw("agent.ask." + id);

    app.hub().approvals().phoneAnswers = "all";
    request(kRequest);
    const std::string second = app.hub().approvals().pending().begin()->first;
    ASSERT_TRUE(app.hub().island().notice().has_value());
    EXPECT_TRUE(app.hub().approvals().answerFromPhone(second, "allow", std::nullopt));
    ASSERT_TRUE(app.hub().island().notice().has_value());
    EXPECT_EQ(app.hub().island().notice()->title, "Allowed from iPhone");
    for (const auto& waiting : app.hub().island().queue())
        EXPECT_NE(waiting.key, "agent.ask." + second);
}

TEST_F(SuiteAgentsTest, ARequestWhoseHookWentAwayLeavesTheIslandAndLetsTheNextOneShow) {
    AppModel& app = makeModel();
    app.start();
    auto first = request(kRequest);
    const std::string id = app.hub().approvals().pending().begin()->first;
    ASSERT_TRUE(app.hub().island().notice().has_value());
    EXPECT_EQ(app.hub().island().notice()->key, "agent.ask." + id);

    // Claude Code was answered in its own dialog and ended the hook.
    bus.callerLeaves(bus.deliveredCalls() - 1);
    EXPECT_TRUE(app.hub().approvals().pending().empty());
    EXPECT_TRUE(first->empty()) << "nobody is left to answer";
    ASSERT_TRUE(app.hub().island().notice().has_value());
    EXPECT_EQ(app.hub().island().notice()->title, "Answered elsewhere");
    EXPECT_FALSE(app.hub().island().notice()->action);
    for (const auto& waiting : app.hub().island().queue())
        EXPECT_NE(waiting.key, "agent.ask." + id);

    // The next request is the one offered, and its answer reaches its own hook.
    auto second = request(kRequest);
    const std::string next = app.hub().approvals().pending().begin()->first;
    EXPECT_NE(next, id);
    loop.advance(std::chrono::seconds(5));
    ASSERT_TRUE(app.hub().island().notice().has_value());
    EXPECT_EQ(app.hub().island().notice()->key, "agent.ask." + next);
    app.hub().island().notice()->action();
    EXPECT_THAT(*second, ElementsAre(Fields{{"decision", "allow"}}));
    EXPECT_TRUE(first->empty());
    // A hook that goes after its answer changes nothing.
    bus.callerLeaves(bus.deliveredCalls() - 1);
    EXPECT_TRUE(app.hub().approvals().pending().empty());
}

TEST(PandaPhrases, FourLanguages) {
    {
        CurrentLanguage language(Language::uk);
        EXPECT_EQ(PandaPhrases::asks("github: create issue"), "Claude просить: github: create issue");
        EXPECT_EQ(PandaPhrases::allow.text(), "Дозволити");
    }
    {
        CurrentLanguage language(Language::fr);
        EXPECT_EQ(PandaPhrases::allowedItself("Bash"), "Autorisé pour Claude : Bash");
        EXPECT_EQ(PandaPhrases::allowedFromPhone.text(), "Autorisé depuis l’iPhone");
    }
    {
        CurrentLanguage language(Language::ru);
        EXPECT_EQ(PandaPhrases::hasQuestion("Codex"), "Codex задаёт вопрос");
        EXPECT_EQ(PandaPhrases::declinedFromPhone.text(), "Отвечено с iPhone");
        EXPECT_EQ(PandaPhrases::answeredElsewhere.text(), "Отвечено в другом месте");
    }
    {
        CurrentLanguage language(Language::uk);
        EXPECT_EQ(PandaPhrases::answeredElsewhere.text(), "Відповідь дано деінде");
    }
    {
        CurrentLanguage language(Language::fr);
        EXPECT_EQ(PandaPhrases::answeredElsewhere.text(), "Répondu ailleurs");
    }
    CurrentLanguage language(Language::en);
    EXPECT_EQ(PandaPhrases::waitsForYou("Claude"), "Claude is waiting for you");
    EXPECT_EQ(PandaPhrases::wantsPermission("Claude"), "Claude asks for permission");
    EXPECT_EQ(PandaPhrases::companion.text(),
              "Your panda: it types along with agents, dances to music and sleeps at night");
}
