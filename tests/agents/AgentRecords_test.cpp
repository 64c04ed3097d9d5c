// SPDX-License-Identifier: MIT
#include "agents/AgentStatus.h"
#include "agents/AgentWeek.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

AgentDate at(std::int64_t seconds) { return AgentDate{std::chrono::seconds{seconds}}; }

AgentChat chat(const char* id, bool waiting, bool working, std::optional<AgentDate> since, AgentDate last) {
    AgentChat c(id);
    c.waiting = waiting;
    c.working = working;
    c.since = since;
    c.last = last;
    return c;
}

} // namespace

TEST(AgentRecords, KindsAndRawValues) {
    EXPECT_EQ(agentKindFromRaw("claude"), AgentKind::claude);
    for (const char* bad : {"Claude", "claude ", ""})
        EXPECT_FALSE(agentKindFromRaw(bad)) << bad;
    EXPECT_EQ(kAllAgentKinds.front(), AgentKind::claude);
    EXPECT_EQ(kAllAgentKinds.back(), AgentKind::ostrel);
    EXPECT_EQ(rawValue(AgentKind::opencode), "opencode");
    EXPECT_EQ(agentTitle(AgentKind::ostrel), "Ostrel Engine Studio");
    EXPECT_EQ(agentShortName(AgentKind::ostrel), "Studio");
    EXPECT_EQ(agentSymbol(AgentKind::cursor), "cursorarrow.rays");
    EXPECT_EQ(agentTint(AgentKind::claude), (AgentTint{0.85, 0.47, 0.34}));
    EXPECT_FALSE(agentEffortFromRaw("High"));
    EXPECT_EQ(agentSurfaceFromRaw("vscode"), AgentSurface::vscode);
    EXPECT_EQ(bars(AgentEffort::ultra), 5);
    EXPECT_EQ(bars(AgentEffort::max), 5);
    EXPECT_EQ(bars(AgentEffort::minimal), 1);
    EXPECT_EQ(bars(AgentEffort::low), 1);
}

