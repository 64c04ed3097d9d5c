// SPDX-License-Identifier: MIT
// The hub with its island: where notices go, the mascot's voice, live activities posting
// through the hub, the island's scripted commands, and going away with work still pending.
#include "HubFixture.h"

#include "app/ScriptedControl.h"
#include "panel/Suite.h"

#include <gmock/gmock.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

class SuiteIslandTest : public test::HubFixture {
protected:
    static IslandNotice downloaded() {
        IslandNotice notice("arrow.down.circle.fill", QColor(0, 200, 0), "Downloaded");
        notice.detail = "report.pdf";
        notice.style = IslandNotice::Style::success;
        return notice;
    }
    std::vector<std::string> clipsPlayed() const {
        std::vector<std::string> names;
        for (const auto& play : sounds.plays())
            names.push_back(play.clip.stem().string());
        return names;
    }
};

TEST_F(SuiteIslandTest, NoticesReachTheIslandOnlyWhileItAndItsNoticesAreOn) {
    struct Case {
        bool island;
        bool notices;
        bool reachesIsland;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        AppModel& app = makeModel();
        app.start();
        Suite& hub = app.hub();
        hub.settings.island = c.island;
        hub.settings.islandNotices = c.notices;
        EXPECT_EQ(hub.noticesShow(), c.reachesIsland);
        hub.notify(downloaded());
        SCOPED_TRACE(testing::Message() << "island " << c.island << ", notices " << c.notices);
        if (c.reachesIsland) {
            ASSERT_TRUE(hub.island().notice());
            EXPECT_EQ(hub.island().notice()->title, "Downloaded");
            EXPECT_EQ(hub.island().notice()->mascot, PandaMood::done) << "the mood is picked before posting";
            EXPECT_EQ(hub.island().mode(), IslandModel::Mode::peek);
            EXPECT_FALSE(app.toast());
        } else {
            EXPECT_FALSE(hub.island().notice());
            ASSERT_TRUE(app.toast());
            EXPECT_EQ(app.toast()->text, "Downloaded \u00B7 report.pdf");
            EXPECT_EQ(app.toast()->tone, Toast::Tone::success);
        }
    }
}

TEST_F(SuiteIslandTest, SwitchingNoticesOffSendsTheNextOneToTheToast) {
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    hub.notify(downloaded());
    ASSERT_TRUE(hub.island().notice());
    hub.settings.islandNotices = false;
    loop.runPending();
    IslandNotice second = downloaded();
    second.title = "Converted";
    hub.notify(second);
    EXPECT_EQ(hub.island().notice()->title, "Downloaded") << "the shown notice is left to end";
    EXPECT_TRUE(hub.island().queue().empty());
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "Converted \u00B7 report.pdf");
}

TEST_F(SuiteIslandTest, TheMascotSpeaksOnlyOnceTheHubRunsAndWhileItsSwitchesAreOn) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    hub.notify(downloaded()); // before start: the island shows it, silently
    ASSERT_TRUE(hub.island().notice());
    EXPECT_TRUE(sounds.plays().empty());
    EXPECT_FALSE(hub.pandaVoice().speaks());

    app.start();
    EXPECT_TRUE(hub.pandaVoice().speaks());
    loop.advance(2s);
    IslandNotice low("battery.25percent", QColor(), "Battery low");
    low.style = IslandNotice::Style::warning;
    hub.notify(low);
    hub.island().dismissNotice(); // shows the queued one, whose mood speaks
    EXPECT_THAT(clipsPlayed(), testing::ElementsAre("panda-sleepy"));
    EXPECT_DOUBLE_EQ(sounds.plays().front().volume, PandaVoice::volume);

    hub.settings.pandaSounds = false;
    loop.advance(10s);
    hub.notify(downloaded());
    EXPECT_EQ(hub.island().notice()->title, "Downloaded");
    EXPECT_EQ(sounds.plays().size(), 1u);
}

TEST_F(SuiteIslandTest, LiveActivitiesPeekAndPostTheirEndThroughTheHub) {
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    auto activity = hub.live().start("arrow.triangle.2.circlepath", QColor(), "Converting", "photo.heic");
    EXPECT_EQ(hub.island().livePeek(), activity->id());
    activity->finish("photo.jpg");
    EXPECT_FALSE(hub.island().livePeek());
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Converting");
    EXPECT_EQ(hub.island().notice()->detail, "photo.jpg");
    EXPECT_EQ(hub.island().notice()->mascot, PandaMood::done);
    EXPECT_EQ(hub.island().notice()->duration, LiveActivityCenter::successSeconds);

    // With the island's notices off there is no peek, and the end becomes a toast.
    hub.settings.islandNotices = false;
    auto failing = hub.live().start("arrow.down", QColor(), "Exporting");
    EXPECT_FALSE(hub.island().livePeek());
    failing->fail("disk full");
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "Exporting \u00B7 disk full");
    EXPECT_EQ(app.toast()->tone, Toast::Tone::warning);
    EXPECT_TRUE(hub.live().items().empty());
}

