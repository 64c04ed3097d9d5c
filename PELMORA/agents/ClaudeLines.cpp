// SPDX-License-Identifier: MIT
// How the Claude Code reader reads one transcript line.
#include "agents/ClaudeReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentPricing.h"
#include "agents/AgentText.h"
#include "agents/EditorWorkspaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace pelmora {

using ostrel::JSONValue;

namespace {

const JSONValue kEmptyObject{ostrel::JSONObject{}};

// The members of a line that handle() and what it calls read, and no others: most of a line's
// text (ids, versions, tool inputs, thinking, the rest of the usage) is only checked. A member
// read anywhere below must be listed here.
using Keep = ostrel::JSONKeep;
constexpr Keep::Member kPartMembers[] = {{"type"}, {"text"}};
constexpr Keep kPart{kPartMembers};
constexpr Keep::Member kCreationMembers[] = {{"ephemeral_1h_input_tokens"}};
constexpr Keep kCreation{kCreationMembers};
constexpr Keep::Member kUsageMembers[] = {{"input_tokens"},
                                          {"output_tokens"},
                                          {"cache_read_input_tokens"},
                                          {"cache_creation_input_tokens"},
                                          {"cache_creation", &kCreation}};
constexpr Keep kUsage{kUsageMembers};
constexpr Keep::Member kMessageMembers[] = {
    {"content", &kPart}, {"model"}, {"usage", &kUsage}, {"id"}, {"stop_reason"}};
constexpr Keep kMessage{kMessageMembers};
constexpr Keep::Member kHunkMembers[] = {{"lines"}};
constexpr Keep kHunk{kHunkMembers};
constexpr Keep::Member kResultMembers[] = {{"filePath"}, {"content"}, {"structuredPatch", &kHunk}, {"type"}};
constexpr Keep kResult{kResultMembers};
constexpr Keep::Member kOriginMembers[] = {{"kind"}};
constexpr Keep kOrigin{kOriginMembers};
constexpr Keep::Member kLineMembers[] = {
    {"type"},          {"aiTitle"},     {"timestamp"},          {"cwd"},           {"entrypoint"},
    {"isSidechain"},   {"uuid"},        {"toolUseResult", &kResult}, {"isCompactSummary"}, {"isMeta"},
    {"message", &kMessage}, {"promptSource"}, {"origin", &kOrigin}, {"perTurnEffort"}, {"effort"},
    {"requestId"}};
constexpr Keep kLine{kLineMembers};

// A count below zero is not one: it reads as none.
std::int64_t count(const JSONValue& object, std::string_view key) {
    return std::max<std::int64_t>(AgentLog::integer(object, key).value_or(0), 0);
}

bool endsTurn(const std::string* reason) {
    if (!reason)
        return false;
    const std::string_view word = *reason;
    return word == "end_turn" || word == "stop_sequence" || word == "max_tokens" || word == "refusal";
}

std::optional<AgentEffort> lineEffort(const JSONValue& line) {
    if (const std::string* perTurn = AgentLog::text(line, "perTurnEffort"))
        return agentEffortFromWords(*perTurn);
    if (const std::string* effort = AgentLog::text(line, "effort"))
        return agentEffortFromWords(*effort);
    return std::nullopt;
}

// The editor extension's entry point; its surface depends on the editor's open workspaces.
constexpr std::string_view kEditorEntry = "claude-vscode";

// What Claude Code writes for how it was started. "sdk-cli" is `claude -p` in a terminal; the
// other SDK entry points are programs built on it, as the desktop app is.
AgentSurface plainSurface(const std::optional<std::string>& entrypoint) {
    if (!entrypoint)
        return AgentSurface::terminal;
    const std::string_view entry = *entrypoint;
    if (entry == "cli" || entry == "sdk-cli" || entry.starts_with("cli-"))
        return AgentSurface::terminal;
    if (entry.starts_with("sdk-") || entry.find("desktop") != std::string_view::npos)
        return AgentSurface::desktop;
    return AgentSurface::terminal;
}

} // namespace

