// SPDX-License-Identifier: MIT
// The call detector on virtual time: who is heard, the start and end debounce, the callbacks'
// order, the camera flag and the call application's microphone switch.
#include "calls/CallApps.h"
#include "calls/CallDetector.h"
#include "calls/CallTracker.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <map>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// Processes held in memory: each pid names an application process (or none) and the process
// that answers for it.
class FakeProcesses final : public CallProcesses {
public:
    std::map<std::int32_t, CallProcessApp> apps;
    std::map<std::int32_t, std::int32_t> parents;
    bool camera = false;
    std::string name(std::int32_t) override { return {}; }
    std::optional<std::int32_t> responsible(std::int32_t pid) override {
        const auto found = parents.find(pid);
        return found == parents.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<CallProcessApp> app(std::int32_t pid) override {
        const auto found = apps.find(pid);
        return found == apps.end() ? std::nullopt : std::optional(found->second);
    }
    bool cameraRunning() override { return camera; }
};

class CallDetectorTest : public ::testing::Test {
protected:
    CallDetectorTest() {
        processes->apps[10] = {"zoom", std::nullopt, "/usr/share/applications/zoom.desktop", 10};
        processes->apps[20] = {"slack", std::nullopt, std::nullopt, 20};
        processes->apps[30] = {"google-chrome", "Google Chrome", std::nullopt, 30};
        processes->apps[40] = {"firefox", "Firefox", std::nullopt, 40};
        processes->apps[50] = {"org.gnome.Nautilus", "Files", std::nullopt, 50};
        processes->apps[60] = {"org.telegram.desktop", std::nullopt, std::nullopt, 60};
        // Chrome's audio helper answers to Chrome.
        processes->parents[31] = 30;
        CallDetector::Hosts hosts{loop, [this] { return heard; }, processes};
        hosts.ownPid = 999;
        hosts.readMicrophone = [this](std::int32_t pid, bool) {
            reads.push_back(pid);
            return micAnswer;
        };
        hosts.reader = [this](std::function<void()> work) { pendingReads.push_back(std::move(work)); };
        hosts.mirrorRunning = [this] { return mirror; };
        detector = std::make_unique<CallDetector>(std::move(hosts));
        detector->onStart = [this](const CallMonitor::Call& call) {
            started.push_back(call);
            EXPECT_EQ(detector->current(), call) << "the call is published before onStart";
        };
        detector->onEnd = [this](const CallMonitor::Call& call) {
            ended.push_back(call);
            EXPECT_EQ(detector->current(), call) << "the call is still published during onEnd";
        };
    }

    void second() { loop.advance(1s); }

