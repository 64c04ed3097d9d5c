// SPDX-License-Identifier: MIT
#include <OstrelMind/Mind.h>
#include <OstrelMind/CodeCompletion.h>
#include <OstrelMind/Prompts.h>

#include "MindText.h"
#include "MindTurn.h"

#include <OstrelContext/ContextGraph.h>
#include <OstrelContext/ContextRenderer.h>
#include <OstrelCore/JSONSchema.h>
#include <OstrelMemory/MemoryStore.h>
#include <OstrelMemory/SessionMemory.h>
#include <OstrelRouter/NeuralRouter.h>
#include <OstrelRuntime/SecureRuntime.h>

#include <algorithm>
#include <thread>

namespace ostrel {
namespace {

constexpr std::size_t decisionLog = 32;
constexpr std::size_t candidatesTried = 3;
constexpr std::int64_t tokensPerTool = 140;
constexpr std::int64_t overhead = 400;

} // namespace

Mind::Mind(std::shared_ptr<ToolRegistry> registry, std::shared_ptr<SecureRuntime> runtime,
           std::shared_ptr<GraphExecutor> executor, std::shared_ptr<ContextGraph> context,
           std::shared_ptr<MemoryStore> memory, std::shared_ptr<SessionMemory> sessions,
           std::shared_ptr<NeuralRouter> router, std::shared_ptr<Pulse> pulse,
           std::vector<std::shared_ptr<ModelBackend>> backends, MindConfiguration configuration, Resources resources,
           const base::Clock& clock)
    : m_registry(std::move(registry)), m_runtime(std::move(runtime)), m_executor(std::move(executor)),
      m_context(std::move(context)), m_memory(std::move(memory)), m_sessions(std::move(sessions)),
      m_router(std::move(router)), m_pulse(std::move(pulse)), m_resources(std::move(resources)), m_clock(clock)
{
    for (auto& backend : backends)
        if (backend)
            m_backends[backend->id()] = std::move(backend);
    setConfiguration(std::move(configuration));
}

Mind::~Mind()
{
    std::unique_lock lock(m_mutex);
    for (const auto& stop : m_live)
        stop->request_stop();
    m_idle.wait(lock, [&] { return m_running == 0; });
}

MindConfiguration Mind::configuration() const
{
    std::lock_guard lock(m_mutex);
    return m_configuration;
}

void Mind::setConfiguration(MindConfiguration configuration)
{
    configuration.maxToolRounds = std::max<std::int64_t>(configuration.maxToolRounds, 0);
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
}

void Mind::add(std::shared_ptr<ModelBackend> backend)
{
    if (!backend)
        return;
    std::lock_guard lock(m_mutex);
    m_backends[backend->id()] = std::move(backend);
}

void Mind::removeBackend(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    m_backends.erase(id);
}

std::shared_ptr<ModelBackend> Mind::backend(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_backends.find(id);
    return found == m_backends.end() ? nullptr : found->second;
}

std::vector<ModelProfile> Mind::models() const
{
    std::vector<std::shared_ptr<ModelBackend>> backends;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, backend] : m_backends)
            backends.push_back(backend);
    }
    std::vector<ModelProfile> all;
    for (const auto& backend : backends) {
        auto offered = backend->models();
        all.insert(all.end(), offered.begin(), offered.end());
    }
    std::stable_sort(all.begin(), all.end(), [](const ModelProfile& a, const ModelProfile& b) { return a.id < b.id; });
    return all;
}

void Mind::release()
{
    std::vector<std::shared_ptr<ModelBackend>> backends;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, backend] : m_backends)
            backends.push_back(backend);
    }
    for (const auto& backend : backends)
        backend->release();
}

EventStream<MindEvent> Mind::run(MindRequest request)
{
    auto [stream, sink] = EventStream<MindEvent>::make();
    auto owned = std::make_shared<EventSink<MindEvent>>(std::move(sink));
    const std::string taskID = request.taskID;
    launch(
        taskID, owned->stopToken(),
        [this, request = std::move(request), owned](std::stop_token stop) mutable {
            return perform(std::move(request), *owned, std::move(stop));
        },
        [owned](Result<void> outcome) { owned->finish(std::move(outcome)); });
    return std::move(stream);
}

