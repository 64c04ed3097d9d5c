// SPDX-License-Identifier: MIT
// Countdown timers on virtual time: the state table, the rings, the stored list across a
// restart (a real defaults file), bad stored values, the labels, and a clock that jumps.
#include "ClipFiles.h"

#include "host/FileDefaults.h"
#include "host/ManualRunLoop.h"
#include "host/MemorySoundPlayer.h"
#include "host/Paths.h"
#include "island/TimerCenter.h"
#include "spine/Language.h"

#include <OstrelCore/JSONValue.h>

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using namespace islandtest;
using pelmora::DefaultsData;
using pelmora::DefaultsStore;
using pelmora::FileDefaults;
using pelmora::IslandTimer;
using pelmora::ManualRunLoop;
using pelmora::MemoryDefaults;
using pelmora::MemorySoundPlayer;
using pelmora::RunLoop;
using pelmora::TimerCenter;
using Kind = MemorySoundPlayer::Event::Kind;

namespace {

// A loop whose wall clock can be set forward or back while its timers keep their own time.
class JumpingLoop final : public RunLoop {
public:
    explicit JumpingLoop(ManualRunLoop& inner) : m_inner(inner) {}
    void post(Callback work) override { m_inner.post(std::move(work)); }
    TimerId after(pelmora::Duration delay, Callback work) override { return m_inner.after(delay, std::move(work)); }
    TimerId every(pelmora::Duration interval, Callback work) override {
        return m_inner.every(interval, std::move(work));
    }
    void cancel(TimerId id) override { m_inner.cancel(id); }
    base::WallTime now() const override { return m_inner.now() + m_offset; }
    void jump(std::chrono::seconds by) { m_offset += by; }

private:
    ManualRunLoop& m_inner;
    std::chrono::system_clock::duration m_offset{};
};

DefaultsData bytes(std::string_view text) { return DefaultsData{{text.begin(), text.end()}}; }

std::string storedText(const DefaultsStore& store) {
    auto data = store.data(TimerCenter::defaultsKey);
    return data ? std::string(data->bytes.begin(), data->bytes.end()) : std::string();
}

struct Timers : testing::Test {
    ManualRunLoop loop;
    MemorySoundPlayer player{loop};
    MemoryDefaults store;
    std::filesystem::path ring = shippedClips() / "panda-alarm.ogg";
    std::unique_ptr<TimerCenter> center;
    std::vector<IslandTimer> finished;

    TimerCenter& make(DefaultsStore* defaults, std::filesystem::path sound) {
        center = std::make_unique<TimerCenter>(loop, defaults, TimerCenter::Ring{&player, std::move(sound)});
        center->onFinish = [this](const IslandTimer& timer) { finished.push_back(timer); };
        return *center;
    }
    TimerCenter& make() { return make(&store, ring); }
    const IslandTimer& only() const {
        EXPECT_EQ(center->timers().size(), 1u);
        return center->timers().front();
    }
    // Seconds after the loop's start at which each ring played.
    std::vector<double> ringTimes(base::WallTime start) const {
        std::vector<double> out;
        for (const auto& play : player.plays())
            out.push_back(std::round(pelmora::secondsBetween(start, play.at) * 10) / 10);
        return out;
    }
};

// --- the state table

enum class State { running, paused, ringing, stopped, removed };

State stateOf(const TimerCenter& center, const QUuid& id) {
    for (const IslandTimer& timer : center.timers()) {
        if (timer.id != id)
            continue;
        if (timer.endsAt && !timer.pausedRemaining && !timer.ringing)
            return State::running;
        if (!timer.endsAt && timer.pausedRemaining && !timer.ringing)
            return State::paused;
        if (!timer.endsAt && !timer.pausedRemaining && timer.ringing)
            return State::ringing;
        if (!timer.endsAt && !timer.pausedRemaining && !timer.ringing)
            return State::stopped;
        ADD_FAILURE() << "a timer in no state";
    }
    return State::removed;
}

enum class Event { tick, pause, resume, toggle, extend, cancel };

struct Walk {
    State from;
    Event event;
    State to;
    double remaining; // seconds left afterwards
    double total;
    int finishes; // onFinish calls the event made
};

class StateTable : public Timers, public testing::WithParamInterface<Walk> {};

TEST_P(StateTable, EveryStateThroughEveryEvent) {
    const Walk walk = GetParam();
    // The stopped record can only come from the stored list.
    store.set(TimerCenter::defaultsKey,
              bytes(R"([{"id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"2 min","total":120,"ringing":true}])"));
    TimerCenter& timers = make();
    QUuid id;
    switch (walk.from) {
    case State::stopped:
        id = timers.timers().front().id;
        timers.add(90); // a change, so the list is stored as the program keeps it
        break;
    case State::running:
        id = timers.add(5);
        break;
    case State::paused:
        id = timers.add(5);
        loop.advance(60s);
        timers.pause(id);
        break;
    case State::ringing:
        id = timers.add(2);
        loop.advance(120s);
        timers.tick(loop.now());
        break;
    case State::removed:
        break;
    }
    ASSERT_EQ(stateOf(timers, id), walk.from);
    finished.clear();

