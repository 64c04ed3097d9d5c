// SPDX-License-Identifier: MIT
#include "MindHarness.h"

#include <chrono>

namespace ostrel::testing {

using namespace std::chrono_literals;

ScriptedBackend::ScriptedBackend(std::string id, std::vector<ModelProfile> profiles)
    : m_id(std::move(id)), m_profiles(std::move(profiles))
{
}

EventStream<ChatEvent> ScriptedBackend::chat(const ChatRequest& request, const std::string& model,
                                             std::stop_token linked) const
{
    Script next;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        m_models.push_back(model);
        if (m_scripts.empty())
            next.error = OstrelError::failed("no script left", false);
        else {
            next = std::move(m_scripts.front());
            m_scripts.pop_front();
        }
    }
    m_changed.notify_all();
    auto [stream, sink] = EventStream<ChatEvent>::make(linked);
    for (auto& event : next.events)
        sink.push(std::move(event));
    if (next.hang) {
        // The linked stop cancels the stream; the sink is kept until then.
        auto held = std::make_shared<EventSink<ChatEvent>>(std::move(sink));
        std::thread([held, linked] {
            while (!linked.stop_requested() && !held->stopRequested())
                std::this_thread::sleep_for(1ms);
            held->finish(OstrelError::cancelled());
        }).detach();
        return std::move(stream);
    }
    if (next.error)
        sink.finish(*next.error);
    else
        sink.finish();
    return std::move(stream);
}

void ScriptedBackend::release() const
{
    std::lock_guard lock(m_mutex);
    ++m_releases;
}

void ScriptedBackend::script(Script script)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

std::vector<ChatRequest> ScriptedBackend::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> ScriptedBackend::models_asked() const
{
    std::lock_guard lock(m_mutex);
    return m_models;
}

int ScriptedBackend::releases() const
{
    std::lock_guard lock(m_mutex);
    return m_releases;
}

bool ScriptedBackend::waitChats(std::size_t count) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 10s, [&] { return m_requests.size() >= count; });
}

ModelProfile localProfile(std::string id, std::string backend, double quality)
{
    ModelProfile profile;
    profile.id = id;
    profile.backend = std::move(backend);
    profile.model = "model-" + id;
    profile.title = "Model " + id;
    profile.locality = ModelProfile::Locality::local;
    profile.contextTokens = 32768;
    profile.maxOutputTokens = 8192;
    profile.tools = true;
    profile.json = true;
    profile.quality = quality;
    profile.tokensPerSecond = 50;
    profile.memoryGB = 2;
    return profile;
}

MindTest::MindTest()
{
    resources.totalMemoryGB = 32;
    resources.availableMemoryGB = 16;
    resources.online = true;
    context = std::make_shared<ContextGraph>(pulse, ContextGraph::defaultLimits(), clock);
    auto opened = MemoryStore::open(std::nullopt, pulse, clock);
    EXPECT_TRUE(opened.ok());
    memory = std::shared_ptr<MemoryStore>(std::move(opened).value());
    sessions = std::make_shared<SessionMemory>(50, 1e9, 10, std::nullopt, 50, clock);
    router = std::make_shared<NeuralRouter>(std::nullopt, clock);
    backend = std::make_shared<ScriptedBackend>("scripted", std::vector<ModelProfile>{localProfile("a", "scripted")});
    build({backend});
}

MindTest::~MindTest() { mind.reset(); }

void MindTest::build(std::vector<std::shared_ptr<ModelBackend>> backends, MindConfiguration configuration)
{
    mind.reset();
    mind = std::make_unique<Mind>(registry, runtime, executor, context, memory, sessions, router, pulse,
                                  std::move(backends), std::move(configuration),
                                  [this] { return resources; }, clock);
}

MindRequest MindTest::request(std::string prompt, MindRequest::Mode mode, std::string task)
{
    MindRequest made(std::move(prompt), mode);
    made.taskID = std::move(task);
    return made;
}

std::pair<std::vector<MindEvent>, Result<void>> MindTest::collect(EventStream<MindEvent> stream)
{
    std::vector<MindEvent> events;
    while (auto event = stream.next())
        events.push_back(std::move(*event));
    return {std::move(events), stream.outcome()};
}

std::vector<std::string> MindTest::kinds(const std::vector<MindEvent>& events)
{
    static const char* names[] = {"started",     "routed",       "text",       "reasoning", "retracted",
                                  "preparing",   "retrying",     "toolStarted", "toolFinished", "toolFailed",
                                  "planned",     "graphFinished", "usage",     "finished"};
    std::vector<std::string> out;
    for (const auto& event : events)
        out.emplace_back(names[event.payload.index()]);
    return out;
}

Script MindTest::says(std::string text, std::string finish)
{
    return Script{{ChatEvent::text(std::move(text)), ChatEvent::usage(100, 10, 0), ChatEvent::finished(std::move(finish))},
                  std::nullopt, false};
}

Script MindTest::calls(std::vector<ToolCallRequest> calls, std::string text)
{
    Script script;
    if (!text.empty())
        script.events.push_back(ChatEvent::text(std::move(text)));
    for (auto& call : calls)
        script.events.push_back(ChatEvent::toolCall(std::move(call)));
    script.events.push_back(ChatEvent::finished("tool_calls"));
    return script;
}

} // namespace ostrel::testing