// The books of one file's reading; the keys met keep a file's later copies of a message or
// result out of its part, as the first copy is the one that can count.
struct ClaudeReader::FileScan {
    FilePart& part;
    AgentDate now;
    bool initial;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> seenResults;
    // The latest prompt's text, cut to the session's prompt only when that is read (at a finished
    // run and at the file's end): cutting it is dear, and most prompts are followed by others.
    std::optional<std::string> promptText;
    // The rate and name of the model last priced: a file's messages name one model or a few in
    // turn, and working them out from the id costs more than the rest of a message's reading.
    std::string pricedModel;
    std::optional<AgentPricing::Rate> rate;
    std::int32_t modelText = Use::kNone;

    const AgentPricing::Rate& rateFor(std::string_view model) {
        if (!rate || pricedModel != model) {
            pricedModel = model;
            rate = AgentPricing::claude(model);
            modelText = Use::kNone;
        }
        return *rate;
    }
    // The name of the model rateFor() priced last, in the part's texts.
    std::int32_t modelNameText() {
        if (modelText == Use::kNone)
            modelText = part.text(ClaudeReader::modelName(pricedModel));
        return modelText;
    }

    void settlePrompt() {
        if (promptText) {
            part.session.prompt = AgentText::snippet(*promptText, 90);
            promptText.reset();
        }
    }
};

void ClaudeReader::handle(const JSONValue& line, FileScan& scan) const {
    Session& session = scan.part.session;
    const std::string* typeText = AgentLog::text(line, "type");
    if (!typeText)
        return;
    // Views, as a string's comparison with a C string measures the C string at every call.
    const std::string_view type = *typeText;
    if (type == "ai-title") {
        if (const std::string* title = AgentLog::text(line, "aiTitle"); title && !title->empty())
            session.title = *title;
        return;
    }
    if (type != "user" && type != "assistant")
        return;

    const AgentDate stamp = AgentTime::parse(line.find("timestamp")).value_or(scan.now);
    session.last = std::max(session.last, stamp);
    if (const std::string* cwd = AgentLog::text(line, "cwd")) {
        session.cwd = *cwd;
        if (!session.root)
            session.root = *cwd;
    }
    if (const std::string* entrypoint = AgentLog::text(line, "entrypoint"))
        session.entrypoint = *entrypoint;
    const bool side = AgentLog::flag(line, "isSidechain").value_or(false);
    const std::int64_t day = AgentTime::day(stamp);
    if (!session.sub && (scan.part.days.empty() || scan.part.days.back() != day))
        scan.part.days.push_back(day);
    if (type == "user")
        handleUser(line, scan, day, stamp, side);
    else
        handleAssistant(line, scan, day, stamp, side);
}

void ClaudeReader::handleUser(const JSONValue& line, FileScan& scan, std::int64_t day, AgentDate stamp, bool side) const {
    Session& session = scan.part.session;
    countCode(line, scan, day, stamp);
    if (side || AgentLog::flag(line, "isCompactSummary") == true || AgentLog::flag(line, "isMeta") == true)
        return;
    const JSONValue* message = AgentLog::child(line, "message");
    const JSONValue& content = message ? (*message)["content"] : JSONValue::nullValue();
    std::optional<std::string> text;
    bool toolResult = false;
    if (const std::string* whole = content.asString()) {
        text = *whole;
    } else if (const ostrel::JSONArray* parts = content.asArray()) {
        for (const JSONValue& part : *parts) {
            const std::string* partType = AgentLog::text(part, "type");
            if (!partType)
                continue;
            if (std::string_view(*partType) == "tool_result")
                toolResult = true;
            else if (std::string_view(*partType) == "text")
                if (const std::string* partText = AgentLog::text(part, "text"))
                    if (!text || !partText->starts_with("[Image"))
                        text = *partText;
        }
    }
    if (const std::string* source = AgentLog::text(line, "promptSource"); source && std::string_view(*source) == "system")
        return;
    if (const JSONValue* origin = AgentLog::child(line, "origin"))
        if (const std::string* kind = AgentLog::text(*origin, "kind"); kind && std::string_view(*kind) != "human")
            return;
    auto keepRunning = [&] {
        session.working = true;
        if (!session.runStart)
            session.runStart = stamp;
    };
    if (!text) {
        if (toolResult)
            keepRunning();
        return;
    }
    if (text->starts_with("<task-notification") || text->starts_with("<system-reminder"))
        return;
    if (text->starts_with("[Image")) {
        keepRunning();
    } else if (text->starts_with("[Request interrupted")) {
        session.working = false;
        session.runStart.reset();
    } else if (toolResult) {
        keepRunning();
    } else if (text->starts_with("<command-") || text->starts_with("<local-command") || text->starts_with("Caveat:")) {
        return;
    } else {
        session.working = true;
        session.runStart = stamp;
        if (!session.firstPrompt)
            session.firstPrompt = AgentText::snippet(*text, 48);
        scan.promptText = std::move(text);
    }
}

