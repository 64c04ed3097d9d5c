// SPDX-License-Identifier: MIT
// The real executable's report over a home folder with Codex, OpenCode and Copilot files.
#include "agents/AgentTime.h"

#include "ClaudeFixture.h"
#include "ReportProgram.h"
#include "TempFolder.h"

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using JSON = ostrel::JSONValue;
using Object = ostrel::JSONObject;

namespace {

std::string codexLine(const std::string& type, const Object& payload, AgentDate at) {
    return "{\"timestamp\":\"" + ClaudeFixture::stamp(at) + "\",\"type\":\"" + type +
           "\",\"payload\":" + JSON(payload).serialized() + "}\n";
}

} // namespace

TEST(AgentReportReaders, ReportOfCodexOpenCodeAndCopilot) {
    if (report_program::justAfterMidnightUTC(std::chrono::seconds(60)))
        GTEST_SKIP() << "files dated before midnight UTC would not count as today";
    TempFolder home;
    const AgentDate now = agentDate(std::chrono::system_clock::now());
    const std::string patch = "*** Begin Patch\n*** Add File: /work/proj/a.txt\n+one\n+two\n*** End Patch\n";
    TempFolder::write(
        home / ".codex/sessions/2026/12/16/rollout-e2e.jsonl",
        codexLine("session_meta", Object{{"id", "e2e-codex"}, {"cwd", "/work/proj"}, {"originator", "codex_cli_rs"}}, now - 60s) +
            codexLine("turn_context", Object{{"model", "gpt-5-codex"}, {"effort", "high"}}, now - 60s) +
            codexLine("event_msg", Object{{"type", "task_started"}, {"turn_id", "t1"}}, now - 59s) +
            codexLine("event_msg", Object{{"type", "user_message"}, {"message", "Fix the build"}}, now - 59s) +
            codexLine("response_item", Object{{"type", "custom_tool_call"}, {"call_id", "c1"}, {"input", patch}}, now - 50s) +
            codexLine("event_msg",
                      Object{{"type", "token_count"},
                             {"info", Object{{"total_token_usage", Object{{"total_tokens", 1500}}},
                                             {"last_token_usage", Object{{"input_tokens", 1000},
                                                                         {"cached_input_tokens", 400},
                                                                         {"output_tokens", 500}}}}}},
                      now - 45s) +
            codexLine("event_msg", Object{{"type", "task_complete"}, {"duration_ms", 20000}}, now - 40s));
    const auto messages = home / ".local/share/opencode/storage/message/ses_1";
    TempFolder::write(messages / "msg_u.json",
                      JSON(Object{{"id", "msg_u"}, {"sessionID", "ses_1"}, {"role", "user"},
                                  {"time", Object{{"created", secondsSinceEpoch(now - 60s) * 1000}}}})
                          .serialized());
    TempFolder::write(messages / "msg_a.json",
                      JSON(Object{{"id", "msg_a"},
                                  {"sessionID", "ses_1"},
                                  {"role", "assistant"},
                                  {"time", Object{{"created", secondsSinceEpoch(now - 50s) * 1000},
                                                  {"completed", secondsSinceEpoch(now - 40s) * 1000}}},
                                  {"tokens", Object{{"input", 100}, {"output", 20}, {"cache", Object{{"read", 900}}}}},
                                  {"cost", 0.02},
                                  {"modelID", "claude-sonnet-4-5"},
                                  {"path", Object{{"cwd", "/work/oc"}}}})
                          .serialized());
    const auto copilot = home / ".copilot/session-state/s1.jsonl";
    TempFolder::write(copilot, R"({"model":"gpt-5","cwd":"/work/cp","input_tokens":7,"output_tokens":3})" "\n");

    report_program::Program program(home.path(), {"--agent-report"});
    std::vector<std::string> lines;
    while (auto line = program.line())
        lines.push_back(report_program::masked(*line));
    EXPECT_EQ(program.wait(), 0);
    const std::string dot = " \u00B7 ";
    // No Codex runs here, so its finished session shows no chat.
    const std::vector<std::string> expected = {
        "claude: not installed",
        "codex: working=false runs=0 waiting=false model=gpt-5-codex effort=High surface=terminal",
        "  project=/work/proj lastActive=Ns ago",
        "  today: tokens=1100 cache=400 cost=0.01 sessions=1",
        "  code today: +2 -0 new=1 edited=0",
        "  week: tokens=1100 code=+2 -0 new=1",
        "  terminal: tokens=1100 cache=400 model=gpt-5-codex code=+2 -0 new=1",
        "cursor: not installed",
        "opencode: working=false runs=0 waiting=false model=claude-sonnet-4-5 effort=- surface=-",
        "  project=/work/oc lastActive=Ns ago",
        "  chat ses_1 [idle] \"-\" oc" + dot + "-" + dot + "claude-sonnet-4-5" + dot + "-",
        "  today: tokens=120 cache=0 cost=0.02 sessions=1",
        "  code today: +0 -0 new=0 edited=0",
        "  week: tokens=0 code=+0 -0 new=0",
        "copilot: working=false runs=0 waiting=false model=gpt-5 effort=- surface=-",
        "  project=/work/cp lastActive=Ns ago",
        "  chat " + copilot.string().substr(0, 8) + " [idle] \"-\" cp" + dot + "-" + dot + "gpt-5" + dot + "-",
        "  today: tokens=10 cache=0 cost=- sessions=1",
        "  code today: +0 -0 new=0 edited=0",
        "  week: tokens=0 code=+0 -0 new=0",
        "ostrel: not installed",
    };
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
    EXPECT_TRUE(lines.back().starts_with("scanned in ")) << lines.back();
}
