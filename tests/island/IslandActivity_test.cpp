// SPDX-License-Identifier: MIT
#include "HubFixture.h"
#include "IslandDoubles.h"
#include "HomeDoubles.h"

#include "island/IslandActivity.h"

#include <cctype>
#include <functional>

using namespace std::chrono_literals;
using pelmora::IslandActivity;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::IslandTab;
using pelmora::Suite;
using Kind = IslandActivity::Kind;
using Mode = IslandModel::Mode;

namespace {

class Activity : public pelmora::test::HubFixture {
public:
    Activity() { makeModel(); }
    Suite& hub() { return model->hub(); }
    QUuid ringOne(double minutes) {
        const QUuid id = hub().timers().add(minutes);
        hub().timers().tick(loop.now() + std::chrono::seconds(int(minutes * 60) + 1), false);
        return id;
    }
};

struct ChoiceRow {
    const char* name;
    std::function<IslandActivity(class ActivityRow&)> arrange; // answers the expected activity
};

class ActivityRow : public Activity, public testing::WithParamInterface<ChoiceRow> {
public:
    using Activity::hub;
    using Activity::loop;
    using Activity::ringOne;
};

TEST_P(ActivityRow, ChoiceOverHubStates) {
    const ChoiceRow& row = GetParam();
    const IslandActivity expected = row.arrange(*this);
    EXPECT_EQ(IslandActivity::current(hub()), expected);
    EXPECT_EQ(IslandActivity::openingTab(hub()), std::nullopt) << "no call, no call tab";
    EXPECT_EQ(IslandActivity::companion(hub(), expected), std::nullopt) << "no agent works";
}

INSTANTIATE_TEST_SUITE_P(Hub, ActivityRow, testing::Values(
        ChoiceRow{"nothing", [](ActivityRow&) { return IslandActivity{}; }},
        ChoiceRow{"muted microphones", [](ActivityRow& t) {
             t.hub().setMicMuted(true);
             return IslandActivity::of(Kind::micMuted);
         }},
        ChoiceRow{"running timer outranks muted microphones", [](ActivityRow& t) {
             t.hub().setMicMuted(true);
             return IslandActivity::with(Kind::timer, t.hub().timers().add(5));
         }},
        ChoiceRow{"nearest of running timers", [](ActivityRow& t) {
             const QUuid paused = t.hub().timers().add(10);
             t.hub().timers().pause(paused);
             t.hub().timers().add(5);
             return IslandActivity::with(Kind::timer, t.hub().timers().add(2));
         }},
        ChoiceRow{"first of paused timers", [](ActivityRow& t) {
             const QUuid a = t.hub().timers().add(10);
             const QUuid b = t.hub().timers().add(3);
             t.hub().timers().pause(a);
             t.hub().timers().pause(b);
             return IslandActivity::with(Kind::timer, a);
         }},
        ChoiceRow{"timers switched off", [](ActivityRow& t) {
             t.hub().settings.islandTimers = false;
             t.hub().timers().add(5);
             return IslandActivity{};
         }},
        ChoiceRow{"live activity outranks a running timer", [](ActivityRow& t) {
             t.hub().timers().add(5);
             auto live = t.hub().live().start("arrow.down", Qt::blue, "Copying");
             return IslandActivity::with(Kind::live, live->id());
         }},
        ChoiceRow{"live activity shows with every island switch off", [](ActivityRow& t) {
             t.hub().settings.islandTimers = false;
             t.hub().settings.islandAgents = false;
             auto live = t.hub().live().start("arrow.down", Qt::blue, "Copying");
             return IslandActivity::with(Kind::live, live->id());
         }},
        ChoiceRow{"finished live activity gives way to an older running one", [](ActivityRow& t) {
             auto older = t.hub().live().start("arrow.down", Qt::blue, "Older");
             auto newer = t.hub().live().start("arrow.down", Qt::blue, "Newer");
             newer->finish();
             return IslandActivity::with(Kind::live, older->id());
         }},
        ChoiceRow{"ringing timer outranks everything", [](ActivityRow& t) {
             const QUuid ringing = t.ringOne(1);
             t.hub().live().start("arrow.down", Qt::blue, "Copying");
             t.hub().setMicMuted(true);
             return IslandActivity::with(Kind::ringing, ringing);
         }},
        ChoiceRow{"two ringing: the earlier in the list", [](ActivityRow& t) {
             const QUuid first = t.hub().timers().add(2);
             t.hub().timers().add(1);
             t.hub().timers().tick(t.loop.now() + 200s, false);
             return IslandActivity::with(Kind::ringing, first);
         }}),
                         [](const testing::TestParamInfo<ChoiceRow>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Playing music comes after a live activity and before agents and timers, behind its switch.
TEST_F(Activity, PlayingMusicIsTheMediaActivity) {
    pelmora::test::FakeNowPlaying playing(loop);
    hub().setNowPlaying(&playing);
    hub().timers().add(5);
    playing.current = pelmora::NowPlayingItem{"Song", "Ada", "", 200, 0, 1, loop.now(), true, 42};
    EXPECT_EQ(IslandActivity::current(hub()), IslandActivity::of(Kind::media));
    auto live = hub().live().start("arrow.down", Qt::blue, "Copying");
    EXPECT_EQ(IslandActivity::current(hub()).kind, Kind::live);
    live->finish();
    hub().settings.islandMusic = false;
    EXPECT_EQ(IslandActivity::current(hub()).kind, Kind::timer);
    hub().settings.islandMusic = true;
    playing.current->playing = false;
    EXPECT_EQ(IslandActivity::current(hub()).kind, Kind::timer) << "paused music is no activity";
    hub().setNowPlaying(nullptr);
}

TEST_F(Activity, EqualityTakesThePayload) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    EXPECT_EQ(IslandActivity::with(Kind::timer, a), IslandActivity::with(Kind::timer, a));
    EXPECT_NE(IslandActivity::with(Kind::timer, a), IslandActivity::with(Kind::timer, b));
    EXPECT_NE(IslandActivity::with(Kind::timer, a), IslandActivity::with(Kind::ringing, a));
    EXPECT_NE(IslandActivity::working(pelmora::AgentKind::claude), IslandActivity::working(pelmora::AgentKind::codex));
}

TEST_F(Activity, CancelledTimerIsNoLongerShown) {
    const QUuid id = hub().timers().add(5);
    ASSERT_EQ(IslandActivity::current(hub()).kind, Kind::timer);
    hub().timers().cancel(id);
    EXPECT_EQ(IslandActivity::current(hub()), IslandActivity{});
}

TEST_F(Activity, LayoutSizes) {
    const IslandActivity none{};
    const IslandActivity timer = IslandActivity::with(Kind::timer, QUuid::createUuid());
    struct Row {
        const char* name;
        IslandModel::Size notch;
        bool hasNotch;
        std::function<void(IslandModel&)> arrange;
        IslandActivity activity;
        IslandModel::Size size;
    };
    const auto nothing = [](IslandModel&) {};
    const auto hud = [](IslandModel& m) { m.show(pelmora::IslandHUD{"speaker.wave.2.fill", "Speakers", 0.4, false}); };
    const auto twoButtons = [](IslandModel& m) {
        IslandNotice n("hand.raised.fill", Qt::red, "Allow?");
        n.action = [] {};
        n.actionTitle = "Allow";
        n.secondTitle = "Deny";
        n.second = [] {};
        m.post(std::move(n));
    };
    const auto oneButton = [](IslandModel& m) {
        IslandNotice n("timer", Qt::red, "Done");
        n.action = [] {};
        n.actionTitle = "+1 min";
        m.post(std::move(n));
    };
    const auto expanded = [](IslandModel& m) { m.expand(IslandTab::files); };
    const Row rows[] = {
        {"collapsed, nothing, notch", {200, 32}, true, nothing, none, {200, 32}},
        {"collapsed, nothing, no notch", {190, 24}, false, nothing, none, {0, 0}},
        {"collapsed, activity", {200, 32}, true, nothing, timer, {304, 32}},
        {"collapsed, activity, no notch", {190, 28}, false, nothing, timer, {294, 28}},
        {"peek for a level", {200, 32}, true, hud, none, {420, 86}},
        {"peek for a two-button notice", {200, 32}, true, twoButtons, none, {500, 86}},
        {"peek for a one-button notice", {200, 32}, true, oneButton, none, {420, 86}},
        {"peek on a wide notch", {320, 32}, true, hud, none, {432, 86}},
        {"expanded on files", {200, 32}, true, expanded, none, {668, 32 + 190}},
    };
    for (const Row& row : rows) {
        pelmora::ManualRunLoop rowLoop;
        IslandModel m(rowLoop);
        m.setNotch(row.notch);
        m.setHasNotch(row.hasNotch);
        row.arrange(m);
        EXPECT_EQ(pelmora::IslandLayout::size(m, row.activity), row.size) << row.name;
    }
    EXPECT_EQ(pelmora::IslandLayout::ear(Mode::collapsed), 6);
    EXPECT_EQ(pelmora::IslandLayout::radius(Mode::collapsed), 10);
    EXPECT_EQ(pelmora::IslandLayout::ear(Mode::peek), 10);
    EXPECT_EQ(pelmora::IslandLayout::radius(Mode::peek), 22);
    EXPECT_EQ(pelmora::IslandLayout::ear(Mode::expanded), 14);
    EXPECT_EQ(pelmora::IslandLayout::radius(Mode::expanded), 30);
    EXPECT_EQ(pelmora::CompanionBubble::width(32), 44);
}

pelmora::AgentStatus working(pelmora::AgentKind kind, bool waiting = false) {
    pelmora::AgentStatus s(kind);
    s.installed = true;
    s.working = true;
    s.waiting = waiting;
    return s;
}

TEST_F(Activity, AgentsDownloadsAndTheCompanion) {
    using pelmora::AgentKind;
    pelmora::test::MemoryDownloads downloads;
    hub().setDownloads(&downloads);
    struct Row {
        const char* name;
        std::function<void()> arrange;
        IslandActivity current;
        std::optional<AgentKind> companion;
    };
    const auto agents = [this](std::vector<pelmora::AgentStatus> list) { hub().agents().preview(std::move(list)); };
    const QUuid none;
    const Row rows[] = {
        {"first working agent", [&] { agents({working(AgentKind::claude)}); }, IslandActivity::working(AgentKind::claude),
         std::nullopt},
        {"a waiting agent comes first",
         [&] { agents({working(AgentKind::claude), working(AgentKind::codex, true)}); },
         IslandActivity::working(AgentKind::codex), std::nullopt},
        {"an idle agent does not count",
         [&] {
             auto idle = working(AgentKind::claude);
             idle.working = false;
             agents({idle});
         },
         IslandActivity{}, std::nullopt},
        {"agents switched off",
         [&] {
             hub().settings.islandAgents = false;
             agents({working(AgentKind::claude)});
         },
         IslandActivity{}, std::nullopt},
        {"a running timer ranks below agents, the agent stands beside nothing else",
         [&] {
             hub().timers().add(5);
             agents({working(AgentKind::cursor)});
         },
         IslandActivity::working(AgentKind::cursor), std::nullopt},
        {"a download with nothing above it",
         [&] { downloads.set({pelmora::test::MemoryDownloads::running("a", 1, 10)}, {}); },
         IslandActivity::of(Kind::download), std::nullopt},
        {"downloads switched off",
         [&] {
             hub().settings.islandDownloads = false;
             downloads.set({pelmora::test::MemoryDownloads::running("a", 1, 10)}, {});
         },
         IslandActivity{}, std::nullopt},
        {"only finished downloads", [&] { downloads.set({}, {pelmora::test::MemoryDownloads::done("/tmp/x")}); },
         IslandActivity{}, std::nullopt},
        {"a download outranks muted microphones, the waiting agent stands beside a live activity",
         [&] {
             hub().setMicMuted(true);
             downloads.set({pelmora::test::MemoryDownloads::running("a", 1, 10)}, {});
             hub().live().start("arrow.down", Qt::blue, "Copying");
             agents({working(AgentKind::claude), working(AgentKind::opencode, true)});
         },
         IslandActivity::with(Kind::live, none), AgentKind::opencode},
    };
    for (const Row& row : rows) {
        hub().settings.islandAgents = true;
        hub().settings.islandDownloads = true;
        hub().setMicMuted(false);
        agents({});
        downloads.set({}, {});
        for (const auto& t : std::vector(hub().timers().timers()))
            hub().timers().cancel(t.id);
        for (const auto& item : std::vector(hub().live().items()))
            item->finish();
        row.arrange();
        IslandActivity current = IslandActivity::current(hub());
        if (row.current.kind == Kind::live)
            current.id = {}; // the live activity's id is made by the test
        EXPECT_EQ(current, row.current) << row.name;
        EXPECT_EQ(IslandActivity::companion(hub(), IslandActivity::current(hub())), row.companion) << row.name;
    }
    hub().setDownloads(nullptr);
}

TEST_F(Activity, CompanionNeverBesideNothingOrAnAgent) {
    using pelmora::AgentKind;
    hub().agents().preview({working(AgentKind::claude, true)});
    EXPECT_EQ(IslandActivity::companion(hub(), IslandActivity{}), std::nullopt);
    EXPECT_EQ(IslandActivity::companion(hub(), IslandActivity::working(AgentKind::codex)), std::nullopt);
    EXPECT_EQ(IslandActivity::companion(hub(), IslandActivity::of(Kind::micMuted)), AgentKind::claude);
    hub().settings.islandAgents = false;
    EXPECT_EQ(IslandActivity::companion(hub(), IslandActivity::of(Kind::micMuted)), std::nullopt);
}

} // namespace
