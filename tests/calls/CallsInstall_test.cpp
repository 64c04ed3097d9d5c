// SPDX-License-Identifier: MIT
// The calls feature as the assembly installs it: made when the hub starts, its detector in the
// hub's call slot and switched by the island's settings, its notices, the hub's call buttons and
// the island's call activity, and the calendar, which starts after the loop's first turn. A
// program of its own: an installed maker stays for every later hub.
#include "HubFixture.h"

#include "calls/CallsFeature.h"

#include "island/IslandActivity.h"
#include "panel/Suite.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

using namespace pelmora;
using ::testing::Contains;
using namespace std::chrono_literals;

namespace {

class CallsInstallTest : public test::HubFixture {};

// A root whose proc/ lists no program.
struct EmptyProcFolder {
    EmptyProcFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "calls-install-XXXXXX").string();
        if (::mkdtemp(name.data())) {
            path = name;
            std::filesystem::create_directories(path / "proc");
        }
    }
    ~EmptyProcFolder() {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

TEST_F(CallsInstallTest, TheHubRunsTheDetectorAndTurnsCallsIntoNoticesAndButtons) {
    CallsFeature::Links links;
    links.made = [](FeatureHub& hub, CallsFeature& feature) {
        if (auto* suite = dynamic_cast<Suite*>(&hub))
            suite->setCallButtons(&feature.actions());
    };
    auto calendar = std::make_shared<MemoryCalendarStore>();
    links.calendarStore = [calendar] { return calendar; };
    // Programs of its own: a call application started by another test beside this one (a copy
    // of a terminal named zoom) would be found on this computer.
    const EmptyProcFolder procRoot;
    ASSERT_FALSE(procRoot.path.empty());
    links.processRoot = procRoot.path;
    CallsFeature::install(std::move(links));
    makeModel();
    Suite& hub = model->hub();
    EXPECT_FALSE(hub.calls()) << "nothing before the hub starts";
    model->start();
    ASSERT_TRUE(hub.calls());
    CallsFeature* const feature = CallsFeature::of(hub);
    ASSERT_TRUE(feature);
    EXPECT_EQ(hub.callButtons(), &feature->actions());
    // The calendar's first connection waits for the loop's first turn, and does not come when
    // the calendar was switched off before it.
    EXPECT_FALSE(feature->calendar().started()) << "not while the program starts";
    EXPECT_FALSE(calendar->watched());
    hub.settings.islandCalendar = false;
    hub.apply();
    loop.runPending();
    EXPECT_FALSE(feature->calendar().started()) << "switched off before the turn";
    hub.settings.islandCalendar = true;
    hub.apply();
    EXPECT_FALSE(feature->calendar().started());
    loop.runPending();
    EXPECT_TRUE(feature->calendar().started());
    EXPECT_TRUE(calendar->watched());
    EXPECT_EQ(hub.calls(), &feature->detector());
    EXPECT_THAT(hub.applyStepNames(), Contains("calls"));
    EXPECT_THAT(hub.shutdownStepNames(), Contains("calls"));
    // The camera mirror is made with the feature, for the island's camera tab, and stopped at shutdown.
    EXPECT_THAT(hub.shutdownStepNames(), Contains("camera"));
    EXPECT_EQ(CallsFeature::camera(hub), &feature->mirror());
    EXPECT_FALSE(feature->mirror().running()) << "the camera runs only while its tab shows";
    CallDetector& detector = feature->detector();
    EXPECT_TRUE(detector.running());
    hub.settings.islandCalls = false;
    hub.apply();
    EXPECT_FALSE(detector.running()) << "off with the island's calls";
    hub.settings.islandCalls = true;
    hub.apply();
    EXPECT_TRUE(detector.running());

    // A call in progress: the island's activity and opening tab follow it.
    CallMonitor::Call call{"zoom", "Zoom", std::nullopt, false, loop.now() - 95s};
    detector.preview(call);
    EXPECT_EQ(IslandActivity::current(hub).kind, IslandActivity::Kind::call);
    EXPECT_EQ(IslandActivity::openingTab(hub), IslandTab::call);

    feature->actions().callStarted(call);
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Zoom call");
    EXPECT_EQ(hub.island().notice()->actionTitle, "Mute");

    // Zoom is not running here: the call's buttons fall back, the microphone to muting every
    // microphone, the hang-up to a notice, and `done` comes once.
    hub.toggleCallMic();
    loop.runPending();
    EXPECT_TRUE(hub.micMuted());
    EXPECT_TRUE(hub.callMicOff());
    loop.advance(10s); // the start's notice has gone
    int done = 0;
    feature->actions().callAction(CallControls::Action::hangUp, [&] { ++done; });
    loop.runPending();
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "End the call in Zoom");

    loop.advance(10s);
    CallMonitor::Call muted = call;
    muted.micMuted = true;
    feature->actions().callEnded(muted);
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Call ended");
    EXPECT_EQ(hub.island().notice()->detail, "Microphones are still off");

    detector.preview(std::nullopt);
    EXPECT_NE(IslandActivity::current(hub).kind, IslandActivity::Kind::call);
    EXPECT_FALSE(IslandActivity::openingTab(hub));
    done = 0;
    feature->actions().callAction(CallControls::Action::camera, [&] { ++done; });
    EXPECT_EQ(done, 1) << "at once without a call";

    // The calendar feed is the hub's, on with the island's calendar; a meeting about to start
    // becomes a notice whose Join opens it.
    ASSERT_EQ(hub.calendar(), &feature->calendar());
    EXPECT_THAT(hub.applyStepNames(), Contains("calendar"));
    EXPECT_THAT(hub.shutdownStepNames(), Contains("calendar"));
    EXPECT_TRUE(feature->calendar().started());
    EXPECT_EQ(hub.calendar()->access(), CalendarFeed::Access::granted);
    loop.advance(10s);
    StoreEvent meeting;
    meeting.uid = "standup";
    meeting.title = "Standup";
    meeting.start = loop.now() + 200s;
    meeting.end = meeting.start + 900s;
    meeting.notes = "https://meet.google.com/abc-defg-hij";
    calendar->set({meeting});
    ASSERT_EQ(hub.calendar()->events().size(), 1u);
    ASSERT_TRUE(hub.island().notice());
    EXPECT_EQ(hub.island().notice()->title, "Standup");
    EXPECT_EQ(hub.island().notice()->detail, "Starts in 3 min");
    EXPECT_EQ(hub.island().notice()->actionTitle, "Join");
    hub.settings.islandCalendar = false;
    hub.apply();
    EXPECT_FALSE(feature->calendar().started());
    EXPECT_FALSE(calendar->watched());
    model->shutdown();
    model.reset();
}

} // namespace
