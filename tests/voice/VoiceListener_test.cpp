// SPDX-License-Identifier: MIT
// The speech listener on synthetic blocks and virtual time, with a recogniser the test scripts.
#include "voice/VoiceListener.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryAudioInput.h"
#include "host/ScriptedRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr std::size_t kFrames = 1024;
constexpr double kBlock = double(kFrames) / kRate; // seconds

// A block whose level is exactly `db`: a square wave of that RMS, its first sample marking it.
std::vector<float> block(double db, float mark = 0) {
    const float a = float(std::pow(10.0, db / 20.0));
    std::vector<float> samples(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        samples[i] = i % 2 ? -a : a;
    if (mark != 0)
        samples[0] = mark;
    return samples;
}

AudioDevice mic(std::uint32_t id, std::string uid, AudioTransport transport) {
    AudioDevice device;
    device.id = id;
    device.uid = std::move(uid);
    device.name = device.uid;
    device.transport = transport;
    return device;
}

struct VoiceListenerTest : ::testing::Test {
    ManualRunLoop loop;
    MemoryAudioHost devices{loop};
    MemoryAudioInput input;
    ScriptedRecognizer recognizer;
    VoiceMeter meter;
    std::unique_ptr<VoiceListener> listener;
    std::vector<std::string> events;
    std::vector<bool> sureOfEnded; // of each "ended": the recogniser stood by the words

    void SetUp() override {
        devices.system().inputs = {mic(1, "alsa_input.builtin", AudioTransport::builtIn)};
        devices.system().defaultInput = 1;
        listener = std::make_unique<VoiceListener>(loop, devices, input, recognizer, meter);
        listener->onHeard = [this](const std::string& text) { events.push_back("heard " + text); };
        listener->onEnded = [this](const std::string& text, bool sure) {
            events.push_back("ended " + text);
            sureOfEnded.push_back(sure);
        };
        listener->onAborted = [this] { events.push_back("aborted"); };
        listener->onProblem = [this](const VoiceListener::Problem& problem) {
            events.push_back("problem " + std::to_string(int(problem.kind)) + " " + problem.message);
        };
        listener->onInterrupted = [this] { events.push_back("interrupted"); };
    }

    void start() { ASSERT_EQ(listener->start("en-US", {"PELMORA", "Pelmora"}), std::nullopt); }
    void feed(double db, int count = 1) {
        for (int i = 0; i < count; ++i)
            input.deliver(block(db));
        loop.runPending();
    }
    // Settles the noise floor near `db` from below.
    void settle(double db) {
        for (int i = 0; i < 600; ++i)
            input.deliver(block(db));
        loop.runPending();
    }
    // A quiet room, then speech: an utterance under way with its recognition.
    std::shared_ptr<ScriptedRecognizer::Task> speak() {
        settle(-70);
        feed(-30, 2);
        return recognizer.last();
    }
};

TEST_F(VoiceListenerTest, NoiseFloorFollowsTheLevelAtItsRatesWithinItsLimits) {
    struct Case {
        std::vector<double> levels;
        double floor;
    } cases[] = {
        {{-40}, -60 + 20 * 0.03},   // above: 3 % of the way
        {{-70}, -60 - 10 * 0.25},   // below: a quarter of the way
        {std::vector<double>(400, -120), -75}, // never below -75
    };
    for (const Case& c : cases) {
        VoiceListener fresh(loop, devices, input, recognizer, meter);
        for (double db : c.levels)
            fresh.feed(AudioBlock{block(db).data(), kFrames, 1, kRate});
        EXPECT_NEAR(fresh.noiseFloor(), c.floor, 1e-4);
    }
    // Creeping up in steps too small to count as speech: held at -48.
    VoiceListener creeping(loop, devices, input, recognizer, meter);
    for (double db = -60; db <= -30; db += 2)
        for (int i = 0; i < 300; ++i)
            creeping.feed(AudioBlock{block(db).data(), kFrames, 1, kRate});
    EXPECT_DOUBLE_EQ(creeping.noiseFloor(), -48);
}

TEST_F(VoiceListenerTest, AnOnsetNeedsTwoLoudBlocksAboveBothThresholds) {
    struct Case {
        double settled;
        double loud;
        bool opens;
    } cases[] = {
        {-50, -40, true},  // the floor first rises to -49.7: -40 is above -40.7
        {-50, -41, false},
        {-120, -61, true}, // a very quiet room: the floor stays at -75, yet the level must pass -62
        {-120, -63, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loud);
        start();
        settle(c.settled);
        const std::size_t before = recognizer.tasks().size();
        feed(c.loud, 2);
        EXPECT_EQ(recognizer.tasks().size(), before + (c.opens ? 1 : 0));
        listener->stop();
    }
}

TEST_F(VoiceListenerTest, AClickOpensNothingAndThePrerollReachesTheRecogniserFirst) {
    start();
    settle(-70);
    feed(-30);
    feed(-70);
    EXPECT_TRUE(recognizer.tasks().empty());
    // Marked blocks, so the order of the audio can be read back.
    for (int i = 1; i <= 50; ++i)
        input.deliver(block(-70, float(i) / 1000));
    input.deliver(block(-30, 0.9f));
    input.deliver(block(-30, 0.95f));
    loop.runPending();
    const auto task = recognizer.last();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->hints, (std::vector<std::string>{"PELMORA", "Pelmora"}));
    EXPECT_EQ(task->rate, kRate);
    // About the last 0.75 s: 35 blocks, the loud two last.
    ASSERT_EQ(task->audio.size(), 35 * kFrames);
    EXPECT_FLOAT_EQ(task->audio[0], 18.0f / 1000);
    EXPECT_FLOAT_EQ(task->audio[33 * kFrames], 0.9f);
    EXPECT_FLOAT_EQ(task->audio[34 * kFrames], 0.95f);
    // From now on each block goes straight in.
    input.deliver(block(-30, 0.5f));
    EXPECT_FLOAT_EQ(task->audio[35 * kFrames], 0.5f);
}

