// SPDX-License-Identifier: MIT
#include "agents/OstrelReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentText.h"
#include "agents/AgentWeek.h"
#include "agents/ClaudeSessions.h"
#include "agents/LogTail.h"

#include <OstrelCore/JSONValue.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sys/stat.h>

namespace pelmora {

namespace {

constexpr double kStale = 900;
// The kernel gives a process's start in clock ticks after a boot time of whole seconds.
constexpr double kStartSlack = 2;

// Sums that outside files feed stop at the largest count instead of wrapping.
std::int64_t ostrelPlus(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "yyyy-MM" of the date in the current time zone.
std::string month(AgentDate date) {
    const auto seconds = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
    std::tm local {};
    if (!::localtime_r(&seconds, &local))
        return "0000-00";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
    return text;
}

std::int64_t integerPart(const ostrel::JSONValue* value) {
    if (!value)
        return 0;
    const auto number = value->asNumber();
    if (!number || !(*number > -9.2e18 && *number < 9.2e18))
        return 0;
    return static_cast<std::int64_t>(*number);
}

// A key that is missing or null gives none; one of another type makes the whole file undecodable.
template <typename T, typename Read>
bool optionalMember(const ostrel::JSONValue& object, std::string_view key, std::optional<T>& into, Read read) {
    const ostrel::JSONValue* value = object.find(key);
    if (!value || value->isNull())
        return true;
    into = read(*value);
    return into.has_value();
}

std::optional<std::string> asText(const ostrel::JSONValue& value) {
    if (const std::string* text = value.asString())
        return *text;
    return std::nullopt;
}

std::optional<AgentDate> asDate(const ostrel::JSONValue& value) {
    const std::string* text = value.asString();
    return text ? AgentTime::parseText(*text) : std::nullopt;
}

} // namespace

OstrelReader::OstrelReader() : OstrelReader(Options()) {}
OstrelReader::OstrelReader(Options options) : m_options(std::move(options)) {}

std::string OstrelReader::defaultSupport() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path base = data && *data == '/' ? std::filesystem::path(data)
                                                            : std::filesystem::path(agentHome()) / ".local/share";
    return (base / "Ostrel Engine Studio").string();
}

std::string OstrelReader::readable(const std::string& model) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < model.size()) {
        const auto colon = model.find(':', start);
        if (colon == std::string::npos)
            break;
        if (colon > start) {
            pieces.push_back(model.substr(start, colon - start));
            start = colon + 1;
            break;
        }
        start = colon + 1;
    }
    if (start < model.size())
        pieces.push_back(model.substr(start));
    return pieces.empty() ? model : pieces.back();
}

bool OstrelReader::studioAlive(std::int32_t pid, AgentDate updated) {
    return studioAliveOn(base::SystemReader(), pid, updated);
}

bool OstrelReader::studioAliveOn(const base::SystemReader& system, std::int32_t pid, AgentDate updated) {
    if (pid < 1)
        return true;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // The studio wrote the file at updated, so its process existed then; one started later
    // only got the same id after the studio ended.
    const auto started = ClaudeSessions::started(pid, system);
    return !started || secondsBetween(*started, updated) <= kStartSlack;
}

std::optional<OstrelReader::Activity> OstrelReader::Activity::decode(std::string_view json) {
    const auto object = AgentLog::object(json);
    if (!object)
        return std::nullopt;
    Activity activity;
    const ostrel::JSONValue* working = object->find("working");
    const auto workingFlag = working ? working->asBool() : std::nullopt;
    const ostrel::JSONValue* updated = object->find("updated");
    const auto updatedDate = updated ? asDate(*updated) : std::nullopt;
    if (!workingFlag || !updatedDate)
        return std::nullopt;
    activity.working = *workingFlag;
    activity.updated = *updatedDate;
    const auto flag = [](const ostrel::JSONValue& v) { return v.asBool(); };
    const auto pid = [](const ostrel::JSONValue& v) -> std::optional<std::int32_t> {
        const auto n = v.asInt();
        if (!n || *n < INT32_MIN || *n > INT32_MAX)
            return std::nullopt;
        return static_cast<std::int32_t>(*n);
    };
    const auto integer = [](const ostrel::JSONValue& v) { return v.asInt(); };
    const bool ok = optionalMember(*object, "waiting", activity.waiting, flag) &&
                    optionalMember(*object, "question", activity.question, asText) &&
                    optionalMember(*object, "model", activity.model, asText) &&
                    optionalMember(*object, "modelID", activity.modelID, asText) &&
                    optionalMember(*object, "project", activity.project, asText) &&
                    optionalMember(*object, "projectPath", activity.projectPath, asText) &&
                    optionalMember(*object, "task", activity.task, asText) &&
                    optionalMember(*object, "since", activity.since, asDate) &&
                    optionalMember(*object, "tokens", activity.tokens, integer) &&
                    optionalMember(*object, "pid", activity.pid, pid);
    if (!ok)
        return std::nullopt;
    return activity;
}

