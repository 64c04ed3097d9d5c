// SPDX-License-Identifier: MIT
#include <OstrelMind/Mind.h>

#include <OstrelRouter/NeuralRouter.h>

#include <algorithm>
#include <chrono>

namespace ostrel {
namespace {

constexpr std::string_view relayTask = "relay";
constexpr std::size_t relayCandidates = 3;

bool passing(const OstrelError& error)
{
    return error.code() == OstrelError::Code::timeout || error.code() == OstrelError::Code::unavailable
           || (error.code() == OstrelError::Code::backend && error.retryableFlag());
}

} // namespace

Result<void> Mind::performRelay(const RelayRequest& request, EventSink<RelayEvent>& out, std::stop_token stop)
{
    auto emit = [&](RelayEvent::Payload payload) { out.push(RelayEvent{std::move(payload)}); };
    const ChatRequest& chat = request.chat;
    std::optional<RouteDecision::Candidate> considered;

    auto fail = [&](OstrelError error) {
        if (stop.stop_requested())
            error = OstrelError::cancelled();
        // The last model considered is held responsible, even after passing failures before it.
        if (considered && error.code() != OstrelError::Code::cancelled && !error.isSecurity())
            m_router->record(considered->profile.id, std::string(relayTask), false, std::nullopt, std::nullopt, false,
                             m_clock.now());
        return error;
    };

    std::string lastUser;
    for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it)
        if (it->role == ChatMessage::Role::user) {
            lastUser = it->text;
            break;
        }
    RouteRequest routeRequest;
    routeRequest.inputTokens = ContextWindow::tokens(chat.messages, chat.tools);
    routeRequest.outputTokens = chat.maxTokens;
    routeRequest.complexity = NeuralRouter::complexity(lastUser, 0, static_cast<std::int64_t>(chat.tools.size()));
    routeRequest.needsTools = !chat.tools.empty() && chat.toolChoice != ChatRequest::ToolChoice::none;
    routeRequest.needsVision = std::any_of(chat.messages.begin(), chat.messages.end(),
                                           [](const ChatMessage& m) { return !m.images.empty(); });
    routeRequest.needsJSON = chat.schema.has_value();
    routeRequest.sensitivity = request.sensitivity;
    routeRequest.interactive = true;
    routeRequest.task = std::string(relayTask);

    auto decision = decide(routeRequest, request.model, request.localOnly);
    if (!decision)
        return fail(decision.error());
    const std::vector<RouteDecision::Candidate>& ranked = decision->ranked;

    std::optional<OstrelError> lastPassing;
    for (std::size_t index = 0; index < std::min(relayCandidates, ranked.size()); ++index) {
        considered = ranked[index];
        const ModelProfile& profile = considered->profile;
        const auto backend = this->backend(profile.backend);
        if (!backend)
            continue;
        emit(RelayEvent::Routed{profile.id, profile.title, profile.locality == ModelProfile::Locality::local,
                                considered->reasons});
        ChatRequest sent = chat;
        sent.maxTokens = std::min(profile.maxOutputTokens, chat.maxTokens);

        std::string reply;
        std::vector<ToolCallRequest> calls;
        std::optional<Counted> counted;
        const auto started = m_clock.monotonic();
        auto stream = backend->chat(sent, profile.model, stop);
        while (auto event = stream.next()) {
            if (const auto* reported = event->as<ChatEvent::Usage>()) {
                counted = Counted{reported->input, reported->output, reported->cached};
                continue;
            }
            if (const auto* text = event->as<ChatEvent::Text>())
                reply += text->text;
            else if (const auto* reasoning = event->as<ChatEvent::Reasoning>())
                reply += reasoning->text;
            else if (const auto* call = event->as<ChatEvent::ToolCall>())
                calls.push_back(call->call);
            emit(RelayEvent::Chat{std::move(*event)});
        }
        auto outcome = stream.outcome();
        if (outcome && stop.stop_requested())
            outcome = OstrelError::cancelled();
        if (outcome) {
            emit(RelayEvent::Usage{usage(request.taskID, profile, sent, reply, calls, counted)});
            const double seconds = std::chrono::duration<double>(m_clock.monotonic() - started).count();
            m_router->record(profile.id, std::string(relayTask), true, seconds, considered->estimatedSeconds, false,
                             m_clock.now());
            return {};
        }
        OstrelError error = stop.stop_requested() ? OstrelError::cancelled() : outcome.error();
        // What a caller has seen is never taken back: no fall-back after output.
        if (!reply.empty() || !calls.empty()) {
            emit(RelayEvent::Usage{usage(request.taskID, profile, sent, reply, calls, counted)});
            return fail(error);
        }
        if (!passing(error))
            return fail(error);
        m_router->record(profile.id, std::string(relayTask), false, std::nullopt, std::nullopt, true, m_clock.now());
        lastPassing = error;
    }
    return fail(lastPassing.value_or(OstrelError::unavailable("no model answered")));
}

} // namespace ostrel
