// SPDX-License-Identifier: MIT
#include "GraphHarness.h"

#include <OstrelCore/Deadline.h>
#include <OstrelCore/FunctionTool.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace ostrel::testing {

using namespace std::chrono_literals;

namespace {

// Ten seconds of real time: only ever a guard against a test that would hang.
constexpr auto patience = 10s;

ToolSpec specOf(const char* name, Effects effects, Risk risk, bool idempotent = false)
{
    return ToolSpec{ToolName(name),
                    std::string("Tool ") + name,
                    std::string("Test tool ") + name,
                    JSONSchema::object({}, {}, std::nullopt, true),
                    std::nullopt,
                    std::move(effects),
                    risk,
                    std::chrono::seconds(10),
                    idempotent};
}

// Echoes "value" (or all its arguments) back, with "summary" as its summary.
std::shared_ptr<Tool> echoTool(std::shared_ptr<ToolLog> log)
{
    return FunctionTool::make(specOf("test.echo", {Effect::read}, Risk::none),
                              [log](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
                                  log->called(context.call.id);
                                  const JSONValue* value = arguments.find("value");
                                  std::optional<std::string> summary;
                                  if (const std::string* text = arguments["summary"].asString())
                                      summary = *text;
                                  return ToolOutput{value ? *value : arguments, summary, std::nullopt, false};
                              });
}

// Fails "fail" times per "key" with the error "error" names (backend: retryable model error;
// failed: retryable failure; fatal: final failure), then echoes "value".
std::shared_ptr<Tool> flakyTool(std::shared_ptr<ToolLog> log)
{
    return FunctionTool::make(specOf("test.flaky", {Effect::read}, Risk::none),
                              [log](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
                                  log->called(context.call.id);
                                  const std::string key = arguments["key"].stringOr("flaky");
                                  const int before = log->fail(key);
                                  if (before < arguments["fail"].intOr(0)) {
                                      const std::string kind = arguments["error"].stringOr("backend");
                                      const std::string text = "busy " + std::to_string(before + 1);
                                      if (kind == "backend")
                                          return OstrelError::backend(text, true);
                                      if (kind == "failed")
                                          return OstrelError::failed(text, true);
                                      return OstrelError::failed(text, false);
                                  }
                                  return ToolOutput{arguments["value"], std::nullopt, std::nullopt, false};
                              });
}

// Waits until its call is stopped: a tool that runs out of time, or is cancelled.
std::shared_ptr<Tool> waitTool(std::shared_ptr<ToolLog> log, const char* name, bool idempotent)
{
    return FunctionTool::make(specOf(name, {Effect::read}, Risk::none, idempotent),
                              [log](const JSONValue&, const ToolContext& context) -> Result<ToolOutput> {
                                  log->called(context.call.id);
                                  log->pass("never", context.stop);
                                  return OstrelError::cancelled();
                              });
}

// Waits until the test opens the gate named "gate", then echoes it.
std::shared_ptr<Tool> gateTool(std::shared_ptr<ToolLog> log)
{
    return FunctionTool::make(specOf("test.gate", {Effect::read}, Risk::none),
                              [log](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
                                  log->called(context.call.id);
                                  const std::string gate = arguments["gate"].stringOr("");
                                  if (!log->pass(gate, context.stop))
                                      return OstrelError::cancelled();
                                  return ToolOutput{JSONObject{{"gate", gate}}, "passed " + gate, std::nullopt, false};
                              });
}

Result<void> writeThrough(AccessGuard& access, const std::string& path, const std::string& text)
{
    auto file = access.open(URL::fileURL(path), O_WRONLY | O_CREAT | O_TRUNC);
    if (!file)
        return file.error();
    if (::write(file->fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return OstrelError::failed("could not write " + path, false);
    return {};
}

// Writes "text" to "path" through the guard; output {"bytes": n}.
std::shared_ptr<Tool> writeTool(std::shared_ptr<ToolLog> log)
{
    return FunctionTool::make(specOf("files.write", {Effect::write}, Risk::reversible),
                              [log](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
                                  log->called(context.call.id);
                                  const std::string path = arguments["path"].stringOr("");
                                  const std::string text = arguments["text"].stringOr("");
                                  if (auto written = writeThrough(*context.access, path, text); !written)
                                      return written.error();
                                  return ToolOutput{JSONObject{{"bytes", static_cast<std::int64_t>(text.size())}},
                                                    "Wrote " + fs::path(path).filename().string(), std::nullopt, false};
                              });
}

// Removes "path" through the guard; sensitive, so it is always asked.
std::shared_ptr<Tool> removeTool(std::shared_ptr<ToolLog> log)
{
    return FunctionTool::make(specOf("files.remove", {Effect::delete_}, Risk::sensitive),
                              [log](const JSONValue& arguments, const ToolContext& context) -> Result<ToolOutput> {
                                  log->called(context.call.id);
                                  auto place = context.access->writable(URL::fileURL(arguments["path"].stringOr("")));
                                  if (!place)
                                      return place.error();
                                  ::unlink(place->path().c_str());
                                  return ToolOutput{JSONValue(true), "Removed", std::nullopt, false};
                              });
}

} // namespace

bool TestSleeper::sleepUntil(base::MonoTime until, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    const auto length = std::chrono::duration_cast<std::chrono::nanoseconds>(until - m_clock.monotonic());
    m_lengths.push_back(length);
    ++m_pending[length];
    m_changed.notify_all();
    const bool reached = m_changed.wait(lock, stop, [&] { return m_clock.monotonic() >= until; });
    --m_pending[length];
    m_changed.notify_all();
    return reached;
}

void TestSleeper::advance(std::chrono::nanoseconds by)
{
    {
        std::lock_guard lock(m_mutex);
        m_clock.advance(by);
    }
    m_changed.notify_all();
}

bool TestSleeper::waitPending(std::chrono::nanoseconds length, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, patience, [&] { return m_pending[length] >= count; });
}

std::vector<std::chrono::nanoseconds> TestSleeper::lengths() const
{
    std::lock_guard lock(m_mutex);
    return m_lengths;
}

void Broker::approve(bool yes)
{
    std::lock_guard lock(m_mutex);
    m_approve = yes;
}

ConfirmationDecision Broker::confirm(const ConfirmationRequest& request, std::stop_token)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    return m_approve ? ConfirmationDecision::approved : ConfirmationDecision::declined;
}