void OstrelReader::readLogs(AgentDate now) {
    std::set<std::string> wanted;
    for (int i = 0; i <= 6; ++i)
        wanted.insert((std::filesystem::path(m_options.support) / "Usage" /
                       (month(now - std::chrono::seconds{86'400 * i}) + ".jsonl"))
                          .string());
    std::erase_if(m_logs, [&](const auto& entry) { return !wanted.contains(entry.first); });

    for (const std::string& path : wanted) {
        if (!FileState::now(path)) {
            m_logs.erase(path);
            continue;
        }
        Log& log = m_logs[path];
        if (!log.tail)
            log.tail = std::make_unique<LogTail>(path);
        if (!log.tail->changed())
            continue;
        // Only what was appended since the last look is read; a log that shrank or was replaced
        // is read again from its start and its earlier sums dropped.
        std::map<std::int64_t, Day> days;
        log.tail->forEachLine([&](std::string_view line) {
            const auto object = AgentLog::object(line);
            if (!object)
                return;
            const auto date = AgentTime::parse(object->find("date"));
            if (!date)
                return;
            Day& day = days[AgentTime::day(*date)];
            day.tokens = ostrelPlus(day.tokens, ostrelPlus(integerPart(object->find("input")), integerPart(object->find("output"))));
            if (const ostrel::JSONValue* cost = object->find("cost"))
                day.cost += cost->asNumber().value_or(0);
            day.calls += 1;
            if (*date >= day.last.value_or(kDistantPast)) {
                day.last = date;
                day.model = AgentLog::optionalText(*object, "model");
            }
        });
        if (log.tail->restarted())
            log.days.clear();
        for (auto& [key, added] : days) {
            Day& day = log.days[key];
            day.tokens = ostrelPlus(day.tokens, added.tokens);
            day.cost += added.cost;
            day.calls = ostrelPlus(day.calls, added.calls);
            if (added.last && *added.last >= day.last.value_or(kDistantPast)) {
                day.last = added.last;
                day.model = std::move(added.model);
            }
        }
    }
}

OstrelReader::Day OstrelReader::day(std::int64_t key) const {
    Day sum;
    for (const auto& [path, log] : m_logs) {
        const auto found = log.days.find(key);
        if (found == log.days.end())
            continue;
        const Day& day = found->second;
        sum.tokens = ostrelPlus(sum.tokens, day.tokens);
        sum.cost += day.cost;
        sum.calls += day.calls;
        if (day.last && *day.last >= sum.last.value_or(kDistantPast)) {
            sum.last = day.last;
            sum.model = day.model;
        }
    }
    return sum;
}

bool OstrelReader::working(const Activity& activity, AgentDate now) const {
    if (!activity.working)
        return false;
    if (activity.pid && *activity.pid >= 1 && !m_options.alive(*activity.pid, activity.updated))
        return false;
    return secondsBetween(now, activity.updated) < kStale || activity.waiting.value_or(false);
}

AgentReader::ScanResult OstrelReader::scan(AgentDate now, bool initial) {
    AgentStatus status(AgentKind::ostrel);
    if (!isFolder(m_options.support))
        return {status, {}};
    status.installed = true;
    status.surface = AgentSurface::desktop;
    readLogs(now);
    const Day today = day(AgentTime::day(now));
    status.tokensToday = today.tokens;
    for (std::int64_t d : AgentWeek::days(now))
        status.tokensWeek = ostrelPlus(status.tokensWeek, day(d).tokens);
    if (today.cost > 0)
        status.costToday = today.cost;
    status.sessionsToday = today.calls;
    status.lastActive = today.last;
    if (today.model)
        status.model = readable(*today.model);

    const auto data = AgentLog::smallFile((std::filesystem::path(m_options.support) / "activity.json").string());
    const auto activity = data ? Activity::decode(*data) : std::nullopt;
    if (activity && working(*activity, now)) {
        fillWorking(status, *activity);
        return {status, {}};
    }

    std::vector<AgentFinish> finishes;
    if (m_underway) {
        const Underway run = *m_underway;
        m_underway.reset();
        if (!initial) {
            AgentFinish finish;
            finish.kind = AgentKind::ostrel;
            finish.project = run.project;
            finish.task = run.task;
            finish.duration = secondsBetween(now, run.since);
            finishes.push_back(std::move(finish));
        }
    }
    return {status, finishes};
}

void OstrelReader::fillWorking(AgentStatus& status, const Activity& activity) {
    status.working = true;
    status.runs = 1;
    status.since = activity.since.value_or(activity.updated);
    if (activity.model)
        status.model = activity.model;
    else if (activity.modelID)
        status.model = readable(*activity.modelID);
    status.project = activity.project ? activity.project : AgentText::project(activity.projectPath, agentHome());
    status.projectPath = activity.projectPath;
    status.task = activity.task ? AgentText::snippet(*activity.task) : std::nullopt;
    status.waiting = activity.waiting.value_or(false);
    status.question = status.waiting && activity.question ? AgentText::snippet(*activity.question) : std::nullopt;
    status.tokensToday = ostrelPlus(status.tokensToday, activity.tokens.value_or(0));
    status.tokensWeek = ostrelPlus(status.tokensWeek, activity.tokens.value_or(0));
    status.lastActive = std::max(status.lastActive.value_or(kDistantPast), activity.updated);
    m_underway = Underway{*status.since, status.project, status.task};

    AgentChat chat(activity.projectPath.value_or("studio"));
    chat.title = status.task ? AgentText::snippet(*status.task, 48) : std::nullopt;
    chat.project = status.project;
    chat.projectPath = status.projectPath;
    chat.surface = AgentSurface::desktop;
    chat.model = status.model;
    chat.working = !status.waiting;
    chat.waiting = status.waiting;
    chat.since = status.since;
    chat.last = activity.updated;
    chat.task = status.waiting ? status.question : status.task;
    status.chats = {std::move(chat)};
}

} // namespace pelmora