TEST_F(VoiceListenerTest, AnUtteranceEndsAfterItsSilenceOrItsLimit) {
    start();
    auto task = speak();
    ASSERT_TRUE(task);
    // 0.9 s of quiet is 42.2 blocks: the 43rd ends it.
    feed(-70, 42);
    EXPECT_FALSE(task->ended);
    feed(-70);
    EXPECT_TRUE(task->ended);
    loop.advance(2s);

    // Speaking on and on: 12 s counted from the start of the pre-roll (35 blocks), so 527.5 blocks more.
    task = speak();
    ASSERT_EQ(task->audio.size(), 35 * kFrames);
    EXPECT_LT(12.0 - 35 * kBlock, 528 * kBlock);
    feed(-30, 527);
    EXPECT_FALSE(task->ended);
    feed(-30);
    EXPECT_TRUE(task->ended);
}

TEST_F(VoiceListenerTest, TheFinalResultIsAwaitedForOneAndAHalfSeconds) {
    start();
    auto task = speak();
    ScriptedRecognizer::send(task, RecognitionEvent::partial("pelmora pause"));
    loop.runPending();
    feed(-70, 43);
    ASSERT_TRUE(task->ended);
    loop.advance(1490ms);
    EXPECT_EQ(events, (std::vector<std::string>{"heard pelmora pause"}));
    loop.advance(10ms);
    EXPECT_EQ(events, (std::vector<std::string>{"heard pelmora pause", "ended pelmora pause"}));
    EXPECT_EQ(sureOfEnded, std::vector<bool>{false}) << "words never given as final";
    EXPECT_TRUE(task->cancelled);

    // Nothing heard: dropped once the wait is over.
    events.clear();
    task = speak();
    feed(-70, 43);
    loop.advance(1500ms);
    EXPECT_EQ(events, (std::vector<std::string>{"aborted"}));

    // A final result ends it at once; a later error of the same recognition tells nothing.
    events.clear();
    task = speak();
    feed(-70, 43);
    ScriptedRecognizer::send(task, RecognitionEvent::finished("pelmora next track"));
    loop.runPending();
    task->handler(RecognitionEvent::failure(1, "late"));
    loop.advance(3s);
    EXPECT_EQ(events, (std::vector<std::string>{"heard pelmora next track", "ended pelmora next track"}));
    EXPECT_EQ(loop.timerCount(), 0u);

    // A final result the recogniser is not sure of ends it as well, and says so.
    events.clear();
    sureOfEnded.clear();
    task = speak();
    ScriptedRecognizer::send(task, RecognitionEvent::partial("pelmora volume to"));
    ScriptedRecognizer::send(task, RecognitionEvent::finished("pelmora volume to eight", false));
    loop.runPending();
    EXPECT_EQ(events.back(), "ended pelmora volume to eight");
    EXPECT_EQ(sureOfEnded, std::vector<bool>{false});
}

