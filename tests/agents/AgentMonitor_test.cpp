// SPDX-License-Identifier: MIT
#include "agents/AgentMonitor.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// A reader that answers from a script the test fills: one answer per scan, the last kept.
struct Script {
    std::mutex mutex;
    std::map<AgentKind, std::deque<AgentReader::ScanResult>> answers;
    std::vector<std::pair<AgentKind, bool>> scans; // kind, initial

    void push(AgentStatus status, std::vector<AgentFinish> finishes = {}) {
        std::lock_guard lock(mutex);
        auto& queue = answers[status.kind];
        queue.clear();
        queue.emplace_back(std::move(status), std::move(finishes));
    }
};

class ScriptedReader final : public AgentReader {
public:
    ScriptedReader(AgentKind kind, Script& script) : m_kind(kind), m_script(script) {}
    AgentKind kind() const override { return m_kind; }
    ScanResult scan(AgentDate, bool initial) override {
        std::lock_guard lock(m_script.mutex);
        m_script.scans.emplace_back(m_kind, initial);
        auto& queue = m_script.answers[m_kind];
        if (queue.empty())
            return {AgentStatus(m_kind), {}};
        ScanResult answer = queue.front();
        if (queue.size() > 1)
            queue.pop_front();
        else
            queue.front().second.clear(); // a finish is reported once
        return answer;
    }

private:
    AgentKind m_kind;
    Script& m_script;
};

struct MonitorHarness {
    ManualRunLoop loop;
    MemoryAppBus bus;
    Script script;
    std::mutex liveMutex;
    std::vector<ClaudeSessions::Live> live;
    std::unique_ptr<AgentMonitor> monitor;
    std::vector<std::string> events;

    MonitorHarness() {
        AgentScanner::Parts parts;
        // Listed out of order on purpose: the scan sorts by kind.
        for (AgentKind kind : {AgentKind::copilot, AgentKind::claude, AgentKind::opencode, AgentKind::codex, AgentKind::cursor})
            parts.readers.push_back(std::make_unique<ScriptedReader>(kind, script));
        parts.studio = std::make_unique<ScriptedReader>(AgentKind::ostrel, script);
        parts.sessions = [this] {
            std::lock_guard lock(liveMutex);
            return live;
        };
        monitor = std::make_unique<AgentMonitor>(loop, &bus, std::move(parts));
        monitor->onStart = [this](const AgentStatus& s) { events.push_back("start " + std::string(rawValue(s.kind))); };
        monitor->onFinish = [this](const AgentFinish& f) { events.push_back("finish " + f.project.value_or("")); };
        monitor->onChatWaiting = [this](AgentKind k, const AgentChat& c) {
            events.push_back("waiting " + std::string(rawValue(k)) + "|" + c.id);
        };
        monitor->onChatAnswered = [this](AgentKind k, const AgentChat& c) {
            events.push_back("answered " + std::string(rawValue(k)) + "|" + c.id + (c.waiting ? " still" : ""));
        };
    }
    void settle() {
        monitor->scanner().drain();
        loop.runPending();
    }
    // Moves virtual time on, letting each timer's background work land before the next.
    void tick(std::chrono::seconds by) {
        for (auto s = 0s; s < by; ++s) {
            loop.advance(1s);
            settle();
        }
    }
    void setLive(std::vector<ClaudeSessions::Live> sessions) {
        std::lock_guard lock(liveMutex);
        live = std::move(sessions);
    }
};

AgentStatus working(AgentKind kind, bool on = true) {
    AgentStatus status(kind);
    status.installed = true;
    status.working = on;
    return status;
}

AgentChat chat(std::string id, bool waiting, std::optional<std::int32_t> pid = std::nullopt) {
    AgentChat c(std::move(id));
    c.waiting = waiting;
    c.pid = pid;
    return c;
}

ClaudeSessions::Live session(std::string id, std::string status, std::int32_t pid = 100) {
    ClaudeSessions::Live live;
    live.pid = pid;
    live.sessionId = std::move(id);
    live.status = std::move(status);
    live.cwd = "/work/shop";
    live.name = "Shop chat";
    return live;
}

} // namespace