    switch (walk.event) {
    case Event::tick: timers.tick(loop.now() + 1h); break;
    case Event::pause: timers.pause(id); break;
    case Event::resume: timers.resume(id); break;
    case Event::toggle: timers.toggle(id); break;
    case Event::extend: timers.extend(id, 1); break;
    case Event::cancel: timers.cancel(id); break;
    }
    EXPECT_EQ(stateOf(timers, id), walk.to);
    EXPECT_EQ(finished.size(), std::size_t(walk.finishes));
    for (const IslandTimer& timer : timers.timers())
        if (timer.id == id) {
            EXPECT_NEAR(timer.remaining(loop.now()), walk.remaining, 1e-4);
            EXPECT_DOUBLE_EQ(timer.total, walk.total);
        }
    // The stored list never holds a ringing timer, and always what else is there.
    auto stored = IslandTimer::decode(storedText(store));
    ASSERT_TRUE(stored);
    for (const IslandTimer& timer : *stored)
        EXPECT_FALSE(timer.ringing);
    const bool kept = walk.to != State::removed && walk.to != State::ringing;
    EXPECT_EQ(std::any_of(stored->begin(), stored->end(), [&](const IslandTimer& t) { return t.id == id; }), kept);
}

using S = State;
using E = Event;
INSTANTIATE_TEST_SUITE_P(Timers, StateTable,
                         testing::Values(
                             // running: 300 s left of 300
                             Walk{S::running, E::tick, S::ringing, 0, 300, 1},
                             Walk{S::running, E::pause, S::paused, 300, 300, 0},
                             Walk{S::running, E::resume, S::running, 300, 300, 0},
                             Walk{S::running, E::toggle, S::paused, 300, 300, 0},
                             Walk{S::running, E::extend, S::running, 360, 360, 0},
                             Walk{S::running, E::cancel, S::removed, 0, 0, 0},
                             // paused: 240 s left of 300
                             Walk{S::paused, E::tick, S::paused, 240, 300, 0},
                             Walk{S::paused, E::pause, S::paused, 240, 300, 0},
                             Walk{S::paused, E::resume, S::running, 240, 300, 0},
                             Walk{S::paused, E::toggle, S::running, 240, 300, 0},
                             Walk{S::paused, E::extend, S::paused, 300, 360, 0},
                             Walk{S::paused, E::cancel, S::removed, 0, 0, 0},
                             // ringing: a 120 s timer that ran out
                             Walk{S::ringing, E::tick, S::ringing, 0, 120, 0},
                             Walk{S::ringing, E::pause, S::ringing, 0, 120, 0},
                             Walk{S::ringing, E::resume, S::ringing, 0, 120, 0},
                             Walk{S::ringing, E::toggle, S::removed, 0, 0, 0},
                             Walk{S::ringing, E::extend, S::running, 60, 180, 0},
                             Walk{S::ringing, E::cancel, S::removed, 0, 0, 0},
                             // stopped: a stored record that said it was ringing, 120 s long
                             Walk{S::stopped, E::tick, S::stopped, 0, 120, 0},
                             Walk{S::stopped, E::pause, S::paused, 0, 120, 0},
                             Walk{S::stopped, E::resume, S::running, 0, 120, 0},
                             Walk{S::stopped, E::toggle, S::running, 0, 120, 0},
                             Walk{S::stopped, E::extend, S::paused, 60, 180, 0},
                             Walk{S::stopped, E::cancel, S::removed, 0, 0, 0}));

