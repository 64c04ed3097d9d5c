// SPDX-License-Identifier: MIT
// Describing a tool request, and the hook's relay against a stand-in of the running copy.
#include "HookEvents.h"

#include "agents/AgentHook.h"
#include "agents/AgentHookNote.h"

#include "OstrelCore/JSONSchema.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pelmora;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

JSONObject object(std::string_view text) {
    auto parsed = JSONValue::parse(text);
    EXPECT_TRUE(parsed && parsed->isObject()) << text;
    return parsed && parsed->isObject() ? *parsed->asObject() : JSONObject{};
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(AgentHookDescribe, SummaryTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* tool;
        const char* input;
        std::string summary;
    };
    const Case cases[] = {
        {"Bash", R"({"command":"make\nmake test\nmake install","description":"build"})", "make"},
        {"Bash", R"({"command":"one\u2028two"})", "one"},
        {"NotebookEdit", R"({"notebook_path":"/home/me/nb/plot.ipynb"})", "plot.ipynb"},
        {"Edit", R"({"file_path":"/a/b/main.cpp","path":7})", "main.cpp"},
        {"Glob", R"({"path":"/srv/code/","pattern":"*.h"})", "code"},
        {"Grep", R"({"file_path":5,"path":"/x/y"})", "y"},
        {"WebFetch", R"({"url":"https://example.org/a?b=c"})", "https://example.org/a?b=c"},
        {"Grep", R"({"pattern":"TODO"})", "TODO"},
        {"WebSearch", R"({"query":"icu regex"})", "icu regex"},
        {"Agent", R"({"description":"look around"})", "look around"},
        {"mcp__github__create_issue", R"({})", "github: create issue"},
        {"Bash", R"({"command":42})", "Bash"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentHook::describe(c.tool, object(c.input)), c.summary) << c.input;
}

TEST(AgentHookDescribe, ParticularsOfCommandsFilesAndEdits) {
    const std::string longCommand = repeat("é", 4100);
    auto bash = AgentHook::particulars("Bash", object(R"({"command":")" + longCommand + R"("})"));
    EXPECT_EQ(bash["command"], repeat("é", 4000));
    EXPECT_FALSE(bash.contains("detail"));

    auto three = AgentHook::particulars("Bash", object(R"({"command":"a\nb\nc"})"));
    EXPECT_EQ(three, (AgentHook::Fields{{"command", "a\nb\nc"}}));

    // A file alone gets its detail too: the whole input, pretty and sorted.
    auto read = AgentHook::particulars("Read", object(R"({"file_path":"/p/x.txt"})"));
    EXPECT_EQ(read["file"], "/p/x.txt");
    EXPECT_EQ(read["detail"], JSONValue(object(R"({"file_path":"/p/x.txt"})")).serialized(true));
    EXPECT_NE(read["detail"].find('\n'), std::string::npos);

    auto notebook = AgentHook::particulars("NotebookEdit", object(R"({"notebook_path":"/n.ipynb","new_source":"a\nb"})"));
    EXPECT_EQ(notebook, (AgentHook::Fields{{"file", "/n.ipynb"}, {"change", "+a\n+b"}}));

    // Only "path": a summary but no file, but for the search tools, which read that place.
    auto task = AgentHook::particulars("Task", object(R"({"path":"/src"})"));
    EXPECT_FALSE(task.contains("file"));
    EXPECT_TRUE(task.contains("detail"));
    auto glob = AgentHook::particulars("Glob", object(R"({"path":"/src","pattern":"*.h"})"));
    EXPECT_EQ(glob["file"], "/src/*.h");
    EXPECT_TRUE(glob.contains("detail"));
    EXPECT_EQ(AgentHook::particulars("Grep", object(R"({"pattern":"key","path":"~/.ssh/"})"))["file"], "~/.ssh/");
    EXPECT_EQ(AgentHook::particulars("LS", object(R"({"path":"/src"})"))["file"], "/src");

    EXPECT_TRUE(AgentHook::particulars("WebSearch", JSONObject{}).empty());

    std::string detailInput = R"({"query":")" + repeat("q", 3000) + R"("})";
    EXPECT_EQ(ostrel::characterCount(AgentHook::particulars("WebSearch", object(detailInput))["detail"]), 2000u);
}

TEST(AgentHookDescribe, ChangesOfEditsAndNewFiles) {
    auto edit = AgentHook::particulars("Edit", object(R"({"file_path":"/f","old_string":"x\ny\nz","new_string":"x\nY\nz"})"));
    EXPECT_EQ(edit["change"], " x\n-y\n+Y\n z");

    // Ten edits: the first eight count, and one without its new text leaves no empty piece.
    std::string edits = R"({"edits":[)";
    for (int i = 0; i < 10; ++i) {
        if (i)
            edits += ",";
        edits += i == 2 ? R"({"old_string":"o2"})" : R"({"old_string":"o)" + std::to_string(i) + R"(","new_string":"n)" +
                                                       std::to_string(i) + R"("})";
    }
    edits += "]}";
    const std::string change = AgentHook::particulars("MultiEdit", object(edits))["change"];
    std::string expected;
    for (int i : {0, 1, 3, 4, 5, 6, 7}) {
        if (!expected.empty())
            expected += "\n\u2026\n";
        expected += "-o" + std::to_string(i) + "\n+n" + std::to_string(i);
    }
    EXPECT_EQ(change, expected);

    // A list in which no edit qualifies still says there is a change: an empty one.
    auto none = AgentHook::particulars("MultiEdit", object(R"({"edits":[{"old_string":1}]})"));
    EXPECT_EQ(none, (AgentHook::Fields{{"change", ""}}));

    std::string content;
    for (int i = 0; i < 100; ++i)
        content += "line " + std::to_string(i) + "\\n";
    auto write = AgentHook::particulars("Write", object(R"({"file_path":"/w","content":")" + content + R"("})"));
    const std::string& added = write["change"];
    EXPECT_TRUE(added.starts_with("+line 0\n+line 1\n"));
    EXPECT_TRUE(added.ends_with("\n+line 79"));
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 79);

    auto huge = AgentHook::particulars("Write", object(R"({"content":")" + repeat("ж", 7000) + R"("})"));
    EXPECT_EQ(ostrel::characterCount(huge["change"]), 6000u);
}

