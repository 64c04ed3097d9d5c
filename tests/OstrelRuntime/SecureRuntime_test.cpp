// SPDX-License-Identifier: MIT
#include "RuntimeHarness.h"

#include <OstrelCore/JSONValue.h>

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <latch>
#include <limits>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

using Decision = Journal::Decision;
using Status = Journal::Status;
using Strings = std::vector<std::string>;

struct Row {
    Risk risk;
    Decision decision;
    Status status;
};

void expectRow(const Journal::Entry& entry, Row row, const std::string& error = {})
{
    EXPECT_EQ(entry.risk, row.risk);
    EXPECT_EQ(rawValue(entry.decision), rawValue(row.decision));
    EXPECT_EQ(rawValue(entry.status), rawValue(row.status));
    if (!error.empty()) {
        EXPECT_EQ(entry.error, error);
    }
}

} // namespace

// Refusals at admission: each leaves a journal row with risk none, refused, and a lone
// "tool.failed" (no "tool.started").
TEST_F(RuntimeTest, AdmissionRefusalsAreJournaledAndPublished)
{
    add(writeTool());
    add(readTool());
    struct Case {
        const char* what;
        ToolCall call;
        std::function<void(SecurityPolicy&)> policy;
        OstrelError error;
    };
    const std::vector<Case> cases{
        {"unknown tool", call("files.nothing", JSONObject{}), {}, OstrelError::unknownTool("files.nothing")},
        {"invalid arguments", call("files.write", JSONObject{{"path", path("a.txt")}}), {},
         OstrelError::invalidArguments("files.write", {SchemaViolation{"$.text", "is required"}})},
        {"denied tool", call("files.read", JSONObject{{"path", path("a.txt")}}),
         [](SecurityPolicy& p) { p.deniedTools.insert(ToolName("files.read")); },
         OstrelError::denied("files.read is switched off")},
        {"namespace", call("files.read", JSONObject{{"path", path("a.txt")}}),
         [](SecurityPolicy& p) { p.allowedNamespaces = std::set<std::string>{"mac"}; },
         OstrelError::denied("files tools are switched off")},
        {"denied tool wins over namespace", call("files.read", JSONObject{{"path", path("a.txt")}}),
         [](SecurityPolicy& p) {
             p.allowedNamespaces = std::set<std::string>{"mac"};
             p.deniedTools.insert(ToolName("files.read"));
         },
         OstrelError::denied("files.read is switched off")},
        {"denied effect", call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}),
         [](SecurityPolicy& p) { p.deniedEffects = {Effect::write, Effect::network}; },
         OstrelError::denied("files.write would write")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecurityPolicy policy;
        if (c.policy)
            c.policy(policy);
        runtime->setPolicy(policy);
        const auto before = mark();
        auto result = runtime->execute(c.call, model());
        ASSERT_FALSE(result.ok());
        // Compare descriptions: the violation messages come from the schema.
        EXPECT_EQ(result.error().code(), c.error.code());
        if (c.error.code() != OstrelError::Code::invalidArguments) {
            EXPECT_EQ(result.error(), c.error);
        }
        const auto entry = lastEntry();
        expectRow(entry, {Risk::none, Decision::refused, Status::refused}, result.error().description());
        EXPECT_EQ(entry.tool, c.call.tool);
        EXPECT_EQ(entry.agent, "model:m1");
        EXPECT_EQ(entry.taskID, "task-1");
        auto events = eventsAfter(before);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].topic, Topic::toolFailed);
        EXPECT_EQ(events[0].taskID, "task-1");
        EXPECT_EQ(events[0].payload, (JSONValue(JSONObject{{"tool", c.call.tool.rawValue()},
                                                            {"call", "call-1"},
                                                            {"error", result.error().description()}})));
    }
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));
}

