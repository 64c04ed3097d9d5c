// SPDX-License-Identifier: MIT
// The hub and the agents' monitor: started with the agents switch, its finishes, starts and
// waiting chats turned into notices, and the run recorder's wish in the hook entries.
#include "HubFixture.h"

#include "island/PandaPhrases.h"
#include "panel/Suite.h"

#include <gmock/gmock.h>

using namespace pelmora;
using namespace pelmora::test;
using namespace std::chrono_literals;
using ::testing::Pair;

namespace {

class SuiteMonitorTest : public HubFixture {
protected:
    Suite& started() {
        AppModel& app = makeModel();
        app.start();
        // The first scan lands before a test puts its own agents in.
        app.hub().agents().scanner().drain();
        loop.runPending();
        return app.hub();
    }
};

AgentChat waitingChat(std::string id) {
    AgentChat chat(std::move(id));
    chat.waiting = true;
    chat.waitingFor = "user input";
    chat.title = "Fix login";
    chat.project = "shop";
    return chat;
}

} // namespace

TEST_F(SuiteMonitorTest, TheMonitorRunsWithTheAgentsSwitch) {
    Suite& hub = started();
    EXPECT_TRUE(hub.agents().started());
    hub.agents().scanner().drain();
    loop.runPending();
    EXPECT_TRUE(hub.agents().ready());
    hub.settings.islandAgents = false;
    loop.runPending();
    EXPECT_FALSE(hub.agents().started());
    hub.settings.islandAgents = true;
    loop.runPending();
    EXPECT_TRUE(hub.agents().started());
}

TEST_F(SuiteMonitorTest, FinishedRunsBecomeNoticesWhenLongEnough) {
    Suite& hub = started();
    hub.agents().onFinish(AgentFinish{AgentKind::codex, "shop", 30, false, {}, {}});
    EXPECT_FALSE(hub.island().notice());
    hub.agents().onFinish(AgentFinish{AgentKind::codex, "shop", 720, false, {}, {}});
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Codex finished");
    EXPECT_EQ(hub.island().notice()->detail, "shop \u00B7 12m");
    EXPECT_EQ(hub.island().notice()->style, IslandNotice::Style::success);
    // A limit is shown whatever the length.
    hub.agents().onFinish(AgentFinish{AgentKind::claude, std::nullopt, 5, true, {}, {}});
    ASSERT_FALSE(hub.island().queue().empty());
    EXPECT_EQ(hub.island().queue().back().symbol, "exclamationmark.octagon.fill");
    EXPECT_EQ(hub.island().queue().back().style, IslandNotice::Style::warning);
}

TEST_F(SuiteMonitorTest, AStartNamesProjectAndModel) {
    Suite& hub = started();
    AgentStatus status(AgentKind::cursor);
    status.working = true;
    status.project = "shop";
    status.model = "gpt-5";
    hub.agents().onStart(status);
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Cursor is working");
    EXPECT_EQ(hub.island().notice()->detail, "shop \u00B7 gpt-5");
}

TEST_F(SuiteMonitorTest, AWaitingChatIsShownUntilAnswered) {
    Suite& hub = started();
    AgentStatus codex(AgentKind::codex);
    codex.chats = {waitingChat("c1")};
    hub.agents().preview({codex});
    hub.agents().onChatWaiting(AgentKind::codex, codex.chats[0]);
    ASSERT_TRUE(hub.island().has("agent.wait.codex.c1"));
    EXPECT_EQ(hub.island().notice()->title, PandaPhrases::hasQuestion("Codex"));
    EXPECT_EQ(hub.island().notice()->detail, "Fix login \u00B7 shop");
    hub.agents().onChatAnswered(AgentKind::codex, codex.chats[0]);
    EXPECT_FALSE(hub.island().has("agent.wait.codex.c1"));
}

TEST_F(SuiteMonitorTest, ClaudesWaitingNoticeWaitsForAPermissionRequest) {
    Suite& hub = started();
    AgentStatus claude(AgentKind::claude);
    claude.chats = {waitingChat("S1")};
    hub.agents().preview({claude});
    hub.settings.agentApprovals = true;
    hub.agents().onChatWaiting(AgentKind::claude, claude.chats[0]);
    EXPECT_FALSE(hub.island().has("agent.wait.claude.S1"));
    loop.advance(800ms);
    EXPECT_TRUE(hub.island().has("agent.wait.claude.S1"));
}

TEST_F(SuiteMonitorTest, WantingResultsInstallsThePromptAndStopHooks) {
    Suite& hub = started();
    EXPECT_THAT(hookSyncs.back(), Pair(true, false));
    hub.results().setWanted(true);
    EXPECT_THAT(hookSyncs.back(), Pair(true, true));
}