EventStream<MindEvent> Mind::complete(CompletionRequest request)
{
    auto [stream, sink] = EventStream<MindEvent>::make();
    auto owned = std::make_shared<EventSink<MindEvent>>(std::move(sink));
    const std::string taskID = request.taskID;
    launch(
        taskID, owned->stopToken(),
        [this, request = std::move(request), owned](std::stop_token stop) {
            return performCompletion(request, *owned, std::move(stop));
        },
        [owned](Result<void> outcome) { owned->finish(std::move(outcome)); });
    return std::move(stream);
}

EventStream<RelayEvent> Mind::relay(RelayRequest request)
{
    auto [stream, sink] = EventStream<RelayEvent>::make();
    auto owned = std::make_shared<EventSink<RelayEvent>>(std::move(sink));
    const std::string taskID = request.taskID;
    launch(
        taskID, owned->stopToken(),
        [this, request = std::move(request), owned](std::stop_token stop) {
            return performRelay(request, *owned, std::move(stop));
        },
        [owned](Result<void> outcome) { owned->finish(std::move(outcome)); });
    return std::move(stream);
}

void Mind::launch(const std::string& taskID, std::stop_token reader, std::function<Result<void>(std::stop_token)> work,
                  std::function<void(Result<void>)> end)
{
    auto stop = std::make_shared<std::stop_source>();
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(m_mutex);
        serial = ++m_serial;
        m_tasks[taskID] = Task{serial, stop};
        m_live.push_back(stop);
        ++m_running;
    }
    // Lets go of the run's place in the tables; after it the run touches nothing of the Mind.
    auto leave = [this, taskID, stop, serial] {
        std::lock_guard lock(m_mutex);
        if (auto found = m_tasks.find(taskID); found != m_tasks.end() && found->second.serial == serial)
            m_tasks.erase(found);
        std::erase(m_live, stop);
        --m_running;
        m_idle.notify_all();
    };
    auto body = [reader, work = std::move(work), end, stop, leave]() mutable {
        Result<void> outcome;
        {
            // A reader that drops or cancels the stream stops the run.
            std::stop_callback dropped(reader, [stop] { stop->request_stop(); });
            try {
                outcome = work(stop->get_token());
            } catch (...) {
                // Nothing may end a run without ending its stream.
                outcome = OstrelError::from(std::current_exception());
            }
        }
        // The stream ends last, so whoever sees it end finds the run gone from running().
        leave();
        end(std::move(outcome));
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        leave();
        end(OstrelError::failed(std::string("Could not start the request: ") + error.what(), true));
    }
}

void Mind::cancel(const std::string& taskID)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_tasks.find(taskID); found != m_tasks.end())
        found->second.stop->request_stop();
}

std::size_t Mind::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

Result<std::optional<InfillAnswer>> Mind::infill(const InfillRequest& request, std::stop_token stop) const
{
    std::vector<std::shared_ptr<const ModelBackend>> backends;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, backend] : m_backends)
            backends.push_back(backend);
    }
    // The fill runs outside the lock: other requests go on meanwhile.
    return CodeCompletion::infill(backends, request, std::move(stop), m_clock);
}

std::optional<RouteDecision> Mind::routeDecision(const std::string& taskID) const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_decisions.rbegin(); it != m_decisions.rend(); ++it)
        if (it->first == taskID)
            return it->second;
    return std::nullopt;
}

void Mind::keep(RouteDecision decision, const std::string& taskID)
{
    std::lock_guard lock(m_mutex);
    m_decisions.emplace_back(taskID, std::move(decision));
    while (m_decisions.size() > decisionLog)
        m_decisions.pop_front();
}

ResourceState Mind::currentResources() const
{
    ResourceState state = m_resources ? m_resources() : ResourceState{};
    std::vector<std::shared_ptr<ModelBackend>> backends;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, backend] : m_backends)
            backends.push_back(backend);
    }
    for (const auto& backend : backends)
        for (const auto& id : backend->loaded())
            state.loadedModels.insert(id);
    return state;
}

std::string Mind::unavailableText(const RouteDecision& decision) const
{
    std::vector<std::string> reasons;
    for (const auto& [id, reason] : decision.rejected)
        reasons.push_back(id + ": " + reason);
    std::sort(reasons.begin(), reasons.end());
    return "No model can take this request (" + (reasons.empty() ? std::string("no model is set up") : joined(reasons, "; "))
           + ").";
}