TEST_F(RuntimeTest, PolicyChecksThroughAllows)
{
    auto declared = [](const char* name, Effects effects) { return spec(name, std::move(effects), Risk::sensitive, JSONSchema::empty()); };
    runtime->setPolicy(SecurityPolicy::readOnly());
    EXPECT_FALSE(runtime->allows(declared("files.write", {Effect::write})));
    EXPECT_FALSE(runtime->allows(declared("web.fetch", {Effect::read, Effect::network})));
    EXPECT_TRUE(runtime->allows(declared("files.read", {Effect::read})));

    SecurityPolicy policy;
    policy.deniedEffects = {Effect::write, Effect::delete_};
    runtime->setPolicy(policy);
    // The offending effects in text order.
    auto admitted = runtime->preview(call("files.purge", JSONObject{}), model());
    EXPECT_EQ(admitted.error(), OstrelError::unknownTool("files.purge"));
    add(FunctionTool::make(spec("files.purge", {Effect::write, Effect::delete_, Effect::read}, Risk::reversible,
                                JSONSchema::empty()),
                           [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> { return ToolOutput{}; }));
    EXPECT_EQ(runtime->preview(call("files.purge", JSONObject{}), model()).error(),
              OstrelError::denied("files.purge would delete, write"));

    policy = {};
    policy.allowedNamespaces.emplace(); // present and empty: nothing may run
    runtime->setPolicy(policy);
    EXPECT_FALSE(runtime->allows(declared("files.read", {Effect::read})));
    runtime->setPolicy({});
    EXPECT_TRUE(runtime->allows(declared("files.read", {Effect::read})));
    EXPECT_EQ(runtime->policy(), SecurityPolicy::standard());
}

TEST_F(RuntimeTest, ArgumentsMayBeExactlyTheLimitLong)
{
    add(readTool());
    write(work / "a.txt", "hello");
    const ToolCall fits = call("files.read", JSONObject{{"path", path("a.txt")}});
    SecurityPolicy policy;
    policy.maxArgumentBytes = static_cast<std::int64_t>(fits.arguments.text().size());
    runtime->setPolicy(policy);
    auto ok = runtime->execute(fits, model());
    ASSERT_TRUE(ok.ok()) << ok.error().description();
    EXPECT_EQ(ok->value, JSONValue("hello"));
    EXPECT_TRUE(ok->untrusted);

    const ToolCall longer = call("files.read", JSONObject{{"path", path("ab.txt")}});
    const auto before = mark();
    auto refused = runtime->execute(longer, model());
    EXPECT_EQ(refused.error(), OstrelError::limitExceeded("arguments of " + std::to_string(policy.maxArgumentBytes + 1)
                                                          + " bytes for files.read"));
    expectRow(lastEntry(), {Risk::none, Decision::refused, Status::refused});
    EXPECT_THAT(topicsAfter(before), ElementsAre("tool.failed"));
}

TEST_F(RuntimeTest, CallsPerTaskWithAllowancesAndFinish)
{
    add(readTool());
    write(work / "a.txt", "a");
    const ToolCall read = call("files.read", JSONObject{{"path", path("a.txt")}});
    for (int i = 1; i <= 64; ++i)
        ASSERT_TRUE(runtime->execute(read, model()).ok()) << i;
    auto refused = runtime->execute(read, model());
    EXPECT_EQ(refused.error(), OstrelError::limitExceeded("64 tool calls in one task"));
    expectRow(lastEntry(), {Risk::none, Decision::refused, Status::refused});

    runtime->allow(10, "task-1");
    for (int i = 65; i <= 74; ++i)
        ASSERT_TRUE(runtime->execute(read, model()).ok()) << i;
    EXPECT_EQ(runtime->execute(read, model()).error(), OstrelError::limitExceeded("74 tool calls in one task"));

    // Other tasks and calls without a task are not held back.
    EXPECT_TRUE(runtime->execute(read, model("task-2")).ok());
    SecurityPolicy one;
    one.maxCallsPerTask = 1;
    runtime->setPolicy(one);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(runtime->execute(read, model(std::nullopt)).ok());
    EXPECT_EQ(runtime->trackedTasks(), 2u);

    runtime->setPolicy({});
    runtime->finish("task-1");
    EXPECT_EQ(runtime->trackedTasks(), 1u);
    for (int i = 1; i <= 64; ++i)
        ASSERT_TRUE(runtime->execute(read, model()).ok()) << i;
    EXPECT_FALSE(runtime->execute(read, model()).ok());

    // A negative allowance counts as none but still makes the entry.
    runtime->allow(-5, "task-3");
    EXPECT_EQ(runtime->trackedTasks(), 3u);
}

TEST_F(RuntimeTest, FinishWithdrawsTheTasksGrants)
{
    add(readTool());
    const auto shared = root / "shared";
    std::filesystem::create_directories(shared);
    write(shared / "b.txt", "b");
    guard->grant(URL::fileURL(shared.string()), false, "task-1");
    const ToolCall read = call("files.read", JSONObject{{"path", (shared / "b.txt").string()}});
    EXPECT_TRUE(runtime->execute(read, model("task-2")).ok()); // a grant is not limited to its task
    runtime->finish("task-1");
    auto after = runtime->execute(read, model("task-2"));
    EXPECT_EQ(after.error(), OstrelError::failed("cannot read", false));
}

TEST_F(RuntimeTest, ConcurrentCallsOfOneTaskRaceForTheLastPlaces)
{
    add(readTool());
    write(work / "a.txt", "a");
    SecurityPolicy policy;
    policy.maxCallsPerTask = 5;
    runtime->setPolicy(policy);
    constexpr int callers = 16;
    std::latch start(callers);
    std::atomic<int> passed{0};
    std::atomic<int> limited{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto result = runtime->execute(call("files.read", JSONObject{{"path", path("a.txt")}}, "c" + std::to_string(i)), model());
            if (result)
                ++passed;
            else if (result.error() == OstrelError::limitExceeded("5 tool calls in one task"))
                ++limited;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(passed, 5);
    EXPECT_EQ(limited, callers - 5);
    EXPECT_EQ(journal->entries(100, std::string("task-1")).size(), static_cast<std::size_t>(callers));
}

TEST_F(RuntimeTest, CountsAndLimitsSaturateInsteadOfWrapping)
{
    add(readTool());
    write(work / "a.txt", "a");
    const ToolCall read = call("files.read", JSONObject{{"path", path("a.txt")}});
    constexpr auto most = std::numeric_limits<std::int64_t>::max();

    // The largest limit plus an allowance stays the largest, not a negative number.
    SecurityPolicy policy;
    policy.maxCallsPerTask = most;
    runtime->setPolicy(policy);
    runtime->allow(1, "task-1");
    EXPECT_TRUE(runtime->execute(read, model()).ok());

    // Two huge allowances stay huge.
    policy.maxCallsPerTask = 0;
    runtime->setPolicy(policy);
    runtime->allow(most, "task-2");
    runtime->allow(most, "task-2");
    EXPECT_TRUE(runtime->execute(read, model("task-2")).ok());

    // A negative limit refuses everything, even with the largest allowance on top.
    policy.maxCallsPerTask = -most;
    runtime->setPolicy(policy);
    runtime->allow(most - 1, "task-3");
    EXPECT_EQ(runtime->execute(read, model("task-3")).error(), OstrelError::limitExceeded("-1 tool calls in one task"));
}

// The three thresholds, the approval path and the person's answers, with their rows and events.
TEST_F(RuntimeTest, ConsentThresholds)
{
    add(writeTool());
    add(writeTool("files.append", Risk::sensitive));
    add(readTool("files.peek", Risk::low));
    write(work / "a.txt", "a");
    struct Case {
        const char* what;
        const char* tool;
        Origin origin;
        ScriptedBroker::Mode answer;
        bool asked;
        Decision decision;
    };
    using Mode = ScriptedBroker::Mode;
    const std::vector<Case> cases{
        {"model, low", "files.peek", model(), Mode::decline, false, Decision::automatic},
        {"model, reversible", "files.write", model(), Mode::approve, true, Decision::approved},
        {"system, reversible", "files.write",
         Origin{Origin::Agent::system(), "task-1", false, std::nullopt}, Mode::approve, true, Decision::approved},
        {"flow, low", "files.peek", Origin{Origin::Agent::flow("f1"), "task-1", false, std::nullopt}, Mode::decline,
         false, Decision::automatic},
        {"person, reversible", "files.write", person(), Mode::decline, false, Decision::automatic},
        {"person, sensitive", "files.append", person(), Mode::approve, true, Decision::approved},
        {"tainted person, low", "files.peek", person("task-1", true), Mode::approve, true, Decision::approved},
        {"tainted model, low, declined", "files.peek", model("task-1", true), Mode::decline, true, Decision::declined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        broker->answer(c.answer);
        const auto asked = broker->requests().size();
        const auto before = mark();
        const bool reads = std::string(c.tool) == "files.peek";
        auto result = runtime->execute(
            call(c.tool, reads ? JSONObject{{"path", path("a.txt")}} : JSONObject{{"path", path("a.txt")}, {"text", "b"}}),
            c.origin);
        EXPECT_EQ(broker->requests().size(), asked + (c.asked ? 1 : 0));
        const auto spec = registry->tool(ToolName(c.tool))->spec();
        Strings expected;
        if (c.asked)
            expected = {"confirmation.requested", "confirmation.answered"};
        if (c.decision == Decision::declined) {
            EXPECT_EQ(result.error(), OstrelError::declined(spec.title));
            expected.push_back("tool.failed");
            expectRow(lastEntry(), {spec.risk, Decision::declined, Status::refused});
        } else {
            ASSERT_TRUE(result.ok()) << result.error().description();
            expected.push_back("tool.started");
            if (!reads)
                expected.push_back("task.progress");
            expected.push_back("tool.finished");
            expectRow(lastEntry(), {spec.risk, c.decision, Status::succeeded});
        }
        EXPECT_EQ(topicsAfter(before), expected);
    }

    // The question: one item with the tool's preview, published before the broker is asked.
    broker->answer(Mode::approve);
    const auto before = mark();
    ASSERT_TRUE(runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "c"}}, "call-9"),
                                 model("task-9", false))
                    .ok());
    const ConfirmationRequest request = broker->requests().back();
    EXPECT_EQ(request.title, "Files.write");
    EXPECT_EQ(request.taskID, "task-9");
    EXPECT_FALSE(request.tainted);
    ASSERT_EQ(request.items.size(), 1u);
    EXPECT_EQ(request.items[0].tool, ToolName("files.write"));
    EXPECT_EQ(request.items[0].risk, Risk::reversible);
    EXPECT_EQ(request.items[0].preview.summary, "Write a file");
    EXPECT_EQ(request.id.size(), 36u);
    const auto events = eventsAfter(before);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].payload, request.toJSON());
    EXPECT_EQ(events[0].taskID, "task-9");
    EXPECT_EQ(events[1].payload, (JSONValue(JSONObject{{"request", request.id}, {"decision", "approved"}})));
    EXPECT_EQ(events[2].payload, (JSONValue(JSONObject{{"tool", "files.write"}, {"call", "call-9"}, {"title", "Files.write"}, {"risk", 2}})));
    EXPECT_EQ(events[3].payload, (JSONValue(JSONObject{{"call", "call-9"}, {"tool", "files.write"}, {"fraction", 0.5}, {"detail", "writing"}})));
    EXPECT_EQ(events[4].payload, (JSONValue(JSONObject{{"tool", "files.write"}, {"call", "call-9"}, {"summary", "Wrote a.txt"}})));
    EXPECT_EQ(read(work / "a.txt"), "c");

    // Everything unasked once the tainted threshold is sensitive.
    SecurityPolicy lenient;
    lenient.autoApproveTainted = Risk::sensitive;
    runtime->setPolicy(lenient);
    broker->answer(Mode::decline);
    EXPECT_TRUE(runtime->execute(call("files.append", JSONObject{{"path", path("a.txt")}, {"text", "d"}}), model("task-1", true)).ok());
}

