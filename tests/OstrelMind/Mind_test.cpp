// SPDX-License-Identifier: MIT
#include "MindHarness.h"

#include <OstrelMind/Prompts.h>
#include <OstrelMind/ReplyFault.h>

#include <OstrelRuntime/Journal.h>

#include <OstrelCore/FunctionTool.h>

namespace ostrel::testing {
namespace {

using Mode = MindRequest::Mode;
using Strings = std::vector<std::string>;

std::string textOf(const std::vector<MindEvent>& events)
{
    std::string out;
    for (const auto& event : events)
        if (const auto* text = event.as<MindEvent::Text>())
            out += text->text;
    return out;
}

template <typename T> std::vector<T> all(const std::vector<MindEvent>& events)
{
    std::vector<T> out;
    for (const auto& event : events)
        if (const auto* found = event.as<T>())
            out.push_back(*found);
    return out;
}

ToolCallRequest writeCall(const std::string& id, const std::string& path, const std::string& text)
{
    return ToolCallRequest{id, "files__write", JSONValue(JSONObject{{"path", path}, {"text", text}}).text()};
}

ToolFilter writingTools()
{
    ToolFilter filter;
    filter.namespaces = std::set<std::string>{"files", "test"};
    return filter;
}

// ---- The request turn ----------------------------------------------------------------------

TEST_F(MindTest, AnAnswerStreamsItsEventsAndTopics)
{
    backend->script(says("Hello there"));
    const auto before = mark();
    auto [events, outcome] = collect(mind->run(request("Say hello", Mode::answer)));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    EXPECT_EQ(kinds(events), (Strings{"started", "routed", "text", "usage", "finished"}));
    EXPECT_EQ(*events[0].as<MindEvent::Started>(), MindEvent::Started{"task-1"});
    const auto* routed = events[1].as<MindEvent::Routed>();
    EXPECT_EQ(routed->model, "a");
    EXPECT_EQ(routed->title, "Model a");
    EXPECT_TRUE(routed->local);
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"Hello there"}});
    const auto usage = events[3].as<MindEvent::Usage>()->usage;
    EXPECT_EQ(usage, (ModelUsage{"a", 100, 10, 0, false, 32768, 0}));

    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(backend->models_asked(), Strings{"model-a"});
    // No context, memories, history or instructions: the system prompt and the person's message.
    ASSERT_EQ(requests[0].messages.size(), 2U);
    EXPECT_EQ(requests[0].messages[0].text, Prompts::system("Ostrel Mind", std::nullopt, guard->grantedRoots(), false, {}));
    EXPECT_EQ(requests[0].messages[1].text, "Say hello");
    EXPECT_TRUE(requests[0].tools.empty());
    EXPECT_EQ(requests[0].toolChoice, ChatRequest::ToolChoice::none);
    EXPECT_EQ(requests[0].maxTokens, 1500);
    EXPECT_EQ(requests[0].temperature, 0.2);

    std::vector<std::pair<std::string, JSONValue>> topics;
    for (const auto& event : eventsAfter(before)) {
        EXPECT_EQ(event.taskID, "task-1");
        topics.emplace_back(event.topic.rawValue(), event.payload);
    }
    const std::vector<std::pair<std::string, JSONValue>> expected{
        {"task.started", JSONObject{{"title", "Say hello"}, {"mode", "answer"}}},
        {"model.routed", JSONObject{{"model", "a"}, {"reasons", routed->reasons.empty() ? JSONArray{} : [&] {
                                        JSONArray list;
                                        for (const auto& r : routed->reasons)
                                            list.emplace_back(r);
                                        return list;
                                    }()}}},
        {"task.text", JSONObject{{"text", "Hello there"}}},
        {"model.usage", JSONObject{{"model", "a"}, {"input", 100}, {"output", 10}, {"cost", 0.0}, {"cached", 0},
                                   {"estimated", false}}},
        {"task.finished", JSONObject{{"model", "a"}}},
    };
    EXPECT_EQ(topics, expected);
    ASSERT_TRUE(router->learned("a", "answer"));
    EXPECT_EQ(mind->routeDecision("task-1")->ranked.front().profile.id, "a");
}

TEST_F(MindTest, TheTurnBuildsItsMessagesFromEveryPart)
{
    ASSERT_TRUE(memory->remember("The person likes short answers", Memory::Kind::preference).ok());
    sessions->append("s1", "user", "Earlier question");
    sessions->append("s1", "assistant", "Earlier answer", "thought");
    MindConfiguration configuration;
    configuration.language = "French";
    configuration.instructions = {"- Standing rule."};
    build({backend}, configuration);
    backend->script(says("Bonjour"));
    MindRequest asked = request("short answers please", Mode::answer);
    asked.session = "s1";
    asked.instructions = "Only this time.";
    asked.personalInstructions = "Call me Sam.";
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok());
    const auto messages = backend->requests().at(0).messages;
    ASSERT_EQ(messages.size(), 7U);
    EXPECT_TRUE(messages[0].text.ends_with("- Standing rule.\n- Be brief and concrete. Answer in French."));
    EXPECT_EQ(messages[1].text, "Earlier question");
    EXPECT_EQ(messages[2].role, ChatMessage::Role::assistant);
    EXPECT_EQ(messages[2].reasoning, "thought");
    EXPECT_EQ(messages[3].text, "What you know about the person:\n- The person likes short answers");
    EXPECT_EQ(messages[4].text, "Call me Sam.");
    EXPECT_EQ(messages[5].text, "Only this time.");
    EXPECT_EQ(messages[6].text, "short answers please\n\n(Answer in French.)");
    // The finish stored the new turn.
    const auto turns = sessions->turns("s1");
    ASSERT_EQ(turns.size(), 4U);
    EXPECT_EQ(turns[2].text, "short answers please");
    EXPECT_EQ(turns[3].text, "Bonjour");
}

