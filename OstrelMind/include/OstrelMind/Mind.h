// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>
#include <OstrelMind/ContextWindow.h>
#include <OstrelMind/Extraction.h>
#include <OstrelMind/InfillBackend.h>
#include <OstrelMind/MindEvent.h>
#include <OstrelMind/MindRequest.h>
#include <OstrelMind/ModelBackend.h>
#include <OstrelMind/RelayEvent.h>

#include <OstrelCore/EventStream.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolRegistry.h>
#include <OstrelCore/ToolSpec.h>
#include <OstrelGraph/ActionGraph.h>
#include <OstrelRouter/ResourceState.h>
#include <OstrelRouter/RouteDecision.h>
#include <OstrelRouter/RouteRequest.h>

#include <Base/Clock.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace ostrel {

class ContextGraph;
class GraphExecutor;
class MemoryStore;
class NeuralRouter;
class Pulse;
class SecureRuntime;
class SessionMemory;

// How one model call is sized.
struct ContextBudget {
    std::int64_t window = 0;    // usable context window in tokens
    std::int64_t maxAnswer = 0; // the largest answer limit this model may get
    std::int64_t answer = 0;    // the answer limit to start with
    double scale = 1;           // learned factor for the engine's token estimates
    bool tools = false;
    bool operator==(const ContextBudget&) const = default;
};

// The conversation engine: answers assistant requests with a stream of events, choosing the
// model, building the prompt, running tools through the secure runtime and learning from what
// providers report. Thread-safe; every request runs on a thread of its own, and the destructor
// cancels the requests still running and waits for them.
class Mind {
public:
    // The computer's state now; loaded models are added from the backends.
    using Resources = std::function<ResourceState()>;
    // Counted tokens of a reply: input, output, cached.
    using Counted = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

    Mind(std::shared_ptr<ToolRegistry> registry, std::shared_ptr<SecureRuntime> runtime,
         std::shared_ptr<GraphExecutor> executor, std::shared_ptr<ContextGraph> context,
         std::shared_ptr<MemoryStore> memory, std::shared_ptr<SessionMemory> sessions,
         std::shared_ptr<NeuralRouter> router, std::shared_ptr<Pulse> pulse,
         std::vector<std::shared_ptr<ModelBackend>> backends, MindConfiguration configuration, Resources resources,
         const base::Clock& clock = base::SystemClock::shared());
    ~Mind();
    Mind(const Mind&) = delete;
    Mind& operator=(const Mind&) = delete;

    MindConfiguration configuration() const;
    // Later reads of running requests see the new values too. A negative round limit counts as 0.
    void setConfiguration(MindConfiguration configuration);

    void add(std::shared_ptr<ModelBackend> backend);
    void removeBackend(const std::string& id);
    // Every backend's profiles, sorted by id (stable).
    std::vector<ModelProfile> models() const;
    void release();

    // Starts the request; the stream ends with finished, or with the error that ended the run.
    // Dropping or cancelling the stream cancels the run.
    EventStream<MindEvent> run(MindRequest request);
    // One instruction and one prompt answered once by the best model, without fall-back: routed,
    // text, usage and finished. Kept under the task id like a run.
    EventStream<MindEvent> complete(CompletionRequest request);
    // The caller's chat sent to a routed model with only its answer limit changed; the backend's
    // events come back one by one, falling back to the next model only before any output.
    EventStream<RelayEvent> relay(RelayRequest request);
    // One JSON value valid against the request's schema, with one corrective retry per model.
    // Runs on the caller's thread; `stop` cancels it.
    Result<Extraction> extract(const ExtractRequest& request, std::stop_token stop = {});
    // Cancels the latest run under the id, if any.
    void cancel(const std::string& taskID);
    std::optional<RouteDecision> routeDecision(const std::string& taskID) const;
    void keep(RouteDecision decision, const std::string& taskID);
    // Routing for the entry points without a prompt of their own.
    Result<RouteDecision::Candidate> route(const RouteRequest& request, const std::optional<std::string>& model,
                                           bool localOnly);
    // The whole decision, failing as route() does when it ranks nothing.
    Result<RouteDecision> decide(const RouteRequest& request, const std::optional<std::string>& model, bool localOnly);
    // How many requests are running now.
    std::size_t running() const;
    // Code between a prefix and a suffix from the best local code model; nothing when no backend
    // offers one. No routing, prompt, usage or event: the backend's answer or error as it is.
    Result<std::optional<InfillAnswer>> infill(const InfillRequest& request, std::stop_token stop = {}) const;