void ClaudeReader::handleAssistant(const JSONValue& line, FileScan& scan, std::int64_t day, AgentDate stamp,
                                   bool side) const {
    Session& session = scan.part.session;
    const JSONValue* messagePointer = AgentLog::child(line, "message");
    const JSONValue& message = messagePointer ? *messagePointer : kEmptyObject;
    const std::string* model = AgentLog::text(message, "model");
    if (!side && model && !model->starts_with("<")) {
        session.model = *model;
        if (auto effort = lineEffort(line))
            session.effort = effort;
    }

    if (const JSONValue* usage = AgentLog::child(message, "usage")) {
        const std::string* id = AgentLog::text(message, "id");
        const std::string* request = AgentLog::text(line, "requestId");
        std::string key;
        key.reserve((id ? id->size() : 0) + 1 + (request ? request->size() : 0));
        if (id)
            key += *id;
        key += '|';
        if (request)
            key += *request;
        // A message with neither id is never taken for a copy of another.
        if (key == "|" || scan.seen.insert(key).second) {
            Use use;
            use.key = std::move(key);
            use.day = day;
            use.stamp = stamp;
            const std::int64_t input = count(*usage, "input_tokens");
            const std::int64_t output = count(*usage, "output_tokens");
            const std::int64_t cacheRead = count(*usage, "cache_read_input_tokens");
            const std::int64_t cacheWrite = count(*usage, "cache_creation_input_tokens");
            use.fresh = addCounts(addCounts(input, output), cacheWrite);
            use.cacheRead = cacheRead;
            const AgentPricing::Rate& rate = scan.rateFor(model ? std::string_view(*model) : "claude-sonnet");
            std::int64_t hourWrites = 0;
            if (const JSONValue* creation = AgentLog::child(*usage, "cache_creation"))
                hourWrites = std::min(cacheWrite, count(*creation, "ephemeral_1h_input_tokens"));
            std::int64_t fiveMinuteWrites = 0;
            if (__builtin_sub_overflow(cacheWrite, hourWrites, &fiveMinuteWrites))
                fiveMinuteWrites = std::numeric_limits<std::int64_t>::max();
            use.cost = AgentPricing::cost(rate, input, output, cacheRead, fiveMinuteWrites, hourWrites);
            // "<synthetic>" and the like mark the program's own records, not a model.
            if (!model || !model->starts_with("<"))
                use.model = scan.modelNameText();
            placeUse(use, scan.part);
            scan.part.uses.push_back(std::move(use));
        }
    }

    if (const ostrel::JSONArray* content = AgentLog::array(message, "content"))
        for (const JSONValue& part : *content)
            if (const std::string* text = AgentLog::text(part, "text"))
                if (auto reset = limitReset(*text))
                    scan.part.blockedUntil = reset;

    if (side)
        return;
    if (endsTurn(AgentLog::text(message, "stop_reason"))) {
        const bool wasWorking = session.working;
        session.working = false;
        if (wasWorking && !scan.initial && session.runStart) {
            scan.settlePrompt();
            scan.part.finishes.push_back(AgentFinish{AgentKind::claude, AgentText::project(session.folder(), m_options.home),
                                                     secondsBetween(stamp, *session.runStart), false, std::nullopt,
                                                     session.prompt});
        }
        session.runStart.reset();
        return;
    }
    session.working = true;
    if (!session.runStart)
        session.runStart = stamp;
}

