// SPDX-License-Identifier: MIT
// The per-app mixer, its tap engine and its spectrum over devices and taps held in memory, on
// virtual time.
#include "SoundDoubles.h"

#include "sound/Mixer.h"
#include "sound/TapEngine.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace pelmora;
using namespace std::chrono_literals;
using soundtest::device;

namespace {

constexpr int kOwnPid = 4242;

// Interleaved stereo of a sine, the same on both sides.
std::vector<float> sine(double hertz, double amplitude, std::size_t frames, double rate = 48000) {
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = float(amplitude * std::sin(2 * std::numbers::pi * hertz * double(i) / rate));
    return out;
}

float loudest(const std::vector<float>& samples) {
    float most = 0;
    for (float s : samples)
        most = std::max(most, std::fabs(s));
    return most;
}

AudioProcess stream(std::uint32_t object, std::int32_t pid, bool running, std::string appId = {}) {
    AudioProcess p;
    p.object = object;
    p.pid = pid;
    p.output = running;
    p.playback = true;
    if (!appId.empty())
        p.appId = appId;
    return p;
}

// Programs as the desktop knows them: by process id, with a few without any entry.
PlayingApp describe(const AudioProcess& process) {
    switch (process.pid) {
    case 100:
    case 101:
        return {"org.example.Browser", "Browser", "/usr/share/applications/org.example.Browser.desktop"};
    case 200:
        return {"org.example.Player", "Player", "/usr/share/applications/org.example.Player.desktop"};
    case 300:
        return {"/usr/bin/beeper", "beeper", std::nullopt};
    default:
        return {"pid:" + std::to_string(process.pid), std::to_string(process.pid), std::nullopt};
    }
}

class MixerTest : public ::testing::Test {
protected:
    MixerTest() {
        host.system().outputs = {device(1, "Speakers", AudioTransport::builtIn), device(2, "DAC", AudioTransport::usb)};
        host.system().defaultOutput = 1;
    }

    std::unique_ptr<Mixer> make() {
        return std::make_unique<Mixer>(Mixer::Hosts{loop, host, host.memoryTaps, &store, &describe, kOwnPid});
    }
    const Mixer::App& app(const Mixer& mixer, const std::string& key) {
        for (const Mixer::App& a : mixer.apps())
            if (a.id == key)
                return a;
        static const Mixer::App none;
        ADD_FAILURE() << "no app " << key;
        return none;
    }
    std::vector<std::string> keys(const Mixer& mixer) {
        std::vector<std::string> out;
        for (const Mixer::App& a : mixer.apps())
            out.push_back(a.id);
        return out;
    }
    std::shared_ptr<MemoryAudioTaps::Record> runningTap(const std::string& uid, bool plays = true) {
        for (const auto& record : host.memoryTaps.running())
            if (record->request.outputUID == uid && record->request.plays == plays)
                return record;
        return nullptr;
    }