TEST_F(Timers, AStoppedTimerResumedRingsAtTheNextTick) {
    store.set(TimerCenter::defaultsKey,
              bytes(R"([{"id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"x","total":120,"ringing":true}])"));
    TimerCenter& timers = make();
    timers.start();
    EXPECT_TRUE(finished.empty()) << "a stopped timer never ends by itself";
    timers.toggle(timers.timers().front().id);
    loop.advance(500ms);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(only().ringing);
}

TEST_F(Timers, TheTickerRunsOnlyWhileATimerCounts) {
    TimerCenter& timers = make();
    const std::size_t idle = loop.timerCount();
    timers.start();
    EXPECT_EQ(loop.timerCount(), idle) << "nothing to count, nothing wakes the program";
    timers.add(1);
    EXPECT_EQ(loop.timerCount(), idle + 1);
    timers.pause(timers.timers().front().id);
    EXPECT_EQ(loop.timerCount(), idle) << "a paused timer needs no ticks";
    timers.resume(timers.timers().front().id);
    loop.advance(61s);
    ASSERT_EQ(finished.size(), 1u);
    loop.advance(1min);
    EXPECT_EQ(loop.timerCount(), idle) << "once the last one rang the ticker stops";
}

// --- adding, pausing, lengthening, nearest

TEST_F(Timers, AddingAppendsARunningTimerLabelledWithItsLength) {
    TimerCenter& timers = make();
    int heard = 0;
    timers.observe([&heard] { ++heard; });
    timers.add(5);
    timers.add(1, "Tea");
    timers.add(0);
    ASSERT_EQ(timers.timers().size(), 3u);
    const IslandTimer& five = timers.timers()[0];
    EXPECT_EQ(five.total, 300);
    EXPECT_EQ(five.endsAt, loop.now() + 300s);
    EXPECT_FALSE(five.pausedRemaining);
    EXPECT_FALSE(five.ringing);
    EXPECT_EQ(five.label, "5 min");
    EXPECT_EQ(timers.timers()[1].label, "Tea");
    EXPECT_EQ(timers.timers()[2].label, "1 s");
    EXPECT_EQ(heard, 3);
    EXPECT_TRUE(timers.hasActive());
}

TEST_F(Timers, ZeroNegativeAndNonsenseLengthsAreDueAtOnce) {
    TimerCenter& timers = make();
    timers.start();
    timers.add(0);
    timers.add(-3);
    timers.add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(timers.timers()[2].total, 0) << "no length is no time";
    EXPECT_TRUE(finished.empty()) << "nothing ends between ticks";
    loop.advance(500ms);
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(timers.timers()[1].progress(loop.now()), 1) << "a total of 0 or less has gone by";
}

TEST_F(Timers, APauseKeepsTheTimeLeftForAsLongAsItLasts) {
    TimerCenter& timers = make();
    const QUuid id = timers.add(5);
    loop.advance(std::chrono::milliseconds(174600)); // 125.4 s left
    timers.pause(id);
    loop.advance(10min);
    timers.pause(id);
    EXPECT_NEAR(*only().pausedRemaining, 125.4, 1e-9);
    timers.resume(id);
    EXPECT_NEAR(only().remaining(loop.now()), 125.4, 1e-9);
}