TEST_F(RuntimeTest, DeclineAllBrokerDeclinesEveryQuestion)
{
    add(writeTool());
    runtime = std::make_unique<SecureRuntime>(registry, guard, std::make_shared<DeclineAllBroker>(), SecurityPolicy(),
                                              journal, ledger, pulse, sleeper);
    EXPECT_EQ(runtime->execute(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), model()).error(),
              OstrelError::declined("Files.write"));
    EXPECT_EQ(runtime->approve("empty", {}, "Nothing", model()).error(), OstrelError::declined("the plan was not approved"));
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));
}

TEST_F(RuntimeTest, PlanApprovalIsCappedAtReversible)
{
    add(writeTool());
    add(removeTool());
    add(readTool());
    write(work / "a.txt", "a");
    const std::vector<ToolCall> plan{call("files.write", JSONObject{{"path", path("b.txt")}, {"text", "b"}}, "p1"),
                                     call("files.remove", JSONObject{{"path", path("a.txt")}}, "p2")};
    auto approval = runtime->approve("plan-7", plan, "Tidy up", model());
    ASSERT_TRUE(approval.ok()) << approval.error().description();
    const ConfirmationRequest asked = broker->requests().back();
    EXPECT_EQ(asked.title, "Tidy up");
    ASSERT_EQ(asked.items.size(), 2u);
    EXPECT_EQ(asked.items[1].preview, (ToolPreview{"Files.remove", {}, 0, {}})); // the default preview
    EXPECT_EQ(asked.highestRisk(), Risk::sensitive);
    EXPECT_EQ(approval->planID, "plan-7"); // the plan's own id, not the question's
    EXPECT_NE(approval->planID, asked.id);
    EXPECT_TRUE(approval->unpreviewed.empty());
    EXPECT_EQ(approval->tools, (std::set<ToolName>{ToolName("files.write"), ToolName("files.remove")}));
    EXPECT_EQ(approval->maxRisk, Risk::reversible);

    // The plan's reversible call runs on the approval; its sensitive one is still asked.
    Origin planned = model();
    planned.approval = *approval;
    broker->answer(ScriptedBroker::Mode::decline);
    auto written = runtime->execute(plan[0], planned);
    ASSERT_TRUE(written.ok());
    expectRow(lastEntry(), {Risk::reversible, Decision::plan, Status::succeeded});
    EXPECT_EQ(runtime->execute(plan[1], planned).error(), OstrelError::declined("Files.remove"));
    EXPECT_EQ(read(work / "a.txt"), "a");

    // An approval that does not reach the call's risk does not cover it.
    Origin low = model();
    low.approval = Approval{"x", {ToolName("files.write")}, Risk::low};
    const auto before = broker->requests().size();
    EXPECT_FALSE(runtime->execute(plan[0], low).ok());
    EXPECT_EQ(broker->requests().size(), before + 1);

    // Only risk-none reads: none. Unknown tools and denied tools fail before anyone is asked.
    broker->answer(ScriptedBroker::Mode::approve);
    auto reads = runtime->approve("look", {call("files.read", JSONObject{{"path", path("a.txt")}})}, "Look", model());
    ASSERT_TRUE(reads.ok());
    EXPECT_EQ(reads->maxRisk, Risk::none);
    const auto askedSoFar = broker->requests().size();
    EXPECT_EQ(runtime->approve("t", {call("files.gone", JSONObject{})}, "T", model()).error(), OstrelError::unknownTool("files.gone"));
    SecurityPolicy policy;
    policy.deniedEffects = {Effect::delete_};
    runtime->setPolicy(policy);
    EXPECT_EQ(runtime->approve("t", plan, "T", model()).error(), OstrelError::denied("files.remove would delete"));
    EXPECT_EQ(broker->requests().size(), askedSoFar);
    EXPECT_EQ(runtime->trackedTasks(), 1u); // approving counts nothing
}