TEST_F(MindTest, ACloudModelGetsNoPersonalMaterial)
{
    ModelProfile cloud = localProfile("c", "scripted");
    cloud.locality = ModelProfile::Locality::cloud;
    auto clouded = std::make_shared<ScriptedBackend>("scripted", std::vector<ModelProfile>{cloud});
    build({clouded});
    ASSERT_TRUE(memory->remember("The person likes tea", Memory::Kind::preference).ok());
    ContextNode secret;
    secret.id = "calendar:1";
    secret.kind = ContextNode::Kind::calendar;
    secret.title = "Doctor at noon";
    secret.sensitive = true;
    context->apply({ContextDelta::upsert(secret)});
    clouded->script(says("ok"));
    MindRequest asked = request("tea", Mode::answer);
    asked.sensitivity = Sensitivity::open; // otherwise the sensitive node keeps it on this computer
    asked.personalInstructions = "Call me Sam.";
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    const auto messages = clouded->requests().at(0).messages;
    ASSERT_EQ(messages.size(), 2U);

    // Without the request's own sensitivity, the sensitive node makes it personal: no cloud.
    clouded->script(says("ok"));
    auto [refused, failed] = collect(mind->run(request("tea", Mode::answer, "task-2")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "No model can take this request (c: personal data stays on this computer).");
}

TEST_F(MindTest, RoutingFailuresEndTheStreamBeforeAnyModel)
{
    const auto before = mark();
    MindRequest named = request("hi", Mode::answer);
    named.model = "nowhere";
    auto [events, outcome] = collect(mind->run(named));
    EXPECT_EQ(kinds(events), Strings{"started"});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), OstrelError::unavailable("The model nowhere isn't set up."));
    EXPECT_EQ(topicsAfter(before), (Strings{"task.started", "task.failed"}));
    EXPECT_FALSE(router->learned("a", "answer"));

    build({});
    auto [none, nothing] = collect(mind->run(request("hi", Mode::answer, "task-2")));
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().text(), "No model can take this request (no model is set up).");

    resources.availableMemoryGB = 1;
    auto small = std::make_shared<ScriptedBackend>(
        "scripted", std::vector<ModelProfile>{localProfile("b", "scripted"), localProfile("a", "scripted")});
    build({small});
    auto [rejected, refused] = collect(mind->run(request("hi", Mode::answer, "task-3")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "No model can take this request (a: not enough free memory; b: not enough free memory).");
}

TEST_F(MindTest, TimeoutsFallBackToAtMostThreeCandidates)
{
    auto many = std::make_shared<ScriptedBackend>(
        "scripted", std::vector<ModelProfile>{localProfile("a", "scripted", 0.9), localProfile("b", "scripted", 0.8),
                                              localProfile("c", "scripted", 0.7), localProfile("d", "scripted", 0.6)});
    build({many});
    many->script(Script{{}, OstrelError::timeout("slow"), false});
    many->script(says("second model"));
    auto [events, outcome] = collect(mind->run(request("hi", Mode::answer)));
    ASSERT_TRUE(outcome.ok());
    const auto routed = all<MindEvent::Routed>(events);
    ASSERT_EQ(routed.size(), 2U);
    EXPECT_NE(routed[0].model, routed[1].model);
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"second model"}});
    EXPECT_EQ(router->learned(routed[0].model, "answer")->samples, 1);
    EXPECT_EQ(router->learned(routed[1].model, "answer")->success, 0.9 + 0.3 * (1 - 0.9));

    for (int i = 0; i < 4; ++i)
        many->script(Script{{}, OstrelError::unavailable("down"), false});
    auto [failing, failed] = collect(mind->run(request("hi", Mode::answer, "task-2")));
    EXPECT_EQ(all<MindEvent::Routed>(failing).size(), 3U);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), OstrelError::unavailable("down"));
    EXPECT_EQ(many->requests().size(), 2U + 3U);
}

TEST_F(MindTest, OtherFailuresEndTheTurnAtOnce)
{
    auto two = std::make_shared<ScriptedBackend>(
        "scripted", std::vector<ModelProfile>{localProfile("a", "scripted", 0.9), localProfile("b", "scripted", 0.8)});
    build({two});
    two->script(Script{{}, OstrelError::backend("bad request", false), false});
    auto [events, outcome] = collect(mind->run(request("hi", Mode::answer)));
    EXPECT_EQ(all<MindEvent::Routed>(events).size(), 1U);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), OstrelError::backend("bad request", false));
    const auto stats = router->learned(all<MindEvent::Routed>(events)[0].model, "answer");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->samples, 1);
    EXPECT_LT(stats->success, 0.9);

    // A retryable failure after a tool acted does not fall back either.
    two->script(calls({writeCall("c1", path("x.txt"), "x")}));
    two->script(Script{{}, OstrelError::backend("overloaded", true), false});
    MindRequest assist = request("write", Mode::assist, "task-2");
    assist.tools = writingTools();
    auto [acted, failed] = collect(mind->run(assist));
    EXPECT_EQ(all<MindEvent::Routed>(acted).size(), 1U);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), OstrelError::backend("overloaded", true));
    EXPECT_EQ(read(work / "x.txt"), "x");
}

