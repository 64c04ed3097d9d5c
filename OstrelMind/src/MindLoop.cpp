// SPDX-License-Identifier: MIT
#include <OstrelMind/Mind.h>
#include <OstrelMind/Prompts.h>
#include <OstrelMind/ReplyFault.h>

#include "MindText.h"
#include "MindTurn.h"

#include <OstrelCore/JSONSchema.h>
#include <OstrelCore/Origin.h>
#include <OstrelRuntime/SecureRuntime.h>

#include <algorithm>

namespace ostrel {
namespace {

constexpr std::string_view continueText = "Your answer was cut off by the length limit. Continue exactly where it stopped, "
                                          "mid-word if need be. Don't repeat anything, don't start over, and don't add a "
                                          "preamble.";
constexpr std::string_view faultText = "Your last reply was stopped: it repeated the same lines again and again, or its "
                                       "tool call was cut off. Try again, shorter, without repeating yourself. Put only "
                                       "what is needed in a tool call.";
constexpr std::size_t seamLength = 400;

struct SeamState {
    std::string tail;
    std::string pending;
    bool resolved = false;
};

// One model reply while it streams.
struct Reply {
    std::string text;
    std::string reasoning;
    std::vector<ToolCallRequest> calls;
    ThinkingSplitter splitter;
    std::map<std::string, RepetitionGuard> progress;
    RepetitionGuard textGuard;
    RepetitionGuard reasoningGuard;
    std::optional<Mind::Counted> counted;
    std::optional<JSONValue> providerContent;
    std::string finish = "stop";
};

std::string withoutOverlap(const SeamState& seam)
{
    const std::size_t drop = Seam::overlap(seam.tail, seam.pending);
    return seam.pending.substr(characterPrefix(seam.pending, drop));
}

} // namespace

Result<Mind::Answer> Mind::converse(Turn& turn, const ModelProfile& profile, std::vector<ChatMessage> chat,
                                    const std::vector<ToolSpec>& specs)
{
    const auto backend = this->backend(profile.backend);
    if (!backend)
        return OstrelError::unavailable("backend " + profile.backend + " is gone");
    std::vector<ToolDescription> descriptions;
    for (const auto& spec : specs)
        descriptions.emplace_back(spec);
    const MindConfiguration config = configuration();
    ContextBudget current = budget(profile, config.maxAnswerTokens, !descriptions.empty());
    std::int64_t answerLimit = current.answer;
    const std::int64_t maxRounds = std::max<std::int64_t>(config.maxToolRounds, 0);
    if (turn.cancelled())
        return OstrelError::cancelled();

    const MindRequest& request = turn.request;
    std::int64_t round = 0;
    int continuations = 0;
    bool penalty = false, faultUsed = false, overflowUsed = false;
    std::optional<SeamState> seam;
    std::string earlier;
    std::vector<ToolDescription> offered = round < maxRounds ? descriptions : std::vector<ToolDescription>{};

    auto nextRound = [&] {
        ++round;
        penalty = false;
        earlier.clear();
        seam.reset();
        offered = round < maxRounds ? descriptions : std::vector<ToolDescription>{};
    };
    auto stoppedText = [&] {
        return "I stopped after " + std::to_string(maxRounds) + " rounds of tool calls without finishing.";
    };

    for (;;) {
        const double temperature = profile.locality == ModelProfile::Locality::local && profile.quality < 0.5 ? 0.0 : 0.2;
        const std::int64_t fitLimit = std::max<std::int64_t>(
            current.window - answerLimit - current.window / 32 - (current.tools ? 160 : 32), 256);
        ChatRequest sent;
        sent.messages = ContextWindow::fit(chat, fitLimit, offered, current.scale);
        sent.tools = offered;
        sent.toolChoice = offered.empty() ? ChatRequest::ToolChoice::none : ChatRequest::ToolChoice::automatic;
        sent.temperature = temperature;
        sent.maxTokens = answerLimit;
        sent.penalizeRepetition = penalty;
        if (seam)
            seam = SeamState{lastCharacters(seam->tail, seamLength), {}, false};

        Reply reply;
        const auto started = m_clock.monotonic();
        auto elapsed = [&] { return std::chrono::duration<double>(m_clock.monotonic() - started); };

        auto take = [&](const std::string& reasoning, const std::string& text) {
            if (!reasoning.empty()) {
                reply.reasoning += reasoning;
                turn.emit(MindEvent::Reasoning{reasoning});
            }
            std::string piece;
            if (seam && !seam->resolved) {
                seam->pending += text;
                if (characterCount(seam->pending) > seamLength - 1) {
                    seam->resolved = true;
                    piece = withoutOverlap(*seam);
                }
            } else
                piece = text;
            if (!piece.empty()) {
                reply.text += piece;
                turn.emit(MindEvent::Text{piece});
                m_pulse->publish(Topic::taskText, request.taskID, JSONObject{{"text", piece}});
            }
        };

        std::optional<OstrelError> failure;
        auto stream = backend->chat(sent, profile.model, turn.stop);
        while (auto event = stream.next()) {
            const auto& payload = event->payload;
            if (const auto* text = std::get_if<ChatEvent::Text>(&payload)) {
                auto [reasoning, visible] = reply.splitter.feed(text->text);
                take(reasoning, visible);
            } else if (const auto* reasoning = std::get_if<ChatEvent::Reasoning>(&payload))
                take(reasoning->text, {});
            else if (const auto* call = std::get_if<ChatEvent::ToolCall>(&payload))
                reply.calls.push_back(call->call);
            else if (const auto* progress = std::get_if<ChatEvent::ToolCallProgress>(&payload)) {
                if (reply.progress[progress->name].looping(progress->arguments)) {
                    failure = OstrelError::backend(std::string(ReplyFault::repeating), true);
                    break;
                }
                auto name = ToolName::fromWireName(progress->name);
                turn.emit(MindEvent::Preparing{name ? name->rawValue() : progress->name, path(progress->arguments),
                                               static_cast<std::int64_t>(characterCount(progress->arguments))});
            } else if (const auto* usage = std::get_if<ChatEvent::Usage>(&payload))
                reply.counted = Counted{usage->input, usage->output, usage->cached};
            else if (const auto* content = std::get_if<ChatEvent::ProviderContent>(&payload))
                reply.providerContent = content->content;
            else if (const auto* finished = std::get_if<ChatEvent::Finished>(&payload))
                reply.finish = finished->reason;
            if (reply.textGuard.looping(reply.text) || reply.reasoningGuard.looping(reply.reasoning)) {
                failure = OstrelError::backend(std::string(ReplyFault::repeating), true);
                break;
            }
        }
        if (failure)
            stream.cancel();
        else if (auto outcome = stream.outcome(); !outcome)
            failure = outcome.error();

        if (failure) {
            if (!reply.text.empty() || !reply.reasoning.empty() || !reply.calls.empty())
                turn.emit(MindEvent::Usage{usage(request.taskID, profile, sent, reply.reasoning + reply.text, reply.calls,
                                                 reply.counted)});
            const OstrelError error = turn.cancelled() ? OstrelError::cancelled() : *failure;
            if (ReplyFault::matches(error) && !faultUsed) {
                turn.modelTime += elapsed();
                turn.emit(MindEvent::Retrying{error.description()});
                chat.push_back(ChatMessage::user(std::string(faultText)));
                if (error.text() == ReplyFault::malformedCall)
                    answerLimit = std::min(2 * answerLimit, current.maxAnswer);
                penalty = true;
                faultUsed = true;
                continue;
            }
            const auto overflow = ContextFault::overflow(error);
            if (!overflow)
                return error;
            if (overflowUsed)
                return OstrelError::limitExceeded("the conversation doesn't fit " + profile.title
                                                  + "'s context window of " + std::to_string(current.window)
                                                  + " tokens, even shortened. Start a new chat, or choose a model with a "
                                                    "larger window.");
            learn(*overflow, profile, sent);
            current = budget(profile, answerLimit, !descriptions.empty());
            answerLimit = current.answer;
            turn.modelTime += elapsed();
            turn.emit(MindEvent::Retrying{std::string(ReplyFault::overflow)});
            overflowUsed = true;
            continue;
        }

        // The end of a reply.
        std::string held = std::move(reply.splitter.held);
        reply.splitter.held.clear();
        if (reply.splitter.state == ThinkingSplitter::State::thinking)
            take(held, {});
        else
            take({}, held);
        if (seam && !seam->resolved) {
            seam->resolved = true;
            const std::string piece = withoutOverlap(*seam);
            if (!piece.empty()) {
                reply.text += piece;
                turn.emit(MindEvent::Text{piece});
                m_pulse->publish(Topic::taskText, request.taskID, JSONObject{{"text", piece}});
            }
        }
        turn.emit(MindEvent::Usage{usage(request.taskID, profile, sent, reply.reasoning + reply.text, reply.calls,
                                         reply.counted)});
        if (reply.counted)
            calibrate(profile, sent, std::get<0>(*reply.counted));
        turn.modelTime += elapsed();

        const bool length = reply.finish == "length";
        if (length && reply.calls.empty() && !reply.text.empty() && continuations < 3) {
            ++continuations;
            earlier += reply.text;
            seam = SeamState{lastCharacters(earlier, seamLength), {}, false};
            ChatMessage said = ChatMessage::assistant(reply.text);
            said.reasoning = reply.reasoning;
            chat.push_back(std::move(said));
            chat.push_back(ChatMessage::user(std::string(continueText)));
            continue;
        }
        if (length && reply.calls.empty() && reply.text.empty() && !reply.reasoning.empty()) {
            const std::int64_t room = std::min(2 * answerLimit, current.maxAnswer);
            if (room > answerLimit) {
                turn.emit(MindEvent::Retrying{std::string(ReplyFault::cutOff)});
                answerLimit = room;
                continue;
            }
        }
        if (reply.calls.empty() && !offered.empty())
            if (auto written = writtenCall(earlier + reply.text, offered)) {
                turn.emit(MindEvent::Retracted{});
                reply.calls = {std::move(*written)};
                reply.text.clear();
                earlier.clear();
            }
        if (reply.calls.empty() && round == 0 && earlier.empty() && !offered.empty()) {
            const ToolDescription* mentioned = nullptr;
            for (const auto& tool : offered) {
                auto dotted = ToolName::fromWireName(tool.name);
                if (reply.text.find(tool.name) != std::string::npos
                    || (dotted && reply.text.find(dotted->rawValue()) != std::string::npos)) {
                    mentioned = &tool;
                    break;
                }
            }
            if (mentioned) {
                turn.emit(MindEvent::Retracted{});
                ChatMessage said = ChatMessage::assistant(reply.text);
                said.reasoning = reply.reasoning;
                chat.push_back(std::move(said));
                chat.push_back(ChatMessage::user("You wrote about the tool " + mentioned->name
                                                 + " instead of calling it. Call it now, as a tool call, not as text; "
                                                   "don't guess what it would return."));
                if (round == maxRounds)
                    return Answer{stoppedText(), std::string()};
                nextRound();
                if (turn.cancelled())
                    return OstrelError::cancelled();
                continue;
            }
        }
        if (reply.calls.empty())
            return Answer{earlier + reply.text + (length ? " \u2026" : ""), reply.reasoning};

        // A tool round.
        std::set<std::string> cut;
        if (length)
            for (const auto& call : reply.calls)
                if (!whole(call.arguments))
                    cut.insert(call.id);
        ChatMessage said = ChatMessage::assistant(reply.text);
        for (auto call : reply.calls) {
            if (cut.count(call.id))
                call.arguments = "{}";
            said.toolCalls.push_back(std::move(call));
        }
        said.providerContent = reply.providerContent;
        said.reasoning = reply.reasoning;
        chat.push_back(std::move(said));
        std::int64_t room = answerLimit;
        if (!cut.empty()) {
            turn.emit(MindEvent::Retrying{std::string(ReplyFault::cutOff)});
            room = std::min(2 * answerLimit, current.maxAnswer);
        }
        for (std::size_t i = 0; i < reply.calls.size(); ++i) {
            const ToolCallRequest& call = reply.calls[i];
            ToolReply result;
            if (cut.count(call.id))
                result = ToolReply{ReplyFault::cutOffInstruction(answerLimit, room), true, false};
            else {
                result = performTool(call, turn, profile);
                if (!result.failed)
                    turn.acted = true;
                if (result.untrusted)
                    turn.tainted = true;
            }
            if (i + 1 == reply.calls.size() && turn.language)
                result.reply += "\n\n(Answer the person in " + *turn.language + ".)";
            chat.emplace_back(ChatMessage::Role::tool, result.reply, std::vector<ToolCallRequest>{}, call.id, call.name,
                              result.failed);
        }
        answerLimit = room;
        if (round == maxRounds)
            return Answer{stoppedText(), std::string()};
        nextRound();
        if (turn.cancelled())
            return OstrelError::cancelled();
    }
}

Mind::ToolReply Mind::performTool(const ToolCallRequest& call, Turn& turn, const ModelProfile& profile)
{
    const ToolReply unknown{"Error: there is no tool called " + call.name + ". Use only the tools offered.", true, false};
    auto name = ToolName::fromWireName(call.name);
    if (!name)
        return unknown;
    auto tool = m_registry->tool(*name);
    if (!tool)
        return unknown;
    const ToolSpec spec = tool->spec();
    if (!turn.request.tools.allows(spec))
        return unknown;
    auto parsed = JSONValue::parse(call.arguments.empty() ? std::string_view("{}") : std::string_view(call.arguments));
    if (!parsed)
        return ToolReply{"Error: the arguments are not valid JSON. Send a JSON object.", true, false};
    const ToolCall toolCall{call.id, *name, unwrapped(parsed.value(), spec)};
    turn.emit(MindEvent::ToolStarted{toolCall, spec.title});
    const Origin origin{Origin::Agent::model(profile.id), turn.request.taskID, turn.tainted, std::nullopt};
    auto output = m_runtime->execute(toolCall, origin, turn.stop);
    if (!output) {
        const OstrelError& error = output.error();
        turn.emit(MindEvent::ToolFailed{toolCall, error});
        switch (error.code()) {
        case OstrelError::Code::denied:
        case OstrelError::Code::outOfScope:
        case OstrelError::Code::forbidden:
            return ToolReply{"Not allowed: " + error.description() + " Don't retry this.", true, false};
        case OstrelError::Code::declined:
            return ToolReply{"The person declined this. Don't try to do it another way; say what you would have done.",
                             true, false};
        default:
            return ToolReply{"Error: " + error.description(), true, false};
        }
    }
    turn.emit(MindEvent::ToolFinished{toolCall, output->summary});
    std::string text = output->value.text();
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(configuration().toolResultLimit, 0));
    if (characterCount(text) > limit)
        text = text.substr(0, characterPrefix(text, limit)) + "\u2026(cut)";
    if (output->untrusted)
        text = Prompts::data(text, "result of " + name->rawValue());
    return ToolReply{(output->summary ? *output->summary + "\n" : std::string()) + text, false, output->untrusted};
}

} // namespace ostrel