TEST_F(Timers, LengtheningARingingTimerStartsItsProgressAtOldOverNew) {
    TimerCenter& timers = make();
    timers.start();
    const QUuid id = timers.add(2);
    loop.advance(120s);
    ASSERT_TRUE(only().ringing);
    timers.extend(id, 1);
    EXPECT_TRUE(only().running());
    EXPECT_NEAR(only().progress(loop.now()), 120.0 / 180.0, 1e-12);
    EXPECT_EQ(timers.rings(), 99);
}

TEST_F(Timers, NearestPrefersRingingThenSoonestThenFirstPaused) {
    TimerCenter& timers = make();
    EXPECT_FALSE(timers.nearest());
    EXPECT_FALSE(timers.hasActive());
    const QUuid thirty = timers.add(0.5);
    const QUuid twenty = timers.add(20.0 / 60);
    const QUuid alsoTwenty = timers.add(20.0 / 60);
    EXPECT_EQ(timers.nearest()->id, twenty) << "of two equal, the earlier";
    timers.pause(twenty);
    timers.pause(alsoTwenty);
    timers.pause(thirty);
    EXPECT_EQ(timers.nearest()->id, thirty) << "only paused ones: the first in the list";
    timers.resume(alsoTwenty);
    const QUuid due = timers.add(0);
    timers.tick(loop.now());
    EXPECT_EQ(timers.nearest()->id, due);
    timers.cancel(due);
    EXPECT_EQ(timers.nearest()->id, alsoTwenty);
}

TEST_F(Timers, UnknownIdsChangeNoTimer) {
    TimerCenter& timers = make();
    timers.add(5);
    timers.add(0);
    timers.start(); // rings at once
    loop.advance(500ms);
    const auto before = timers.timers();
    const QUuid stranger = QUuid::createUuid();
    for (auto call : {&TimerCenter::pause, &TimerCenter::resume, &TimerCenter::toggle, &TimerCenter::cancel})
        (timers.*call)(stranger);
    EXPECT_EQ(timers.timers(), before);
    EXPECT_LE(timers.rings(), 6) << "cancelling no timer leaves a ringing one ringing";
    const auto plays = player.plays().size();
    loop.advance(1100ms); // to the next ring, which is still sounding below
    EXPECT_EQ(player.plays().size(), plays + 1);
    timers.extend(stranger, 1);
    EXPECT_EQ(timers.timers(), before);
    EXPECT_EQ(timers.rings(), 99) << "lengthening any timer silences the rings";
    ASSERT_FALSE(player.events().empty());
    EXPECT_EQ(player.events().back().kind, Kind::stop);
}

// --- rings