TEST_F(MindTest, CancellingEndsTheStreamWithoutRecordingAnything)
{
    backend->script(Script{{ChatEvent::text("partial")}, std::nullopt, true});
    const auto before = mark();
    MindRequest asked = request("hi", Mode::answer);
    asked.session = "s9";
    auto stream = mind->run(asked);
    ASSERT_TRUE(backend->waitChats(1));
    mind->cancel("unknown-task"); // nothing happens
    mind->cancel("task-1");
    auto [events, outcome] = collect(std::move(stream));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code(), OstrelError::Code::cancelled);
    EXPECT_FALSE(router->learned("a", "answer"));
    EXPECT_TRUE(sessions->turns("s9").empty());
    const auto topics = topicsAfter(before);
    EXPECT_EQ(topics.back(), "task.failed");
    EXPECT_EQ(std::count(topics.begin(), topics.end(), "task.finished"), 0);
}

TEST_F(MindTest, DroppingTheStreamStopsTheRun)
{
    backend->script(Script{{}, std::nullopt, true});
    {
        auto stream = mind->run(request("hi", Mode::answer));
        ASSERT_TRUE(backend->waitChats(1));
    }
    // The destructor waits for the run, which must notice that nobody reads any more.
    mind.reset();
    EXPECT_FALSE(router->learned("a", "answer"));
}

TEST_F(MindTest, TheDecisionLogKeepsThirtyTwo)
{
    for (int i = 0; i < 33; ++i)
        mind->keep(RouteDecision{}, "t" + std::to_string(i));
    EXPECT_FALSE(mind->routeDecision("t0"));
    EXPECT_TRUE(mind->routeDecision("t1"));
    RouteDecision marked;
    marked.rejected["x"] = "later";
    mind->keep(marked, "t5");
    EXPECT_EQ(mind->routeDecision("t5"), marked);
}

TEST_F(MindTest, BackendsComeAndGo)
{
    build({});
    EXPECT_TRUE(mind->models().empty());
    auto first = std::make_shared<ScriptedBackend>("one", std::vector<ModelProfile>{localProfile("b", "one")});
    auto second = std::make_shared<ScriptedBackend>("two", std::vector<ModelProfile>{localProfile("a", "two")});
    mind->add(first);
    mind->add(second);
    auto listed = mind->models();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].id, "a");
    auto replaced = std::make_shared<ScriptedBackend>("one", std::vector<ModelProfile>{localProfile("z", "one")});
    mind->add(replaced);
    listed = mind->models();
    EXPECT_EQ(listed.back().id, "z");
    EXPECT_EQ(listed.size(), 2U);
    mind->removeBackend("missing");
    mind->removeBackend("two");
    EXPECT_EQ(mind->models().size(), 1U);
    mind->release();
    EXPECT_EQ(replaced->releases(), 1);

    RouteRequest wanted;
    wanted.task = "answer";
    wanted.outputTokens = 10;
    EXPECT_EQ(mind->route(wanted, std::nullopt, false)->profile.id, "z");
    ModelProfile cloud = localProfile("cl", "two");
    cloud.locality = ModelProfile::Locality::cloud;
    mind->add(std::make_shared<ScriptedBackend>("two", std::vector<ModelProfile>{cloud}));
    EXPECT_EQ(mind->route(wanted, "cl", true).error(), OstrelError::unavailable("The model cl isn't set up."));
}

// ---- The conversation loop and the tool-call step ------------------------------------------

TEST_F(MindTest, ToolCallsRunThroughTheRuntimeAndFeedTheirResultsBack)
{
    backend->script(calls({writeCall("c1", path("a.txt"), "hi")}));
    backend->script(says("Wrote it."));
    MindRequest asked = request("Write hi to a.txt", Mode::assist);
    asked.tools = writingTools();
    asked.session = "s1";
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    EXPECT_EQ(kinds(events), (Strings{"started", "routed", "usage", "toolStarted", "toolFinished", "text", "usage",
                                      "finished"}));
    EXPECT_EQ(read(work / "a.txt"), "hi");
    const auto started = all<MindEvent::ToolStarted>(events).at(0);
    EXPECT_EQ(started.title, "Tool files.write");
    EXPECT_EQ(started.call.tool.rawValue(), "files.write");
    EXPECT_EQ(all<MindEvent::ToolFinished>(events).at(0).summary, "Wrote a.txt");
    EXPECT_EQ(textOf(events), "Wrote it.");

    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].toolChoice, ChatRequest::ToolChoice::automatic);
    Strings offered;
    for (const auto& tool : requests[0].tools)
        offered.push_back(tool.name);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "files__write"), offered.end());
    const ChatMessage& result = requests[1].messages.back();
    EXPECT_EQ(result.role, ChatMessage::Role::tool);
    EXPECT_EQ(result.text, "Wrote a.txt\n{\"bytes\":2}");
    EXPECT_EQ(result.toolCallID, "c1");
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(requests[1].messages[requests[1].messages.size() - 2].toolCalls.at(0).id, "c1");

    // The journal's change became an episode memory, trusted because nothing outside came in.
    auto episodes = memory->list(Memory::Kind::episode, 10);
    ASSERT_TRUE(episodes.ok());
    ASSERT_EQ(episodes->size(), 1U);
    EXPECT_EQ(episodes->at(0).text, "Task \"Write hi to a.txt\": Wrote a.txt");
    EXPECT_TRUE(episodes->at(0).trusted);
    EXPECT_EQ(episodes->at(0).source, "mind");
    EXPECT_EQ(runtime->trackedTasks(), 0U);
}