    ManualRunLoop loop;
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::vector<std::int32_t> heard;
    std::optional<bool> micAnswer;
    bool mirror = false;
    std::vector<std::int32_t> reads;
    std::vector<std::function<void()>> pendingReads;
    std::unique_ptr<CallDetector> detector;
    std::vector<CallMonitor::Call> started, ended;
};

TEST(CallTrackerTest, TheDebounceByTheTable) {
    const base::WallTime t0{std::chrono::seconds(1000)};
    using Event = CallTracker::Event;
    CallTracker tracker;
    EXPECT_TRUE(tracker.update("zoom", t0).empty());
    EXPECT_TRUE(tracker.update("zoom", t0 + 1s).empty());
    EXPECT_EQ(tracker.update("zoom", t0 + 2s), (std::vector<Event>{{Event::Kind::started, "zoom", t0}}));
    EXPECT_TRUE(tracker.update(std::nullopt, t0 + 3s).empty()) << "a short pause is no hang-up";
    EXPECT_TRUE(tracker.update(std::nullopt, t0 + 4s).empty());
    EXPECT_EQ(tracker.update(std::nullopt, t0 + 5s), (std::vector<Event>{{Event::Kind::ended, "zoom", {}}}));

    CallTracker switching;
    switching.update("zoom", t0);
    switching.update("zoom", t0 + 2s);
    EXPECT_EQ(switching.update("slack", t0 + 3s),
              (std::vector<Event>{{Event::Kind::ended, "zoom", {}}, {Event::Kind::started, "slack", t0 + 3s}}));

    CallTracker brief;
    brief.update("zoom", t0);
    EXPECT_TRUE(brief.update(std::nullopt, t0 + 1s).empty());
    EXPECT_TRUE(brief.update("zoom", t0 + 2s).empty()) << "one poll without the app starts the count again";
    EXPECT_TRUE(brief.update("zoom", t0 + 3s).empty());
    EXPECT_EQ(brief.update("zoom", t0 + 4s), (std::vector<Event>{{Event::Kind::started, "zoom", t0 + 2s}}));
}

TEST_F(CallDetectorTest, ACallStartsAfterTheDebounceDatedFromTheFirstHearingAndEndsAfterTheSilence) {
    heard = {10};
    const base::WallTime first = loop.now();
    detector->start();
    second();
    EXPECT_FALSE(detector->current());
    second();
    ASSERT_TRUE(detector->current());
    EXPECT_EQ(detector->current()->since, first);
    EXPECT_EQ(detector->current()->bundle, "zoom");
    EXPECT_EQ(detector->current()->name, "Zoom");
    EXPECT_EQ(detector->current()->appPath, "/usr/share/applications/zoom.desktop");
    EXPECT_FALSE(detector->current()->browser);
    EXPECT_EQ(detector->current()->pid, 10);
    ASSERT_EQ(started.size(), 1u);

    second();
    second();
    const base::WallTime last = loop.now();
    heard = {};
    second();
    second();
    EXPECT_TRUE(detector->current()) << "two silent polls keep the call";
    EXPECT_TRUE(ended.empty());
    second();
    EXPECT_EQ(loop.now() - last, 3s);
    EXPECT_FALSE(detector->current());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].since, first);
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(CallDetectorTest, ASwitchEndsOneCallAndStartsTheNextInOnePoll) {
    heard = {10};
    detector->start();
    second();
    second();
    ASSERT_EQ(started.size(), 1u);
    heard = {20};
    second();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].bundle, "zoom");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].bundle, "slack");
    EXPECT_EQ(started[1].since, loop.now());
}

TEST_F(CallDetectorTest, WhoCountsAsTheCaller) {
    struct Case {
        std::vector<std::int32_t> heard;
        std::optional<std::string> bundle;
        bool browser;
        std::string name;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{31, 10}, "zoom", false, "Zoom", "a call app wins over a browser heard before it"},
        {{31}, "google-chrome", true, "Google Chrome", "a browser's helper answers to the browser"},
        {{30, 40}, "google-chrome", true, "Google Chrome", "of two browsers the first"},
        {{50}, std::nullopt, false, "", "another application is no call"},
        {{999}, std::nullopt, false, "", "the program's own listening is no call"},
        {{12345}, std::nullopt, false, "", "an unknown or vanished process is skipped"},
        {{-1, 0}, std::nullopt, false, "", "no process id"},
        {{12345, 20}, "slack", false, "Slack", "an unknown process before a call app"},
    };
    for (const Case& c : cases) {
        heard = c.heard;
        const auto call = detector->caller();
        EXPECT_EQ(call ? std::optional(call->bundle) : std::nullopt, c.bundle) << c.why;
        if (call && c.bundle) {
            EXPECT_EQ(call->browser, c.browser) << c.why;
            EXPECT_EQ(call->name, c.name) << c.why;
            EXPECT_EQ(call->since, loop.now()) << c.why;
            EXPECT_FALSE(call->micMuted) << c.why;
        }
    }
}

TEST_F(CallDetectorTest, ChromeWebAppsAndTheTablesIds) {
    EXPECT_EQ(CallApps::app("com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan"), "Google Meet");
    EXPECT_EQ(CallApps::app("chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default"), "Google Meet");
    EXPECT_TRUE(CallApps::browserApp("com.google.Chrome.app.other"));
    EXPECT_TRUE(CallApps::browserApp("chrome-abcdef-Default"));
    EXPECT_FALSE(CallApps::app("chrome-abcdef-Default"));
    EXPECT_EQ(CallApps::app("us.zoom.xos"), "Zoom");
    EXPECT_TRUE(CallApps::browser("org.mozilla.firefox"));
    EXPECT_TRUE(CallApps::browser("firefox-esr"));
    processes->apps[70] = {"chrome-kjgfgldnnfoeklkmfkjfagphfepbbdan-Default", std::nullopt, std::nullopt, 70};
    processes->apps[71] = {"chrome-abcdef-Default", std::nullopt, std::nullopt, 71};
    heard = {70};
    ASSERT_TRUE(detector->caller());
    EXPECT_EQ(detector->caller()->name, "Google Meet");
    EXPECT_FALSE(detector->caller()->browser);
    heard = {71};
    ASSERT_TRUE(detector->caller());
    EXPECT_TRUE(detector->caller()->browser);
    EXPECT_EQ(detector->caller()->name, "chrome-abcdef-Default") << "no name: its id";
}