TEST_F(RuntimeTest, OutputThatBreaksItsSchemaLeavesNoUndoRecord)
{
    add(FunctionTool::make(
        spec("files.stamp", {Effect::write}, Risk::reversible,
             JSONSchema::object({{"path", JSONSchema::path()}}, {"path"}),
             JSONSchema::object({{"bytes", JSONSchema::integer()}}, {"bytes"})),
        [](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
            if (auto w = writeThrough(*context.access, *arguments["path"].asString(), "stamp", false); !w)
                return w.error();
            return ToolOutput{JSONObject{{"bytes", "many"}}, "Stamped",
                              UndoRecord{ToolName("files.stamp"), JSONObject{}, "Unstamp"}, false};
        }));
    const auto before = mark();
    auto result = runtime->execute(call("files.stamp", JSONObject{{"path", path("s.txt")}}), person());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), OstrelError::Code::invalidOutput);
    EXPECT_EQ(result.error().text(), "files.stamp");
    EXPECT_EQ(read(work / "s.txt"), "stamp"); // it ran
    EXPECT_TRUE(ledger->records("task-1").empty());
    expectRow(lastEntry(), {Risk::reversible, Decision::automatic, Status::failed}, result.error().description());
    EXPECT_THAT(topicsAfter(before), ElementsAre("tool.started", "tool.failed"));
}