TEST_F(SuiteIslandTest, ScriptedIslandCommands) {
    ScriptedControl::install();
    AppModel& app = makeModel({}, {"PELMORA", "--qa"});
    app.start();
    IslandModel& island = app.hub().island();

    bus.deliver("com.pelmora.qa", "island.expand.files");
    EXPECT_EQ(island.mode(), IslandModel::Mode::expanded);
    EXPECT_EQ(island.tab(), IslandTab::files);
    EXPECT_TRUE(island.pinned());

    bus.deliver("com.pelmora.qa", "island.collapse");
    EXPECT_EQ(island.mode(), IslandModel::Mode::collapsed);
    EXPECT_FALSE(island.pinned());

    bus.deliver("com.pelmora.qa", "island.expand.Files"); // no tab: home
    EXPECT_EQ(island.tab(), IslandTab::home);
    bus.deliver("com.pelmora.qa", "island.collapse");

    bus.deliver("com.pelmora.qa", "island.notice");
    ASSERT_TRUE(island.notice());
    EXPECT_EQ(island.notice()->title, "Codex finished");
    EXPECT_EQ(island.notice()->detail, "PELMORA \u00B7 12 мин");
    EXPECT_EQ(island.notice()->symbol, "checkmark.seal.fill");
    EXPECT_EQ(island.notice()->duration, 6);
    EXPECT_EQ(island.notice()->style, IslandNotice::Style::success);

    for (const char* command : {"island", "island.bogus", "island.compose.codex"})
        bus.deliver("com.pelmora.qa", command);
    EXPECT_EQ(island.mode(), IslandModel::Mode::peek);
}

TEST_F(SuiteIslandTest, GoingAwayWithWorkPendingLeavesNothingBehind) {
    std::shared_ptr<LiveActivity> held;
    int dismissed = 0;
    {
        AppModel& app = makeModel();
        app.start();
        Suite& hub = app.hub();
        loop.advance(2s);
        IslandNotice notice = downloaded();
        notice.dismissed = [&dismissed] { ++dismissed; };
        hub.notify(notice); // its end is pending, its clip playing
        ASSERT_FALSE(sounds.plays().empty());
        held = hub.live().start("arrow.down", QColor(), "Exporting"); // its peek's end is pending
        hub.settings.island = false;                                   // an apply is queued
        app.shutdown();
        model.reset();
    }
    EXPECT_EQ(Suite::shared(), nullptr);
    held->update(0.5);
    held->finish("done"); // the centre is gone: nothing to tell
    loop.runPending();
    loop.advance(10s);
    EXPECT_EQ(dismissed, 0) << "a notice does not end after its island is gone";
    EXPECT_EQ(held->state(), LiveActivity::State::done);
}

// A stored list with one timer that ran out 100 s before the loop's start, labelled "1 min",
// and one that runs for another ten minutes.
void storeTimers(DefaultsStore& store) {
    // The loop starts at 1 800 000 000 s after 1970, 821 692 800 s after 2001.
    const std::string json = R"([{"id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"1 min","total":60,)"
                             R"("endsAt":821692700,"ringing":false},)"
                             R"({"id":"7F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"10 min","total":600,)"
                             R"("endsAt":821693400,"ringing":false}])";
    store.set(TimerCenter::defaultsKey, DefaultsData{{json.begin(), json.end()}});
}

