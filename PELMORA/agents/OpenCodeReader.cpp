// SPDX-License-Identifier: MIT
#include "agents/OpenCodeReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentText.h"
#include "agents/LogTail.h"

#include <limits>
#include <sys/stat.h>

namespace pelmora {

using ostrel::JSONValue;

namespace {

constexpr double kOpenCodeWindow = 172'800;
constexpr double kActiveReply = 900;
constexpr double kOpenCodeChatAge = 1'800;

bool openCodePathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Token counts come from outside: a sum stops at the largest count instead of wrapping.
std::int64_t openCodePlus(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

bool isActiveReply(const OpenCodeReader::Message& message, AgentDate now) {
    return message.role == "assistant" && !message.completed && secondsBetween(now, message.created) < kActiveReply;
}

} // namespace

OpenCodeReader::OpenCodeReader() : OpenCodeReader(Options()) {}
OpenCodeReader::OpenCodeReader(Options options)
    : m_options(std::move(options)), m_root(m_options.home + "/.local/share/opencode/storage/message") {}

OpenCodeReader::Message OpenCodeReader::message(const JSONValue& object, AgentDate date) {
    Message message;
    message.session = AgentLog::optionalText(object, "sessionID").value_or("");
    message.role = AgentLog::optionalText(object, "role").value_or("");
    message.created = date;
    if (const JSONValue* time = AgentLog::child(object, "time")) {
        message.created = AgentTime::parse(time->find("created")).value_or(date);
        message.completed = AgentTime::parse(time->find("completed"));
    }
    if (const JSONValue* tokens = AgentLog::child(object, "tokens")) {
        std::int64_t sum = 0;
        for (const char* key : {"input", "output", "reasoning"})
            sum = openCodePlus(sum, AgentLog::integer(*tokens, key).value_or(0));
        if (const JSONValue* cache = AgentLog::child(*tokens, "cache"))
            sum = openCodePlus(sum, AgentLog::integer(*cache, "write").value_or(0));
        message.tokens = sum;
    }
    if (const JSONValue* cost = object.find("cost"))
        message.cost = cost->asNumber().value_or(0);
    message.model = AgentLog::optionalText(object, "modelID");
    if (const JSONValue* path = AgentLog::child(object, "path"))
        message.cwd = AgentLog::optionalText(*path, "cwd");
    return message;
}

AgentReader::ScanResult OpenCodeReader::scan(AgentDate now, bool initial) {
    AgentStatus status(AgentKind::opencode);
    std::vector<AgentFinish> finishes;
    if (!openCodePathExists(m_options.home + "/.local/share/opencode") && !openCodePathExists(m_options.home + "/.config/opencode"))
        return {status, finishes};
    status.installed = true;

    for (const auto& file : recentFiles(m_root, 1, "json", kOpenCodeWindow, now))
        read(file.string(), now, initial, finishes);

    fillStatus(status, now);
    status.chats = chats(now);
    std::erase_if(finishes, [](const AgentFinish& finish) { return !(finish.duration > 0); });
    return {status, finishes};
}

void OpenCodeReader::read(const std::string& path, AgentDate now, bool initial, std::vector<AgentFinish>& finishes) {
    Stamp stamp{now};
    if (const auto state = FileState::now(path)) {
        stamp = {state->modified, state->size, state->device, state->inode};
        if (auto known = m_stamps.find(path); known != m_stamps.end() && known->second == stamp)
            return;
    }
    // A file caught half-written fails here and is tried again on the next scan. Messages are
    // small: anything but a small regular file is not one.
    const auto bytes = AgentLog::smallFile(path);
    if (!bytes)
        return;
    const auto object = AgentLog::object(*bytes);
    if (!object)
        return;
    m_stamps[path] = stamp;
    const std::string id = AgentLog::optionalText(*object, "id").value_or(path);
    const Message& message = m_messages.insert_or_assign(id, OpenCodeReader::message(*object, stamp.date)).first->second;
    if (message.role != "assistant" || !message.completed || !m_reported.insert(id).second || initial)
        return;
    std::optional<AgentDate> start;
    for (const auto& [otherID, other] : m_messages)
        if (other.session == message.session && other.role == "user" && !(other.created > message.created) &&
            (!start || other.created > *start))
            start = other.created;
    finishes.push_back(AgentFinish{AgentKind::opencode, AgentText::project(message.cwd, m_options.home),
                                   secondsBetween(*message.completed, start.value_or(message.created)), false,
                                   std::nullopt, std::nullopt});
}

void OpenCodeReader::fillStatus(AgentStatus& status, AgentDate now) const {
    const std::int64_t today = AgentTime::day(now);
    std::set<std::string> activeSessions;
    std::set<std::string> todaySessions;
    const Message* latest = nullptr;
    double cost = 0;
    for (const auto& [id, message] : m_messages) {
        if (isActiveReply(message, now)) {
            activeSessions.insert(message.session);
            if (!status.since || message.created < *status.since)
                status.since = message.created;
        }
        if (message.role == "assistant" && (!latest || message.created > latest->created))
            latest = &message;
        if (AgentTime::day(message.created) == today) {
            status.tokensToday = openCodePlus(status.tokensToday, message.tokens);
            cost += message.cost;
            todaySessions.insert(message.session);
        }
        if (!status.lastActive || message.last() > *status.lastActive)
            status.lastActive = message.last();
    }
    status.working = !activeSessions.empty();
    status.runs = static_cast<std::int64_t>(activeSessions.size());
    if (latest) {
        status.projectPath = latest->cwd;
        status.project = AgentText::project(latest->cwd, m_options.home);
        status.model = latest->model;
    }
    if (cost > 0)
        status.costToday = cost;
    status.sessionsToday = static_cast<std::int64_t>(todaySessions.size());
}

std::vector<AgentChat> OpenCodeReader::chats(AgentDate now) const {
    std::map<std::string, std::vector<const Message*>> groups;
    for (const auto& [id, message] : m_messages)
        groups[message.session].push_back(&message);
    std::vector<AgentChat> chats;
    for (const auto& [session, messages] : groups) {
        AgentDate last = kDistantPast;
        std::optional<AgentDate> since;
        const Message* latest = nullptr;
        for (const Message* message : messages) {
            last = std::max(last, message->last());
            if (isActiveReply(*message, now) && (!since || message->created < *since))
                since = message->created;
            if (message->role == "assistant" && (!latest || message->created > latest->created))
                latest = message;
        }
        if (!since && !(secondsBetween(now, last) < kOpenCodeChatAge))
            continue;
        AgentChat chat(session);
        if (latest) {
            chat.projectPath = latest->cwd;
            chat.project = AgentText::project(latest->cwd, m_options.home);
            chat.model = latest->model;
        }
        chat.working = since.has_value();
        chat.since = since;
        chat.last = last;
        chats.push_back(std::move(chat));
    }
    return AgentChat::ordered(std::move(chats));
}

} // namespace pelmora
