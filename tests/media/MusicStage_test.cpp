// SPDX-License-Identifier: MIT
// The music stage on virtual time: its placement rule over a table of facts, the controller
// over facts held in memory (lock, idle time, a call, the display held elsewhere, the adapter)
// and a window that records what it was told, its sizes, and the blurred backdrop.
#include "HubFixture.h"
#include "../island/HomeDoubles.h"

#include "media/MediaFeature.h"
#include "media/MusicStage.h"
#include "media/StageRules.h"
#include "media/VinylSpin.h"

#include "platform/PlatformHosts.h"
#include "host/MemoryScreens.h"
#include "host/SessionPresence.h"
#include "host/SleepAssertionHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace pelmora;
using namespace std::chrono_literals;
using Place = StageRules::Place;

namespace {

// --- the rule

struct RuleCase {
    const char* name;
    StageRules rules;
    StageRules::Facts facts;
    Place current;
    Place expected;
};

TEST(StageRules, PlaceFollowsTheFactsInOrder) {
    const StageRules on{};
    const StageRules noLock{false, true, 30};
    const StageRules noIdle{true, false, 30};
    // locked, hasTrack, playing, silentFor, idleFor, busy
    const RuleCase cases[] = {
        {"a preview stays whatever happens", on, {true, false, false, 999, 0, true}, Place::preview, Place::preview},
        {"locked while playing", on, {true, true, true, 0, 0, false}, Place::hidden, Place::lockScreen},
        {"locked from the idle stage", on, {true, true, true, 0, 100, false}, Place::idle, Place::lockScreen},
        {"locked, paused 299 s", on, {true, true, false, 299, 0, false}, Place::lockScreen, Place::lockScreen},
        {"locked, paused 300 s", on, {true, true, false, 300, 0, false}, Place::lockScreen, Place::hidden},
        {"locked, no track", on, {true, false, true, 0, 0, false}, Place::hidden, Place::hidden},
        {"locked, lock stage off", noLock, {true, true, true, 0, 0, false}, Place::lockScreen, Place::hidden},
        {"unlocked from the card", on, {false, true, true, 0, 999, false}, Place::lockScreen, Place::hidden},
        {"idle stays while playing", on, {false, true, true, 0, 0, false}, Place::idle, Place::idle},
        {"idle stays 44 s after a pause", on, {false, true, false, 44, 0, false}, Place::idle, Place::idle},
        {"idle closes 45 s after a pause", on, {false, true, false, 45, 0, false}, Place::idle, Place::hidden},
        {"idle closes when the track goes", on, {false, false, true, 0, 0, false}, Place::idle, Place::hidden},
        {"idle closes when turned off", noIdle, {false, true, true, 0, 99, false}, Place::idle, Place::hidden},
        {"a call does not close the idle stage", on, {false, true, true, 0, 99, true}, Place::idle, Place::idle},
        {"29 s without input", on, {false, true, true, 0, 29, false}, Place::hidden, Place::hidden},
        {"30 s without input", on, {false, true, true, 0, 30, false}, Place::hidden, Place::idle},
        {"busy keeps it closed", on, {false, true, true, 0, 300, true}, Place::hidden, Place::hidden},
        {"paused music opens nothing", on, {false, true, false, 0, 300, false}, Place::hidden, Place::hidden},
        {"idle stage off", noIdle, {false, true, true, 0, 300, false}, Place::hidden, Place::hidden},
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(c.rules.place(c.facts, c.current), c.expected) << c.name;
}

TEST(StageRules, MetricsComeFromTheScreenHeight) {
    const StageMetrics small{{1512, 982}};
    EXPECT_NEAR(small.cover(), 294.6, 0.01);
    EXPECT_NEAR(small.player(), 347.63, 0.01);
    EXPECT_NEAR(small.lyricsWidth(), 388.87, 0.01);
    EXPECT_NEAR(small.gap(), 20.62, 0.01);
    EXPECT_NEAR(small.sleeveWidth(), 465.47, 0.01);
    EXPECT_NEAR(small.compactPanel().width, 625.47, 0.01);
    EXPECT_NEAR(small.compactPanel().height, 587.22, 0.01);
    const StageMetrics big{{2560, 1440}};
    EXPECT_EQ(big.cover(), 400);
    EXPECT_EQ(big.compactPanel().width, 792);
    EXPECT_EQ(big.compactPanel().height, 700);
    EXPECT_EQ((StageMetrics{{800, 600}}).cover(), 220);
}

// --- the controller

ScreenInfo screen(const char* name, Rect frame) {
    ScreenInfo info;
    info.name = name;
    info.frame = frame;
    return info;
}

CallMonitor::Call talk() {
    CallMonitor::Call call;
    call.bundle = "talk";
    call.name = "Talk";
    return call;
}

// A window that records what the stage told it.
class RecordingSurface final : public StageSurface {
public:
    std::vector<std::string> log;
    Rect frame;
    bool full = false;
    bool shown = false;
    void present(const Rect& f, bool isFull) override {
        frame = f;
        full = isFull;
        shown = true;
        log.push_back(isFull ? "full" : "compact");
    }
    bool visible() const override { return shown; }
    void fadeOut() override { log.push_back("fade"); }
    void orderOut() override {
        shown = false;
        log.push_back("out");
    }
    bool lift() override {
        log.push_back("lift");
        return false;
    }
    void rememberFront() override { log.push_back("remember"); }
    void restoreFront() override { log.push_back("restore"); }
    void hideCursor() override { log.push_back("cursor"); }
};

class MusicStageTest : public test::HubFixture {
protected:
    MusicStageTest() {
        makeModel();
        screens.list = {screen("left", Rect(0, 0, 1512, 982)), screen("right", Rect(1512, 0, 2560, 1440))};
        screens.mouse = Point{2000, 500};
        presence->lockedValue = false;
        presence->idleValue = 0;
        hub().setNowPlaying(&playing);
        hub().setCalls(&calls);
        MusicStage::Hosts hosts{loop};
        hosts.presence = presence;
        hosts.displayHeldElsewhere = [this] {
            ++heldAsked;
            return heldElsewhere;
        };
        hosts.onAdapter = [this] { return adapter; };
        hosts.displayHold = hold;
        hosts.makeSurface = [this](MusicStage&, FeatureHub&) {
            auto made = std::make_unique<RecordingSurface>();
            surface = made.get();
            return made;
        };
        stage = std::make_unique<MusicStage>(std::move(hosts));
    }
    ~MusicStageTest() override {
        stage.reset();
        hub().setNowPlaying(nullptr);
        hub().setCalls(nullptr);
    }
    FeatureHub& hub() { return model->hub(); }
    void play(bool on = true) {
        NowPlayingItem item;
        item.title = "Lanterns";
        item.artist = "The Quiet Parade";
        item.duration = 214;
        item.playing = on;
        item.rate = on ? 1 : 0;
        item.stamp = loop.now();
        playing.current = item;
        playing.notify();
    }
    // Seconds pass with no input.
    void idle(double seconds) {
        for (int i = 0; i < int(seconds); ++i) {
            presence->idleValue = presence->idleValue.value_or(0) + 1;
            loop.advance(1s);
        }
    }

    MemoryScreens screens;
    ScopedPlatformHosts platform{PlatformHosts{nullptr, &screens}};
    std::shared_ptr<MemorySessionPresence> presence = std::make_shared<MemorySessionPresence>();
    std::shared_ptr<MemorySleepAssertions> hold = std::make_shared<MemorySleepAssertions>();
    test::FakeNowPlaying playing{loop};
    test::FakeCalls calls;
    bool heldElsewhere = false;
    int heldAsked = 0;
    std::optional<bool> adapter = true;
    RecordingSurface* surface = nullptr;
    std::unique_ptr<MusicStage> stage;
};

TEST_F(MusicStageTest, OpensAfterTheIdleDelayOnThePointersScreenAndHoldsTheDisplay) {
    hub().settings.stageIdleSeconds = 30;
    play();
    stage->start(hub());
    idle(29);
    EXPECT_EQ(stage->place(), Place::hidden);
    EXPECT_EQ(surface, nullptr);
    idle(1);
    EXPECT_EQ(stage->place(), Place::idle);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->full);
    EXPECT_EQ(surface->frame, Rect(1512, 0, 2560, 1440));
    EXPECT_EQ(stage->screenSize(), (Size{2560, 1440}));
    EXPECT_EQ(surface->log, (std::vector<std::string>{"remember", "full", "cursor"}));
    ASSERT_EQ(hold->held.size(), 1u);
    EXPECT_EQ(hold->held.begin()->second, "PELMORA music stage");
}

TEST_F(MusicStageTest, ACallOrADisplayHeldElsewhereKeepsItClosedButDoesNotCloseIt) {
    play();
    stage->start(hub());
    calls.set(talk());
    idle(60);
    EXPECT_EQ(stage->place(), Place::hidden);
    calls.set(std::nullopt);
    heldElsewhere = true;
    idle(5);
    EXPECT_EQ(stage->place(), Place::hidden);
    heldElsewhere = false;
    idle(1);
    ASSERT_EQ(stage->place(), Place::idle);
    // Once open, neither is asked again nor closes it.
    const int asked = heldAsked;
    calls.set(talk());
    heldElsewhere = true;
    idle(10);
    EXPECT_EQ(stage->place(), Place::idle);
    EXPECT_EQ(heldAsked, asked);
}

TEST_F(MusicStageTest, ClosesFortyFiveSecondsAfterThePauseAndGivesTheWindowBack) {
    play();
    stage->start(hub());
    idle(31);
    ASSERT_EQ(stage->place(), Place::idle);
    play(false);
    idle(44);
    EXPECT_EQ(stage->place(), Place::idle);
    EXPECT_FALSE(stage->holdsDisplay()) << "no hold while paused";
    idle(1);
    EXPECT_EQ(stage->place(), Place::hidden);
    EXPECT_TRUE(hold->held.empty());
    EXPECT_EQ(surface->log.back(), "restore");
    EXPECT_TRUE(surface->visible()) << "fading";
    loop.advance(MusicStage::kHideAfterFade);
    EXPECT_FALSE(surface->visible());
}

TEST_F(MusicStageTest, KeysDriveThePlayerAndAnyOtherKeyCloses) {
    play();
    stage->start(hub());
    stage->preview();
    ASSERT_EQ(stage->place(), Place::preview);
    EXPECT_TRUE(stage->key(MusicStage::Key::space));
    EXPECT_TRUE(stage->key(MusicStage::Key::space, true));
    EXPECT_TRUE(stage->key(MusicStage::Key::left));
    EXPECT_TRUE(stage->key(MusicStage::Key::right));
    EXPECT_TRUE(stage->key(MusicStage::Key::right, true));
    EXPECT_EQ(playing.toggles, 1) << "a held space toggles once";
    EXPECT_EQ(playing.previouses, 1);
    EXPECT_EQ(playing.nexts, 1);
    EXPECT_EQ(stage->place(), Place::preview);
    EXPECT_TRUE(stage->key(MusicStage::Key::other));
    EXPECT_EQ(stage->place(), Place::hidden);
    // Hidden, keys are not the stage's.
    EXPECT_FALSE(stage->key(MusicStage::Key::space));
    EXPECT_EQ(playing.toggles, 1);
}

TEST_F(MusicStageTest, APreviewIgnoresTheTimerAndALockAndNeedsTheHub) {
    stage->preview();
    EXPECT_EQ(stage->place(), Place::hidden);
    stage->start(hub());
    stage->preview();
    presence->lockedValue = true;
    idle(400);
    EXPECT_EQ(stage->place(), Place::preview);
    EXPECT_EQ(std::count(surface->log.begin(), surface->log.end(), "lift"), 0);
    stage->dismiss();
    EXPECT_EQ(stage->place(), Place::hidden);
}

TEST_F(MusicStageTest, LockedShowsTheCompactCardCentredLowOnTheFirstScreen) {
    play();
    stage->start(hub());
    // The session announces the lock; the stage looks a third of a second later, before its tick.
    presence->lockedValue = true;
    ASSERT_TRUE(presence->lockWatcher);
    presence->lockWatcher();
    loop.advance(299ms);
    EXPECT_EQ(stage->place(), Place::hidden);
    loop.advance(1ms);
    ASSERT_EQ(stage->place(), Place::lockScreen);
    EXPECT_FALSE(surface->full);
    const Size size = StageMetrics{Size{1512, 982}}.compactPanel();
    EXPECT_EQ(surface->frame.size, size);
    EXPECT_EQ(surface->frame.minX(), std::round((1512 - size.width) / 2));
    EXPECT_EQ(surface->frame.minY(), std::round(982 * 0.43 - size.height / 2));
    EXPECT_EQ(surface->log.back(), "lift");
    EXPECT_FALSE(stage->holdsDisplay());
    // dismiss() is for the full stage only.
    stage->dismiss();
    EXPECT_EQ(stage->place(), Place::lockScreen);
    play(false);
    idle(299);
    EXPECT_EQ(stage->place(), Place::lockScreen);
    idle(2);
    EXPECT_EQ(stage->place(), Place::hidden);
    // A stopped stage hears no more locks.
    stage->stop();
    play();
    presence->lockWatcher();
    loop.advance(1s);
    EXPECT_EQ(stage->place(), Place::hidden);
}

TEST_F(MusicStageTest, UnreadableFactsAndNoScreens) {
    // No idle time: read as endless, so the stage may open at once; no lock state: unlocked.
    presence->idleValue.reset();
    presence->lockedValue.reset();
    play();
    stage->start(hub());
    loop.advance(1s);
    EXPECT_EQ(stage->place(), Place::idle);
    stage->dismiss();
    // Without screens nothing shows.
    screens.list.clear();
    stage->preview();
    EXPECT_EQ(stage->place(), Place::hidden);
}

TEST_F(MusicStageTest, WithoutAWindowNothingOpensAndTheDisplayIsNotHeld) {
    struct Case {
        const char* name;
        bool maker;
    };
    for (const Case& c : {Case{"no window maker", false}, Case{"a maker that makes nothing", true}}) {
        MusicStage::Hosts hosts{loop};
        hosts.presence = presence;
        hosts.displayHold = hold;
        hosts.onAdapter = [this] { return adapter; };
        int asked = 0;
        if (c.maker)
            hosts.makeSurface = [&asked](MusicStage&, FeatureHub&) -> std::unique_ptr<StageSurface> {
                ++asked;
                return nullptr;
            };
        MusicStage windowless(std::move(hosts));
        presence->idleValue = 0;
        presence->lockedValue = false;
        play();
        windowless.start(hub());
        idle(60);
        EXPECT_EQ(windowless.place(), Place::hidden) << c.name;
        windowless.preview();
        EXPECT_EQ(windowless.place(), Place::hidden) << c.name;
        presence->lockedValue = true;
        loop.advance(2s);
        EXPECT_EQ(windowless.place(), Place::hidden) << c.name;
        EXPECT_FALSE(windowless.holdsDisplay()) << c.name;
        EXPECT_TRUE(hold->held.empty()) << c.name;
        EXPECT_EQ(asked > 0, c.maker) << c.name;
        windowless.stop();
    }
}

TEST_F(MusicStageTest, TheAdapterDecidesTheHoldAndAStoredDelayBelowASecondIsTheDefault) {
    adapter = false;
    hub().settings.stageIdleSeconds = 0;
    play();
    stage->start(hub());
    idle(29);
    EXPECT_EQ(stage->place(), Place::hidden);
    idle(1);
    ASSERT_EQ(stage->place(), Place::idle);
    EXPECT_FALSE(stage->holdsDisplay());
    adapter = std::nullopt; // no panel model: not asked
    loop.advance(1s);
    EXPECT_TRUE(stage->holdsDisplay());
    stage->stop();
    EXPECT_FALSE(stage->holdsDisplay());
    EXPECT_FALSE(stage->running());
}

TEST_F(MusicStageTest, TheRecordSlidesOutAfterItsDelayUnlessToggledOrTheLyricsAreOpen) {
    play();
    stage->start(hub());
    stage->preview();
    loop.advance(2s);
    EXPECT_FALSE(stage->vinylOut());
    loop.advance(1s);
    EXPECT_TRUE(stage->vinylOut());
    stage->toggleVinyl();
    EXPECT_FALSE(stage->vinylOut());
    loop.advance(5s);
    EXPECT_FALSE(stage->vinylOut()) << "the person's choice stands";
    stage->toggleVinyl();
    EXPECT_TRUE(stage->vinylOut());
    hub().settings.stageVinyl = false;
    loop.advance(1s);
    EXPECT_FALSE(stage->vinylOut());
    hub().settings.stageVinyl = true;
    stage->toggleLyrics();
    EXPECT_TRUE(stage->lyricsOpen());
    loop.advance(5s);
    EXPECT_FALSE(stage->vinylOut());
}

TEST_F(MusicStageTest, ThePointerWakesTheControlsForThreeSeconds) {
    play();
    stage->start(hub());
    stage->preview();
    stage->pointerMoved();
    EXPECT_TRUE(stage->pointerAwake());
    loop.advance(2s);
    stage->pointerMoved();
    loop.advance(2s);
    EXPECT_TRUE(stage->pointerAwake());
    loop.advance(1s);
    EXPECT_FALSE(stage->pointerAwake());
    EXPECT_EQ(surface->log.back(), "cursor");
}

TEST_F(MusicStageTest, StartingTwiceMakesOneTimerAndTheScreensChangingMovesTheStage) {
    const std::size_t before = loop.timerCount();
    stage->start(hub());
    stage->start(hub());
    EXPECT_EQ(loop.timerCount(), before + 1);
    stage->preview();
    screens.list = {screen("only", Rect(0, 0, 1920, 1080))};
    screens.mouse = Point{10, 10};
    stage->screensChanged();
    EXPECT_EQ(surface->frame, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(stage->place(), Place::preview);
}

TEST_F(MusicStageTest, TheBackdropIsTheBlurredCoverMadeOncePerCover) {
    QImage cover(64, 64, QImage::Format_ARGB32_Premultiplied);
    cover.fill(QColor(200, 40, 40));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            cover.setPixelColor(x, y, QColor(40, 40, 200));
    playing.cover = cover;
    play();
    stage->start(hub());
    stage->preview();
    const QImage first = stage->backdrop();
    ASSERT_EQ(first.size(), QSize(96, 96));
    // Blurred: the middle is a mix of both halves; saturated: the red half is redder than a plain mix.
    const QColor middle = first.pixelColor(48, 48);
    EXPECT_GT(middle.red(), 60);
    EXPECT_GT(middle.blue(), 60);
    const QColor bottom = first.pixelColor(48, 95);
    EXPECT_GT(bottom.red(), 200);
    loop.advance(1s);
    EXPECT_EQ(stage->backdrop().cacheKey(), first.cacheKey());
    playing.cover = QImage();
    loop.advance(1s);
    EXPECT_TRUE(stage->backdrop().isNull());
    EXPECT_TRUE(stageBlurred(QImage()).isNull());
}

} // namespace

namespace {

// --- the turning record

base::WallTime frame(double seconds) {
    return base::WallTime{} + std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(seconds));
}

// Frames at 60 a second from `from` for `seconds`; the time after the last.
double run(VinylSpin& spin, double from, double seconds, bool turning) {
    const int frames = int(std::lround(seconds * 60));
    for (int i = 1; i <= frames; ++i) {
        const double angle = spin.advance(frame(from + i / 60.0), turning);
        EXPECT_GE(angle, 0);
        EXPECT_LT(angle, 360);
    }
    return from + frames / 60.0;
}

TEST(VinylSpin, EasesUpCoastsDownAndNeverJumps) {
    VinylSpin spin;
    EXPECT_EQ(spin.advance(frame(10), true), 0) << "the first frame has no step";
    EXPECT_EQ(spin.speed(), 0);
    double t = run(spin, 10, 0.9, true);
    EXPECT_NEAR(spin.speed(), 200 * (1 - std::exp(-1.0)), 0.01) << "63 % after 0.9 s";
    t = run(spin, t, 10, true);
    EXPECT_NEAR(spin.speed(), 200, 0.01);
    t = run(spin, t, 0.45, false);
    EXPECT_NEAR(spin.speed(), 200 * std::exp(-1.0), 0.01) << "37 % 0.45 s after the pause";
    t = run(spin, t, VinylSpin::kCoastSeconds - 0.45, false);
    EXPECT_NEAR(spin.speed(), 200 * std::exp(-1.6 / 0.45), 0.01) << "about 5.7°/s when the frames stop";
    // A gap of seconds between frames counts as a tenth of a second.
    VinylSpin fast;
    const double start = run(fast, 0, 10, true);
    const double before = fast.angle();
    fast.advance(frame(start + 5), true);
    EXPECT_NEAR(std::fmod(before + 0.1 * fast.speed() + 360, 360), fast.angle(), 0.5);
}

TEST(StageDisc, SeventySevenGroovesInFiveShadesAndAPaintedDisc) {
    int grooves = 0;
    while (StageDisc::groove(grooves))
        ++grooves;
    EXPECT_EQ(grooves, 77);
    EXPECT_DOUBLE_EQ(*StageDisc::groove(0), 0.37);
    const double shades[] = {0.03, 0.045, 0.06, 0.0375, 0.0525, 0.03};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(StageDisc::grooveOpacity(i), shades[i], 1e-9) << i;

    const QImage disc = StageDisc::render(QImage(), QColor(230, 120, 40), 200);
    ASSERT_EQ(disc.size(), QSize(200, 200));
    EXPECT_EQ(disc.pixelColor(2, 2).alpha(), 0) << "round";
    EXPECT_LT(disc.pixelColor(100, 100).lightness(), 30) << "the spindle hole";
    const QColor label = disc.pixelColor(85, 85);
    EXPECT_GT(label.red(), label.blue() + 60) << "the label takes the tint without a cover";
    const QColor grooved = disc.pixelColor(100, 20);
    EXPECT_EQ(grooved.alpha(), 255);
    EXPECT_LT(grooved.lightness(), 60);
}

} // namespace