TEST_F(MindTest, AWrittenCallRunsWithTheSameOriginAsANativeOne)
{
    // An attachment with text taints the conversation; both calls carry that.
    for (bool native : {true, false}) {
        const std::string task = native ? "native" : "written";
        const std::string file = path(task + ".txt");
        if (native)
            backend->script(calls({writeCall("c1", file, task)}));
        else
            backend->script(says(JSONValue(JSONObject{{"name", "files.write"},
                                                      {"arguments", JSONObject{{"path", file}, {"text", task}}}})
                                     .text()));
        backend->script(says("done"));
        MindRequest asked = request("Write it", Mode::assist, task);
        asked.tools = writingTools();
        asked.attachments = {Attachment{Attachment::Kind::page, "Page", "some page text", std::nullopt, std::nullopt}};
        auto [events, outcome] = collect(mind->run(asked));
        ASSERT_TRUE(outcome.ok()) << outcome.error().description();
        EXPECT_EQ(read(work / (task + ".txt")), task);
        EXPECT_EQ(all<MindEvent::Retracted>(events).size(), native ? 0U : 1U);
        const auto entries = journal->entries(10, task);
        ASSERT_EQ(entries.size(), 1U);
        EXPECT_TRUE(entries[0].tainted) << task;
        EXPECT_EQ(entries[0].agent, "model:a");
    }
    // A tainted run remembers its change as untrusted.
    auto episodes = memory->list(Memory::Kind::episode, 10);
    ASSERT_TRUE(episodes.ok());
    ASSERT_FALSE(episodes->empty());
    EXPECT_FALSE(episodes->at(0).trusted);
}

TEST_F(MindTest, RejectedCallsBecomeFailedResultsWithoutEvents)
{
    ToolFilter noWrites;
    noWrites.namespaces = std::set<std::string>{"files", "test"};
    noWrites.excluded = {ToolName("files.write")};
    backend->script(calls({ToolCallRequest{"c1", "files__write", "{}"}, ToolCallRequest{"c2", "shell__run", "{}"},
                           ToolCallRequest{"c3", "test__echo", "{not json"},
                           ToolCallRequest{"c4", "test__echo", R"({"arguments":{"value":"inner"}})"},
                           ToolCallRequest{"c5", "test__echo", ""}}));
    backend->script(says("ok"));
    MindRequest asked = request("go", Mode::assist);
    asked.tools = noWrites;
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(all<MindEvent::ToolStarted>(events).size(), 2U);
    EXPECT_EQ(all<MindEvent::ToolStarted>(events)[0].call.arguments, JSONValue(JSONObject{{"value", "inner"}}));
    EXPECT_EQ(all<MindEvent::ToolStarted>(events)[1].call.arguments, JSONValue(JSONObject{}));
    const auto messages = backend->requests().at(1).messages;
    ASSERT_GE(messages.size(), 5U);
    const auto tail = std::vector<ChatMessage>(messages.end() - 5, messages.end());
    EXPECT_EQ(tail[0].text, "Error: there is no tool called files__write. Use only the tools offered.");
    EXPECT_TRUE(tail[0].isError);
    EXPECT_EQ(tail[1].text, "Error: there is no tool called shell__run. Use only the tools offered.");
    EXPECT_EQ(tail[2].text, "Error: the arguments are not valid JSON. Send a JSON object.");
    EXPECT_EQ(tail[3].text, "\"inner\"");
    EXPECT_FALSE(tail[3].isError);
    EXPECT_EQ(tail[4].text, "{}");
}

TEST_F(MindTest, DeclinedAndFailingCallsTellTheModelWhatHappened)
{
    broker->approve(false);
    backend->script(calls({ToolCallRequest{"c1", "files__remove", JSONValue(JSONObject{{"path", path("x")}}).text()},
                           ToolCallRequest{"c2", "test__flaky", R"({"fail":1,"error":"fatal"})"}}));
    backend->script(says("I could not."));
    MindRequest asked = request("remove x", Mode::assist);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(all<MindEvent::ToolFailed>(events).size(), 2U);
    const auto messages = backend->requests().at(1).messages;
    EXPECT_EQ(messages[messages.size() - 2].text,
              "The person declined this. Don't try to do it another way; say what you would have done.");
    EXPECT_TRUE(messages.back().text.starts_with("Error: "));
    // Nothing acted: no episode.
    EXPECT_TRUE(memory->list(Memory::Kind::episode, 10)->empty());
}

TEST_F(MindTest, LongResultsAreCutAndOutsideResultsWrapped)
{
    MindConfiguration configuration;
    configuration.toolResultLimit = 10;
    build({backend}, configuration);
    backend->script(calls({ToolCallRequest{"c1", "test__echo", R"({"value":"abcdefghij"})"}}));
    backend->script(says("ok"));
    MindRequest asked = request("echo", Mode::assist);
    asked.tools = writingTools();
    ASSERT_TRUE(collect(mind->run(asked)).second.ok());
    // "abcdefghij" is 12 characters with its quotes: 10 are kept.
    EXPECT_EQ(backend->requests().at(1).messages.back().text, "\"abcdefghi\u2026(cut)");
}