TEST(AgentHookDescribe, DiffSnippets) {
    struct Case {
        const char* before;
        const char* after;
        const char* snippet;
    };
    const Case cases[] = {
        {"x\ny\nz", "x\nY\nz", " x\n-y\n+Y\n z"},
        {"keep", "keep\nadded", " keep\n+added"},
        {"a\nb\nlast", "a\nb", " a\n b\n-last"},
        {"1\n2\n3\n4\n5\n6", "1\n2\n3\nfour\n5\n6", " 2\n 3\n-4\n+four\n 5\n 6"},
        {"same\ntext\nhere", "same\ntext\nhere", " text\n here"},
        {"one", "one", " one"},
        {"", "new", "-\n+new"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentHook::change(c.before, c.after), c.snippet) << c.before << " → " << c.after;
}

TEST(AgentHookDescribe, Titles) {
    EXPECT_EQ(AgentHook::title("mcp__github__create_issue"), "github: create issue");
    EXPECT_EQ(AgentHook::title("mcp__files__read__all_text"), "files: read all text");
    EXPECT_EQ(AgentHook::title("mcp__my_server__do_it"), "my_server: do it");
    EXPECT_EQ(AgentHook::title("mcp__lonely"), "lonely");
    EXPECT_EQ(AgentHook::title("Bash"), "Bash");
}

// --- the relay

namespace {

struct Call {
    std::string name;
    AgentHook::Fields fields;
    std::chrono::milliseconds limit;
};

// The running copy as the hook sees it: records every call and gives the set answer.
struct StandIn {
    std::vector<Call> calls;
    bool running = true;
    std::optional<AgentHook::Fields> answer;

    AgentHook::Link link() {
        return [this](std::string_view name, const AgentHook::Fields& fields, std::chrono::milliseconds limit)
                   -> std::optional<AgentHook::Fields> {
            calls.push_back({std::string(name), fields, limit});
            if (!running)
                return std::nullopt;
            if (name != AgentHookNote::permission)
                return AgentHook::Fields{};
            return answer;
        };
    }
};

} // namespace

TEST(AgentHookRelay, BadInputPostsAndPrintsNothing) {
    for (std::string_view input : {"", "not json", "[1,2]", "\"text\"", R"({"tool_name":"Bash"})",
                                   R"({"hook_event_name":7})", R"({"hook_event_name":"SessionStart"})"}) {
        StandIn app;
        app.answer = AgentHook::Fields{{"decision", "allow"}};
        EXPECT_EQ(AgentHook::run(input, app.link()), "") << input;
        EXPECT_TRUE(app.calls.empty()) << input;
    }
}

TEST(AgentHookRelay, RecordedPermissionRequestGetsTheDecision) {
    const std::string event = test::recordedHookEvent("PermissionRequest", "Bash");
    ASSERT_FALSE(event.empty());
    StandIn app;
    app.answer = AgentHook::Fields{{"decision", "allow"}, {"message", "ignored for allow"}};
    EXPECT_EQ(AgentHook::run(event, app.link()),
              R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})");
    ASSERT_EQ(app.calls.size(), 1u);
    const Call& call = app.calls[0];
    EXPECT_EQ(call.name, AgentHookNote::permission);
    EXPECT_EQ(call.limit, std::chrono::seconds(590));
    EXPECT_EQ(call.fields, (AgentHook::Fields{{"command", "date -u > run-date.txt"},
                                              {"cwd", "/home/dev/code/proj"},
                                              {"project", "proj"},
                                              {"session", "832a7123-f605-4223-a216-c11bd0cfe293"},
                                              {"summary", "date -u > run-date.txt"},
                                              {"tool", "Bash"}}));
}