    ManualRunLoop loop;
    MemoryAudioHost host{loop};
    MemoryDefaults store;
};

TEST(TapEngineTest, GainIsClampedAndNoNumberIsSilence) {
    MemoryAudioTaps taps;
    TapEngine engine(taps, "k", {1}, "out", 1, true);
    for (const auto& [given, stored] : std::vector<std::pair<float, float>>{
             {5, 4}, {-1, 0}, {std::nanf(""), 0}, {1.5f, 1.5f}, {INFINITY, 4}}) {
        engine.setGain(given);
        EXPECT_EQ(engine.gain(), stored) << given;
    }
}

TEST(TapEngineTest, SoftClipLeavesTheKneeAloneAndNeverReachesOne) {
    for (const auto& [in, out] : std::vector<std::pair<float, float>>{
             {0.85f, 0.85f}, {0.5f, 0.5f}, {1.0f, 0.925f}, {-2.0f, -0.98269f}, {-0.3f, -0.3f}})
        EXPECT_NEAR(TapEngine::clip(in), out, 1e-4) << in;
    EXPECT_LT(TapEngine::clip(1000), 1.0f);
}

TEST(TapEngineTest, TheBlockGlidesClipsAndKeepsTheRingAndThePeak) {
    MemoryAudioTaps taps;
    TapEngine engine(taps, "k", {1}, "out", 2, true);
    ASSERT_FALSE(engine.start());
    auto& tap = *taps.made.back();
    // A sine at twice its gain: soft-clipped below 1, from the first frame (no glide at start).
    MemoryAudioTaps::feed(tap, sine(1000, 0.9, 4800));
    EXPECT_GT(loudest(tap.output), 0.95f);
    EXPECT_LT(loudest(tap.output), 1.0f);
    const float peak = engine.takePeak();
    EXPECT_NEAR(peak, loudest(tap.output), 1e-6) << "the peak is the clipped level";
    EXPECT_EQ(engine.takePeak(), 0.0f) << "taking it starts the next at 0";
    EXPECT_EQ(engine.head(), 4800u % TapEngine::ringSize) << "the head wraps";

    // Muting fades over tens of milliseconds, not at once.
    engine.setGain(0);
    tap.output.clear();
    MemoryAudioTaps::feed(tap, std::vector<float>(2 * 48, 0.5f)); // 1 ms
    EXPECT_GT(tap.output.back(), 0.5f) << "still loud 1 ms after the mute";
    tap.output.clear();
    MemoryAudioTaps::feed(tap, std::vector<float>(2 * 9600, 0.5f)); // 200 ms more
    EXPECT_LT(std::fabs(tap.output.back()), 0.001f);
}

TEST(TapEngineTest, ListeningWritesNothingButTheRingAndPeakAdvance) {
    MemoryAudioTaps taps;
    TapEngine engine(taps, "k", {1}, "out", 1, false);
    ASSERT_FALSE(engine.start());
    auto& tap = *taps.made.back();
    EXPECT_FALSE(tap.request.plays);
    MemoryAudioTaps::feed(tap, sine(440, 0.5, 3000));
    EXPECT_TRUE(tap.output.empty());
    EXPECT_NEAR(engine.takePeak(), 0.5f, 0.01f);
    EXPECT_EQ(engine.head(), 3000u - TapEngine::ringSize);
    EXPECT_NEAR(engine.ring()[(engine.head() + TapEngine::ringSize - 1) % TapEngine::ringSize].load(),
                0.5 * std::sin(2 * std::numbers::pi * 440 * 2999 / 48000), 1e-5)
        << "the newest sample sits before the head";
}

TEST(TapEngineTest, AFailedStartLeavesNothingAndTheNextStartWorks) {
    MemoryAudioTaps taps;
    TapEngine engine(taps, "k", {1}, "out", 1, true);
    taps.failing = AudioTap::Failure{AudioTap::Step::aggregate, 5, "No such entity"};
    EXPECT_EQ(engine.start(), taps.failing);
    EXPECT_FALSE(engine.running());
    taps.failing.reset();
    EXPECT_FALSE(engine.start());
    EXPECT_TRUE(engine.running());
    engine.teardown();
    engine.teardown();
    EXPECT_FALSE(engine.running());
}

class SpectrumTest : public ::testing::Test {
protected:
    void fill(const std::vector<float>& stereo) {
        MemoryAudioTaps::feed(*taps.made.back(), stereo);
    }
    std::vector<float> bands(double rate = 48000) { return analyzer.bands(engine.ring(), engine.head(), rate); }

    void SetUp() override { ASSERT_FALSE(engine.start()); }