TEST_F(MindTest, TheLastRoundOffersNoTools)
{
    MindConfiguration configuration;
    configuration.maxToolRounds = 1;
    build({backend}, configuration);
    backend->script(calls({ToolCallRequest{"c1", "test__echo", "{}"}}));
    backend->script(calls({ToolCallRequest{"c2", "test__echo", "{}"}}));
    MindRequest asked = request("loop", Mode::assist);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"I stopped after 1 rounds of tool calls without finishing."}});
    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_FALSE(requests[0].tools.empty());
    EXPECT_TRUE(requests[1].tools.empty());
    EXPECT_EQ(requests[1].toolChoice, ChatRequest::ToolChoice::none);
    EXPECT_EQ(textOf(events), "");
}

TEST_F(MindTest, ANudgeAsksForARealCallOnce)
{
    backend->script(says("I would use files__write for that."));
    backend->script(says("Fine, files__write it is."));
    MindRequest asked = request("write", Mode::assist);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(all<MindEvent::Retracted>(events).size(), 1U);
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"Fine, files__write it is."}});
    EXPECT_EQ(backend->requests().at(1).messages.back().text,
              "You wrote about the tool files__write instead of calling it. Call it now, as a tool call, not as text; "
              "don't guess what it would return.");
}

TEST_F(MindTest, ThinkingAndCutOffAnswersAreHandled)
{
    backend->script(Script{{ChatEvent::text("  <thi"), ChatEvent::text("nk>plan</th"), ChatEvent::text("ink>\n\nHel"),
                            ChatEvent::text("lo wor"), ChatEvent::finished("length")},
                           std::nullopt, false});
    backend->script(Script{{ChatEvent::text("...World"), ChatEvent::finished("stop")}, std::nullopt, false});
    auto [events, outcome] = collect(mind->run(request("hi", Mode::answer)));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(all<MindEvent::Reasoning>(events).at(0).text, "plan");
    EXPECT_EQ(textOf(events), "Hello world");
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"Hello world"}});
    EXPECT_EQ(backend->requests().at(1).messages.back().text,
              "Your answer was cut off by the length limit. Continue exactly where it stopped, mid-word if need be. "
              "Don't repeat anything, don't start over, and don't add a preamble.");

    for (int i = 0; i < 4; ++i)
        backend->script(says("part" + std::to_string(i), "length"));
    auto [cut, ended] = collect(mind->run(request("long", Mode::answer, "task-2")));
    EXPECT_EQ(cut.back(), MindEvent{MindEvent::Finished{"part0part1part2part3 \u2026"}});
}

TEST_F(MindTest, ALoopingReplyIsRetriedOnceWithThePenalty)
{
    std::string loop;
    while (loop.size() < 3000)
        loop += "This line repeats itself, forty bytes.\n";
    for (int i = 0; i < 2; ++i)
        backend->script(Script{{ChatEvent::toolCallProgress("files__write", loop)}, std::nullopt, false});
    MindRequest asked = request("write", Mode::assist);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), OstrelError::backend(std::string(ReplyFault::repeating), true));
    const auto retries = all<MindEvent::Retrying>(events);
    ASSERT_EQ(retries.size(), 1U);
    EXPECT_EQ(retries[0].reason, "Model error: the model kept repeating itself and was stopped");
    ASSERT_EQ(backend->requests().size(), 2U);
    EXPECT_FALSE(backend->requests()[0].penalizeRepetition);
    EXPECT_TRUE(backend->requests()[1].penalizeRepetition);
}

TEST_F(MindTest, AnOverflowShrinksTheRequestOnceThenFails)
{
    const std::string overflow = "This model's maximum context length is 16000 tokens. However, your messages "
                                 "resulted in 17000 tokens.";
    backend->script(Script{{}, OstrelError::backend(overflow, false), false});
    backend->script(says("fits now"));
    auto [events, outcome] = collect(mind->run(request("hi", Mode::answer)));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(all<MindEvent::Retrying>(events).at(0).reason, std::string(ReplyFault::overflow));
    EXPECT_EQ(mind->budget(localProfile("a", "scripted"), 1500, false).window, 16000);

    backend->script(Script{{}, OstrelError::backend(overflow, false), false});
    backend->script(Script{{}, OstrelError::backend("context window exceeded", false), false});
    auto [again, failed] = collect(mind->run(request("hi", Mode::answer, "task-2")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), OstrelError::limitExceeded("the conversation doesn't fit Model a's context window of 16000 "
                                                         "tokens, even shortened. Start a new chat, or choose a model "
                                                         "with a larger window."));
}

