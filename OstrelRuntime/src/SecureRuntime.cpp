// SPDX-License-Identifier: MIT
#include "CallAccess.h"

#include <OstrelRuntime/ScopedAccessGuard.h>
#include <OstrelRuntime/SecureRuntime.h>

#include <OstrelCore/Deadline.h>
#include <OstrelCore/Redactor.h>

#include <Base/Crypto.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>

namespace ostrel {

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

// Counts and limits stop at the ends of their range: a limit that wrapped round would let every
// call through or none.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? largest : smallest;
    return sum;
}

// A tool's declared limit for Deadline. A limit longer than nanoseconds can count is held at
// the longest one; converted as it is, it would wrap round into a limit already past.
std::chrono::nanoseconds limitOf(std::chrono::milliseconds declared)
{
    using std::chrono::nanoseconds;
    constexpr auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(nanoseconds::max());
    constexpr auto shortest = std::chrono::duration_cast<std::chrono::milliseconds>(nanoseconds::min());
    if (declared > longest)
        return nanoseconds::max();
    if (declared < shortest)
        return nanoseconds::min();
    return declared;
}

// A random (version 4) UUID in its standard upper-case form.
std::string newUUID()
{
    std::array<std::uint8_t, 16> bytes{};
    if (auto random = base::crypto::randomBytes(bytes.size()); random && random->size() == bytes.size()) {
        std::copy(random->begin(), random->end(), bytes.begin());
    } else {
        // Only uniqueness matters here, not secrecy.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(generator());
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string agentText(const Origin::Agent& agent)
{
    switch (agent.kind) {
    case Origin::Agent::Kind::person: return "person";
    case Origin::Agent::Kind::model: return "model:" + agent.payload;
    case Origin::Agent::Kind::flow: return "flow:" + agent.payload;
    case Origin::Agent::Kind::system: return "system";
    }
    return "system";
}

JSONValue optionalText(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

// A tool's context. It holds nothing of the runtime, so a tool that outlives its call cannot
// reach a runtime that is gone. With a call's guard, progress is reported only while the call
// is open: a straggler's report would follow the call's "tool.failed".
ToolContext contextFor(const ToolCall& call, const Origin& origin, std::shared_ptr<AccessGuard> access,
                       std::shared_ptr<Pulse> pulse, std::stop_token stop,
                       std::shared_ptr<CallAccess> gate = nullptr)
{
    ToolContext::Progress progress = [pulse = std::move(pulse), gate = std::move(gate), id = call.id,
                                      tool = call.tool.rawValue(),
                                      task = origin.taskID](std::optional<double> fraction,
                                                            std::optional<std::string> detail) {
        auto publish = [&] {
            pulse->publish(Topic::taskProgress, task,
                           JSONObject{{"call", id},
                                      {"tool", tool},
                                      {"fraction", fraction ? JSONValue(*fraction) : JSONValue()},
                                      {"detail", optionalText(detail)}});
        };
        if (gate)
            gate->whileOpen(publish);
        else
            publish();
    };
    return ToolContext{call, origin, std::move(access), std::move(progress), stop};
}

// Tools come from other modules; an exception out of a preview stops here as its error.
Result<ToolPreview> previewOf(Tool& tool, const JSONValue& arguments, const ToolContext& context)
{
    try {
        return tool.preview(arguments, context);
    } catch (...) {
        return OstrelError::from(std::current_exception());
    }
}

bool refusal(OstrelError::Code code)
{
    using Code = OstrelError::Code;
    return code == Code::denied || code == Code::declined || code == Code::outOfScope || code == Code::forbidden;
}

} // namespace

SecureRuntime::SecureRuntime(std::shared_ptr<ToolRegistry> registry, std::shared_ptr<AccessGuard> access,
                             std::shared_ptr<ConfirmationBroker> broker, SecurityPolicy policy,
                             std::shared_ptr<Journal> journal, std::shared_ptr<UndoLedger> ledger,
                             std::shared_ptr<Pulse> pulse, Sleeper& sleeper)
    : m_registry(std::move(registry))
    , m_access(std::move(access))
    , m_broker(std::move(broker))
    , m_journal(std::move(journal))
    , m_ledger(std::move(ledger))
    , m_pulse(std::move(pulse))
    , m_sleeper(sleeper)
    , m_state(State{std::move(policy), {}, {}})
{
}

SecurityPolicy SecureRuntime::policy() const
{
    return m_state.with([](const State& state) { return state.policy; });
}

void SecureRuntime::setPolicy(SecurityPolicy policy)
{
    m_state.with([&](State& state) { state.policy = std::move(policy); });
}

bool SecureRuntime::allows(const ToolSpec& spec) const { return checkPolicy(spec).ok(); }

Result<void> SecureRuntime::checkPolicy(const ToolSpec& spec) const
{
    const SecurityPolicy current = policy();
    const std::string& name = spec.name.rawValue();
    if (current.deniedTools.contains(spec.name))
        return OstrelError::denied(name + " is switched off");
    const std::string space = spec.name.namespaceName();
    if (current.allowedNamespaces && !current.allowedNamespaces->contains(space))
        return OstrelError::denied(space + " tools are switched off");
    std::vector<std::string> offending;
    for (Effect effect : spec.effects)
        if (current.deniedEffects.contains(effect))
            offending.emplace_back(rawValue(effect));
    if (!offending.empty()) {
        std::sort(offending.begin(), offending.end());
        std::string text = name + " would ";
        for (std::size_t i = 0; i < offending.size(); ++i)
            text += (i > 0 ? ", " : "") + offending[i];
        return OstrelError::denied(text);
    }
    return {};
}

Result<SecureRuntime::Admitted> SecureRuntime::admit(const ToolCall& call, const Origin& origin, bool counting)
{
    std::shared_ptr<Tool> tool = m_registry->tool(call.tool);
    if (!tool)
        return OstrelError::unknownTool(call.tool.rawValue());
    Admitted admitted{tool, tool->spec()};
    const ToolSpec& spec = admitted.spec;
    if (auto allowed = checkPolicy(spec); !allowed)
        return allowed.error();

    const std::size_t bytes = call.arguments.serialized(false).size();
    const std::int64_t limit = policy().maxArgumentBytes;
    if (limit < 0 || bytes > static_cast<std::uint64_t>(limit))
        return OstrelError::limitExceeded("arguments of " + std::to_string(bytes) + " bytes for "
                                          + spec.name.rawValue());

    if (auto violations = spec.input.validate(call.arguments); !violations.empty())
        return OstrelError::invalidArguments(spec.name.rawValue(), std::move(violations));

    if (counting && origin.taskID) {
        // Check and count in one locked step, so two calls cannot both take the last place.
        std::optional<std::int64_t> refusedAt = m_state.with([&](State& state) -> std::optional<std::int64_t> {
            auto count = state.callCounts.find(*origin.taskID);
            const std::int64_t next = saturatingAdd(count == state.callCounts.end() ? 0 : count->second, 1);
            auto allowance = state.allowances.find(*origin.taskID);
            const std::int64_t ceiling = saturatingAdd(state.policy.maxCallsPerTask,
                                                       allowance == state.allowances.end() ? 0 : allowance->second);
            if (ceiling < next)
                return ceiling;
            state.callCounts.insert_or_assign(*origin.taskID, next);
            return std::nullopt;
        });
        if (refusedAt)
            return OstrelError::limitExceeded(std::to_string(*refusedAt) + " tool calls in one task");
    }
    return admitted;
}

Result<Journal::Decision> SecureRuntime::consent(const ToolCall& call, const Admitted& admitted, const Origin& origin,
                                                 std::stop_token stop)
{
    const ToolSpec& spec = admitted.spec;
    const Risk threshold = policy().threshold(origin.tainted, origin.agent.kind == Origin::Agent::Kind::person);
    if (spec.risk <= threshold)
        return Journal::Decision::automatic;
    if (origin.approval && origin.approval->covers(spec.name, spec.risk))
        return Journal::Decision::plan;

    auto preview = previewOf(*admitted.tool, call.arguments, contextFor(call, origin, m_access, m_pulse, stop));
    if (!preview)
        return preview.error();
    ConfirmationRequest request{
        newUUID(), origin.taskID, spec.title, {{spec.name, spec.title, spec.risk, std::move(*preview)}}, origin.tainted};
    auto approved = ask(request, stop);
    if (!approved)
        return approved.error();
    if (!*approved)
        return OstrelError::declined(spec.title);
    return Journal::Decision::approved;
}

Result<bool> SecureRuntime::ask(const ConfirmationRequest& request, std::stop_token stop)
{
    m_pulse->publish(Topic::confirmationRequested, request.taskID, request.toJSON());
    auto answer = Deadline::run<ConfirmationDecision>(
        policy().confirmationTimeout, "confirmation",
        [broker = m_broker, request](std::stop_token work) -> Result<ConfirmationDecision> {
            return broker->confirm(request, work);
        },
        stop, m_sleeper);

    const bool timedOut = !answer && answer.error().code() == OstrelError::Code::timeout;
    if (answer || timedOut) {
        // A caller who gave up hears nothing more of the question, and nobody else does either.
        if (stop.stop_requested())
            return OstrelError::cancelled();
        const ConfirmationDecision decision = timedOut ? ConfirmationDecision::expired : *answer;
        m_pulse->publish(Topic::confirmationAnswered, request.taskID,
                         JSONObject{{"request", request.id}, {"decision", rawValue(decision)}});
        return decision == ConfirmationDecision::approved;
    }
    return answer.error();
}

ToolContext SecureRuntime::makeContext(const ToolCall& call, const Origin& origin, std::shared_ptr<AccessGuard> access,
                                       std::stop_token stop) const
{
    return contextFor(call, origin, std::move(access), m_pulse, stop);
}

void SecureRuntime::log(const ToolCall& call, const Origin& origin, Risk risk, Journal::Decision decision,
                        Journal::Status status, base::MonoTime started, std::optional<std::string> summary,
                        std::optional<std::string> error)
{
    const auto elapsed = m_sleeper.clock().monotonic() - started;
    Journal::Entry entry;
    entry.time = m_sleeper.clock().now();
    entry.taskID = origin.taskID;
    entry.callID = call.id;
    entry.tool = call.tool;
    entry.agent = agentText(origin.agent);
    entry.tainted = origin.tainted;
    entry.risk = risk;
    entry.decision = decision;
    entry.status = status;
    entry.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    entry.arguments = Journal::describe(call.arguments);
    if (summary)
        entry.summary = Redactor::redact(*summary);
    if (error)
        entry.error = Redactor::redact(*error);
    m_journal->record(std::move(entry));
}

OstrelError SecureRuntime::fail(Phase phase, const OstrelError& error, const ToolCall& call, const Origin& origin,
                                Risk risk, Journal::Decision decision, base::MonoTime started)
{
    using Code = OstrelError::Code;
    const Code code = error.code();
    Journal::Decision logged = Journal::Decision::refused;
    Journal::Status status = Journal::Status::refused;
    if (phase == Phase::run) {
        logged = code == Code::declined ? Journal::Decision::declined : decision;
        status = code == Code::cancelled ? Journal::Status::cancelled
               : refusal(code)           ? Journal::Status::refused
                                         : Journal::Status::failed;
    } else {
        if (phase == Phase::admission)
            risk = Risk::none;
        logged = code == Code::declined ? Journal::Decision::declined : Journal::Decision::refused;
        status = code == Code::cancelled ? Journal::Status::cancelled : Journal::Status::refused;
    }
    const std::string description = error.description();
    log(call, origin, risk, logged, status, started, std::nullopt, description);
    m_pulse->publish(Topic::toolFailed, origin.taskID,
                     JSONObject{{"tool", call.tool.rawValue()}, {"call", call.id}, {"error", description}});
    return error;
}

Result<ToolOutput> SecureRuntime::execute(const ToolCall& call, const Origin& origin, std::stop_token stop)
{
    const base::MonoTime started = m_sleeper.clock().monotonic();

    auto admitted = admit(call, origin, true);
    if (!admitted)
        return fail(Phase::admission, admitted.error(), call, origin, Risk::none, Journal::Decision::refused, started);
    const ToolSpec& spec = admitted->spec;

    auto decision = consent(call, *admitted, origin, stop);
    if (!decision)
        return fail(Phase::consent, decision.error(), call, origin, spec.risk, Journal::Decision::refused, started);

    m_pulse->publish(Topic::toolStarted, origin.taskID,
                     JSONObject{{"tool", spec.name.rawValue()},
                                {"call", call.id},
                                {"title", spec.title},
                                {"risk", rawValue(spec.risk)}});

    auto access = std::make_shared<RunAccess>(m_access);
    auto output = Deadline::run<ToolOutput>(
        limitOf(spec.timeout), spec.name.rawValue(),
        [tool = admitted->tool, call, origin, access, pulse = m_pulse](std::stop_token work) -> Result<ToolOutput> {
            return tool->run(call.arguments, contextFor(call, origin, access, pulse, work, access));
        },
        stop, m_sleeper);
    access->close();
    if (!output)
        return fail(Phase::run, output.error(), call, origin, spec.risk, *decision, started);

    if (spec.output) {
        // The tool has run, but a result of the wrong shape is not trusted, its undo record
        // included.
        if (auto violations = spec.output->validate(output->value); !violations.empty())
            return fail(Phase::run, OstrelError::invalidOutput(spec.name.rawValue(), std::move(violations)), call,
                        origin, spec.risk, *decision, started);
    }

    if (output->undo) {
        std::vector<std::string> written = access->written();
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        m_ledger->push(UndoLedger::Entry{*output->undo, std::move(written)}, origin.taskID.value_or(adhocTask));
    }
    log(call, origin, spec.risk, *decision, Journal::Status::succeeded, started, output->summary, std::nullopt);
    m_pulse->publish(Topic::toolFinished, origin.taskID,
                     JSONObject{{"tool", spec.name.rawValue()}, {"call", call.id}, {"summary", optionalText(output->summary)}});
    return output;
}

Result<ToolPreview> SecureRuntime::preview(const ToolCall& call, const Origin& origin, std::stop_token stop)
{
    auto admitted = admit(call, origin, false);
    if (!admitted)
        return admitted.error();
    return previewOf(*admitted->tool, call.arguments, makeContext(call, origin, m_access, stop));
}

Result<Approval> SecureRuntime::approve(const std::string& planID, const std::vector<ToolCall>& plan,
                                        const std::string& title, const Origin& origin,
                                        const std::set<std::string>& filledLater, std::stop_token stop)
{
    const Risk threshold = policy().threshold(origin.tainted, origin.agent.kind == Origin::Agent::Kind::person);
    std::vector<ConfirmationRequest::Item> items;
    items.reserve(plan.size());
    std::set<std::string> unpreviewed;
    for (const ToolCall& call : plan) {
        std::shared_ptr<Tool> tool = m_registry->tool(call.tool);
        if (!tool)
            return OstrelError::unknownTool(call.tool.rawValue());
        const ToolSpec spec = tool->spec();
        if (auto allowed = checkPolicy(spec); !allowed)
            return allowed.error();
        std::optional<ToolPreview> shown;
        // Arguments still to be filled in would preview something that is not what runs.
        if (!filledLater.contains(call.id))
            if (auto preview = previewOf(*tool, call.arguments, makeContext(call, origin, m_access, stop)))
                shown = std::move(*preview);
        if (!shown) {
            // Never shown as a step that changes nothing: the person hears it is not known yet.
            unpreviewed.insert(call.id);
            shown = ToolPreview{spec.title, {}, 0, {}};
            if (spec.risk > threshold)
                shown->warnings.emplace_back(askedAgainWarning);
        }
        items.push_back({spec.name, spec.title, spec.risk, std::move(*shown)});
    }
    ConfirmationRequest request{newUUID(), origin.taskID, title, std::move(items), origin.tainted};
    auto approved = ask(request, stop);
    if (!approved)
        return approved.error();
    if (!*approved)
        return OstrelError::declined("the plan was not approved");
    Approval approval{planID, {}, std::min(request.highestRisk(), Risk::reversible), std::move(unpreviewed)};
    for (const auto& item : request.items)
        approval.tools.insert(item.tool);
    return approval;
}

Result<std::vector<std::string>> SecureRuntime::undo(const std::string& taskID, std::stop_token stop)
{
    std::vector<std::string> summaries;
    for (;;) {
        // A caller who has given up takes no further record off the stack.
        if (stop.stop_requested())
            return OstrelError::cancelled();
        std::optional<UndoLedger::Entry> entry = m_ledger->take(taskID);
        if (!entry)
            return summaries;
        const UndoRecord& record = entry->record;
        std::shared_ptr<Tool> tool = m_registry->tool(record.tool);
        if (!tool)
            return OstrelError::unknownTool(record.tool.rawValue());
        const ToolSpec spec = tool->spec();

        const ToolCall call{newUUID(), record.tool, record.payload};
        const Origin origin{Origin::Agent::system(), taskID, false, std::nullopt};
        const base::MonoTime started = m_sleeper.clock().monotonic();
        Result<void> undone;
        if (!entry->scope) {
            // Without the places its run wrote, nothing holds the undo to them: it is not run.
            undone = OstrelError::notUndoable(spec.title + " (kept without the places it changed)");
        } else {
            auto access = std::make_shared<UndoAccess>(m_access, *entry->scope);
            undone = Deadline::run<void>(
                limitOf(spec.timeout), spec.name.rawValue(),
                [tool, record, call, origin, access, pulse = m_pulse](std::stop_token work) -> Result<void> {
                    return tool->undo(record, contextFor(call, origin, access, pulse, work, access));
                },
                stop, m_sleeper);
            access->close();
        }

        if (!undone) {
            m_ledger->push(std::move(*entry), taskID);
            const OstrelError error = undone.error();
            log(call, origin, spec.risk, Journal::Decision::automatic, Journal::Status::failed, started, std::nullopt,
                error.description());
            return error;
        }
        log(call, origin, spec.risk, Journal::Decision::automatic, Journal::Status::undone, started, record.summary,
            std::nullopt);
        summaries.push_back(record.summary);
    }
}

void SecureRuntime::finish(const std::string& taskID)
{
    m_state.with([&](State& state) {
        state.callCounts.erase(taskID);
        state.allowances.erase(taskID);
    });
    if (auto scoped = std::dynamic_pointer_cast<ScopedAccessGuard>(m_access))
        scoped->revokeTask(taskID);
}

std::size_t SecureRuntime::trackedTasks() const
{
    return m_state.with([](const State& state) {
        std::size_t count = state.callCounts.size();
        for (const auto& [task, allowance] : state.allowances)
            if (!state.callCounts.contains(task))
                ++count;
        return count;
    });
}

void SecureRuntime::allow(std::int64_t calls, const std::string& taskID)
{
    m_state.with([&](State& state) {
        std::int64_t& allowance = state.allowances[taskID];
        allowance = saturatingAdd(allowance, std::max<std::int64_t>(calls, 0));
    });
}

} // namespace ostrel