TEST_F(RuntimeTest, ToolsThatFailInTheirOwnWays)
{
    class Throwing final : public Tool {
    public:
        Throwing() : m_spec(RuntimeTest::spec("odd.throw", {Effect::read}, Risk::none, JSONSchema::object({{"how", JSONSchema::string()}}, {"how"}))) {}
        const ToolSpec& spec() const override { return m_spec; }
        Result<ToolOutput> run(const JSONValue& arguments, const ToolContext& context) override
        {
            const std::string how = *arguments["how"].asString();
            if (how == "runtime")
                throw std::runtime_error("disk on fire");
            if (how == "int")
                throw 42;
            if (how == "denied")
                return OstrelError::outOfScope("somewhere");
            return context.access->readable(URL::fileURL("/etc/hostname")).error();
        }

    private:
        ToolSpec m_spec;
    };
    add(std::make_shared<Throwing>());
    struct Case {
        const char* how;
        OstrelError error;
        Status status;
    };
    const std::vector<Case> cases{
        {"runtime", OstrelError::failed("disk on fire", false), Status::failed},
        {"int", OstrelError::failed("An unknown error occurred.", false), Status::failed},
        {"denied", OstrelError::outOfScope("somewhere"), Status::refused},
        {"guard", OstrelError::forbidden("/etc/hostname"), Status::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const auto before = mark();
        auto result = runtime->execute(call("odd.throw", JSONObject{{"how", c.how}}), model());
        EXPECT_EQ(result.error(), c.error);
        expectRow(lastEntry(), {Risk::none, Decision::automatic, c.status}, c.error.description());
        EXPECT_THAT(topicsAfter(before), ElementsAre("tool.started", "tool.failed"));
    }
}

TEST_F(RuntimeTest, PreviewAdmitsWithoutCountingOrJournaling)
{
    add(writeTool());
    SecurityPolicy policy;
    policy.maxCallsPerTask = 0;
    runtime->setPolicy(policy);
    const auto before = mark();
    auto preview = runtime->preview(call("files.write", JSONObject{{"path", path("a.txt")}, {"text", "x"}}), model());
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->summary, "Write a file");
    EXPECT_EQ(runtime->preview(call("files.write", JSONObject{{"path", 3}, {"text", "x"}}), model()).error().code(),
              OstrelError::Code::invalidArguments);
    EXPECT_TRUE(topicsAfter(before).empty());
    EXPECT_TRUE(journal->entries(10).empty());
    EXPECT_EQ(runtime->trackedTasks(), 0u);
    EXPECT_FALSE(std::filesystem::exists(work / "a.txt"));
}