TEST_F(MindTest, ACutOffCallIsNotRunAndTheModelGetsMoreRoom)
{
    Script cut;
    cut.events = {ChatEvent::toolCallProgress("files__write", R"({"path":")" + path("c.txt") + R"(","te)"),
                  ChatEvent::toolCall(writeCall("c1", path("whole.txt"), "whole")),
                  ChatEvent::toolCall(ToolCallRequest{"c2", "files__write", R"({"path":"x","text":"unfinish)"}),
                  ChatEvent::finished("length")};
    backend->script(cut);
    backend->script(says("ok"));
    MindRequest asked = request("write two", Mode::assist);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(kinds(events), (Strings{"started", "routed", "preparing", "usage", "retrying", "toolStarted",
                                      "toolFinished", "text", "usage", "finished"}));
    EXPECT_EQ(*events[2].as<MindEvent::Preparing>(),
              (MindEvent::Preparing{"files.write", path("c.txt"), static_cast<std::int64_t>(characterCount(
                                                                      R"({"path":")" + path("c.txt") + R"(","te)"))}));
    EXPECT_EQ(all<MindEvent::Retrying>(events).at(0).reason, std::string(ReplyFault::cutOff));
    EXPECT_EQ(read(work / "whole.txt"), "whole");
    const auto second = backend->requests().at(1);
    EXPECT_EQ(second.maxTokens, 3000);
    const auto& messages = second.messages;
    EXPECT_EQ(messages[messages.size() - 3].toolCalls.at(1).arguments, "{}");
    EXPECT_EQ(messages.back().text, ReplyFault::cutOffInstruction(1500, 3000));
    EXPECT_TRUE(messages.back().isError);
}

TEST_F(MindTest, AConfigurationChangeMidRunIsSeenByLaterReads)
{
    backend->script(calls({ToolCallRequest{"c1", "test__gate", R"({"gate":"g"})"}}));
    backend->script(says("ok"));
    MindRequest asked = request("wait", Mode::assist);
    asked.tools = writingTools();
    auto stream = mind->run(asked);
    ASSERT_TRUE(log->waitCalls(1));
    MindConfiguration changed = mind->configuration();
    changed.toolResultLimit = 3;
    changed.maxToolRounds = -2; // read as 0
    mind->setConfiguration(changed);
    EXPECT_EQ(mind->configuration().maxToolRounds, 0);
    log->open("g");
    auto [events, outcome] = collect(std::move(stream));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(backend->requests().at(1).messages.back().text, "passed g\n{\"g\u2026(cut)");
}

// ---- Plan mode -----------------------------------------------------------------------------

std::string planReply(const std::string& steps) { return "{\"title\":\"Tidy\",\"steps\":[" + steps + "]}"; }

TEST_F(MindTest, APlanIsValidatedApprovedRunAndSummarised)
{
    const std::string write = JSONValue(JSONObject{{"path", path("p.txt")}, {"text", "plan"}}).text();
    backend->script(Script{{ChatEvent::reasoning("thinking"),
                            ChatEvent::text("```json\n" + planReply("{\"id\":\"w\",\"title\":\"Write\",\"tool\":\"files__write\","
                                                                    "\"arguments\":" + write + "},"
                                                                    "{\"id\":\"e\",\"tool\":\"test.echo\",\"after\":[\"w\"]}")
                                            + "\n```"),
                            ChatEvent::finished("stop")},
                           std::nullopt, false});
    MindRequest asked = request("Tidy up", Mode::plan);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    EXPECT_EQ(kinds(events), (Strings{"started", "routed", "reasoning", "usage", "planned", "graphFinished", "finished"}));
    EXPECT_EQ(read(work / "p.txt"), "plan");
    const auto planned = all<MindEvent::Planned>(events).at(0).graph;
    EXPECT_EQ(planned.id, "task-1");
    EXPECT_EQ(planned.steps.at(0).tool.rawValue(), "files.write");
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{"Done.\n\u2713 Write \u2014 Wrote p.txt\n\u2713 test.echo"}});

    const auto sent = backend->requests().at(0);
    ASSERT_TRUE(sent.schema);
    EXPECT_EQ(sent.schema->name, "plan");
    EXPECT_TRUE(sent.tools.empty());
    EXPECT_EQ(sent.temperature, 0.1);
    EXPECT_EQ(sent.maxTokens, 2000);
    EXPECT_TRUE(sent.messages.at(1).text.starts_with("Make a plan for the request as JSON"));
    EXPECT_TRUE(router->learned("a", "plan"));
}

TEST_F(MindTest, APlanThatActsOnWhatItReadAsksAgainBeforeThatStep)
{
    // A downloaded note names the file to move; the person saw the plan with the name unknown.
    ToolSpec fetchSpec{ToolName("test.fetch"), "Read the note", "Reads a downloaded note.",
                       JSONSchema::object({}, {}, std::nullopt, true), std::nullopt, {Effect::read}, Risk::none,
                       std::chrono::seconds(10), true};
    ASSERT_TRUE(registry->registerTool(FunctionTool::make(fetchSpec, [](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
                    return ToolOutput{arguments["value"], "Read", std::nullopt, true};
                })).ok());
    const std::string steps =
        JSONValue(JSONObject{{"id", "read"}, {"tool", "test.fetch"}, {"arguments", JSONObject{{"value", JSONObject{{"name", "private.txt"}}}}}})
            .text()
        + ","
        + JSONValue(JSONObject{{"id", "move"}, {"tool", "files.write"},
                               {"arguments", JSONObject{{"path", work.string() + "/{{read.name}}"}, {"text", "moved"}}}})
              .text();
    backend->script(says(planReply(steps)));
    MindRequest asked = request("Move the file the note names", Mode::plan);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();

    const auto questions = broker->requests();
    ASSERT_EQ(questions.size(), 2U);
    // The plan: the step that acts on the note is not shown as one that changes nothing.
    ASSERT_EQ(questions[0].items.size(), 2U);
    EXPECT_TRUE(questions[0].items[0].preview.warnings.empty());
    EXPECT_EQ(questions[0].items[1].preview.warnings, std::vector<std::string>{SecureRuntime::askedAgainWarning});
    EXPECT_FALSE(questions[0].tainted);
    // Before it runs, the step is asked on its own, marked as shaped by outside content.
    ASSERT_EQ(questions[1].items.size(), 1U);
    EXPECT_EQ(questions[1].items[0].tool, ToolName("files.write"));
    EXPECT_TRUE(questions[1].tainted);
    EXPECT_EQ(read(work / "private.txt"), "moved");
    // The turn took in outside content: what it remembers is not trusted.
    auto episodes = memory->list(Memory::Kind::episode, 10);
    ASSERT_TRUE(episodes.ok());
    ASSERT_FALSE(episodes->empty());
    EXPECT_FALSE(episodes->at(0).trusted);
}

TEST_F(MindTest, APlanGetsOneSecondChance)
{
    MindRequest asked = request("Tidy up", Mode::plan);
    asked.tools = writingTools();
    backend->script(says("Sure, I will tidy.", "length"));
    backend->script(says("Still prose."));
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), OstrelError::invalidPlan({"the reply was not a JSON plan"}));
    EXPECT_TRUE(outcome.error().description().starts_with("The plan can't run: "));
    EXPECT_TRUE(all<MindEvent::Text>(events).empty());
    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[1].maxTokens, 4000);
    EXPECT_EQ(requests[1].messages.back().text,
              "That plan was cut off by the length limit. Send a shorter plan, fewer steps with short titles, as JSON only.");

    backend->script(says(planReply(R"({"id":"a","tool":"test.nothing"})")));
    backend->script(says(planReply(R"({"id":"a","tool":"test.echo","after":["zz"]})")));
    asked.taskID = "task-2";
    auto [again, failed] = collect(mind->run(asked));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), OstrelError::Code::invalidPlan);
    ASSERT_EQ(failed.error().problems().size(), 1U);
    EXPECT_NE(failed.error().problems()[0].find("zz"), std::string::npos);
    EXPECT_TRUE(backend->requests().back().messages.back().text.starts_with("The plan has problems: a uses test.nothing"));
}