TEST_F(Timers, ATimerLeftAloneRingsSixTimesAndStaysRinging) {
    TimerCenter& timers = make();
    const base::WallTime start = loop.now();
    timers.add(0);
    timers.start();
    loop.advance(30s);
    EXPECT_THAT(ringTimes(start), testing::ElementsAre(0, 1.6, 3.2, 4.8, 6.4, 8.0));
    EXPECT_EQ(player.plays().front().clip, ring);
    EXPECT_TRUE(only().ringing);
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(Timers, AMissingRingSoundIsASilentStep) {
    TimerCenter& timers = make(&store, "/nonexistent/complete.oga");
    timers.add(0);
    timers.start();
    loop.advance(3s);
    EXPECT_TRUE(player.plays().empty());
    EXPECT_EQ(timers.rings(), 2);
    loop.advance(30s);
    EXPECT_EQ(timers.rings(), 6);
}

TEST_F(Timers, CancellingTheLastRingingTimerStopsTheSoundAtOnce) {
    TimerCenter& timers = make();
    const base::WallTime start = loop.now();
    const QUuid first = timers.add(0);
    const QUuid second = timers.add(0);
    timers.start(); // both end in this tick, each resetting the rings
    loop.advance(1600ms);
    timers.cancel(first);
    EXPECT_TRUE(player.events().back().kind == Kind::play) << "the other still rings";
    loop.advance(1600ms);
    timers.cancel(second);
    EXPECT_EQ(player.events().back().kind, Kind::stop);
    loop.advance(20s);
    // Two sequences step one counter: the rings of the tick, then one per step until six.
    EXPECT_THAT(ringTimes(start), testing::ElementsAre(0, 0, 1.6, 1.6, 3.2, 3.2));
    EXPECT_TRUE(timers.timers().empty());
}

TEST_F(Timers, ASecondTimerEndingWhileTheFirstRingsStartsTheCountAgain) {
    TimerCenter& timers = make();
    const base::WallTime start = loop.now();
    timers.add(0);
    timers.add(5.0 / 60); // ends 5 s later
    timers.start();
    loop.advance(30s);
    const std::vector<double> times = ringTimes(start);
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(std::count_if(times.begin(), times.end(), [](double t) { return t >= 5; }), 6)
        << "six rings follow the latest reset, from both sequences together";
    EXPECT_EQ(finished.size(), 2u);
}

TEST_F(Timers, ACentreReleasedWhileARingStepIsPendingIsLeftAlone) {
    TimerCenter& timers = make();
    timers.add(0);
    timers.start();
    ASSERT_EQ(player.plays().size(), 1u);
    center.reset();
    loop.advance(20s);
    EXPECT_EQ(player.plays().size(), 1u);
}

// --- one tick, several timers

TEST_F(Timers, TimersDueInOneTickEndInListOrderEachWithItsOwnRingAndFinish) {
    TimerCenter& timers = make();
    const QUuid a = timers.add(1);
    const QUuid b = timers.add(1);
    const QUuid c = timers.add(1);
    const QUuid d = timers.add(10);
    std::vector<QUuid> ended;
    std::vector<int> ringsSeen;
    timers.onFinish = [&](const IslandTimer& timer) {
        ended.push_back(timer.id);
        ringsSeen.push_back(timers.rings());
        EXPECT_TRUE(timer.ringing);
        if (timer.id == a)
            timers.cancel(a); // the list shortens under the tick
    };
    timers.tick(loop.now() + 61s);
    // a ends and goes, so c slides into b's place: b is passed over by position, c ends.
    EXPECT_EQ(ended, (std::vector<QUuid>{a, c}));
    EXPECT_EQ(ringsSeen, (std::vector<int>{1, 1}));
    timers.tick(loop.now() + 62s);
    EXPECT_EQ(ended, (std::vector<QUuid>{a, c, b}));
    EXPECT_EQ(stateOf(timers, d), State::running);

    // One that adds timers while it is told.
    timers.onFinish = [&](const IslandTimer&) { timers.add(0); };
    timers.tick(loop.now() + 1h);
    EXPECT_EQ(timers.timers().size(), 4u) << "d ended and added one, which waits for the next tick";
}

// --- the stored list and a restart

struct TimersOnDisk : Timers {
    TempFolder home;
    std::filesystem::path file = pelmora::Paths::rootedAt(home.path(), home.path()).defaultsFile;
};

TEST_F(TimersOnDisk, RunningAndPausedTimersSurviveARestart) {
    std::vector<IslandTimer> before;
    {
        FileDefaults defaults(file);
        TimerCenter& timers = make(&defaults, ring);
        timers.start();
        timers.add(5);
        timers.pause(timers.add(10));
        timers.add(0);
        loop.advance(500ms); // the third rings: never stored
        before = {timers.timers()[0], timers.timers()[1]};
        center.reset();
    }
    const std::string text = [&] {
        FileDefaults defaults(file);
        return storedText(defaults);
    }();
    auto json = ostrel::JSONValue::parse(text);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->serialized(), text) << "compact";
    ASSERT_EQ(json->size(), 2u);
    const ostrel::JSONValue& first = (*json)[0];
    EXPECT_EQ(*first["id"].asString(), before[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_NEAR(*first["endsAt"].asNumber(),
                pelmora::secondsBetween(base::WallTime{std::chrono::seconds{978307200}}, *before[0].endsAt), 1e-6);
    EXPECT_FALSE(first.find("pausedRemaining"));
    EXPECT_EQ((*json)[1]["pausedRemaining"].asNumber(), 600);
    EXPECT_FALSE((*json)[1].find("endsAt"));

    FileDefaults reread(file);
    TimerCenter again(loop, &reread);
    EXPECT_EQ(again.timers(), before);
}

TEST_F(TimersOnDisk, ATimerThatRanOutWhileTheProgramWasNotRunningRingsAtStart) {
    {
        FileDefaults defaults(file);
        TimerCenter first(loop, &defaults);
        first.add(1);
        first.add(30);
    }
    ManualRunLoop later(loop.now() + 5min);
    MemorySoundPlayer speaker(later);
    FileDefaults defaults(file);
    TimerCenter timers(later, &defaults, TimerCenter::Ring{&speaker, ring});
    int finishes = 0;
    timers.onFinish = [&finishes](const IslandTimer& timer) {
        ++finishes;
        EXPECT_EQ(timer.label, "1 min");
    };
    EXPECT_EQ(finishes, 0) << "nothing ends before the centre is started";
    timers.start();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(speaker.plays().size(), 1u);
    later.advance(10s);
    EXPECT_EQ(finishes, 1);
    auto stored = IslandTimer::decode(storedText(defaults));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u) << "the ringing one is no longer stored";
    EXPECT_EQ(stored->front().label, "30 min");
}

TEST_F(Timers, BadStoredValuesGiveNoTimersAndStayUntilTheNextSave) {
    const std::string good = R"("id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"x","total":60)";
    const std::vector<std::string> bad = {
        "not json",
        "{}",
        "[1]",
        "[{" + good + "}]",                              // no "ringing"
        "[{" + good + R"(,"ringing":1}])",               // a number for a Boolean
        R"([{"id":"nope","label":"x","total":60,"ringing":false}])",
        R"([{"id":"6F2B8A4C1D3E4F5A9B7C0E1D2C3B4A59","label":"x","total":60,"ringing":false}])",
        R"([{"id":"{6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59}","label":"x","total":60,"ringing":false}])",
        R"([{"id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":7,"total":60,"ringing":false}])",
        R"([{"id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"x","total":"60","ringing":false}])",
        "[{" + good + R"(,"ringing":false,"endsAt":"soon"}])",
        "[{" + good + R"(,"ringing":false},{"label":"y","total":1,"ringing":false}])", // one bad spoils all
    };
    for (const std::string& value : bad) {
        SCOPED_TRACE(value);
        store.set(TimerCenter::defaultsKey, bytes(value));
        TimerCenter& timers = make();
        timers.start();
        EXPECT_TRUE(timers.timers().empty());
        EXPECT_EQ(storedText(store), value);
        timers.add(1);
        EXPECT_EQ(IslandTimer::decode(storedText(store))->size(), 1u);
    }
    // A value that is not data at all.
    store.set(TimerCenter::defaultsKey, std::string("[]"));
    EXPECT_TRUE(make().timers().empty());
    EXPECT_EQ(store.text(TimerCenter::defaultsKey), "[]");
}

