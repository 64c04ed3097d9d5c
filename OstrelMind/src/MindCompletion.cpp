// SPDX-License-Identifier: MIT
#include <OstrelMind/Mind.h>
#include <OstrelMind/ReplyFault.h>

#include <OstrelRouter/NeuralRouter.h>

#include <algorithm>
#include <chrono>

namespace ostrel {
namespace {

constexpr std::string_view completionTask = "complete";
constexpr double completionComplexity = 0.15;
constexpr double completionTemperature = 0.1;

} // namespace

Result<void> Mind::performCompletion(const CompletionRequest& request, EventSink<MindEvent>& out,
                                     std::stop_token stop)
{
    auto emit = [&](MindEvent::Payload payload) { out.push(MindEvent{std::move(payload)}); };
    std::optional<RouteDecision::Candidate> chosen;
    std::string answer;
    std::optional<Counted> counted;
    ChatRequest sent;

    // Every failure after the start ends here: the partial answer is still accounted.
    auto fail = [&](OstrelError error) {
        if (stop.stop_requested())
            error = OstrelError::cancelled();
        if (!answer.empty() && chosen)
            emit(MindEvent::Usage{usage(request.taskID, chosen->profile, sent, answer, {}, counted)});
        if (chosen && error.code() != OstrelError::Code::cancelled)
            m_router->record(chosen->profile.id, std::string(completionTask), false, std::nullopt, std::nullopt, false,
                             m_clock.now());
        return error;
    };

    sent.messages = {ChatMessage::system(request.instructions), ChatMessage::user(request.prompt)};
    RouteRequest routeRequest;
    routeRequest.inputTokens = ContextWindow::tokens(sent.messages, {});
    routeRequest.outputTokens = request.maxTokens;
    routeRequest.complexity = completionComplexity;
    routeRequest.sensitivity = request.sensitivity;
    routeRequest.interactive = true;
    routeRequest.task = std::string(completionTask);

    const ResourceState resources = currentResources();
    std::vector<ModelProfile> offered = models();
    if (request.localOnly)
        std::erase_if(offered, [](const ModelProfile& p) { return p.locality != ModelProfile::Locality::local; });
    if (request.model)
        std::erase_if(offered, [&](const ModelProfile& p) { return p.id != *request.model; });
    const RouteDecision decision = m_router->route(routeRequest, offered, resources, configuration().router, m_clock.now());
    keep(decision, request.taskID);
    // Only the best candidate answers: a completion never falls back.
    if (decision.ranked.empty())
        return fail(OstrelError::unavailable(unavailableText(decision)));
    const auto backend = this->backend(decision.ranked.front().profile.backend);
    if (!backend)
        return fail(OstrelError::unavailable(unavailableText(decision)));
    chosen = decision.ranked.front();
    const ModelProfile& profile = chosen->profile;
    emit(MindEvent::Routed{profile.id, profile.title, profile.locality == ModelProfile::Locality::local,
                           chosen->reasons});

    sent.toolChoice = ChatRequest::ToolChoice::none;
    sent.temperature = completionTemperature;
    sent.maxTokens = std::min(profile.maxOutputTokens, request.maxTokens);
    sent.penalizeRepetition = false;

    ThinkingSplitter splitter;
    const auto started = m_clock.monotonic();
    auto stream = backend->chat(sent, profile.model, stop);
    while (auto event = stream.next()) {
        if (const auto* text = event->as<ChatEvent::Text>()) {
            auto visible = splitter.feed(text->text).second;
            if (!visible.empty()) {
                answer += visible;
                emit(MindEvent::Text{std::move(visible)});
            }
        } else if (const auto* reported = event->as<ChatEvent::Usage>())
            counted = Counted{reported->input, reported->output, reported->cached};
    }
    if (auto outcome = stream.outcome(); !outcome)
        return fail(outcome.error());
    if (stop.stop_requested())
        return fail(OstrelError::cancelled());

    // A thinking section that never closed is dropped with what it held.
    if (splitter.state != ThinkingSplitter::State::thinking && !splitter.held.empty()) {
        answer += splitter.held;
        emit(MindEvent::Text{splitter.held});
    }
    emit(MindEvent::Usage{usage(request.taskID, profile, sent, answer, {}, counted)});
    const double seconds = std::chrono::duration<double>(m_clock.monotonic() - started).count();
    m_router->record(profile.id, std::string(completionTask), true, seconds, chosen->estimatedSeconds, false, m_clock.now());
    emit(MindEvent::Finished{answer});
    return {};
}

} // namespace ostrel