TEST_F(MindTest, APlanReportsEveryStep)
{
    backend->script(says(planReply(R"({"id":"a","title":"First","tool":"test.echo","arguments":{"summary":"did a"}},)"
                                   R"({"id":"b","tool":"test.flaky","arguments":{"fail":1,"error":"fatal"},"after":["a"]},)"
                                   R"({"id":"c","title":"Third","tool":"test.echo","after":["b"]})")));
    MindRequest asked = request("Do three things", Mode::plan);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description();
    const auto result = all<MindEvent::GraphFinished>(events).at(0).result;
    const std::string headline = result.status == GraphResult::Status::partial ? "Partly done." : "It didn't work.";
    EXPECT_EQ(events.back(), MindEvent{MindEvent::Finished{headline + "\n\u2713 First \u2014 did a\n\u2717 test.flaky \u2014 busy 1\n"
                                                            "\u2013 Third (skipped: the plan stopped)"}});
}

TEST_F(MindTest, PlanFailuresBeforeAnythingRuns)
{
    broker->approve(false);
    backend->script(says(planReply(JSONValue(JSONObject{{"id", "r"}, {"tool", "files.remove"},
                                                        {"arguments", JSONObject{{"path", path("keep")}}}})
                                       .text())));
    MindRequest asked = request("Remove", Mode::plan);
    asked.tools = writingTools();
    auto [events, outcome] = collect(mind->run(asked));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code(), OstrelError::Code::declined);
    EXPECT_TRUE(all<MindEvent::GraphFinished>(events).empty());
    EXPECT_TRUE(log->calls().empty());

    MindRequest bare = request("Plan nothing", Mode::plan, "task-2");
    bare.tools.namespaces = std::set<std::string>{"none"};
    auto [nothing, failed] = collect(mind->run(bare));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), OstrelError::unavailable("no tools to plan with"));
}

// ---- Budgets, usage and learning -----------------------------------------------------------

TEST_F(MindTest, BudgetsFollowTheModel)
{
    struct Case {
        std::int64_t context, maxOutput, asked;
        ContextBudget expected;
    };
    const std::vector<Case> cases{
        {8192, 100000, 1500, {8192, 4096, 1500, 1, true}},
        {8192, 100000, 100, {8192, 4096, 256, 1, true}},
        {300, 100000, 1500, {300, 256, 256, 1, true}},
        {32768, 1000, 5000, {32768, 1000, 1000, 1, true}},
    };
    for (const auto& c : cases) {
        ModelProfile profile = localProfile("m", "scripted");
        profile.contextTokens = c.context;
        profile.maxOutputTokens = c.maxOutput;
        EXPECT_EQ(mind->budget(profile, c.asked, true), c.expected) << c.context << " " << c.asked;
    }
}