TEST_F(VoiceListenerTest, AFollowUpHasItsGraceAndItsOwnLimit) {
    start();
    settle(-70);
    ASSERT_TRUE(listener->listenNow(6));
    auto task = recognizer.last();
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->audio.empty());
    // 1.5 s of grace and then 0.9 s: 112.5 blocks.
    feed(-70, 112);
    EXPECT_FALSE(task->ended);
    feed(-70);
    EXPECT_TRUE(task->ended);
    loop.advance(2s);

    ASSERT_TRUE(listener->listenNow(6));
    task = recognizer.last();
    feed(-30, 281); // 5.99 s
    EXPECT_FALSE(task->ended);
    feed(-30);
    EXPECT_TRUE(task->ended);

    // Not while one is still being recognised, nor while paused.
    EXPECT_FALSE(listener->listenNow(6));
    loop.advance(2s);
    listener->setPaused(true);
    EXPECT_FALSE(listener->listenNow(6));
    listener->setPaused(false);
    feed(-30, 2);
    const std::size_t made = recognizer.tasks().size();
    EXPECT_FALSE(listener->listenNow(6)); // one is under way
    EXPECT_EQ(recognizer.tasks().size(), made);
}

TEST_F(VoiceListenerTest, PausingAbortsRatherThanEnds) {
    start();
    auto task = speak();
    ScriptedRecognizer::send(task, RecognitionEvent::partial("pelmora"));
    loop.runPending();
    listener->setPaused(true);
    listener->setPaused(true);
    EXPECT_EQ(events, (std::vector<std::string>{"heard pelmora", "aborted"}));
    EXPECT_TRUE(task->cancelled);
    // Paused: blocks are ignored and the meter shows nothing.
    const double floor = listener->noiseFloor();
    feed(-30, 10);
    EXPECT_EQ(recognizer.tasks().size(), 1u);
    EXPECT_EQ(listener->noiseFloor(), floor);
    EXPECT_LT(meter.inputLevel(), 0.01); // falling towards 0 at its rate
}

TEST_F(VoiceListenerTest, EndNowClosesTheAudioAtOnceAndSpeakingFollowsTheLevel) {
    start();
    auto task = speak();
    EXPECT_TRUE(listener->isSpeaking());
    feed(-70, 31); // 0.66 s
    EXPECT_FALSE(listener->isSpeaking());
    listener->endNow();
    EXPECT_TRUE(task->ended);
    ScriptedRecognizer::send(task, RecognitionEvent::finished("pelmora what time is it"));
    loop.runPending();
    EXPECT_EQ(events.back(), "ended pelmora what time is it");
}