TEST_F(Timers, StoredRecordsReadInAnyOrderWithNullOptionalsAndHugeValues) {
    store.set(TimerCenter::defaultsKey,
              bytes(R"([{"ringing":false,"total":60,"label":"a","id":"6f2b8a4c-1d3e-4f5a-9b7c-0e1d2c3b4a59",)"
                    R"("endsAt":null,"pausedRemaining":null},)"
                    R"({"id":"0A2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"far","total":1e300,"endsAt":1e300,"ringing":false},)"
                    R"({"id":"1A2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"past","total":1e300,"endsAt":-1e300,"ringing":false}])"));
    TimerCenter& timers = make();
    ASSERT_EQ(timers.timers().size(), 3u);
    EXPECT_EQ(stateOf(timers, timers.timers()[0].id), State::stopped) << "null is not set";
    EXPECT_EQ(timers.timers()[0].id.toString(QUuid::WithoutBraces).toUpper(), "6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59");
    const double far = timers.timers()[1].remaining(loop.now());
    EXPECT_TRUE(std::isfinite(far));
    EXPECT_GT(far, 1e9);
    timers.start();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].label, "past");
    timers.extend(timers.timers()[1].id, 1e300);
    auto stored = IslandTimer::decode(storedText(store));
    ASSERT_TRUE(stored) << "huge lengths still make a readable list";
    EXPECT_TRUE(std::isfinite((*stored)[1].total));
}