std::vector<ConfirmationRequest> Broker::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ToolLog::called(const std::string& callID)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(callID);
    }
    m_changed.notify_all();
}

std::vector<std::string> ToolLog::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool ToolLog::waitCalls(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, patience, [&] { return m_calls.size() >= count; });
}

void ToolLog::open(const std::string& gate)
{
    {
        std::lock_guard lock(m_mutex);
        m_open.insert(gate);
    }
    m_changed.notify_all();
}

bool ToolLog::pass(const std::string& gate, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait(lock, stop, [&] { return m_open.contains(gate); });
}

int ToolLog::fail(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    return m_failures[key]++;
}

GraphTest::GraphTest()
{
    std::string pattern = (fs::temp_directory_path() / "graph-XXXXXX").string();
    root = fs::canonical(::mkdtemp(pattern.data()));
    home = root / "home";
    work = home / "work";
    storage = root / "storage";
    fs::create_directories(work);
    fs::create_directories(storage);
    guard = std::make_shared<ScopedAccessGuard>(URL::fileURL(home.string()), ScopedAccessGuard::systemRoots(),
                                                std::vector<URL>{URL::fileURL(storage.string())}, clock);
    guard->grant(URL::fileURL(work.string()), true);
    journal = std::make_shared<Journal>(storage);
    ledger = std::make_shared<UndoLedger>(storage, clock);
    pulse = std::make_shared<Pulse>(Pulse::engineKeep, clock);
    for (auto tool : {echoTool(log), flakyTool(log), waitTool(log, "test.wait", false),
                      waitTool(log, "test.wait_again", true), gateTool(log), writeTool(log), removeTool(log)}) {
        auto added = registry->registerTool(tool);
        EXPECT_TRUE(added.ok()) << added.error().description();
    }
    runtime = std::make_shared<SecureRuntime>(registry, guard, broker, SecurityPolicy::standard(), journal, ledger,
                                              pulse, sleeper);
    rebuild();
}

GraphTest::~GraphTest()
{
    EXPECT_TRUE(Deadline::waitForStragglers(patience));
    executor.reset();
    runtime.reset();
    fs::remove_all(root);
}

void GraphTest::rebuild(int maxParallel, bool store)
{
    checkpoints = store ? std::make_shared<CheckpointStore>(storage / "checkpoints") : nullptr;
    executor = std::make_shared<GraphExecutor>(runtime, pulse, checkpoints, maxParallel, sleeper);
}

Step GraphTest::step(std::string id, const char* tool, JSONValue arguments, std::vector<std::string> after)
{
    Step made;
    made.id = std::move(id);
    made.tool = ToolName(tool);
    made.arguments = std::move(arguments);
    made.after = std::move(after);
    return made;
}

ActionGraph GraphTest::plan(std::string id, std::vector<Step> steps)
{
    return ActionGraph{id, "Plan " + id, std::move(steps)};
}

Origin GraphTest::person(std::optional<std::string> task)
{
    return Origin{Origin::Agent::person(), std::move(task), false, std::nullopt};
}

Origin GraphTest::model(std::optional<std::string> task)
{
    return Origin{Origin::Agent::model("m1"), std::move(task), false, std::nullopt};
}

std::string GraphTest::read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Pulse::Event> GraphTest::eventsAfter(std::uint64_t mark) const
{
    std::vector<Pulse::Event> after;
    for (auto& event : pulse->recent(Pulse::engineKeep))
        if (event.sequence > mark)
            after.push_back(std::move(event));
    return after;
}

std::vector<std::string> GraphTest::topicsAfter(std::uint64_t mark) const
{
    std::vector<std::string> topics;
    for (const auto& event : eventsAfter(mark))
        topics.push_back(event.topic.rawValue());
    return topics;
}

std::uint64_t GraphTest::mark() const
{
    auto last = pulse->recent(1);
    return last.empty() ? 0 : last.back().sequence;
}

std::optional<Pulse::Event> nextEvent(EventStream<Pulse::Event>& stream, const std::string& topic)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        while (auto event = stream.tryNext())
            if (event->topic.rawValue() == topic)
                return event;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

} // namespace ostrel::testing