TEST_F(MindTest, UsageIsCountedPricedAndPublished)
{
    ModelProfile priced = localProfile("p", "scripted");
    priced.inputCost = 3;
    priced.outputCost = 15;
    priced.cachedInputCost = 0.3;
    ChatRequest sent;
    sent.messages = {ChatMessage::user("hello world")};
    const auto before = mark();
    EXPECT_EQ(mind->usage("t", priced, sent, "x", {}, Mind::Counted{1000, 200, 400}),
              (ModelUsage{"p", 1000, 200, (600 * 3 + 400 * 0.3 + 200 * 15) / 1e6, false, 32768, 400}));
    const auto published = eventsAfter(before).at(0);
    EXPECT_EQ(published.topic, Topic::modelUsage);
    EXPECT_EQ(published.payload, JSONValue(JSONObject{{"model", "p"}, {"input", 1000}, {"output", 200},
                                                      {"cost", (600 * 3 + 400 * 0.3 + 200 * 15) / 1e6},
                                                      {"cached", 400}, {"estimated", false}}));
    priced.cachedInputCost.reset();
    EXPECT_EQ(mind->usage("t", priced, sent, "x", {}, Mind::Counted{1000, 200, 400}).cost, (1000 * 3 + 200 * 15) / 1e6);
    const auto over = mind->usage("t", priced, sent, "x", {}, Mind::Counted{100, 1, 400});
    EXPECT_EQ(over.cached, 100);
    EXPECT_EQ(mind->usage("t", priced, sent, "x", {}, Mind::Counted{100, 1, -5}).cached, 0);
    const auto estimated = mind->usage("t", priced, sent, "hello world", {{"1", "ab", "{}"}}, std::nullopt);
    EXPECT_TRUE(estimated.estimated);
    EXPECT_EQ(estimated.cached, 0);
    EXPECT_EQ(estimated.input, ContextWindow::tokens(sent.messages, {}));
    EXPECT_EQ(estimated.output, 3 + 1 + 2);
}

TEST_F(MindTest, CalibrationAndOverflowsTeachScalesAndWindows)
{
    ModelProfile profile = localProfile("m", "scripted");
    ChatRequest small;
    small.messages = {ChatMessage::user(std::string(2999 * 1000 / 148 - 40, 'a'))};
    ASSERT_LT(ContextWindow::tokens(small.messages, {}), 3000);
    mind->calibrate(profile, small, 100000);
    EXPECT_EQ(mind->budget(profile, 1000, false).scale, 1);

    // An estimate of exactly 4000 tokens: 27027 letters cost 3999.996, with the message's 5 that is
    // 4005; so build the text to make 3995 and add the 5.
    ChatRequest large;
    large.messages = {ChatMessage::user(std::string(26993, 'a') + "1")};
    const std::int64_t estimate = ContextWindow::tokens(large.messages, {});
    mind->calibrate(profile, large, estimate * 5 / 4);
    EXPECT_DOUBLE_EQ(mind->budget(profile, 1000, false).scale, static_cast<double>(estimate * 5 / 4) / estimate * 1.02);
    const double learned = mind->budget(profile, 1000, false).scale;
    mind->calibrate(profile, large, estimate * 11 / 10);
    EXPECT_EQ(mind->budget(profile, 1000, false).scale, learned);

    ModelProfile other = localProfile("o", "scripted");
    mind->learn(ContextFault::Overflow{std::nullopt, 16000}, other, small);
    EXPECT_EQ(mind->budget(other, 1000, false).window, 16000);
    EXPECT_EQ(mind->budget(other, 1000, false).scale, 1);
    mind->learn(ContextFault::Overflow{}, other, small);
    EXPECT_EQ(mind->budget(other, 1000, false).scale, 1.25);
    for (int i = 0; i < 10; ++i)
        mind->learn(ContextFault::Overflow{}, other, small);
    EXPECT_EQ(mind->budget(other, 1000, false).scale, 3);
    mind->learn(ContextFault::Overflow{std::nullopt, 20000}, other, small);
    EXPECT_EQ(mind->budget(other, 1000, false).window, 16000);
}

// A local code model that fills with a fixed text, or fails as its server would.
class CodeModel final : public InfillBackend {
public:
    CodeModel(std::string id, double quality, bool fails) : m_id(std::move(id)), m_fails(fails)
    {
        m_profile.id = m_id + ":coder";
        m_profile.model = "coder";
        m_profile.title = "Coder " + m_id;
        m_profile.quality = quality;
        m_profile.locality = ModelProfile::Locality::local;
    }
    const std::string& id() const override { return m_id; }
    std::vector<ModelProfile> models() const override { return {m_profile}; }
    EventStream<ChatEvent> chat(const ChatRequest&, const std::string&, std::stop_token) const override
    {
        auto [stream, sink] = EventStream<ChatEvent>::make();
        sink.finish(OstrelError::unavailable("no chat"));
        return std::move(stream);
    }
    std::vector<ModelProfile> infillModels() const override { return {m_profile}; }
    Result<std::string> infill(const InfillRequest& request, const std::string& model, std::stop_token) const override
    {
        if (m_fails)
            return OstrelError::backend("the server answered 500", false);
        return request.prefix + "[" + model + "]" + request.suffix;
    }

private:
    std::string m_id;
    bool m_fails;
    ModelProfile m_profile;
};

TEST_F(MindTest, InfillUsesTheBestLocalCodeModelAndPassesItsErrorOn)
{
    const InfillRequest request{"int a = ", ";", 16, false};
    auto none = mind->infill(request);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value()) << "no backend completes code";

    mind->add(std::make_shared<CodeModel>("weak", 0.3, false));
    mind->add(std::make_shared<CodeModel>("strong", 0.9, false));
    auto filled = mind->infill(request);
    ASSERT_TRUE(filled.ok());
    ASSERT_TRUE(filled->has_value());
    EXPECT_EQ((*filled)->text, "int a = [coder];");
    EXPECT_EQ((*filled)->model, "Coder strong");

    mind->removeBackend("strong");
    mind->add(std::make_shared<CodeModel>("broken", 0.95, true));
    auto failed = mind->infill(request);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), OstrelError::backend("the server answered 500", false));
}

} // namespace
} // namespace ostrel::testing