TEST_F(CallDetectorTest, StopAndPreviewCallNoCallbackAndStartTwiceMakesOneTimer) {
    heard = {10};
    detector->start();
    detector->start();
    second();
    second();
    EXPECT_EQ(detector->ticks(), 3) << "one poll at the start and one per second";
    ASSERT_TRUE(detector->current());
    detector->stop();
    EXPECT_FALSE(detector->current());
    EXPECT_TRUE(ended.empty());
    second();
    EXPECT_EQ(detector->ticks(), 3) << "stopped";

    CallMonitor::Call sample{"sample", "Sample", std::nullopt, false, loop.now()};
    detector->preview(sample);
    EXPECT_EQ(detector->current(), sample);
    detector->preview(std::nullopt);
    EXPECT_FALSE(detector->current());
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(ended.empty());

    detector->expectMicrophone(true);
    EXPECT_FALSE(detector->current()) << "nothing without a call";
}

TEST_F(CallDetectorTest, TheCameraFlagFollowsEveryPollExceptWhileTheMirrorRuns) {
    heard = {10};
    processes->camera = true;
    mirror = true;
    detector->start();
    second();
    second();
    ASSERT_TRUE(detector->current());
    EXPECT_TRUE(detector->current()->camera) << "read at the start even while the mirror runs";
    processes->camera = false;
    second();
    EXPECT_TRUE(detector->current()->camera) << "kept while the mirror runs";
    mirror = false;
    second();
    EXPECT_FALSE(detector->current()->camera);
}

TEST_F(CallDetectorTest, TheMicrophoneSwitchIsReadEverySecondPollOneAtATime) {
    heard = {10};
    detector->start(); // tick 1
    second();          // tick 2, no call yet
    second();          // tick 3: the call starts
    ASSERT_TRUE(detector->current());
    EXPECT_TRUE(pendingReads.empty());
    second(); // tick 4: a read
    ASSERT_EQ(pendingReads.size(), 1u);
    second(); // tick 5
    second(); // tick 6: the read is still in flight
    EXPECT_EQ(pendingReads.size(), 1u);
    micAnswer = true;
    int changes = 0;
    const int observer = detector->observe([&] { ++changes; });
    pendingReads[0]();
    loop.runPending();
    EXPECT_EQ(detector->current()->micMuted, true);
    EXPECT_EQ(changes, 1);
    detector->expectMicrophone(false);
    EXPECT_EQ(detector->current()->micMuted, false);
    EXPECT_EQ(changes, 2);
    detector->unobserve(observer);
    second(); // tick 7
    second(); // tick 8: the next read
    EXPECT_EQ(pendingReads.size(), 2u);
    EXPECT_EQ(reads, (std::vector<std::int32_t>{10}));

    // A read that comes back after the call ended is dropped.
    heard = {};
    for (int i = 0; i < 4; ++i)
        second();
    ASSERT_FALSE(detector->current());
    pendingReads[1]();
    loop.runPending();
    EXPECT_FALSE(detector->current());
}

TEST_F(CallDetectorTest, TelegramsSwitchIsNeverRead) {
    heard = {60};
    detector->start();
    for (int i = 0; i < 6; ++i)
        second();
    ASSERT_TRUE(detector->current());
    EXPECT_EQ(detector->current()->name, "Telegram");
    EXPECT_TRUE(pendingReads.empty());
}

TEST(CallRecordTest, EveryFieldCountsAndTheDefaults) {
    CallMonitor::Call a{"zoom", "Zoom", std::nullopt, false, base::WallTime{}};
    EXPECT_FALSE(a.appPath);
    EXPECT_FALSE(a.camera);
    EXPECT_EQ(a.pid, 0);
    EXPECT_FALSE(a.micMuted);
    CallMonitor::Call b = a;
    b.micMuted = false;
    EXPECT_NE(a, b) << "absent and false differ";
}

} // namespace