void ClaudeReader::countCode(const JSONValue& line, FileScan& scan, std::int64_t day, AgentDate stamp) const {
    const Session& session = scan.part.session;
    const JSONValue* result = AgentLog::child(line, "toolUseResult");
    if (!result)
        return;
    const std::string* filePath = AgentLog::text(*result, "filePath");
    if (!filePath || !CodeTally::inside(*filePath, session.folder(), m_options.home))
        return;
    std::string key;
    if (const std::string* uuid = AgentLog::text(line, "uuid")) {
        key = *uuid;
    } else {
        char seconds[48];
        std::snprintf(seconds, sizeof seconds, "%.6f", secondsSinceEpoch(stamp));
        key = *filePath + "|" + seconds;
    }
    if (!scan.seenResults.insert(key).second)
        return;
    Use use;
    use.code = true;
    use.key = std::move(key);
    use.day = day;
    use.stamp = stamp;
    CodeTally tally;
    const std::string* content = AgentLog::text(*result, "content");
    const ostrel::JSONArray* patch = AgentLog::array(*result, "structuredPatch");
    const std::string* resultType = AgentLog::text(*result, "type");
    const bool creates = resultType && std::string_view(*resultType) == "create" && content;
    if (creates) {
        tally.created.insert(*filePath);
        tally.added = content->empty() ? 0 : static_cast<std::int64_t>(std::count(content->begin(), content->end(), '\n')) + 1;
    } else if (patch && !patch->empty()) {
        tally.edited.insert(*filePath);
        for (const JSONValue& hunk : *patch) {
            const ostrel::JSONArray* lines = AgentLog::array(hunk, "lines");
            if (!lines)
                continue;
            for (const JSONValue& entry : *lines) {
                const std::string* text = entry.asString();
                if (text && text->starts_with('+'))
                    ++tally.added;
                else if (text && text->starts_with('-'))
                    ++tally.removed;
            }
        }
    }
    if (creates || (patch && !patch->empty())) {
        use.tally = static_cast<std::int32_t>(scan.part.tallies.size());
        scan.part.tallies.push_back(std::move(tally));
    }
    placeUse(use, scan.part);
    scan.part.uses.push_back(std::move(use));
}

std::int32_t ClaudeReader::FilePart::text(const std::string& value) {
    // A file names few models and folders; the latest is the likeliest.
    for (std::size_t i = texts.size(); i-- > 0;)
        if (texts[i] == value)
            return static_cast<std::int32_t>(i);
    texts.push_back(value);
    return static_cast<std::int32_t>(texts.size() - 1);
}

void ClaudeReader::placeUse(Use& use, FilePart& part) {
    const Session& session = part.session;
    if (session.entrypoint && *session.entrypoint == kEditorEntry) {
        use.inEditor = true;
        if (const auto& folder = session.folder())
            use.folder = part.text(*folder);
    } else {
        use.surface = plainSurface(session.entrypoint);
    }
}

void ClaudeReader::readFile(Pending& item, AgentDate now, bool initial, LineBuffer& buffer, FilePart& part) const {
    part.session = std::move(item.session);
    FileScan scan{part, now, initial, {}, {}, {}, {}, {}, Use::kNone};
    const bool byMarks = m_options.reading.byMarks;
    item.tail->forEachLine(
        [&](std::string_view line) {
            // Found by its mark already, or tested here.
            if (!byMarks && !worthParsing(line))
                return;
            if (const auto parsed = AgentLog::object(line, kLine))
                handle(*parsed, scan);
        },
        LogTail::kDefaultLimit, static_cast<std::int64_t>(m_options.reading.chunk), &buffer,
        byMarks ? &ClaudeReader::firstMark : nullptr);
    scan.settlePrompt();
    std::sort(part.days.begin(), part.days.end());
    part.days.erase(std::unique(part.days.begin(), part.days.end()), part.days.end());
}