namespace {

// The media area's maker as the hub runs it: the stage follows "musicStage" through its apply
// step and stops at shutdown.
class MusicStageMakerTest : public test::HubFixture {};

TEST_F(MusicStageMakerTest, TheMakerAddsTheStageWithItsApplyAndShutdownSteps) {
    makeModel();
    FeatureHub& hub = model->hub();
    test::FakeNowPlaying playing{loop};
    hub.setNowPlaying(&playing); // the maker keeps a feed already in the slot
    {
        std::shared_ptr<void> made = MediaFeature::make(hub);
        ASSERT_NE(MediaFeature::stage(), nullptr);
        const auto steps = hub.applyStepNames();
        EXPECT_NE(std::find(steps.begin(), steps.end(), "musicStage"), steps.end());
        const auto ends = hub.shutdownStepNames();
        EXPECT_NE(std::find(ends.begin(), ends.end(), "musicStage"), ends.end());
        hub.apply();
        EXPECT_TRUE(MediaFeature::stage()->running());
        hub.settings.musicStage = false;
        hub.apply();
        EXPECT_FALSE(MediaFeature::stage()->running());
        hub.settings.musicStage = true;
        hub.apply();
        EXPECT_TRUE(MediaFeature::stage()->running());
        model->shutdown();
        EXPECT_FALSE(MediaFeature::stage()->running());
    }
    EXPECT_EQ(MediaFeature::stage(), nullptr) << "gone with what the maker made";
    hub.setNowPlaying(nullptr);
}

} // namespace