// The error policy: what each run of errors in a row reports, one utterance per error.
TEST_F(VoiceListenerTest, RecognitionErrorsAreCountedAndReportedByTheirKind) {
    struct Step {
        int code;
        std::string message;
        std::string heard; // a partial before the error
        std::vector<std::string> events;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"plain failures from the third",
         {{1, "boom", "", {"aborted"}}, {1, "boom", "", {"aborted"}}, {1, "boom", "", {"aborted", "problem 0 boom"}}}},
        {"model missing from the second",
         {{1101, "x", "", {"aborted"}}, {1101, "x", "", {"aborted", "problem 3 "}}}},
        {"dictation named",
         {{7, "Siri and Dictation are disabled", "", {"aborted"}},
          {7, "Siri and Dictation are disabled", "", {"aborted", "problem 3 "}}}},
        {"no speech never counts",
         {{1110, "", "", {"aborted"}}, {1110, "", "", {"aborted"}}, {1110, "", "", {"aborted"}}}},
        {"not made out with nothing heard counts",
         {{203, "retry", "", {"aborted"}}, {203, "retry", "", {"aborted"}}, {203, "retry", "", {"aborted", "problem 0 retry"}}}},
        {"not made out after words ends with them",
         {{1, "boom", "", {"aborted"}}, {1, "boom", "", {"aborted"}}, {203, "retry", "pelmora", {"heard pelmora", "ended pelmora"}},
          {1, "boom", "", {"aborted"}}}},
        {"a transcript starts the count again",
         {{1, "boom", "", {"aborted"}}, {1, "boom", "hello", {"heard hello", "ended hello"}}, {1, "boom", "", {"aborted"}},
          {1, "boom", "", {"aborted", "problem 0 boom"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(); // a successful start puts the count back to 0
        for (const Step& step : c.steps) {
            events.clear();
            auto task = speak();
            ASSERT_TRUE(task);
            if (!step.heard.empty())
                ScriptedRecognizer::send(task, RecognitionEvent::partial(step.heard));
            ScriptedRecognizer::send(task, RecognitionEvent::failure(step.code, step.message));
            loop.runPending();
            EXPECT_EQ(events, step.events);
        }
    }
}

TEST_F(VoiceListenerTest, ResultsOfAnEarlierSessionAreDropped) {
    start();
    auto first = speak();
    auto handler = first->handler;
    listener->setPaused(true);
    listener->setPaused(false);
    auto second = speak();
    ASSERT_NE(first, second);
    events.clear();
    handler(RecognitionEvent::finished("pelmora stop"));
    loop.runPending();
    EXPECT_TRUE(events.empty());
    ScriptedRecognizer::send(second, RecognitionEvent::finished("pelmora play"));
    loop.runPending();
    EXPECT_EQ(events, (std::vector<std::string>{"heard pelmora play", "ended pelmora play"}));
}

TEST_F(VoiceListenerTest, StartFailsWithTheProblemOfWhatIsMissing) {
    struct Case {
        const char* name;
        std::string locale;
        std::vector<AudioDevice> inputs;
        std::uint32_t defaultInput;
        std::optional<AudioInput::Refusal> refusal;
        double rate;
        VoiceListener::Problem problem;
    } cases[] = {
        {"no offline language", "fr-FR", {mic(1, "a", AudioTransport::builtIn)}, 1, {}, kRate,
         VoiceListener::Problem::of(VoiceListener::Problem::Kind::noOfflineLanguage)},
        {"only bluetooth", "en-US", {mic(1, "bt", AudioTransport::bluetooth)}, 1, {}, kRate,
         VoiceListener::Problem::of(VoiceListener::Problem::Kind::bluetoothOnly)},
        {"no input device", "en-US", {}, 0, {}, kRate,
         VoiceListener::Problem::of(VoiceListener::Problem::Kind::bluetoothOnly)},
        {"refused", "en-US", {mic(1, "a", AudioTransport::usb)}, 1, AudioInput::Refusal{5, "gone"}, kRate,
         VoiceListener::Problem::failed("microphone unavailable (5)")},
        {"no rate", "en-US", {mic(1, "a", AudioTransport::usb)}, 1, {}, 0,
         VoiceListener::Problem::failed("no microphone input")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices.system().inputs = c.inputs;
        devices.system().defaultInput = c.defaultInput;
        input.refuse = c.refusal;
        input.rate = c.rate;
        EXPECT_EQ(listener->start(c.locale, {}), c.problem);
        EXPECT_FALSE(listener->isRunning());
        EXPECT_FALSE(input.live());
    }
}

TEST_F(VoiceListenerTest, TheMicrophoneIsTheDefaultUnlessItIsBluetooth) {
    struct Case {
        std::vector<AudioDevice> inputs;
        std::uint32_t defaultInput;
        std::optional<std::string> chosen;
    } cases[] = {
        {{mic(1, "bt", AudioTransport::bluetooth), mic(2, "usb", AudioTransport::usb), mic(3, "own", AudioTransport::builtIn)}, 1, "own"},
        {{mic(1, "bt", AudioTransport::bluetooth), mic(2, "usb", AudioTransport::usb)}, 1, "usb"},
        {{mic(1, "usb", AudioTransport::usb), mic(2, "own", AudioTransport::builtIn)}, 1, "usb"},
        {{mic(1, "bt", AudioTransport::bluetooth), mic(2, "bt2", AudioTransport::bluetooth)}, 2, std::nullopt},
        {{mic(1, "odd", AudioTransport::unknown)}, 0, "odd"},
    };
    for (const Case& c : cases) {
        AudioSystem system;
        system.inputs = c.inputs;
        system.defaultInput = c.defaultInput;
        const auto chosen = VoiceListener::microphone(system);
        EXPECT_EQ(chosen ? std::optional(chosen->uid) : std::nullopt, c.chosen);
    }
    devices.system().inputs = cases[0].inputs;
    devices.system().defaultInput = 1;
    start();
    EXPECT_EQ(input.opened().back(), "own");
}

TEST_F(VoiceListenerTest, ALostRecordingIsToldOnceAndStopKeepsTheFloor) {
    start();
    settle(-55);
    const double floor = listener->noiseFloor();
    input.lose();
    loop.runPending();
    EXPECT_EQ(events, (std::vector<std::string>{"interrupted"}));
    EXPECT_FALSE(listener->isRunning());
    listener->stop();
    EXPECT_EQ(listener->noiseFloor(), floor);
    start();
    EXPECT_EQ(listener->noiseFloor(), floor);
    EXPECT_TRUE(listener->isRunning());
}

TEST_F(VoiceListenerTest, BadSamplesNeitherPoisonTheFloorNorReachTheRecogniserAsNumbers) {
    start();
    settle(-60);
    std::vector<float> odd = block(-60);
    for (std::size_t i = 0; i < odd.size(); i += 3)
        odd[i] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 20; ++i)
        input.deliver(odd);
    EXPECT_TRUE(std::isfinite(listener->noiseFloor()));
    // Hours of silence: the floor stays in its bounds, and so does the pre-roll.
    for (int i = 0; i < 200000; ++i)
        listener->feed(AudioBlock{block(-120).data(), kFrames, 1, kRate});
    EXPECT_EQ(listener->noiseFloor(), -75);
    // A block without rate or frames is ignored.
    listener->feed(AudioBlock{odd.data(), kFrames, 1, 0});
    listener->feed(AudioBlock{odd.data(), 0, 1, kRate});
    EXPECT_EQ(listener->noiseFloor(), -75);
}

TEST(VoiceListenerMono, OneSilentSideIsNotHalvedAndTwoLiveSidesAreAveraged) {
    const std::vector<float> leftOnly{0.5f, 0, -0.25f, 0};
    EXPECT_EQ(VoiceListener::monoCopy(AudioBlock{leftOnly.data(), 2, 2, kRate}), (std::vector<float>{0.5f, -0.25f}));
    const std::vector<float> both{0.5f, 0.25f, -0.5f, 0.5f};
    EXPECT_EQ(VoiceListener::monoCopy(AudioBlock{both.data(), 2, 2, kRate}), (std::vector<float>{0.375f, 0}));
    EXPECT_TRUE(VoiceListener::monoCopy(AudioBlock{both.data(), 2, 0, kRate}).empty());
    EXPECT_TRUE(VoiceListener::monoCopy(AudioBlock{both.data(), 2, 2, 0}).empty());
}

TEST(VoiceMeterLevels, MapToZeroToOneRiseAtOnceAndFallAtTheirRates) {
    for (auto [db, level] : std::vector<std::pair<float, double>>{{-80, 0}, {-55, 0}, {-35, 0.5}, {-15, 1}, {0, 1}})
        EXPECT_DOUBLE_EQ(VoiceMeter::level(db), level);
    VoiceMeter meter;
    meter.setInput(1);
    meter.setInput(0);
    EXPECT_DOUBLE_EQ(meter.inputLevel(), 0.6);
    meter.setInput(0);
    EXPECT_DOUBLE_EQ(meter.inputLevel(), 0.36);
    meter.setInput(0.9);
    EXPECT_DOUBLE_EQ(meter.inputLevel(), 0.9);
    meter.setOutput(1);
    meter.setOutput(0);
    EXPECT_DOUBLE_EQ(meter.outputLevel(), 0.55);
    meter.setOutput(0);
    EXPECT_DOUBLE_EQ(meter.outputLevel(), 0.3025);
    meter.reset();
    EXPECT_EQ(meter.inputLevel(), 0);
    EXPECT_EQ(meter.outputLevel(), 0);
    const float silent[4] = {0, 0, 0, 0};
    EXPECT_FLOAT_EQ(VoiceMeter::decibels(silent, 4, 1), -120);
    const float full[2] = {1, -1};
    EXPECT_FLOAT_EQ(VoiceMeter::decibels(full, 2, 1), 0);
}

} // namespace
} // namespace pelmora