Result<RouteDecision> Mind::decide(const RouteRequest& request, const std::optional<std::string>& model,
                                   bool localOnly)
{
    const ResourceState resources = currentResources();
    std::vector<ModelProfile> offered = models();
    if (localOnly)
        std::erase_if(offered, [](const ModelProfile& p) { return p.locality != ModelProfile::Locality::local; });
    if (model) {
        std::erase_if(offered, [&](const ModelProfile& p) { return p.id != *model; });
        if (offered.empty())
            return OstrelError::unavailable("The model " + *model + " isn't set up.");
    }
    RouteDecision decision = m_router->route(request, offered, resources, configuration().router, m_clock.now());
    if (decision.ranked.empty())
        return OstrelError::unavailable(unavailableText(decision));
    return decision;
}

Result<RouteDecision::Candidate> Mind::route(const RouteRequest& request, const std::optional<std::string>& model,
                                             bool localOnly)
{
    auto decision = decide(request, model, localOnly);
    if (!decision)
        return decision.error();
    return decision->ranked.front();
}

Result<void> Mind::perform(MindRequest request, EventSink<MindEvent>& out, std::stop_token stop)
{
    Turn turn{std::move(request), out, stop, std::nullopt, false, false, {}};
    const MindRequest& req = turn.request;
    const std::string mode(MindRequest::rawValue(req.mode));
    std::optional<RouteDecision::Candidate> chosen;

    turn.emit(MindEvent::Started{req.taskID});
    m_pulse->publish(Topic::taskStarted, req.taskID,
                     JSONObject{{"title", std::string(req.prompt.substr(0, characterPrefix(req.prompt, 120)))},
                                {"mode", mode}});

    ContextSnapshot snapshot;
    if (m_context) {
        m_context->refresh();
        snapshot = m_context->snapshot();
    }
    MindConfiguration config = configuration();
    std::vector<MemoryHit> memories;
    if (m_memory)
        if (auto recalled = m_memory->recall(req.prompt, {}, std::nullopt, static_cast<int>(config.memoryLimit)))
            memories = std::move(recalled).value();

    std::vector<ToolSpec> tools;
    if (req.mode != MindRequest::Mode::answer)
        for (auto& spec : m_registry->specs(req.tools))
            if (m_runtime->allows(spec))
                tools.push_back(std::move(spec));

    std::int64_t attached = 0;
    std::int64_t promptTokens = ContextWindow::tokens(req.prompt);
    std::vector<ChatImage> images;
    for (const auto& attachment : req.attachments) {
        if (attachment.text) {
            attached += static_cast<std::int64_t>(characterCount(*attachment.text));
            promptTokens += ContextWindow::tokens(*attachment.text);
        }
        if (attachment.image)
            images.push_back(*attachment.image);
    }

    Sensitivity sensitivity = Sensitivity::open;
    if (req.sensitivity)
        sensitivity = *req.sensitivity;
    else if (!req.attachments.empty()
             || std::any_of(snapshot.nodes.begin(), snapshot.nodes.end(),
                            [](const ContextNode& node) { return node.sensitive || node.untrusted; }))
        sensitivity = Sensitivity::personal;

    const auto toolCount = static_cast<std::int64_t>(tools.size());
    const auto imageCount = static_cast<std::int64_t>(images.size());
    const std::int64_t required = promptTokens + tokensPerTool * toolCount + overhead
                                  + ChatImage::estimatedTokens * imageCount;
    RouteRequest routeRequest;
    routeRequest.inputTokens = config.contextBudget / 3 + required;
    routeRequest.outputTokens = config.maxAnswerTokens;
    routeRequest.complexity = NeuralRouter::complexity(req.prompt, attached, toolCount);
    routeRequest.needsTools = req.mode == MindRequest::Mode::assist && !tools.empty();
    routeRequest.needsVision = !images.empty();
    routeRequest.needsJSON = req.mode == MindRequest::Mode::plan;
    routeRequest.sensitivity = sensitivity;
    routeRequest.interactive = req.interactive;
    routeRequest.task = mode;
    routeRequest.requiredInputTokens = required;

    const ResourceState resources = currentResources();
    std::vector<ModelProfile> offered = models();
    if (req.model) {
        std::erase_if(offered, [&](const ModelProfile& p) { return p.id != *req.model; });
        if (offered.empty())
            return fail(turn, OstrelError::unavailable("The model " + *req.model + " isn't set up."), chosen);
    }
    const RouteDecision decision = m_router->route(routeRequest, offered, resources, configuration().router, m_clock.now());
    keep(decision, req.taskID);
    if (decision.ranked.empty())
        return fail(turn, OstrelError::unavailable(unavailableText(decision)), chosen);

    turn.language = configuration().language;
    if (!turn.language)
        turn.language = Prompts::language(req.prompt);
    turn.tainted = std::any_of(req.attachments.begin(), req.attachments.end(),
                               [](const Attachment& a) { return a.text || a.image; });

    std::optional<OstrelError> last;
    const std::size_t attempts = std::min(candidatesTried, decision.ranked.size());
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        const RouteDecision::Candidate& candidate = decision.ranked[attempt];
        chosen = candidate;
        const ModelProfile& profile = candidate.profile;
        const bool local = profile.locality == ModelProfile::Locality::local;
        turn.emit(MindEvent::Routed{profile.id, profile.title, local, candidate.reasons});
        JSONArray reasons;
        for (const auto& reason : candidate.reasons)
            reasons.emplace_back(reason);
        m_pulse->publish(Topic::modelRouted, req.taskID, JSONObject{{"model", profile.id}, {"reasons", std::move(reasons)}});

        config = configuration();
        const bool allowSensitive = local || config.router.allowPersonalToCloud;
        const ContextRendering rendering = ContextRenderer::render(snapshot, config.contextBudget, allowSensitive);
        if (!rendering.untrusted.empty())
            turn.tainted = true;

        std::vector<ChatMessage> messages;
        messages.push_back(ChatMessage::system(Prompts::system(config.persona, turn.language,
                                                               m_runtime->access()->grantedRoots(), !tools.empty(),
                                                               config.instructions)));
        if (req.session && m_sessions)
            for (const auto& stored : m_sessions->turns(*req.session)) {
                ChatMessage message(stored.role == "user" ? ChatMessage::Role::user : ChatMessage::Role::assistant,
                                    stored.text);
                message.reasoning = stored.reasoning.value_or("");
                messages.push_back(std::move(message));
            }
        if (auto context = Prompts::context(rendering, allowSensitive ? memories : std::vector<MemoryHit>{},
                                            config.contextTitle))
            messages.push_back(ChatMessage::system(*context));
        if (req.personalInstructions && allowSensitive)
            messages.push_back(ChatMessage::system(*req.personalInstructions));
        if (req.instructions)
            messages.push_back(ChatMessage::system(*req.instructions));
        ChatMessage person = ChatMessage::user(compose(req, turn.language));
        person.images = images;
        messages.push_back(std::move(person));

        turn.acted = false;
        turn.modelTime = std::chrono::duration<double>(0);

        Result<Answer> answer = req.mode == MindRequest::Mode::plan
                                    ? [&]() -> Result<Answer> {
                                          auto text = plan(turn, profile, std::move(messages), tools);
                                          if (!text)
                                              return text.error();
                                          return Answer{std::move(text).value(), std::string()};
                                      }()
                                    : converse(turn, profile, std::move(messages), tools);
        if (answer)
            return finish(turn, answer->first, answer->second, candidate);
        OstrelError error = answer.error();
        if (turn.cancelled())
            error = OstrelError::cancelled();
        last = error;
        const bool fallback = (error.code() == OstrelError::Code::timeout
                               || error.code() == OstrelError::Code::unavailable
                               || (error.code() == OstrelError::Code::backend && error.retryableFlag()))
                              && !turn.acted;
        if (!fallback)
            return fail(turn, error, chosen);
        m_router->record(profile.id, mode, false, std::nullopt, std::nullopt, true, m_clock.now());
    }
    return fail(turn, *last, chosen);
}

OstrelError Mind::fail(Turn& turn, const OstrelError& error, const std::optional<RouteDecision::Candidate>& chosen)
{
    const MindRequest& req = turn.request;
    if (chosen && error.code() != OstrelError::Code::cancelled && !error.isSecurity())
        m_router->record(chosen->profile.id, std::string(MindRequest::rawValue(req.mode)), false, std::nullopt,
                         std::nullopt, false, m_clock.now());
    m_pulse->publish(Topic::taskFailed, req.taskID, JSONObject{{"error", error.description()}});
    m_runtime->finish(req.taskID);
    return error;
}

} // namespace ostrel
