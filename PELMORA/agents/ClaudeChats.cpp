// SPDX-License-Identifier: MIT
// The Claude Code reader's chats: live sessions completed from transcripts and their tails.
#include "agents/ClaudeReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentText.h"

#include <dirent.h>
#include <sys/stat.h>

namespace pelmora {

namespace {

constexpr std::int64_t kGlimpseBytes = 512'000;
constexpr std::size_t kGlimpseCap = 64;

template <typename T> std::optional<T> firstOf(const std::optional<T>& a, const std::optional<T>& b) { return a ? a : b; }

} // namespace

std::map<std::string, const ClaudeReader::Session*> ClaudeReader::latestByID() const {
    std::map<std::string, const Session*> latest;
    for (const auto& [path, session] : m_sessions) {
        if (session.sub)
            continue;
        auto& kept = latest[session.id];
        if (!kept || !(kept->last > session.last))
            kept = &session;
    }
    return latest;
}

std::optional<std::filesystem::path> ClaudeReader::logURL(const std::string& id) const {
    // The id comes from a session file: one that names another folder finds nothing.
    if (id.empty() || id.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return std::nullopt;
    for (const auto& root : roots()) {
        DIR* dir = ::opendir(root.c_str());
        if (!dir)
            continue;
        std::optional<std::filesystem::path> found;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const auto folder = root / entry->d_name;
            const auto candidate = folder / (id + ".jsonl");
            // Linked folders and files may point anywhere; only the roots' own files are read.
            struct stat info {};
            if (::lstat(folder.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
                continue;
            if (::lstat(candidate.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
                found = candidate;
                break;
            }
        }
        ::closedir(dir);
        if (found)
            return found;
    }
    return std::nullopt;
}

std::optional<ClaudeReader::Glimpse> ClaudeReader::glimpse(const std::string& id) {
    const auto url = logURL(id);
    if (!url)
        return std::nullopt;
    const std::string path = url->string();
    const auto state = FileState::now(path);
    if (!state)
        return std::nullopt;
    if (auto cached = m_glimpses.find(path); cached != m_glimpses.end() && cached->second.size == state->size)
        return cached->second;
    Glimpse glimpse;
    glimpse.size = state->size;
    glimpse.last = state->modified;
    LogTail reader(path);
    const std::string tail = reader.tail(kGlimpseBytes).value_or("");
    std::size_t end = tail.size();
    while (end > 0) {
        const auto feed = tail.rfind('\n', end - 1);
        const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
        const std::string_view line(tail.data() + start, end - start);
        end = feed == std::string::npos ? 0 : feed;
        if (line.empty() || (glimpse.model && glimpse.title && glimpse.root))
            continue;
        if (line.find("\"type\":\"assistant\"") == std::string_view::npos &&
            line.find("\"type\":\"ai-title\"") == std::string_view::npos)
            continue;
        const auto object = AgentLog::object(line);
        if (!object)
            continue;
        if (!glimpse.title && AgentLog::optionalText(*object, "type") == "ai-title")
            glimpse.title = AgentLog::optionalText(*object, "aiTitle");
        if (!glimpse.model)
            if (const ostrel::JSONValue* message = AgentLog::child(*object, "message"))
                if (const std::string* model = AgentLog::text(*message, "model"); model && !model->starts_with("<")) {
                    glimpse.model = *model;
                    const std::string* perTurn = AgentLog::text(*object, "perTurnEffort");
                    const std::string* effort = AgentLog::text(*object, "effort");
                    glimpse.effort = perTurn ? agentEffortFromWords(*perTurn)
                                             : (effort ? agentEffortFromWords(*effort) : std::nullopt);
                }
        if (!glimpse.root)
            glimpse.root = AgentLog::optionalText(*object, "cwd");
    }
    m_glimpses[path] = glimpse;
    if (m_glimpses.size() > kGlimpseCap) {
        m_glimpses.clear();
        m_glimpses[path] = glimpse;
    }
    return glimpse;
}

AgentChat ClaudeReader::chat(const Session& session, bool working) {
    AgentChat chat(session.id);
    chat.title = firstOf(session.title, session.firstPrompt);
    chat.projectPath = session.folder();
    chat.project = AgentText::project(chat.projectPath, m_options.home);
    if (session.model)
        chat.model = modelName(*session.model);
    chat.effort = session.effort;
    chat.surface = surfaceOf(session);
    chat.working = working;
    if (working) {
        chat.since = session.runStart;
        chat.task = session.prompt;
    }
    chat.last = session.last;
    return chat;
}

std::optional<AgentChat> ClaudeReader::recentChat(const Session& session, AgentDate now,
                                                  const std::function<bool()>& running) {
    const double age = secondsBetween(now, session.last);
    if (session.working && age < 600 && running())
        return chat(session, true);
    if (age < 1800)
        return chat(session, false);
    return std::nullopt;
}

std::vector<AgentChat> ClaudeReader::chats(const std::vector<ClaudeSessions::Live>& live, AgentDate now,
                                           const std::function<bool()>& running) {
    const auto latest = latestByID();
    std::set<std::string> used;
    std::vector<AgentChat> list;
    for (const auto& entry : live) {
        if (!used.insert(entry.sessionId).second)
            continue;
        const auto found = latest.find(entry.sessionId);
        const Session* session = found != latest.end() ? found->second : nullptr;
        const std::optional<Glimpse> look = session ? std::nullopt : glimpse(entry.sessionId);
        AgentChat chat(entry.sessionId);
        if (entry.named)
            chat.title = entry.name;
        else
            chat.title = firstOf(firstOf(session ? session->title : std::nullopt, look ? look->title : std::nullopt),
                                 firstOf(session ? session->firstPrompt : std::nullopt, entry.name));
        chat.projectPath = firstOf(firstOf(session ? session->root : std::nullopt, look ? look->root : std::nullopt), entry.cwd);
        chat.project = AgentText::project(chat.projectPath, m_options.home);
        if (session && session->model)
            chat.model = modelName(*session->model);
        else if (look && look->model)
            chat.model = modelName(*look->model);
        chat.effort = firstOf(session ? session->effort : std::nullopt, look ? look->effort : std::nullopt);
        chat.surface = surface(firstOf(entry.entrypoint, session ? session->entrypoint : std::nullopt), chat.projectPath,
                               workspaces());
        chat.pid = entry.pid;
        chat.waiting = entry.waiting();
        chat.waitingFor = entry.waitingFor;
        chat.working = entry.status ? entry.busy() : (session && session->working && running());
        if (chat.working || chat.waiting) {
            chat.since = session && session->working && session->runStart ? session->runStart : entry.statusSince;
            chat.task = session ? session->prompt : std::nullopt;
        }
        const AgentDate liveLast = entry.statusSince ? *entry.statusSince : entry.started.value_or(kDistantPast);
        const AgentDate fileLast = session ? session->last : (look && look->last ? *look->last : kDistantPast);
        chat.last = std::max(liveLast, fileLast);
        list.push_back(std::move(chat));
    }
    // Transcripts no live entry names, still in the middle of a turn: at work while "claude" runs,
    // unless the process of their own session is known to be gone.
    for (const auto& [id, session] : latest)
        if (!used.contains(id) && !m_ended.contains(id) && session->working && secondsBetween(now, session->last) < 600 &&
            running())
            list.push_back(chat(*session, true));
    return AgentChat::ordered(std::move(list));
}

} // namespace pelmora
