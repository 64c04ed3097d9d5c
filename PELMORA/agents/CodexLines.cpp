// SPDX-License-Identifier: MIT
// How the Codex reader reads one session-log line.
#include "agents/CodexReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentPricing.h"
#include "agents/AgentText.h"

#include <OstrelCore/JSONValue.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace pelmora {

using ostrel::JSONValue;

namespace {

constexpr std::string_view kPatchMark = "Begin Patch";
constexpr std::size_t kHeadBytes = 360;

bool lineContains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A count as Codex writes it; a negative one is not a count.
std::int64_t codexCount(const JSONValue& object, std::string_view key) {
    return std::max<std::int64_t>(AgentLog::integer(object, key).value_or(0), 0);
}

std::string shortestDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// One character iterator per thread: making one costs far more than the short texts it walks.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

// The first count user-perceived characters of a text.
std::string firstCharacters(const std::string& text, int32_t count) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    icu::BreakIterator* it = characterIterator();
    if (!it)
        return text;
    it->setText(unicode);
    int32_t end = it->first();
    for (int32_t taken = 0; taken < count; ++taken) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            return text;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace

std::optional<AgentFinish> CodexReader::handle(std::string_view line, Session& session, const std::string& path,
                                               AgentDate now, bool initial) {
    // Most lines are response items without a patch; a look at the head rejects them unparsed.
    const std::string head = validUTF8(line.substr(0, std::min(line.size(), kHeadBytes)));
    const bool isEvent = lineContains(head, "\"event_msg\"") || lineContains(head, "\"turn_context\"") ||
                         lineContains(head, "\"session_meta\"");
    const bool isResponse = lineContains(head, "\"response_item\"");
    bool hasPatch = false;
    if (isResponse) {
        hasPatch = ::memmem(line.data(), line.size(), kPatchMark.data(), kPatchMark.size()) != nullptr;
        if (!hasPatch && !isEvent)
            return std::nullopt;
    } else if (!isEvent) {
        return std::nullopt;
    }

    const auto parsed = AgentLog::object(line);
    if (!parsed)
        return std::nullopt;
    const JSONValue* payload = AgentLog::child(*parsed, "payload");
    if (!payload)
        return std::nullopt;
    const AgentDate stamp = AgentTime::parse(parsed->find("timestamp")).value_or(now);
    session.last = std::max(session.last, stamp);
    if (hasPatch) {
        countPatch(*payload, session, stamp);
        return std::nullopt;
    }
    const std::string* type = AgentLog::text(*parsed, "type");
    if (!type)
        return std::nullopt;
    if (*type == "session_meta") {
        if (const std::string* id = AgentLog::text(*payload, "id"))
            session.id = *id;
        if (const std::string* cwd = AgentLog::text(*payload, "cwd"))
            session.cwd = *cwd;
        if (const std::string* originator = AgentLog::text(*payload, "originator"))
            session.originator = *originator;
        if (const JSONValue* source = AgentLog::child(*payload, "source"); source && source->find("subagent"))
            session.sub = true;
        if (AgentLog::text(*payload, "parent_thread_id"))
            session.sub = true;
    } else if (*type == "turn_context") {
        if (const std::string* model = AgentLog::text(*payload, "model"))
            session.model = *model;
        if (auto effort = agentEffortFromWords(AgentLog::optionalText(*payload, "effort")))
            session.effort = effort;
        if (const std::string* cwd = AgentLog::text(*payload, "cwd"))
            session.cwd = *cwd;
    } else if (*type == "event_msg") {
        return handleEvent(*payload, session, path, stamp, initial);
    }
    return std::nullopt;
}

std::optional<AgentFinish> CodexReader::handleEvent(const JSONValue& payload, Session& session,
                                                    const std::string& path, AgentDate stamp, bool initial) {
    const std::string* event = AgentLog::text(payload, "type");
    if (!event)
        return std::nullopt;
    if (*event == "task_started") {
        session.openTurn = AgentLog::optionalText(payload, "turn_id").value_or("turn");
        session.started = AgentTime::parse(payload.find("started_at")).value_or(stamp);
        // A log without a session id still is one session of its own.
        m_activeDays[AgentTime::day(stamp)].insert(session.id.empty() ? path : session.id);
    } else if (*event == "user_message") {
        if (const std::string* message = AgentLog::text(payload, "message"))
            if (auto snippet = AgentText::snippet(*message))
                session.prompt = std::move(snippet);
    } else if (*event == "turn_aborted") {
        session.openTurn.reset();
    } else if (*event == "task_complete") {
        std::optional<AgentDate> started = AgentTime::parse(payload.find("started_at"));
        if (!started)
            started = session.started;
        double duration = 0;
        if (const JSONValue* ms = payload.find("duration_ms"); ms && ms->asNumber())
            duration = clampedSeconds(*ms->asNumber() / 1000);
        else if (started)
            duration = secondsBetween(stamp, *started);
        std::optional<std::string> error;
        bool limitHit = false;
        if (const JSONValue* failure = AgentLog::child(payload, "error")) {
            if (const std::string* message = AgentLog::text(*failure, "message"))
                error = firstCharacters(*message, 120);
            if (const std::string* info = AgentLog::text(*failure, "codex_error_info"); info && lineContains(*info, "usage_limit")) {
                // Logs are read in no particular order: an older stop must not hide a newer one.
                m_blocked = std::max(m_blocked.value_or(kDistantPast), stamp);
                limitHit = true;
            }
        }
        const bool open = session.openTurn.has_value();
        session.openTurn.reset();
        if (!open || initial || session.sub)
            return std::nullopt;
        return AgentFinish{AgentKind::codex, AgentText::project(session.cwd, m_options.home), duration, limitHit,
                           std::move(error), session.prompt};
    } else if (*event == "token_count") {
        if (const JSONValue* info = AgentLog::child(payload, "info")) {
            const JSONValue* total = AgentLog::child(*info, "total_token_usage");
            const auto tokens = total ? AgentLog::integer(*total, "total_tokens") : std::nullopt;
            // Codex repeats its last report; only a new total is new usage.
            if (tokens && *tokens != session.lastTotal && !session.counted.contains(*tokens)) {
                session.lastTotal = *tokens;
                session.counted.insert(*tokens);
                if (const JSONValue* last = AgentLog::child(*info, "last_token_usage"))
                    countTokens(*last, session, stamp);
            }
        }
        if (const JSONValue* rates = AgentLog::child(payload, "rate_limits"))
            readLimits(*rates, stamp);
    }
    return std::nullopt;
}

void CodexReader::countTokens(const JSONValue& usage, const Session& session, AgentDate stamp) {
    const std::int64_t input = codexCount(usage, "input_tokens");
    const std::int64_t cached = std::min(input, codexCount(usage, "cached_input_tokens"));
    const std::int64_t written = codexCount(usage, "cache_write_input_tokens");
    const std::int64_t output = codexCount(usage, "output_tokens");
    const std::int64_t day = AgentTime::day(stamp);
    const std::int64_t counted = addCounts(input - cached, output);
    m_tokens[day] = addCounts(m_tokens[day], counted);
    m_cached[day] = addCounts(m_cached[day], cached);
    m_cost[day] += AgentPricing::cost(AgentPricing::openAI(session.model.value_or("gpt-5")),
                                      std::max<std::int64_t>(input - cached - written, 0), output, cached, written, 0);
    m_surfaceDays[day][surface(session, workspaces())].add(
        SurfaceUsage{counted, cached, CodeTally(), session.model, stamp});
}

void CodexReader::readLimits(const JSONValue& rates, AgentDate stamp) {
    if (stamp < m_limits.stamp)
        return;
    std::vector<Window> windows;
    for (const char* key : {"primary", "secondary"})
        if (const JSONValue* window = AgentLog::child(rates, key)) {
            const JSONValue* used = window->find("used_percent");
            windows.push_back({AgentLog::integer(*window, "window_minutes").value_or(0),
                               used ? used->asNumber().value_or(0) : 0, AgentTime::parse(window->find("resets_at"))});
        }
    if (windows.empty())
        return;
    m_limits.stamp = stamp;
    m_limits.windows = std::move(windows);
    if (const std::string* plan = AgentLog::text(rates, "plan_type"))
        m_limits.plan = *plan;
}

void CodexReader::countPatch(const JSONValue& payload, const Session& session, AgentDate stamp) {
    const std::string* type = AgentLog::text(payload, "type");
    if (!type || (*type != "custom_tool_call" && *type != "function_call"))
        return;
    std::string key;
    if (const std::string* callID = AgentLog::text(payload, "call_id"))
        key = *callID;
    else if (const std::string* id = AgentLog::text(payload, "id"))
        key = *id;
    else
        key = shortestDecimal(secondsSinceEpoch(stamp));
    if (!m_patches.insert(key).second)
        return;
    const std::string* text = AgentLog::text(payload, "input");
    if (!text)
        text = AgentLog::text(payload, "arguments");
    if (!text)
        return;
    constexpr std::string_view begin = "*** Begin Patch";
    constexpr std::string_view end = "*** End Patch";
    const std::size_t from = text->find(begin);
    if (from == std::string::npos)
        return;
    std::string patch = text->substr(from);
    if (const std::size_t to = patch.find(end); to != std::string::npos)
        patch.resize(to + end.size());
    // A patch inside JSON-encoded arguments still has its escapes.
    if (patch.find('\n') == std::string::npos && lineContains(patch, "\\n")) {
        patch = replaceAll(replaceAll(replaceAll(patch, "\\n", "\n"), "\\t", "\t"), "\\\"", "\"");
    }
    CodeTally tally;
    tally.addPatch(patch, session.cwd, m_options.home);
    if (tally.isEmpty())
        return;
    const std::int64_t day = AgentTime::day(stamp);
    m_code[day].add(tally);
    m_surfaceDays[day][surface(session, workspaces())].code.add(tally);
}

} // namespace pelmora
