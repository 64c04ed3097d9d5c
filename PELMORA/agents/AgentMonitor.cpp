// SPDX-License-Identifier: MIT
#include "agents/AgentMonitor.h"

#include "agents/AgentText.h"

#include <algorithm>

namespace pelmora {

namespace {

std::string chatKey(AgentKind kind, const AgentChat& chat) { return std::string(rawValue(kind)) + "|" + chat.id; }

using ChatMap = std::map<std::string, std::pair<AgentKind, AgentChat>>;

ChatMap chatsOf(const std::vector<AgentStatus>& statuses) {
    ChatMap chats;
    for (const AgentStatus& status : statuses)
        for (const AgentChat& chat : status.chats)
            chats.emplace(chatKey(status.kind, chat), std::make_pair(status.kind, chat)); // the first stays
    return chats;
}

} // namespace

AgentMonitor::AgentMonitor(RunLoop& loop, AppBus* bus, AgentScanner::Parts parts)
    : m_loop(loop), m_bus(bus), m_scanner(std::make_unique<AgentScanner>(loop, std::move(parts))) {
    for (AgentKind kind : kAllAgentKinds)
        m_agents.emplace_back(kind);
}

AgentMonitor::~AgentMonitor() {
    stop();
    m_alive.reset();
    m_scanner.reset();
}

void AgentMonitor::start() {
    if (m_timer.active())
        return;
    if (!m_busy) {
        m_busy = true;
        std::weak_ptr<int> alive = m_alive;
        m_scanner->scan(true, [this, alive](std::vector<AgentStatus> statuses, std::vector<AgentFinish> finishes) {
            if (!alive.expired())
                applyScan(std::move(statuses), std::move(finishes), true);
        });
    }
    std::weak_ptr<int> alive = m_alive;
    m_timer = Timer(m_loop, m_loop.every(kScanInterval, [this, alive] {
                        if (!alive.expired())
                            scan(false);
                    }));
    m_sessionsTimer = Timer(m_loop, m_loop.every(kSessionsInterval, [this, alive] {
                                if (!alive.expired())
                                    refreshClaude();
                            }));
    if (m_bus)
        m_studioObserver = m_bus->observe(kStudioNotice, [this, alive](const std::string&) {
            if (!alive.expired())
                refreshStudio();
        });
}

void AgentMonitor::stop() {
    m_timer.cancel();
    m_sessionsTimer.cancel();
    if (m_bus && m_studioObserver)
        m_bus->unobserve(m_studioObserver);
    m_studioObserver = 0;
}

int AgentMonitor::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void AgentMonitor::unobserve(int id) { m_observers.erase(id); }

void AgentMonitor::changed() {
    std::vector<std::function<void()>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

void AgentMonitor::scan(bool initial) {
    if (m_busy)
        return;
    m_busy = true;
    std::weak_ptr<int> alive = m_alive;
    m_scanner->scan(initial, [this, alive, initial](std::vector<AgentStatus> statuses, std::vector<AgentFinish> finishes) {
        if (!alive.expired())
            applyScan(std::move(statuses), std::move(finishes), initial);
    });
}

void AgentMonitor::applyScan(std::vector<AgentStatus> statuses, std::vector<AgentFinish> finishes, bool initial) {
    m_busy = false;
    const bool becameReady = !m_ready;
    m_ready = true;
    const AgentDate moment = now();
    for (const AgentStatus& status : statuses) {
        if (!status.working)
            continue;
        const auto last = m_lastWorking.find(status.kind);
        if (!initial && onStart && (last == m_lastWorking.end() || secondsBetween(moment, last->second) > kSameRun))
            onStart(status);
        m_lastWorking[status.kind] = moment;
    }
    const auto before = m_agents;
    publish(std::move(statuses));
    record(finishes);
    // publish and record announce their own changes; readiness alone is announced here.
    if (becameReady && before == m_agents && finishes.empty())
        changed();
}

void AgentMonitor::refreshStudio() {
    std::weak_ptr<int> alive = m_alive;
    m_scanner->scanStudio([this, alive](AgentStatus fresh, std::vector<AgentFinish> finishes) {
        if (alive.expired())
            return;
        const auto at = std::find_if(m_agents.begin(), m_agents.end(),
                                     [](const AgentStatus& s) { return s.kind == AgentKind::ostrel; });
        if (at == m_agents.end())
            return;
        const AgentStatus old = *at;
        if (fresh.working) {
            const AgentDate moment = now();
            const auto last = m_lastWorking.find(AgentKind::ostrel);
            if (!old.working && onStart && (last == m_lastWorking.end() || secondsBetween(moment, last->second) > kSameRun))
                onStart(fresh);
            m_lastWorking[AgentKind::ostrel] = moment;
        }
        if (!(fresh == old)) {
            auto copy = m_agents;
            copy[std::size_t(at - m_agents.begin())] = std::move(fresh);
            publish(std::move(copy));
        }
        record(finishes);
    });
}

void AgentMonitor::refreshClaude() {
    if (m_readingSessions)
        return;
    const auto claude = std::find_if(m_agents.begin(), m_agents.end(),
                                     [](const AgentStatus& s) { return s.kind == AgentKind::claude; });
    if (claude == m_agents.end() || !claude->installed)
        return;
    m_readingSessions = true;
    std::weak_ptr<int> alive = m_alive;
    m_scanner->readClaudeSessions([this, alive](std::vector<ClaudeSessions::Live> live) {
        if (alive.expired())
            return;
        m_readingSessions = false;
        const auto at = std::find_if(m_agents.begin(), m_agents.end(),
                                     [](const AgentStatus& s) { return s.kind == AgentKind::claude; });
        if (at == m_agents.end())
            return;
        AgentStatus merged = merge(live, *at, now());
        if (merged == *at)
            return;
        auto copy = m_agents;
        copy[std::size_t(at - m_agents.begin())] = std::move(merged);
        publish(std::move(copy));
    });
}

AgentStatus AgentMonitor::merge(const std::vector<ClaudeSessions::Live>& live, const AgentStatus& status, AgentDate now) {
    std::vector<AgentChat> chats = status.chats;
    std::erase_if(chats, [&](const AgentChat& chat) {
        return chat.pid && std::none_of(live.begin(), live.end(),
                                        [&](const ClaudeSessions::Live& session) { return session.sessionId == chat.id; });
    });
    for (const ClaudeSessions::Live& session : live) {
        const bool busy = session.busy();
        const bool waiting = session.waiting();
        const bool active = busy || waiting;
        const AgentDate stamp = session.statusSince.value_or(now);
        const auto found = std::find_if(chats.begin(), chats.end(),
                                        [&](const AgentChat& chat) { return chat.id == session.sessionId; });
        if (found != chats.end()) {
            AgentChat& chat = *found;
            if (chat.working == busy && chat.waiting == waiting && chat.waitingFor == session.waitingFor)
                continue;
            chat.working = busy;
            chat.waiting = waiting;
            chat.waitingFor = session.waitingFor;
            if (active) {
                if (!chat.since)
                    chat.since = stamp;
            } else {
                chat.since.reset();
                chat.task.reset();
            }
            chat.last = std::max(chat.last, stamp);
        } else {
            AgentChat chat(session.sessionId);
            chat.title = session.name;
            chat.projectPath = session.cwd;
            chat.project = AgentText::project(session.cwd, agentHome());
            chat.pid = session.pid;
            chat.working = busy;
            chat.waiting = waiting;
            chat.waitingFor = session.waitingFor;
            if (active)
                chat.since = stamp;
            chat.last = stamp;
            chats.push_back(std::move(chat));
        }
    }
    if (chats == status.chats)
        return status;
    AgentStatus merged = status;
    merged.chats = AgentChat::ordered(std::move(chats));
    std::int64_t busyCount = 0;
    std::optional<AgentDate> latest;
    bool anyWaiting = false;
    for (const AgentChat& chat : merged.chats) {
        anyWaiting = anyWaiting || chat.waiting;
        if (!(chat.working || chat.waiting))
            continue;
        ++busyCount;
        if (chat.since && (!latest || *chat.since > *latest))
            latest = chat.since;
    }
    merged.working = busyCount > 0;
    merged.runs = busyCount;
    merged.waiting = anyWaiting;
    if (busyCount == 0)
        merged.since.reset();
    else if (!merged.since)
        merged.since = latest;
    return merged;
}

void AgentMonitor::publish(std::vector<AgentStatus> statuses) {
    const ChatMap old = chatsOf(m_agents);
    const ChatMap fresh = chatsOf(statuses);
    if (!(statuses == m_agents)) {
        m_agents = std::move(statuses);
        changed();
    }
    for (const auto& [key, entry] : fresh) {
        if (!entry.second.waiting)
            continue;
        const auto before = old.find(key);
        if ((before == old.end() || !before->second.second.waiting) && onChatWaiting)
            onChatWaiting(entry.first, entry.second);
    }
    for (const auto& [key, entry] : old) {
        if (!entry.second.waiting)
            continue;
        const auto after = fresh.find(key);
        if (after != fresh.end() && after->second.second.waiting)
            continue;
        if (onChatAnswered)
            onChatAnswered(entry.first, after != fresh.end() ? after->second.second : entry.second);
    }
}

void AgentMonitor::record(const std::vector<AgentFinish>& finishes) {
    if (finishes.empty())
        return;
    for (const AgentFinish& finish : finishes) {
        m_recent.insert(m_recent.begin(), finish);
        if (onFinish)
            onFinish(finish);
    }
    if (m_recent.size() > kRecent)
        m_recent.resize(kRecent);
    changed();
}

std::vector<AgentStatus> AgentMonitor::installed() const {
    std::vector<AgentStatus> out;
    std::copy_if(m_agents.begin(), m_agents.end(), std::back_inserter(out), [](const AgentStatus& s) { return s.installed; });
    return out;
}

std::vector<AgentStatus> AgentMonitor::working() const {
    std::vector<AgentStatus> out;
    std::copy_if(m_agents.begin(), m_agents.end(), std::back_inserter(out), [](const AgentStatus& s) { return s.working; });
    return out;
}

AgentStatus AgentMonitor::status(AgentKind kind) const {
    for (const AgentStatus& status : m_agents)
        if (status.kind == kind)
            return status;
    return AgentStatus(kind);
}

std::int64_t AgentMonitor::tokensToday() const { return tokens(false); }

std::int64_t AgentMonitor::busyChats() const {
    std::int64_t count = 0;
    for (const AgentStatus& status : m_agents)
        for (const AgentChat& chat : status.chats)
            count += (chat.working || chat.waiting) ? 1 : 0;
    return count;
}

std::int64_t AgentMonitor::tokens(bool week) const {
    std::int64_t sum = 0;
    for (const AgentStatus& status : m_agents)
        sum = addCounts(sum, week ? status.tokensWeek : status.tokensToday);
    return sum;
}

CodeTally AgentMonitor::code(bool week) const {
    CodeTally tally;
    for (const AgentStatus& status : m_agents)
        tally.add(week ? status.codeWeek : status.code);
    return tally;
}

SurfaceUsage AgentMonitor::usage(AgentSurface surface, bool week) const {
    SurfaceUsage usage;
    for (const AgentStatus& status : m_agents) {
        const SurfaceMap& map = week ? status.surfacesWeek : status.surfaces;
        if (auto entry = map.find(surface); entry != map.end())
            usage.add(entry->second);
    }
    return usage;
}

void AgentMonitor::preview(std::vector<AgentStatus> statuses) {
    m_agents = std::move(statuses);
    m_ready = true;
    changed();
}

} // namespace pelmora
