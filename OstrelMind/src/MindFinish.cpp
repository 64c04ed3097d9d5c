// SPDX-License-Identifier: MIT
#include <OstrelMind/Mind.h>

#include "MindText.h"
#include "MindTurn.h"

#include <OstrelCore/JSONSchema.h>
#include <OstrelMemory/MemoryStore.h>
#include <OstrelMemory/SessionMemory.h>
#include <OstrelRouter/NeuralRouter.h>
#include <OstrelRuntime/Journal.h>
#include <OstrelRuntime/SecureRuntime.h>

#include <algorithm>

namespace ostrel {
namespace {

constexpr double maxScale = 3;
constexpr std::size_t journalLook = 50;
constexpr auto episodeLifetime = std::chrono::duration<double>(2'592'000);

} // namespace

ContextBudget Mind::budget(const ModelProfile& profile, std::int64_t answer, bool tools) const
{
    std::lock_guard lock(m_mutex);
    ContextBudget out;
    out.window = profile.contextTokens;
    if (auto learned = m_learnedWindow.find(profile.id); learned != m_learnedWindow.end() && learned->second < out.window)
        out.window = learned->second;
    out.maxAnswer = std::max<std::int64_t>(std::min(out.window / 2, profile.maxOutputTokens), 256);
    out.answer = std::min(out.maxAnswer, std::max<std::int64_t>(answer, 256));
    auto scale = m_tokenScale.find(profile.id);
    out.scale = scale == m_tokenScale.end() ? 1 : scale->second;
    out.tools = tools;
    return out;
}

ModelUsage Mind::usage(const std::string& taskID, const ModelProfile& profile, const ChatRequest& sent,
                       std::string_view reply, const std::vector<ToolCallRequest>& calls,
                       const std::optional<Counted>& counted)
{
    std::int64_t input = 0, output = 0, cached = 0;
    bool estimated = false;
    if (!counted) {
        input = ContextWindow::tokens(sent.messages, sent.tools);
        output = ContextWindow::tokens(reply);
        for (const auto& call : calls)
            output += ContextWindow::tokens(call.name) + ContextWindow::tokens(call.arguments);
        estimated = true;
    } else {
        std::tie(input, output, cached) = *counted;
        cached = std::max<std::int64_t>(cached, 0);
    }
    const std::int64_t cachedInput = std::min(input, cached);
    const std::int64_t uncached = input - cachedInput;
    std::int64_t window = profile.contextTokens;
    {
        std::lock_guard lock(m_mutex);
        if (auto learned = m_learnedWindow.find(profile.id); learned != m_learnedWindow.end() && learned->second < window)
            window = learned->second;
    }
    const double cost = (profile.inputCost * static_cast<double>(uncached)
                         + profile.cachedInputCost.value_or(profile.inputCost) * static_cast<double>(cachedInput)
                         + profile.outputCost * static_cast<double>(output))
                        / 1'000'000;
    m_pulse->publish(Topic::modelUsage, taskID,
                     JSONObject{{"model", profile.id},
                                {"input", input},
                                {"output", output},
                                {"cost", cost},
                                {"cached", cachedInput},
                                {"estimated", estimated}});
    return ModelUsage{profile.id, input, output, cost, estimated, window, cachedInput};
}

void Mind::calibrate(const ModelProfile& profile, const ChatRequest& sent, std::int64_t counted)
{
    const std::int64_t estimate = ContextWindow::tokens(sent.messages, sent.tools);
    if (estimate < 3000)
        return;
    const double ratio = static_cast<double>(counted) / static_cast<double>(estimate);
    std::lock_guard lock(m_mutex);
    auto known = m_tokenScale.find(profile.id);
    if (ratio <= (known == m_tokenScale.end() ? 1.0 : known->second))
        return;
    m_tokenScale[profile.id] = std::min(ratio * 1.02, maxScale);
}

void Mind::learn(const ContextFault::Overflow& overflow, const ModelProfile& profile, const ChatRequest& sent)
{
    const std::int64_t estimate = ContextWindow::tokens(sent.messages, sent.tools);
    std::lock_guard lock(m_mutex);
    auto scale = m_tokenScale.find(profile.id);
    const double current = scale == m_tokenScale.end() ? 1.0 : scale->second;
    bool learnedWindow = false;
    if (overflow.limit && *overflow.limit >= 1) {
        std::int64_t known = profile.contextTokens;
        if (auto learned = m_learnedWindow.find(profile.id); learned != m_learnedWindow.end() && learned->second < known)
            known = learned->second;
        if (*overflow.limit < known) {
            m_learnedWindow[profile.id] = *overflow.limit;
            learnedWindow = true;
        }
    }
    double next = 0;
    const double ratio = overflow.sent ? static_cast<double>(*overflow.sent) / static_cast<double>(std::max<std::int64_t>(estimate, 1)) : 0;
    if (overflow.sent && ratio > current)
        next = ratio * 1.05;
    else if (learnedWindow)
        return;
    else
        next = current * 1.25;
    m_tokenScale[profile.id] = std::min(next, maxScale);
}

Result<void> Mind::finish(Turn& turn, const std::string& answer, const std::string& reasoning,
                          const RouteDecision::Candidate& candidate)
{
    const MindRequest& request = turn.request;
    m_router->record(candidate.profile.id, std::string(MindRequest::rawValue(request.mode)), true,
                     turn.modelTime.count(), candidate.estimatedSeconds, false, m_clock.now());
    if (request.session && m_sessions) {
        m_sessions->append(*request.session, "user", request.prompt, "");
        m_sessions->append(*request.session, "assistant", answer, reasoning);
    }
    if (m_memory && m_runtime->journal()) {
        std::vector<std::string> summaries;
        bool changed = false;
        for (const auto& entry : m_runtime->journal()->entries(journalLook, request.taskID)) {
            if (entry.status != Journal::Status::succeeded || static_cast<int>(entry.risk) < 2)
                continue;
            changed = true;
            if (entry.summary)
                summaries.push_back(*entry.summary);
        }
        if (changed) {
            const std::string text = "Task \"" + std::string(request.prompt.substr(0, characterPrefix(request.prompt, 120)))
                                     + "\": " + joined(summaries, "; ");
            (void)m_memory->remember(text, Memory::Kind::episode, {"task"}, "mind", !turn.tainted, false,
                                     episodeLifetime);
        }
    }
    m_pulse->publish(Topic::taskFinished, request.taskID, JSONObject{{"model", candidate.profile.id}});
    m_runtime->finish(request.taskID);
    turn.emit(MindEvent::Finished{answer});
    return {};
}

} // namespace ostrel