    // Accounting of model calls.
    ContextBudget budget(const ModelProfile& profile, std::int64_t answer, bool tools) const;
    ModelUsage usage(const std::string& taskID, const ModelProfile& profile, const ChatRequest& sent,
                     std::string_view reply, const std::vector<ToolCallRequest>& calls,
                     const std::optional<Counted>& counted);
    void calibrate(const ModelProfile& profile, const ChatRequest& sent, std::int64_t counted);
    void learn(const ContextFault::Overflow& overflow, const ModelProfile& profile, const ChatRequest& sent);

    // Reading replies and writing the person's turn: pure functions.

    // The person's message: the prompt, each attachment (text inside a data block) and the
    // language hint.
    static std::string compose(const MindRequest& request, const std::optional<std::string>& language);
    // A tool call the model wrote into its answer instead of calling it, for an offered tool.
    static std::optional<ToolCallRequest> writtenCall(std::string_view answer, const std::vector<ToolDescription>& offered);
    static std::optional<ToolCallRequest> parsedCall(std::string_view candidate,
                                                     const std::vector<ToolDescription>& offered);
    // Arguments without one lone wrapper key the tool does not declare.
    static JSONValue unwrapped(const JSONValue& arguments, const ToolSpec& spec);
    // Empty or complete JSON.
    static bool whole(std::string_view arguments);
    // The "path" value of argument text still being written, once its string is complete.
    static std::optional<std::string> path(std::string_view arguments);
    // The plan in a model's reply, with the given id; none when there is no readable plan.
    static std::optional<ActionGraph> graph(std::string_view reply, const std::string& id);

private:
    struct Turn;
    struct ToolReply {
        std::string reply;
        bool failed = false;
        bool untrusted = false;
    };
    using Answer = std::pair<std::string, std::string>; // text, reasoning

    // The performers push their events and give back how the run ended; launch ends the stream.
    Result<void> perform(MindRequest request, EventSink<MindEvent>& out, std::stop_token stop);
    Result<void> performCompletion(const CompletionRequest& request, EventSink<MindEvent>& out, std::stop_token stop);
    Result<void> performRelay(const RelayRequest& request, EventSink<RelayEvent>& out, std::stop_token stop);
    // Runs `work` on a thread of its own, kept in the task table under the id until it returns.
    // A stop of `reader` (the stream's reader leaving) stops the work. `end` ends the stream
    // with the work's outcome (a throw becomes its error) once the run has left the tables and
    // running(), so a reader who sees the end never counts the run as running.
    void launch(const std::string& taskID, std::stop_token reader, std::function<Result<void>(std::stop_token)> work,
                std::function<void(Result<void>)> end);
    Result<Answer> converse(Turn& turn, const ModelProfile& profile, std::vector<ChatMessage> chat,
                            const std::vector<ToolSpec>& specs);
    ToolReply performTool(const ToolCallRequest& call, Turn& turn, const ModelProfile& profile);
    Result<std::string> plan(Turn& turn, const ModelProfile& profile, std::vector<ChatMessage> chat,
                             const std::vector<ToolSpec>& specs);
    Result<void> finish(Turn& turn, const std::string& answer, const std::string& reasoning,
                        const RouteDecision::Candidate& candidate);
    OstrelError fail(Turn& turn, const OstrelError& error, const std::optional<RouteDecision::Candidate>& chosen);

    ResourceState currentResources() const;
    std::shared_ptr<ModelBackend> backend(const std::string& id) const;
    std::string unavailableText(const RouteDecision& decision) const;

    const std::shared_ptr<ToolRegistry> m_registry;
    const std::shared_ptr<SecureRuntime> m_runtime;
    const std::shared_ptr<GraphExecutor> m_executor;
    const std::shared_ptr<ContextGraph> m_context;
    const std::shared_ptr<MemoryStore> m_memory;
    const std::shared_ptr<SessionMemory> m_sessions;
    const std::shared_ptr<NeuralRouter> m_router;
    const std::shared_ptr<Pulse> m_pulse;
    const Resources m_resources;
    const base::Clock& m_clock;

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<std::string, std::shared_ptr<ModelBackend>> m_backends;
    struct Task {
        std::uint64_t serial = 0;
        std::shared_ptr<std::stop_source> stop;
    };
    std::map<std::string, Task> m_tasks;
    std::vector<std::shared_ptr<std::stop_source>> m_live; // every run not yet ended
    std::uint64_t m_serial = 0;
    std::size_t m_running = 0;
    std::map<std::string, double> m_tokenScale;
    std::map<std::string, std::int64_t> m_learnedWindow;
    std::deque<std::pair<std::string, RouteDecision>> m_decisions;
    MindConfiguration m_configuration;
};

} // namespace ostrel