TEST_F(RuntimeTest, APreviewThatFailsRefusesTheCallButNotThePlan)
{
    class BadPreview final : public Tool {
    public:
        BadPreview() : m_spec(RuntimeTest::spec("odd.preview", {Effect::write}, Risk::sensitive, JSONSchema::empty())) {}
        const ToolSpec& spec() const override { return m_spec; }
        Result<ToolPreview> preview(const JSONValue&, const ToolContext&) override { throw std::logic_error("no idea"); }
        Result<ToolOutput> run(const JSONValue&, const ToolContext&) override
        {
            return ToolOutput{JSONValue(true), std::nullopt, std::nullopt, false};
        }

    private:
        ToolSpec m_spec;
    };
    add(std::make_shared<BadPreview>());
    const auto before = mark();
    auto result = runtime->execute(call("odd.preview", JSONObject{}), model());
    EXPECT_EQ(result.error(), OstrelError::failed("no idea", false));
    expectRow(lastEntry(), {Risk::sensitive, Decision::refused, Status::refused}, "no idea");
    EXPECT_THAT(topicsAfter(before), ElementsAre("tool.failed"));
    EXPECT_TRUE(broker->requests().empty());
    EXPECT_EQ(runtime->preview(call("odd.preview", JSONObject{}), model()).error(), OstrelError::failed("no idea", false));

    // The plan is still asked, but the call is not shown as one that changes nothing, and the
    // approval does not stand for it.
    auto approval = runtime->approve("odd", {call("odd.preview", JSONObject{})}, "Odd", person());
    ASSERT_TRUE(approval.ok());
    EXPECT_EQ(broker->requests().back().items.at(0).preview,
              (ToolPreview{"Odd.preview", {}, 0, {SecureRuntime::askedAgainWarning}}));
    EXPECT_EQ(approval->maxRisk, Risk::reversible);
    EXPECT_EQ(approval->unpreviewed, std::set<std::string>{"call-1"});
}