TEST_F(SuiteIslandTest, TimersComeWithTheHubAndEndIntoATimerNoticeOnceStarted) {
    storeTimers(store);
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    ASSERT_EQ(hub.timers().timers().size(), 2u) << "read with the hub";
    loop.advance(5s);
    EXPECT_FALSE(hub.island().notice()) << "nothing ticks before the hub starts";

    app.start();
    ASSERT_TRUE(hub.island().notice());
    const IslandNotice& notice = *hub.island().notice();
    EXPECT_EQ(notice.symbol, "timer");
    EXPECT_EQ(notice.title, "Time is up");
    EXPECT_EQ(notice.detail, "1 min");
    EXPECT_EQ(notice.style, IslandNotice::Style::alert);
    EXPECT_EQ(notice.duration, 8);
    EXPECT_EQ(notice.actionTitle, "+1 min");
    EXPECT_EQ(notice.mascot, PandaMood::alarm);
    EXPECT_TRUE(hub.timers().timers().front().ringing);

    notice.action(); // "+1 min"
    const IslandTimer& again = hub.timers().timers().front();
    EXPECT_FALSE(again.ringing);
    EXPECT_DOUBLE_EQ(again.remaining(loop.now()), 60);
    EXPECT_EQ(again.total, 120);
    EXPECT_EQ(hub.timers().rings(), 99);
}

TEST_F(SuiteIslandTest, EveryTimerThatRingsGetsANoticeWhosePlusAMinuteLengthensThatTimer) {
    // Two timers, the second ending `apart` seconds after the first, 3 s after the loop's start.
    struct Case {
        const char* first;
        const char* second;
        int apart;
    };
    const Case cases[] = {{"5 min", "5 min", 3}, {"5 min", "5 min", 0}, {"5 min", "1 min", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " and " << c.second << ", " << c.apart << " s apart");
        // Stored dates count seconds since 2001.
        const auto since2001 = std::chrono::duration_cast<std::chrono::seconds>(loop.now().time_since_epoch()).count() - 978307200;
        const auto record = [since2001](const char* id, const char* label, int endsAt) {
            return std::string(R"({"id":")") + id + R"(","label":")" + label + R"(","total":300,"endsAt":)" +
                   std::to_string(since2001 + endsAt) + R"(,"ringing":false})";
        };
        const std::string json = "[" + record("6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59", c.first, 3) + "," +
                                 record("7F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59", c.second, 3 + c.apart) + "]";
        store.set(TimerCenter::defaultsKey, DefaultsData{{json.begin(), json.end()}});
        AppModel& app = makeModel();
        app.start();
        Suite& hub = app.hub();
        loop.advance(std::chrono::seconds(c.apart + 4));
        const std::vector<IslandTimer>& timers = hub.timers().timers();
        ASSERT_EQ(timers.size(), 2u);
        ASSERT_TRUE(timers[0].ringing && timers[1].ringing);
        // Each in turn, as the notice row does it: the button's action, then the notice ends.
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(hub.island().notice()) << "no notice for timer " << i;
            EXPECT_EQ(hub.island().notice()->detail, i == 0 ? c.first : c.second);
            const auto plusMinute = hub.island().notice()->action;
            plusMinute();
            hub.island().dismissNotice();
            EXPECT_FALSE(timers[i].ringing) << "timer " << i << " still rings";
            EXPECT_EQ(timers[i].total, 360) << "timer " << i;
            if (i == 0) {
                EXPECT_TRUE(timers[1].ringing) << "the other timer stopped ringing";
                EXPECT_EQ(timers[1].total, 300) << "the other timer was lengthened";
            }
        }
        EXPECT_FALSE(hub.island().notice());
        model.reset();
    }
}

TEST_F(SuiteIslandTest, ATimerNoticeBecomesAToastInTheLanguageOfThePanel) {
    storeTimers(store);
    store.set("language", std::string("ru"));
    store.set("suite.island", false);
    AppModel& app = makeModel();
    app.start();
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "Время вышло \u00B7 1 min");
    EXPECT_EQ(app.toast()->tone, Toast::Tone::warning);
}

TEST_F(SuiteIslandTest, APanelPictureModelNeverStartsTheTimers) {
    storeTimers(store);
    AppModel& app = makeModel(/*preview=*/true);
    app.start();
    loop.advance(2s);
    EXPECT_TRUE(app.hub().timers().timers().front().running());
}

TEST_F(SuiteIslandTest, TheScriptedTimerCommandAddsFiveMinutes) {
    ScriptedControl::install();
    AppModel& app = makeModel({}, {"PELMORA", "--qa"});
    app.start();
    bus.deliver("com.pelmora.qa", "island.timer");
    ASSERT_EQ(app.hub().timers().timers().size(), 1u);
    const IslandTimer& timer = app.hub().timers().timers().front();
    EXPECT_EQ(timer.label, "5 min");
    EXPECT_EQ(timer.total, 300);
    EXPECT_EQ(timer.endsAt, loop.now() + 5min);
    EXPECT_TRUE(store.data(TimerCenter::defaultsKey)) << "kept at once";
}

} // namespace