TEST(AgentMonitor, StartsOnceAndPublishesSixStatusesInKindOrder) {
    MonitorHarness h;
    EXPECT_EQ(h.monitor->agents().size(), 6u);
    EXPECT_FALSE(h.monitor->ready());
    h.monitor->start();
    h.monitor->start();
    EXPECT_EQ(h.loop.timerCount(), 2u);
    h.settle();
    EXPECT_TRUE(h.monitor->ready());
    std::vector<AgentKind> kinds;
    for (const auto& s : h.monitor->agents())
        kinds.push_back(s.kind);
    EXPECT_EQ(kinds, std::vector<AgentKind>(kAllAgentKinds.begin(), kAllAgentKinds.end()));
    {
        std::lock_guard lock(h.script.mutex);
        ASSERT_EQ(h.script.scans.size(), 6u);
        EXPECT_TRUE(h.script.scans.back().second); // the first scan is the initial one
    }
    h.tick(3s);
    {
        std::lock_guard lock(h.script.mutex);
        EXPECT_EQ(h.script.scans.size(), 12u);
        EXPECT_FALSE(h.script.scans.back().second);
    }
    h.monitor->stop();
    EXPECT_EQ(h.loop.timerCount(), 0u);
    h.tick(6s);
    std::lock_guard lock(h.script.mutex);
    EXPECT_EQ(h.script.scans.size(), 12u);
}

TEST(AgentMonitor, StartIsRaisedOncePerRunAfterTheFirstScan) {
    MonitorHarness h;
    h.script.push(working(AgentKind::codex));
    h.monitor->start();
    h.settle();
    EXPECT_TRUE(h.events.empty()); // already working at the first scan
    h.tick(3s);
    EXPECT_TRUE(h.events.empty()); // still the same run
    // Seen working at 3 s, quiet, then seen working again exactly 120 s later: the same run.
    h.script.push(working(AgentKind::codex, false));
    h.tick(117s);
    h.script.push(working(AgentKind::codex));
    h.tick(3s);
    EXPECT_TRUE(h.events.empty());
    // Quiet for longer than 120 s: a new run.
    h.script.push(working(AgentKind::codex, false));
    h.tick(123s);
    h.script.push(working(AgentKind::codex));
    h.tick(3s);
    EXPECT_EQ(h.events, std::vector<std::string>{"start codex"});
}

TEST(AgentMonitor, FinishesGoToTheFrontAndEightAreKept) {
    MonitorHarness h;
    h.monitor->start();
    h.settle();
    std::vector<AgentFinish> first;
    for (int i = 0; i < 3; ++i)
        first.push_back(AgentFinish{AgentKind::codex, "old" + std::to_string(i), 60, false, {}, {}});
    h.script.push(working(AgentKind::codex, false), first);
    h.tick(3s);
    std::vector<AgentFinish> batch;
    for (int i = 0; i < 7; ++i)
        batch.push_back(AgentFinish{AgentKind::codex, "new" + std::to_string(i), 60, false, {}, {}});
    h.script.push(working(AgentKind::codex, false), batch);
    h.tick(3s);
    ASSERT_EQ(h.monitor->recent().size(), 8u);
    EXPECT_EQ(h.monitor->recent().front().project, "new6");
    EXPECT_EQ(h.monitor->recent()[6].project, "new0");
    EXPECT_EQ(h.monitor->recent()[7].project, "old2");
    EXPECT_EQ(h.events.size(), 10u);
}

TEST(AgentMonitor, ChatEventsOncePerTransition) {
    MonitorHarness h;
    auto status = working(AgentKind::codex);
    status.chats = {chat("c1", true)};
    auto other = working(AgentKind::cursor);
    other.chats = {chat("c1", false)}; // the same id in another kind is another chat
    h.script.push(status);
    h.script.push(other);
    h.monitor->start();
    h.settle();
    EXPECT_EQ(h.events, std::vector<std::string>{"waiting codex|c1"});
    h.tick(3s); // still waiting: nothing
    EXPECT_EQ(h.events.size(), 1u);
    status.chats = {}; // gone: answered with the last known chat
    h.script.push(status);
    h.tick(3s);
    EXPECT_EQ(h.events, (std::vector<std::string>{"waiting codex|c1", "answered codex|c1 still"}));
    // Identical scans change nothing and notify nobody.
    int notices = 0;
    h.monitor->observe([&] { ++notices; });
    h.tick(6s);
    EXPECT_EQ(notices, 0);
}