    MemoryAudioTaps taps;
    TapEngine engine{taps, "k", {1}, "out", 1, false};
    SpectrumAnalyzer analyzer;
};

TEST_F(SpectrumTest, SilenceIsZeroEverywhere) {
    fill(std::vector<float>(4096, 0));
    EXPECT_EQ(bands(), std::vector<float>(7, 0));
}

TEST_F(SpectrumTest, AThousandHertzSineLightsItsBand) {
    fill(sine(1000, 0.5, 2048));
    const std::vector<float> levels = bands();
    ASSERT_EQ(levels.size(), 7u);
    // 1 kHz is in the band from 600 to 1400 Hz; it rises there to 0.7 of full at the first call.
    EXPECT_NEAR(levels[3], 0.7f, 1e-4);
    for (std::size_t band : {0u, 1u, 5u, 6u})
        EXPECT_LT(levels[band], 0.35f) << band;
    EXPECT_NEAR(bands()[3], 0.91f, 1e-4) << "0.7 of the way again";
    fill(std::vector<float>(4096, 0));
    EXPECT_NEAR(bands()[3], 0.91f * 0.78f, 1e-4) << "falling by 0.22 of the way";
}

TEST_F(SpectrumTest, LowRatesAndOddRatesGiveLevelsThatAreNumbers) {
    fill(sine(3000, 0.5, 2048, 8000));
    for (double rate : {8000.0, 14000.0, 0.0, -5.0, std::nan(""), 192000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> levels = bands(rate);
        ASSERT_EQ(levels.size(), 7u);
        for (float level : levels)
            EXPECT_TRUE(level >= 0 && level <= 1) << level;
    }
    SpectrumAnalyzer fresh;
    const auto low = fresh.bands(engine.ring(), engine.head(), 8000);
    EXPECT_EQ(low[6], 0.0f) << "a band with no bins at 8 kHz stays dark";
}

TEST_F(MixerTest, RulesAreReadRuleByRuleAndTheUnreadableValueIsSetAside) {
    const std::string text =
        R"({"/opt/A.desktop":{"volume":1.5,"muted":false},"b":{"muted":true},"c":{"volume":0.5,"muted":true,"output":"dac"}})";
    store.set(Mixer::storeKey, DefaultsData{std::vector<std::uint8_t>(text.begin(), text.end())});
    auto mixer = make();
    EXPECT_EQ(mixer->rules().size(), 2u);
    EXPECT_EQ(mixer->rules().at("/opt/A.desktop"), (Mixer::Rule{1.5, false, std::nullopt}));
    EXPECT_EQ(mixer->rules().at("c"), (Mixer::Rule{0.5, true, "dac"}));
    const std::string aside = std::string(Mixer::storeKey) + ".damaged-1800000000";
    const auto textOf = [this](const std::string& key) {
        const auto data = store.data(key);
        return data ? std::string(data->bytes.begin(), data->bytes.end()) : std::string();
    };
    EXPECT_EQ(textOf(aside), text) << "the value as it was is kept";
    EXPECT_EQ(Mixer::decode(textOf(Mixer::storeKey)).rules, mixer->rules()) << "and the readable rules are stored again";
    EXPECT_FALSE(Mixer::decode(textOf(Mixer::storeKey)).damaged);
    make();
    EXPECT_FALSE(store.contains(aside + "-2")) << "set aside once, not at every start";

    for (const char* bad : {"not json", "[1]", R"({"x":{"volume":"loud","muted":false}})",
                            R"({"x":{"volume":1,"muted":false,"output":3}})"}) {
        EXPECT_TRUE(Mixer::decode(bad).damaged) << bad;
        EXPECT_TRUE(Mixer::decode(bad).rules.empty()) << bad;
    }
}

TEST_F(MixerTest, AppsAreListedByKeyPlayingFirstThenByName) {
    host.system().processes = {stream(1, 300, true), stream(2, 100, false), stream(3, 101, true),
                               stream(4, 200, false), stream(5, 777, false), stream(6, 778, true),
                               stream(7, kOwnPid, true), stream(8, 779, true, "org.example.Chat")};
    AudioProcess recorder = stream(9, 200, true);
    recorder.playback = false;
    host.system().processes.push_back(recorder);
    auto mixer = make();
    mixer->start();
    // A program known by nothing but its process shows only while it plays; one that gives itself
    // an id is known by it; this process and recordings are never listed; a paused program that
    // was never heard is not kept.
    EXPECT_EQ(keys(*mixer), (std::vector<std::string>{"pid:778", "/usr/bin/beeper", "org.example.Browser",
                                                      "org.example.Chat"}));
    EXPECT_EQ(app(*mixer, "org.example.Chat").name, "Chat");
    EXPECT_EQ(app(*mixer, "org.example.Browser").objects, (std::vector<std::uint32_t>{2, 3}))
        << "both processes of one program";
}

TEST_F(MixerTest, AnAppIsKeptFor180SecondsAfterItWasLastHeardAndLongerWithARule) {
    host.system().processes = {stream(1, 200, true), stream(2, 300, true)};
    auto mixer = make();
    mixer->start();
    mixer->setVolume(0.5, app(*mixer, "/usr/bin/beeper"));
    host.system().processes = {stream(1, 200, false), stream(2, 300, false)};
    loop.advance(120s);
    EXPECT_EQ(keys(*mixer), (std::vector<std::string>{"/usr/bin/beeper", "org.example.Player"}))
        << "paused, both stay for now, by name";
    EXPECT_FALSE(app(*mixer, "org.example.Player").playing);
    loop.advance(61s);
    EXPECT_EQ(keys(*mixer), (std::vector<std::string>{"/usr/bin/beeper"})) << "the rule keeps it";
    host.system().processes.clear();
    loop.advance(2s);
    EXPECT_TRUE(mixer->apps().empty()) << "a program whose streams all ended goes at once";
    EXPECT_TRUE(mixer->engines().empty());
    EXPECT_TRUE(mixer->rules().contains("/usr/bin/beeper")) << "its rule stays";
}

TEST_F(MixerTest, ARuleThatIsNotDefaultPlaysTheAppThroughAnEngine) {
    host.system().processes = {stream(1, 100, true), stream(2, 200, true)};
    auto mixer = make();
    mixer->start();
    EXPECT_TRUE(host.memoryTaps.made.empty()) << "unchanged apps play as they are";
    EXPECT_EQ(host.memoryTaps.sweeps, 1) << "what a crashed run left goes first";

    const Mixer::App player = app(*mixer, "org.example.Player");
    struct Step {
        double volume;
        bool engine;
        double stored;
    };
    for (const Step& step : std::vector<Step>{{1.003, false, 1}, {1.01, true, 1.01}, {2.5, true, 2}, {-0.3, true, 0},
                                              {std::nan(""), true, 0}, {1e300, true, 2}}) {
        SCOPED_TRACE(step.volume);
        mixer->setVolume(step.volume, player);
        EXPECT_EQ(mixer->engines().contains(player.id), step.engine);
        EXPECT_EQ(mixer->rule(player).volume, step.stored);
        if (step.engine) {
            EXPECT_EQ(mixer->engines().at(player.id)->gain(), float(step.stored));
        }
    }
    mixer->setVolume(1.5, player);
    const TapEngine* engine = mixer->engines().at(player.id).get();
    EXPECT_EQ(engine->processes(), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(engine->outputUID(), "device-1") << "the default output";
    mixer->toggleMute(player);
    EXPECT_EQ(mixer->engines().at(player.id).get(), engine) << "a mute changes only the gain";
    EXPECT_EQ(engine->gain(), 0.0f);
    EXPECT_EQ(mixer->rule(player), (Mixer::Rule{1.5, true, std::nullopt}));
    mixer->toggleMute(player);
    EXPECT_EQ(engine->gain(), 1.5f);

    // Stored at once, and read again by the next mixer.
    EXPECT_EQ(make()->rules(), mixer->rules());

    // Another output rebuilds the engine there; a new stream of the app joins a new engine.
    mixer->setOutput("device-2", player);
    ASSERT_TRUE(mixer->engines().contains(player.id));
    EXPECT_EQ(mixer->engines().at(player.id)->outputUID(), "device-2");
    host.system().processes.push_back(stream(3, 200, true));
    loop.advance(Mixer::kRefresh);
    EXPECT_EQ(mixer->engines().at(player.id)->processes(), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(host.memoryTaps.running().size(), 1u) << "the old engine is gone";

    mixer->reset(player);
    EXPECT_TRUE(mixer->engines().empty()) << "\"unchanged\" gives the streams back";
    EXPECT_TRUE(host.memoryTaps.running().empty());
    EXPECT_TRUE(make()->rules().empty());
}

TEST_F(MixerTest, EnginesFollowTheirOutputAcrossDeviceChanges) {
    host.system().processes = {stream(1, 200, true)};
    auto mixer = make();
    mixer->start();
    mixer->setOutput("device-2", app(*mixer, "org.example.Player"));
    ASSERT_TRUE(runningTap("device-2"));

    host.unplug(AudioScope::output, 2);
    mixer->devicesChanged();
    EXPECT_FALSE(runningTap("device-2"));
    EXPECT_TRUE(runningTap("device-1")) << "to the default while its own output is away";
    EXPECT_EQ(mixer->rule(app(*mixer, "org.example.Player")).output, "device-2") << "the rule remembers";

    host.plug(AudioScope::output, device(2, "DAC", AudioTransport::usb));
    mixer->devicesChanged();
    EXPECT_TRUE(runningTap("device-2")) << "and back when it returns";
    EXPECT_EQ(host.memoryTaps.running().size(), 1u);

    // Without any output no engine can play.
    mixer->setOutput(std::nullopt, app(*mixer, "org.example.Player"));
    mixer->setVolume(0.5, app(*mixer, "org.example.Player"));
    host.system().defaultOutput = 0;
    mixer->devicesChanged();
    EXPECT_TRUE(mixer->engines().empty());
    EXPECT_TRUE(host.memoryTaps.running().empty());
}

TEST_F(MixerTest, AnEngineThatFailsIsTriedAgainAfter20SecondsOrAtTheNextChange) {
    host.system().processes = {stream(1, 200, true)};
    auto mixer = make();
    mixer->start();
    host.memoryTaps.failing = AudioTap::Failure{AudioTap::Step::tap, 5, "No such entity"};
    const Mixer::App player = app(*mixer, "org.example.Player");
    mixer->setVolume(0.5, player);
    const std::size_t tries = host.memoryTaps.made.size();
    EXPECT_TRUE(mixer->engines().empty());
    loop.advance(18s);
    EXPECT_EQ(host.memoryTaps.made.size(), tries) << "no try within 20 s";
    loop.advance(3s);
    EXPECT_EQ(host.memoryTaps.made.size(), tries + 1);
    mixer->setVolume(0.6, player);
    EXPECT_EQ(host.memoryTaps.made.size(), tries + 2) << "the person's change tries at once";
    host.memoryTaps.failing.reset();
    loop.advance(21s);
    EXPECT_TRUE(mixer->engines().contains(player.id));
}

TEST_F(MixerTest, MetersFallBy086PerTick) {
    host.system().processes = {stream(1, 200, true)};
    auto mixer = make();
    mixer->start();
    mixer->setVolume(1, app(*mixer, "org.example.Player")); // unchanged: no engine
    mixer->setVolume(0.99, app(*mixer, "org.example.Player"));
    EXPECT_FALSE(mixer->meterTimerRuns()) << "nothing asks for meters yet";
    mixer->setMetering(true);
    EXPECT_TRUE(mixer->meterTimerRuns());
    auto tap = runningTap("device-1");
    ASSERT_TRUE(tap);
    MemoryAudioTaps::feed(*tap, std::vector<float>(200, 0.5f));
    loop.advance(Mixer::kMeter);
    const float first = mixer->peaks().at("org.example.Player");
    EXPECT_GT(first, 0.45f);
    loop.advance(Mixer::kMeter);
    EXPECT_FLOAT_EQ(mixer->peaks().at("org.example.Player"), first * 0.86f);
    loop.advance(Mixer::kMeter);
    EXPECT_FLOAT_EQ(mixer->peaks().at("org.example.Player"), first * 0.86f * 0.86f);
    mixer->setMetering(false);
    EXPECT_FALSE(mixer->meterTimerRuns());
}

TEST_F(MixerTest, TheSpectrumOfAPlayerWithoutRuleComesFromAListeningEngine) {
    host.system().processes = {stream(1, 200, true), stream(2, 779, true, "org.example.Chat")};
    auto mixer = make();
    std::vector<std::vector<float>> heard;
    mixer->onLevels = [&heard](std::vector<float> levels) { heard.push_back(std::move(levels)); };
    mixer->start();
    // A program known by its own id is found by its process id too: one key for both.
    mixer->setSpectrumFor(779);
    EXPECT_EQ(mixer->spectrumKey(), "org.example.Chat");
    ASSERT_TRUE(mixer->analysis());
    auto tap = runningTap("device-1", false);
    ASSERT_TRUE(tap) << "listening only: the program plays on as before";
    EXPECT_EQ(tap->request.processes, (std::vector<std::uint32_t>{2}));
    MemoryAudioTaps::feed(*tap, sine(1000, 0.5, 2048));
    loop.advance(Mixer::kMeter);
    ASSERT_FALSE(heard.empty());
    ASSERT_EQ(heard.back().size(), 7u);
    EXPECT_GT(heard.back()[3], 0.5f) << "1 kHz lights its band";

    // With a rule of its own the app's engine gives the spectrum and the listener goes.
    mixer->setVolume(0.5, app(*mixer, "org.example.Chat"));
    EXPECT_FALSE(mixer->analysis());
    EXPECT_FALSE(runningTap("device-1", false));
    mixer->reset(app(*mixer, "org.example.Chat"));
    EXPECT_TRUE(mixer->analysis()) << "back to listening";

    mixer->setSpectrumFor(0);
    EXPECT_FALSE(mixer->analysis());
    EXPECT_FALSE(mixer->meterTimerRuns());

    // A player named before its stream came is found once the stream plays.
    mixer->setSpectrumFor(780);
    EXPECT_EQ(mixer->spectrumKey(), "pid:780");
    host.system().processes.push_back(stream(3, 780, true, "org.example.Radio"));
    loop.advance(Mixer::kRefresh);
    EXPECT_EQ(mixer->spectrumKey(), "org.example.Radio");
    ASSERT_TRUE(mixer->analysis());
    EXPECT_EQ(mixer->analysis()->processes(), (std::vector<std::uint32_t>{3}));
}

TEST_F(MixerTest, StopRemovesEveryEngineAndStartBuildsThemAgain) {
    for (std::uint32_t i = 0; i < 50; ++i)
        host.system().processes.push_back(stream(i + 1, std::int32_t(1000 + i), true));
    auto mixer = make();
    mixer->start();
    for (const Mixer::App& a : std::vector<Mixer::App>(mixer->apps()))
        mixer->setVolume(0.5, a);
    EXPECT_EQ(mixer->engines().size(), 50u) << "fifty streams, fifty engines";
    mixer->stop();
    EXPECT_TRUE(host.memoryTaps.running().empty());
    EXPECT_EQ(mixer->apps().size(), 50u) << "the list stays";
    mixer->start();
    EXPECT_EQ(host.memoryTaps.running().size(), 50u);
    EXPECT_EQ(host.memoryTaps.sweeps, 1) << "swept once a run";
}

} // namespace