TEST_F(Timers, WithoutAStoreNothingIsReadOrWritten) {
    store.set(TimerCenter::defaultsKey,
              bytes(R"([{"id":"6F2B8A4C-1D3E-4F5A-9B7C-0E1D2C3B4A59","label":"x","total":60,"ringing":false}])"));
    const std::string before = storedText(store);
    TimerCenter& timers = make(nullptr, ring);
    EXPECT_TRUE(timers.timers().empty());
    timers.add(1);
    EXPECT_EQ(storedText(store), before);
}

// --- the clock

TEST_F(Timers, TheWallClockSetForwardOrBackMovesTheEnds) {
    JumpingLoop wall(loop);
    TimerCenter timers(wall, &store);
    int finishes = 0;
    timers.onFinish = [&finishes](const IslandTimer&) { ++finishes; };
    timers.add(5);
    timers.start();
    wall.jump(-1h);
    loop.advance(10min);
    EXPECT_EQ(finishes, 0) << "the end is a time of day: setting the clock back delays it";
    EXPECT_NEAR(timers.timers().front().remaining(wall.now()), 3600 - 300, 1e-9);
    wall.jump(2h);
    loop.advance(500ms);
    EXPECT_EQ(finishes, 1);
}

// --- labels

TEST(TimerLabel, LengthsInEveryLanguage) {
    struct Case {
        double seconds;
        pelmora::Language language;
        std::string text;
    };
    const Case cases[] = {
        {30, pelmora::Language::en, "30 s"},
        {60, pelmora::Language::en, "1 min"},
        {45 * 60, pelmora::Language::en, "45 min"},
        {60 * 60, pelmora::Language::en, "1 h"},
        {90 * 60, pelmora::Language::en, "90 min"},
        {120 * 60, pelmora::Language::en, "2 h"},
        {59.4, pelmora::Language::en, "59 s"},
        {59.6, pelmora::Language::en, "1 min"},
        {3570, pelmora::Language::en, "1 h"},
        {0, pelmora::Language::en, "1 s"},
        {-42, pelmora::Language::en, "1 s"},
        {0.5, pelmora::Language::en, "1 s"},
        {std::numeric_limits<double>::quiet_NaN(), pelmora::Language::en, "1 s"},
        {30, pelmora::Language::ru, "30 с"},
        {5 * 60, pelmora::Language::ru, "5 мин"},
        {3 * 3600, pelmora::Language::ru, "3 ч"},
        {30, pelmora::Language::uk, "30 с"},
        {25 * 60, pelmora::Language::uk, "25 хв"},
        {3600, pelmora::Language::uk, "1 год"},
        {15, pelmora::Language::fr, "15 s"},
        {10 * 60, pelmora::Language::fr, "10 min"},
        {2 * 3600, pelmora::Language::fr, "2 h"},
    };
    const pelmora::Language saved = pelmora::currentLanguage();
    for (const Case& c : cases) {
        pelmora::setCurrentLanguage(c.language);
        EXPECT_EQ(TimerCenter::label(c.seconds), c.text) << c.seconds;
    }
    pelmora::setCurrentLanguage(pelmora::Language::en);
    EXPECT_FALSE(TimerCenter::label(std::numeric_limits<double>::infinity()).empty());
    pelmora::setCurrentLanguage(saved);
}

TEST(TimerLabel, PresetsAreTheEightLengths) {
    EXPECT_THAT(TimerCenter::presets, testing::ElementsAre(1, 3, 5, 10, 15, 25, 45, 60));
}

} // namespace