TEST_F(RuntimeTest, APlanApprovalLeavesOutTheCallsItCouldNotShow)
{
    add(writeTool());
    add(readTool());
    add(FunctionTool::make(spec("files.vague", {Effect::write}, Risk::reversible, JSONSchema::empty()),
                           [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> { return ToolOutput{}; },
                           [](const JSONValue&, const ToolContext&) -> Result<ToolPreview> {
                               return OstrelError::failed("nothing at {{read.text}}", false);
                           }));
    const std::vector<ToolCall> plan{
        call("files.write", JSONObject{{"path", path("shown.txt")}, {"text", "x"}}, "shown"),
        call("files.vague", JSONObject{}, "vague"),
        // Filled in while the plan runs: the written arguments are never previewed.
        call("files.write", JSONObject{{"path", "{{read.text}}"}, {"text", "y"}}, "filled"),
        // Below the asker's threshold: it is never asked, so no warning says it will be.
        call("files.read", JSONObject{{"path", "{{list.first}}"}}, "read"),
    };
    auto approval = runtime->approve("plan-9", plan, "Move what the note names", model(), {"filled", "read"});
    ASSERT_TRUE(approval.ok()) << approval.error().description();
    const auto items = broker->requests().back().items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].preview, (ToolPreview{"Write a file", {{Change::Kind::modify, path("shown.txt"), std::nullopt}}, 0, {}}));
    const ToolPreview unknown{"Files.vague", {}, 0, {SecureRuntime::askedAgainWarning}};
    EXPECT_EQ(items[1].preview, unknown);
    EXPECT_EQ(items[2].preview, (ToolPreview{"Files.write", {}, 0, {SecureRuntime::askedAgainWarning}}));
    EXPECT_EQ(items[3].preview, (ToolPreview{"Files.read", {}, 0, {}}));
    EXPECT_EQ(approval->planID, "plan-9");
    EXPECT_EQ(approval->unpreviewed, (std::set<std::string>{"vague", "filled", "read"}));
    // Stored with the approval, and read back equal.
    EXPECT_EQ(Approval::fromJSON(approval->toJSON()).value(), *approval);
}