TEST(AgentMonitor, MergesLiveClaudeSessionsEverySecond) {
    MonitorHarness h;
    auto claude = working(AgentKind::claude, false);
    claude.chats = {chat("gone", false, 55), chat("kept", false)};
    h.script.push(claude);
    h.monitor->start();
    h.settle();
    h.setLive({session("s1", "waiting")});
    h.tick(1s);
    const AgentStatus merged = h.monitor->status(AgentKind::claude);
    ASSERT_EQ(merged.chats.size(), 2u);
    EXPECT_EQ(merged.chats[0].id, "s1");
    EXPECT_EQ(merged.chats[0].project, "shop");
    EXPECT_EQ(merged.chats[0].title, "Shop chat");
    EXPECT_EQ(merged.chats[0].pid, 100);
    EXPECT_EQ(merged.chats[0].since, agentDate(h.loop.now()));
    EXPECT_EQ(merged.chats[1].id, "kept");
    EXPECT_TRUE(merged.working);
    EXPECT_TRUE(merged.waiting);
    EXPECT_EQ(merged.runs, 1);
    EXPECT_EQ(h.events, std::vector<std::string>{"waiting claude|s1"});
    // The session is answered and idles: the chat stops waiting, the agent stops working.
    h.setLive({session("s1", "idle")});
    h.tick(1s);
    const AgentStatus idle = h.monitor->status(AgentKind::claude);
    EXPECT_FALSE(idle.working);
    EXPECT_FALSE(idle.waiting);
    EXPECT_EQ(idle.runs, 0);
    EXPECT_FALSE(idle.since);
    EXPECT_EQ(h.events.back(), "answered claude|s1");
    // The session ends: its chat, which has a process, goes.
    // (A full scan at 3 s puts the reader's chats back; the next merge takes the dead one out.)
    h.setLive({});
    h.tick(2s);
    EXPECT_EQ(h.monitor->status(AgentKind::claude).chats.size(), 1u);
}

TEST(AgentMonitor, MergeLeavesAnUnchangedSessionAlone) {
    AgentStatus status(AgentKind::claude);
    AgentChat busy("s1");
    busy.working = true;
    busy.since = AgentDate{} + std::chrono::seconds(5);
    busy.last = AgentDate{} + std::chrono::seconds(6);
    status.chats = {busy};
    const auto live = session("s1", "busy");
    const AgentDate now = AgentDate{} + std::chrono::seconds(1000);
    EXPECT_EQ(AgentMonitor::merge({live}, status, now), status);
    // A chat without process id stays even without its session.
    AgentStatus bare(AgentKind::claude);
    bare.chats = {chat("x", false)};
    EXPECT_EQ(AgentMonitor::merge({}, bare, now), bare);
}

TEST(AgentMonitor, SessionsAreReadOnlyWhileClaudeIsInstalled) {
    MonitorHarness h;
    h.monitor->start();
    h.settle();
    h.setLive({session("s1", "busy")});
    h.tick(2s);
    EXPECT_TRUE(h.monitor->status(AgentKind::claude).chats.empty());
}

TEST(AgentMonitor, StudioNoticeScansTheStudio) {
    MonitorHarness h;
    h.monitor->start();
    h.settle();
    auto studio = working(AgentKind::ostrel);
    h.script.push(studio);
    h.bus.deliver(AgentMonitor::kStudioNotice, "");
    h.settle();
    EXPECT_EQ(h.events, std::vector<std::string>{"start ostrel"});
    EXPECT_TRUE(h.monitor->status(AgentKind::ostrel).working);
    h.bus.deliver(AgentMonitor::kStudioNotice, "");
    h.settle();
    EXPECT_EQ(h.events.size(), 1u);
    std::lock_guard lock(h.script.mutex);
    EXPECT_FALSE(h.script.scans.back().second); // never an initial scan
}

TEST(AgentMonitor, DerivedFiguresAndPreview) {
    MonitorHarness h;
    auto a = working(AgentKind::claude);
    a.tokensToday = 10;
    a.tokensWeek = 100;
    a.chats = {chat("1", true), chat("2", false)};
    auto b = working(AgentKind::codex, false);
    b.tokensToday = 5;
    b.tokensWeek = 50;
    b.installed = false;
    h.monitor->preview({a, b});
    EXPECT_TRUE(h.monitor->ready());
    EXPECT_EQ(h.monitor->tokens(true), 150);
    EXPECT_EQ(h.monitor->tokensToday(), 15);
    EXPECT_EQ(h.monitor->busyChats(), 1);
    EXPECT_EQ(h.monitor->installed().size(), 1u);
    EXPECT_EQ(h.monitor->working().size(), 1u);
    EXPECT_EQ(h.monitor->status(AgentKind::ostrel), AgentStatus(AgentKind::ostrel));
    EXPECT_EQ(h.monitor->usage(AgentSurface::vscode, false), SurfaceUsage{});
    EXPECT_TRUE(h.events.empty());
}