TEST(AgentHookRelay, DecisionsAndTheirOutput) {
    struct Case {
        std::optional<AgentHook::Fields> answer;
        std::string printed;
    };
    const std::string deny = R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"MSG"},"hookEventName":"PermissionRequest"}})";
    auto denying = [&](std::string_view message) {
        std::string out = deny;
        return out.replace(out.find("MSG"), 3, message);
    };
    const Case cases[] = {
        {AgentHook::Fields{{"decision", "deny"}}, denying("Declined in the PELMORA island.")},
        {AgentHook::Fields{{"decision", "deny"}, {"message", "Not now: \"tests\" first"}}, denying("Not now: \\\"tests\\\" first")},
        {AgentHook::Fields{{"decision", "ask"}}, ""},
        {AgentHook::Fields{{"decision", "maybe"}}, ""},
        {AgentHook::Fields{}, ""},
        {std::nullopt, ""},
    };
    const std::string event = test::recordedHookEvent("PermissionRequest", "Write");
    ASSERT_FALSE(event.empty());
    for (const Case& c : cases) {
        StandIn app;
        app.answer = c.answer;
        EXPECT_EQ(AgentHook::run(event, app.link()), c.printed);
    }
}

TEST(AgentHookRelay, QuestionsAnsweredInPlaceAndDefaults) {
    for (const char* tool : {"AskUserQuestion", "ExitPlanMode"}) {
        StandIn app;
        app.answer = AgentHook::Fields{{"decision", "allow"}};
        EXPECT_EQ(AgentHook::run(std::string(R"({"hook_event_name":"PermissionRequest","tool_name":")") + tool + "\"}",
                                 app.link()),
                  "");
        EXPECT_TRUE(app.calls.empty());
    }
    StandIn app;
    AgentHook::run(R"({"hook_event_name":"PermissionRequest","tool_input":[1]})", app.link());
    ASSERT_EQ(app.calls.size(), 1u);
    EXPECT_EQ(app.calls[0].fields, (AgentHook::Fields{{"cwd", ""}, {"project", ""}, {"session", ""},
                                                      {"summary", "Tool"}, {"tool", "Tool"}}));
}

TEST(AgentHookRelay, NotesOfTheOtherEvents) {
    StandIn app;
    EXPECT_EQ(AgentHook::run(test::recordedHookEvent("Notification", {}, "idle_prompt"), app.link()), "");
    EXPECT_EQ(AgentHook::run(test::recordedHookEvent("Notification", {}, "permission_prompt"), app.link()), "");
    EXPECT_TRUE(app.calls.empty());

    AgentHook::run(R"({"hook_event_name":"Notification","cwd":"/Users/me/code/app"})", app.link());
    AgentHook::run(R"({"hook_event_name":"UserPromptSubmit","session_id":"s","cwd":"/w","prompt":")" +
                       repeat("p", 401) + "\"}",
                   app.link());
    AgentHook::run(R"({"hook_event_name":"Stop","session_id":"s"})", app.link());
    const std::string stop = test::recordedHookEvent("Stop");
    EXPECT_EQ(AgentHook::run(stop, app.link()), "");
    ASSERT_EQ(app.calls.size(), 4u);
    EXPECT_EQ(app.calls[0].name, AgentHookNote::attention);
    EXPECT_EQ(app.calls[0].fields, (AgentHook::Fields{{"message", ""}, {"project", "app"}}));
    EXPECT_EQ(app.calls[1].name, AgentHookNote::prompt);
    EXPECT_EQ(app.calls[1].fields.at("prompt"), repeat("p", 400));
    EXPECT_EQ(app.calls[2].fields, (AgentHook::Fields{{"cwd", ""}, {"message", ""}, {"session", "s"}}));
    EXPECT_EQ(app.calls[3].name, AgentHookNote::stop);
    EXPECT_TRUE(app.calls[3].fields.at("message").starts_with("Here is what `ls -la` showed:"));
    for (const Call& call : app.calls)
        EXPECT_LE(call.limit, std::chrono::seconds(10));
}