void ClaudeReader::merge(FilePart& part, const std::string& path, std::vector<AgentFinish>& finishes) {
    for (const std::int64_t day : part.days)
        m_activeDays[day].insert(path);
    const auto text = [&](std::int32_t at) {
        return at == Use::kNone ? std::nullopt : std::optional<std::string>(part.texts[static_cast<std::size_t>(at)]);
    };
    for (Use& use : part.uses) {
        const AgentSurface where = use.inEditor ? workspaces().surface(text(use.folder), AgentSurface::vscode) : use.surface;
        if (use.code) {
            if (!m_seenResults.insert(std::move(use.key)).second || use.tally == Use::kNone)
                continue;
            CodeTally& tally = part.tallies[static_cast<std::size_t>(use.tally)];
            m_code[use.day].add(tally);
            SurfaceUsage usage;
            usage.code = std::move(tally);
            m_surfaceDays[use.day][where].add(usage);
            continue;
        }
        const bool bare = use.key == "|";
        if (!m_seen.insert(std::move(use.key)).second && !bare)
            continue;
        DayUsage& dayUsage = m_days[use.day];
        dayUsage.fresh = addCounts(dayUsage.fresh, use.fresh);
        dayUsage.cache = addCounts(dayUsage.cache, use.cacheRead);
        dayUsage.cost += use.cost;
        m_surfaceDays[use.day][where].add(SurfaceUsage{use.fresh, use.cacheRead, {}, text(use.model), use.stamp});
        m_usage.emplace_back(use.stamp, use.fresh);
    }
    if (part.blockedUntil)
        m_blockedUntil = part.blockedUntil;
    for (AgentFinish& finish : part.finishes)
        finishes.push_back(std::move(finish));
    m_sessions[path] = std::move(part.session);
}

std::string ClaudeReader::modelName(const std::string& id) {
    std::string rest = id;
    for (auto at = rest.find("claude-"); at != std::string::npos; at = rest.find("claude-"))
        rest.erase(at, 7);
    if (rest.size() >= 9 && rest[rest.size() - 9] == '-' &&
        std::all_of(rest.end() - 8, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        rest.erase(rest.size() - 9);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto dash = std::min(rest.find('-', start), rest.size());
        if (dash > start)
            pieces.push_back(rest.substr(start, dash - start));
        start = dash + 1;
    }
    if (pieces.empty())
        return id;
    std::string name = pieces[0];
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(name[i]))
                                           : std::tolower(static_cast<unsigned char>(name[i])));
    for (std::size_t i = 1; i < pieces.size(); ++i)
        name += (i == 1 ? " " : ".") + pieces[i];
    return name;
}

AgentSurface ClaudeReader::surface(const std::optional<std::string>& entrypoint, const std::optional<std::string>& folder,
                                   EditorWorkspaces& workspaces) {
    if (entrypoint && *entrypoint == kEditorEntry)
        return workspaces.surface(folder, AgentSurface::vscode);
    return plainSurface(entrypoint);
}

std::pair<std::int64_t, std::optional<AgentDate>>
ClaudeReader::currentBlock(std::vector<std::pair<AgentDate, std::int64_t>> usage, AgentDate now) {
    std::stable_sort(usage.begin(), usage.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::optional<AgentDate> end;
    std::int64_t tokens = 0;
    for (const auto& [date, count] : usage) {
        if (end && date < *end) {
            tokens = addCounts(tokens, count);
            continue;
        }
        end = AgentTime::hourStart(date) + std::chrono::seconds{18'000};
        tokens = count;
    }
    if (end && *end > now)
        return {tokens, end};
    return {0, std::nullopt};
}

std::optional<AgentDate> ClaudeReader::limitReset(std::string_view text) {
    if (text.find("usage limit reached|") == std::string_view::npos)
        return std::nullopt;
    std::string_view last;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto bar = std::min(text.find('|', start), text.size());
        if (bar > start)
            last = text.substr(start, bar - start);
        start = bar + 1;
    }
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t'))
        last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t'))
        last.remove_suffix(1);
    if (last.empty())
        return std::nullopt;
    double seconds = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), seconds);
    if (error != std::errc() || end != last.data() + last.size() || !std::isfinite(seconds))
        return std::nullopt;
    return dateFromSeconds(seconds);
}

} // namespace pelmora
