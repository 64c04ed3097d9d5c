// SPDX-License-Identifier: MIT
#include <OstrelMind/Mind.h>
#include <OstrelMind/Prompts.h>
#include <OstrelMind/ReplyFault.h>

#include "MindText.h"
#include "MindTurn.h"

#include <OstrelCore/Origin.h>
#include <OstrelGraph/GraphExecutor.h>
#include <OstrelGraph/GraphValidator.h>
#include <OstrelRuntime/SecureRuntime.h>

#include <algorithm>

namespace ostrel {

Result<std::string> Mind::plan(Turn& turn, const ModelProfile& profile, std::vector<ChatMessage> chat,
                               const std::vector<ToolSpec>& specs)
{
    const auto backend = this->backend(profile.backend);
    if (!backend)
        return OstrelError::unavailable("backend " + profile.backend + " is gone");
    if (specs.empty())
        return OstrelError::unavailable("no tools to plan with");
    if (turn.cancelled())
        return OstrelError::cancelled();
    chat.insert(chat.begin() + (chat.empty() ? 0 : 1), ChatMessage::system(Prompts::planning(specs)));
    std::vector<ToolName> names;
    for (const auto& spec : specs)
        names.push_back(spec.name);
    const JSONSchema schema = Prompts::planSchema(names);
    const ContextBudget current = budget(profile, 2000, false);
    std::int64_t answerLimit = current.answer;
    const MindRequest& request = turn.request;
    bool secondChance = false;

    for (;;) {
        ChatRequest sent;
        const std::int64_t limit =
            std::max<std::int64_t>(current.window - answerLimit - current.window / 32 - 32, 256);
        sent.messages = ContextWindow::fit(chat, limit, {}, current.scale);
        sent.toolChoice = ChatRequest::ToolChoice::automatic;
        sent.schema = ChatRequest::Schema{"plan", schema};
        sent.temperature = 0.1;
        sent.maxTokens = answerLimit;

        const auto started = m_clock.monotonic();
        std::string reply;
        ThinkingSplitter splitter;
        std::optional<Counted> counted;
        std::string finish = "stop";
        auto stream = backend->chat(sent, profile.model, turn.stop);
        while (auto event = stream.next()) {
            const auto& payload = event->payload;
            if (const auto* text = std::get_if<ChatEvent::Text>(&payload))
                reply += splitter.feed(text->text).second;
            else if (const auto* reasoning = std::get_if<ChatEvent::Reasoning>(&payload))
                turn.emit(MindEvent::Reasoning{reasoning->text});
            else if (const auto* usage = std::get_if<ChatEvent::Usage>(&payload))
                counted = Counted{usage->input, usage->output, usage->cached};
            else if (const auto* finished = std::get_if<ChatEvent::Finished>(&payload))
                finish = finished->reason;
        }
        if (auto outcome = stream.outcome(); !outcome) {
            if (!reply.empty())
                turn.emit(MindEvent::Usage{usage(request.taskID, profile, sent, reply, {}, counted)});
            turn.modelTime += std::chrono::duration<double>(m_clock.monotonic() - started);
            return turn.cancelled() ? OstrelError::cancelled() : outcome.error();
        }
        if (splitter.state != ThinkingSplitter::State::thinking)
            reply += splitter.held;
        turn.emit(MindEvent::Usage{usage(request.taskID, profile, sent, reply, {}, counted)});
        turn.modelTime += std::chrono::duration<double>(m_clock.monotonic() - started);

        auto graph = Mind::graph(reply, request.taskID);
        if (!graph) {
            const bool cut = finish == "length";
            const std::string problem = cut ? "the plan was cut off by the length limit" : "the reply was not a JSON plan";
            chat.push_back(ChatMessage::assistant(reply));
            chat.push_back(ChatMessage::user(cut ? "That plan was cut off by the length limit. Send a shorter plan, "
                                                   "fewer steps with short titles, as JSON only."
                                                 : "That wasn't a valid plan. Reply with the JSON plan only."));
            if (secondChance)
                return OstrelError::invalidPlan({problem});
            secondChance = true;
            if (cut)
                answerLimit = std::min(2 * answerLimit, current.maxAnswer);
            continue;
        }
        const auto problems = GraphValidator::problems(*graph, m_registry.get());
        if (!problems.empty()) {
            chat.push_back(ChatMessage::assistant(reply));
            chat.push_back(ChatMessage::user("The plan has problems: " + joined(problems, "; ")
                                             + ". Send the corrected JSON plan only."));
            if (secondChance)
                return OstrelError::invalidPlan(problems);
            secondChance = true;
            continue;
        }

        turn.emit(MindEvent::Planned{*graph});
        Origin origin{Origin::Agent::model(profile.id), request.taskID, turn.tainted, std::nullopt};
        auto approval = m_runtime->approve(graph->id, GraphExecutor::calls(*graph), graph->title, origin,
                                           GraphExecutor::filledWhileRunning(*graph), turn.stop);
        if (!approval)
            return approval.error();
        origin.approval = std::move(approval).value();
        auto result = m_executor->run(*graph, JSONObject{}, origin, turn.stop);
        if (!result)
            return result.error();
        turn.emit(MindEvent::GraphFinished{*result});
        if (std::any_of(result->outcomes.begin(), result->outcomes.end(),
                        [](const auto& entry) { return entry.second.isUntrusted(); }))
            turn.tainted = true;

        std::vector<std::string> lines;
        switch (result->status) {
        case GraphResult::Status::succeeded:
            lines.emplace_back("Done.");
            break;
        case GraphResult::Status::partial:
            lines.emplace_back("Partly done.");
            break;
        case GraphResult::Status::failed:
            lines.emplace_back("It didn't work.");
            break;
        case GraphResult::Status::cancelled:
            lines.emplace_back("Stopped.");
            break;
        }
        for (const auto& step : graph->steps) {
            const std::string label = step.title ? *step.title : step.tool.rawValue();
            auto found = result->outcomes.find(step.id);
            if (found == result->outcomes.end()) {
                lines.push_back("\u2013 " + label + " (cancelled)");
                continue;
            }
            const StepOutcome& outcome = found->second;
            if (const auto* success = outcome.success())
                lines.push_back("\u2713 " + label + (success->summary ? " \u2014 " + *success->summary : ""));
            else if (const auto* failure = outcome.failure())
                lines.push_back("\u2717 " + label + " \u2014 " + failure->error);
            else if (const auto* skip = outcome.skip())
                lines.push_back("\u2013 " + label + " (skipped: " + skip->reason + ")");
            else
                lines.push_back("\u2013 " + label + " (cancelled)");
        }
        return joined(lines, "\n");
    }
}

} // namespace ostrel