TEST(AgentRecords, EffortWords) {
    struct Case {
        std::optional<std::string> text;
        std::optional<AgentEffort> effort;
    };
    const Case cases[] = {{"X-High", AgentEffort::xhigh}, {"extra high", AgentEffort::xhigh},
                          {"VeryHigh", AgentEffort::xhigh}, {"extra_high", AgentEffort::xhigh},
                          {"Max", AgentEffort::max},       {"min", AgentEffort::minimal},
                          {"med", AgentEffort::medium},     {"minimum", std::nullopt},
                          {"", std::nullopt},               {std::nullopt, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(agentEffortFromWords(c.text), c.effort) << c.text.value_or("<absent>");
}

TEST(AgentRecords, StatusEqualityIsWhole) {
    EXPECT_EQ(AgentStatus(AgentKind::codex), AgentStatus(AgentKind::codex));
    EXPECT_NE(AgentStatus(AgentKind::codex), AgentStatus(AgentKind::claude));
    AgentStatus a(AgentKind::claude);
    a.chats = {AgentChat("x"), AgentChat("y")};
    AgentStatus b = a;
    std::swap(b.chats[0], b.chats[1]);
    EXPECT_NE(a, b);
    b = a;
    b.chats[1].last = at(5);
    EXPECT_NE(a, b);
    const AgentChat fresh("id");
    EXPECT_EQ(fresh.last, kDistantPast);
    EXPECT_FALSE(fresh.pid);
    EXPECT_FALSE(fresh.working || fresh.waiting);
}

TEST(AgentRecords, AsksPermission) {
    AgentChat c("c");
    c.waiting = true;
    c.waitingFor = "Needs PERMISSION to run Bash";
    EXPECT_TRUE(c.asksPermission());
    c.waitingFor.reset();
    EXPECT_FALSE(c.asksPermission());
    c.waiting = false;
    c.waitingFor = "permission prompt";
    EXPECT_FALSE(c.asksPermission());
}

TEST(AgentRecords, ChatOrder) {
    const AgentDate base = at(1'800'000'000);
    std::vector<AgentChat> chats = {chat("A", false, false, {}, base + 10h), chat("B", false, true, base + 9h, base),
                                    chat("C", true, false, {}, base), chat("D", false, true, {}, base),
                                    chat("E", false, false, {}, base + 11h)};
    std::string order;
    for (const auto& c : AgentChat::ordered(chats))
        order += c.id;
    EXPECT_EQ(order, "CBDEA");
    std::vector<AgentChat> tie = {chat("P", false, false, {}, base), chat("Q", false, false, {}, base)};
    EXPECT_EQ(AgentChat::ordered(tie)[0].id, "P");
}

TEST(AgentRecords, SurfaceUsageAdd) {
    SurfaceUsage usage;
    SurfaceUsage early{10, 2, {}, "Opus 4", kDistantPast};
    usage.add(early);
    EXPECT_EQ(usage.tokens, 10);
    EXPECT_FALSE(usage.model);
    usage.add(SurfaceUsage{1, 0, {}, "Sonnet 4.5", at(100)});
    usage.add(SurfaceUsage{1, 0, {}, std::nullopt, at(200)});
    EXPECT_EQ(usage.model, "Sonnet 4.5");
    EXPECT_EQ(usage.last, at(200));
    EXPECT_EQ(usage.tokens, 12);
}

class AgentWeekTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_oldTZ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        if (m_oldTZ)
            setenv("TZ", m_oldTZ->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> m_oldTZ;
};

TEST_F(AgentWeekTest, SevenDaysEndingTodayAndSums) {
    // 2026-03-10 00:30 in Berlin is still 2026-03-09 in UTC.
    const AgentDate now = at(1'773'099'000);
    const auto days = AgentWeek::days(now);
    ASSERT_EQ(days.size(), 7u);
    const std::int64_t today = AgentTime::day(now);
    EXPECT_EQ(days.back(), today);
    EXPECT_EQ(today, 20522); // 2026-03-10
    std::map<std::int64_t, SurfaceMap> byDay;
    byDay[today - 7][AgentSurface::terminal] = {1000, 0, {}, "old", at(1)};
    byDay[today + 1][AgentSurface::terminal] = {1000, 0, {}, "future", at(2)};
    byDay[today - 2][AgentSurface::terminal] = {100, 0, {}, "A", now - 48h};
    byDay[today - 1][AgentSurface::terminal] = {200, 0, {}, "B", now - 24h};
    byDay[today][AgentSurface::terminal] = {300, 0, {}, std::nullopt, now};
    const SurfaceMap week = AgentWeek::surfaces(byDay, now);
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week.at(AgentSurface::terminal).tokens, 600);
    EXPECT_EQ(week.at(AgentSurface::terminal).model, "B");
    EXPECT_EQ(week.at(AgentSurface::terminal).last, now);
    EXPECT_TRUE(AgentWeek::surfaces({}, now).empty());

    std::map<std::int64_t, CodeTally> code;
    code[today - 1] = CodeTally{3, 1, {}, {"f.txt"}};
    code[today] = CodeTally{2, 0, {}, {"f.txt"}};
    code[today - 9] = CodeTally{50, 50, {"x"}, {}};
    const CodeTally weekCode = AgentWeek::code(code, now);
    EXPECT_EQ(weekCode.added, 5);
    EXPECT_EQ(weekCode.removed, 1);
    EXPECT_EQ(weekCode.filesEdited(), 1);
    EXPECT_TRUE(AgentWeek::code({}, now).isEmpty());
}

TEST(AgentRecords, LimitsAndFinishes) {
    const AgentLimit a{AgentLimit::Window::minutes(300), std::nullopt, std::nullopt, 10};
    const AgentLimit b{AgentLimit::Window::minutes(300), std::nullopt, std::nullopt, 11};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(AgentLimit::Window::minutes(10080), AgentLimit::Window::days(7));
    const std::hash<AgentLimit::Window> hash;
    EXPECT_EQ(hash(AgentLimit::Window::days(7)), hash(AgentLimit::Window::days(7)));
    EXPECT_NE(hash(AgentLimit::Window::minutes(7)), hash(AgentLimit::Window::days(7)));
    AgentFinish f{AgentKind::claude, "p", 3.0, false, std::nullopt, "t"};
    AgentFinish g = f;
    EXPECT_EQ(f, g);
    g.duration = 4;
    EXPECT_NE(f, g);
}
