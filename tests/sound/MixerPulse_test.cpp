// SPDX-License-Identifier: MIT
// Taps and the mixer against a private PulseAudio daemon: a tone played by pacat is the program,
// and what reaches each null sink is read back from its monitor as real samples.
#include "PulseDaemon.h"

#include "sound/Mixer.h"
#include "sound/TapEngine.h"

#include "host/ManualRunLoop.h"
#include "host/PulseAudioHost.h"
#include "host/PulseAudioTaps.h"

#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <sstream>

using namespace pelmora;
using namespace pulsetest;

namespace {

constexpr unsigned kRate = 48000;

// A tone (1 kHz at 0.9 of full scale unless told), 60 s of stereo floats, played by pacat into a
// sink while the object lives, as a stream and client of the given name; with latencyMs, asking
// the server for that short a buffer, as players of sound with pictures do.
class Tone {
public:
    Tone(const PulseDaemon& daemon, const std::string& sink, double hertz = 1000, float amplitude = 0.9f,
         const std::string& name = "tone", int latencyMs = 0) {
        std::random_device random;
        m_file = std::filesystem::temp_directory_path() / ("pelmora-tone-" + std::to_string(random()) + ".raw");
        {
            std::ofstream out(m_file, std::ios::binary);
            std::vector<float> second(kRate * 2);
            for (unsigned i = 0; i < kRate; ++i)
                second[2 * i] = second[2 * i + 1] = amplitude * float(std::sin(2 * std::numbers::pi * hertz * i / kRate));
            for (int s = 0; s < 60; ++s)
                out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size() * sizeof(float)));
        }
        std::vector<std::string> command{"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000",
                                         "--channels=2", "--device=" + sink, "--client-name=" + name,
                                         "--stream-name=" + name};
        if (latencyMs > 0)
            command.push_back("--latency-msec=" + std::to_string(latencyMs));
        command.push_back(m_file.string());
        base::ChildProcess player(command);
        player.environment = daemon.environment();
        player.drainAfterExit = std::chrono::milliseconds(0);
        m_thread = std::jthread([player](std::stop_token stop) { (void)player.run(stop); });
    }
    ~Tone() {
        m_thread.request_stop();
        m_thread.join();
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }

private:
    std::filesystem::path m_file;
    std::jthread m_thread;
};

// The loudest sample of a quarter second read from a sink's monitor.
std::optional<float> loudestOn(const PulseDaemon& daemon, const std::string& sink) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    int error = 0;
    const std::string source = sink + ".monitor";
    pa_simple* reader = pa_simple_new(daemon.server().c_str(), "pelmora-check", PA_STREAM_RECORD, source.c_str(),
                                      "check", &spec, nullptr, nullptr, &error);
    if (!reader)
        return std::nullopt;
    std::vector<float> samples(kRate / 2); // a quarter second of stereo
    const bool read = pa_simple_read(reader, samples.data(), samples.size() * sizeof(float), &error) == 0;
    pa_simple_free(reader);
    if (!read)
        return std::nullopt;
    float most = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        most = std::max(most, std::fabs(samples[i]));
    return most;
}

// Whether what a sink plays comes to have its loudest sample in the range, read again and again
// (sound already on its way plays out first); the last loudest sample when it never does.
::testing::AssertionResult hears(const PulseDaemon& daemon, const std::string& sink, float low, float high) {
    float last = -1;
    if (eventually([&] {
            last = loudestOn(daemon, sink).value_or(-1);
            return last >= low && last <= high;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sink << " plays at most " << last << ", not within " << low << "…" << high;
}

// What the server holds in the tap's stream to the output ("Buffer Latency"), in milliseconds;
// none when it has no such stream.
std::optional<double> tapBufferMs(const PulseDaemon& daemon) {
    std::istringstream lines(daemon.pactl({"list", "sink-inputs"}).value_or(""));
    std::optional<double> buffer, found;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Sink Input #"))
            buffer.reset();
        else if (const auto at = line.find("Buffer Latency:"); at != std::string::npos)
            buffer = std::atof(line.c_str() + at + 15) / 1000.0;
        else if (line.find(std::string("media.name = \"") + AudioTaps::sinkDescription + "\"") != std::string::npos)
            found = buffer;
    }
    return found;
}

std::vector<std::string> privateSinks(const PulseDaemon& daemon) {
    std::vector<std::string> out;
    std::istringstream lines(daemon.pactl({"list", "short", "sinks"}).value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (line.find(AudioTaps::sinkPrefix) != std::string::npos)
            out.push_back(line);
    return out;
}

std::string sinkOfTone(const PulseDaemon& daemon) {
    for (const SinkInput& input : sinkInputs(daemon.server()).value_or(std::vector<SinkInput>{}))
        if (input.name == "tone")
            return input.sink;
    return "";
}

class MixerPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.server().empty()) << daemon.log();
        for (const char* sink : {"out", "desk"})
            ASSERT_TRUE(daemon.load("module-null-sink", {std::string("sink_name=") + sink, "rate=48000"}));
        tone.emplace(daemon, PulseDaemon::sinkName);
        ASSERT_TRUE(eventually([this] { return toneObject() != 0; }));
    }

    // A tone's stream as the host lists it; 0 before it plays.
    std::uint32_t toneObject(const std::string& name = "tone") {
        for (const AudioProcess& process : host.read().processes)
            if (process.playback && process.output && process.appName == name)
                return process.object;
        return 0;
    }

    PulseDaemon daemon;
    ManualRunLoop loop;
    PulseAudioHost host{loop, daemon.server()};
    std::optional<Tone> tone;
};

TEST_F(MixerPulseTest, APlayingTapTakesTheStreamOffItsSinkAndPlaysItSoftClippedWhereItIsTold) {
    TapEngine engine(host.taps(), "tone", {toneObject()}, "out", 2, true);
    ASSERT_EQ(engine.start(), std::nullopt);
    EXPECT_TRUE(sinkOfTone(daemon).starts_with(AudioTaps::sinkPrefix)) << "moved into the private sink";
    EXPECT_NE(daemon.pactl({"list", "sinks"}).value_or("").find("PELMORA Mixer"), std::string::npos);
    for (const AudioDevice& output : host.read().outputs)
        EXPECT_FALSE(output.uid.starts_with(AudioTaps::sinkPrefix)) << "no device anyone would choose";

    EXPECT_TRUE(hears(daemon, "out", 0.95f, 0.999f)) << "twice 0.9, clipped softly";
    EXPECT_TRUE(hears(daemon, PulseDaemon::sinkName, 0, 0.001f)) << "off its own sink";
    EXPECT_GT(engine.takePeak(), 0.95f);

    engine.setGain(0.5);
    EXPECT_TRUE(hears(daemon, "out", 0.43f, 0.47f));
    engine.setGain(0);
    EXPECT_TRUE(hears(daemon, "out", 0, 0.001f)) << "muted";

    engine.teardown();
    EXPECT_EQ(sinkOfTone(daemon), PulseDaemon::sinkName) << "given back where it played";
    EXPECT_TRUE(privateSinks(daemon).empty());
    EXPECT_TRUE(hears(daemon, PulseDaemon::sinkName, 0.85f, 0.95f));

    // A torn-down engine starts again like the first time.
    ASSERT_EQ(engine.start(), std::nullopt);
    EXPECT_TRUE(sinkOfTone(daemon).starts_with(AudioTaps::sinkPrefix));
    engine.teardown();
    EXPECT_TRUE(privateSinks(daemon).empty());
}

// The tapped program is heard a few blocks late, not half a second: what reaches the output's
// stream beyond its buffer (the recording's first burst) is not kept as lasting delay.
TEST_F(MixerPulseTest, APlayingTapAddsOnlyItsBufferOfDelay) {
    tone.reset();
    tone.emplace(daemon, PulseDaemon::sinkName, 1000, 0.9f, "tone", 30);
    ASSERT_TRUE(eventually([this] { return toneObject() != 0; }));
    TapEngine engine(host.taps(), "tone", {toneObject()}, "out", 1.53f, true);
    ASSERT_EQ(engine.start(), std::nullopt);
    ASSERT_TRUE(hears(daemon, "out", 0.9f, 0.999f));
    // Each look plays a quarter second of the tapped tone, clipped softly as it should be.
    for (int look = 0; look < 4; ++look) {
        EXPECT_TRUE(hears(daemon, "out", 0.9f, 0.999f));
        const auto buffer = tapBufferMs(daemon);
        ASSERT_TRUE(buffer) << daemon.pactl({"list", "sink-inputs"}).value_or("");
        EXPECT_LE(*buffer, 60.0) << "ms held in the tap's stream to the output";
    }
    engine.teardown();
}

TEST_F(MixerPulseTest, AListeningTapMeasuresWhileTheProgramPlaysOn) {
    TapEngine engine(host.taps(), "tone", {toneObject()}, "out", 1, false);
    ASSERT_EQ(engine.start(), std::nullopt);
    EXPECT_EQ(sinkOfTone(daemon), PulseDaemon::sinkName);
    EXPECT_TRUE(privateSinks(daemon).empty());
    EXPECT_TRUE(eventually([&] { return engine.takePeak() > 0.85f; }));
    EXPECT_TRUE(hears(daemon, PulseDaemon::sinkName, 0.85f, 0.95f)) << "still heard as before";
    EXPECT_TRUE(hears(daemon, "out", 0, 0.001f));
    SpectrumAnalyzer analyzer;
    const std::vector<float> levels = analyzer.bands(engine.ring(), engine.head(), kRate);
    ASSERT_EQ(levels.size(), 7u);
    EXPECT_GT(levels[3], 0.5f) << "1 kHz";
}

TEST_F(MixerPulseTest, AListeningTapHearsEveryStreamOfTheProgramTogether) {
    // A second stream of the program, listed first, at 5 kHz on another sink.
    Tone high(daemon, "desk", 5000, 0.3f, "high");
    ASSERT_TRUE(eventually([this] { return toneObject("high") != 0; }));
    TapEngine engine(host.taps(), "tone", {toneObject("high"), toneObject()}, "out", 1, false);
    ASSERT_EQ(engine.start(), std::nullopt);
    EXPECT_TRUE(privateSinks(daemon).empty());
    SpectrumAnalyzer analyzer;
    std::vector<float> levels;
    EXPECT_TRUE(eventually([&] {
        levels = analyzer.bands(engine.ring(), engine.head(), kRate);
        return levels.size() == 7 && levels[3] > 0.5f && levels[5] > 0.2f;
    })) << "1 kHz " << (levels.size() == 7 ? levels[3] : -1) << ", 5 kHz " << (levels.size() == 7 ? levels[5] : -1);
    EXPECT_TRUE(hears(daemon, "desk", 0.25f, 0.35f)) << "each still plays where it did";
    EXPECT_TRUE(hears(daemon, PulseDaemon::sinkName, 0.85f, 0.95f));
    engine.teardown();
    EXPECT_FALSE(engine.running());
}

TEST_F(MixerPulseTest, AFailedStartNamesItsStepAndLeavesNothingBehind) {
    struct Case {
        std::vector<std::uint32_t> processes;
        std::string output;
        bool plays;
        AudioTap::Step step;
    };
    for (const Case& c : std::vector<Case>{{{toneObject()}, "nowhere", true, AudioTap::Step::aggregate},
                                           {{999999}, "out", true, AudioTap::Step::tap},
                                           {{999999}, "out", false, AudioTap::Step::tap}}) {
        SCOPED_TRACE(c.output);
        TapEngine engine(host.taps(), "tone", c.processes, c.output, 1, c.plays);
        const auto failure = engine.start();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, c.step);
        EXPECT_NE(failure->status, 0);
        EXPECT_FALSE(failure->message.empty());
        EXPECT_TRUE(privateSinks(daemon).empty());
        EXPECT_EQ(sinkOfTone(daemon), PulseDaemon::sinkName);
    }
}

TEST_F(MixerPulseTest, TheSweepGivesBackStreamsThatALeftoverSinkHoldsAndRemovesIt) {
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "desk"}));
    ASSERT_TRUE(daemon.load("module-null-sink", {std::string("sink_name=") + std::string(AudioTaps::sinkPrefix) + "LEFT"}));
    ASSERT_TRUE(daemon.pactl({"move-sink-input", std::to_string(toneObject() - 1), std::string(AudioTaps::sinkPrefix) + "LEFT"}));
    host.taps().sweep();
    EXPECT_TRUE(privateSinks(daemon).empty());
    EXPECT_EQ(sinkOfTone(daemon), "desk") << "to the default output";
}

TEST_F(MixerPulseTest, TheMixerPlaysAnAppByItsRuleAndGivesItBackWhenTheRuleIsReset) {
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "out"}));
    MemoryDefaults store;
    Mixer mixer({loop, host, host.taps(), &store});
    mixer.start();
    const auto tone = std::find_if(mixer.apps().begin(), mixer.apps().end(),
                                   [](const Mixer::App& app) { return app.name == "tone"; });
    ASSERT_NE(tone, mixer.apps().end());
    const Mixer::App app = *tone;

    mixer.setVolume(0.5, app);
    ASSERT_TRUE(mixer.engines().contains(app.id));
    EXPECT_TRUE(hears(daemon, "out", 0.43f, 0.47f)) << "half as loud, on the default output";
    mixer.setOutput("desk", app);
    EXPECT_TRUE(hears(daemon, "desk", 0.43f, 0.47f)) << "on its own output";
    EXPECT_TRUE(hears(daemon, "out", 0, 0.001f));
    mixer.toggleMute(app);
    EXPECT_TRUE(hears(daemon, "desk", 0, 0.001f));

    mixer.reset(app);
    EXPECT_TRUE(mixer.engines().empty());
    EXPECT_EQ(sinkOfTone(daemon), "out") << "where it played (it followed the default there)";
    EXPECT_TRUE(hears(daemon, "out", 0.85f, 0.95f));
    EXPECT_TRUE(privateSinks(daemon).empty());

    mixer.setVolume(1.5, app);
    EXPECT_FALSE(privateSinks(daemon).empty());
    mixer.stop();
    EXPECT_TRUE(privateSinks(daemon).empty()) << "no private sink outlives the mixer's run";
}

// Where a program's taps were killed: the folders laid out as the build's bin and as an installation.
TEST_F(MixerPulseTest, WhenTheProgramIsKilledItsWatcherGivesTheStreamsBackAndRemovesItsSinks) {
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "desk"}));
    const std::filesystem::path built(PELMORA_BINARY_DIR);
    const std::filesystem::path client = built / "tests" / "sound" / "tap_owner_client";
    const std::filesystem::path watcher = built / "bin" / PulseAudioTaps::watcherName;
    ASSERT_TRUE(std::filesystem::exists(client));
    ASSERT_TRUE(std::filesystem::exists(watcher));
    std::random_device random;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelmora-watch-" + std::to_string(random()));
    struct Layout {
        const char* name;
        std::filesystem::path program;
        std::filesystem::path watcher;
    };
    for (const Layout& layout : {Layout{"build", folder / "build" / "bin" / "client", folder / "build" / "bin" / PulseAudioTaps::watcherName},
                                 Layout{"installed", folder / "installed" / "bin" / "client",
                                        folder / "installed" / "libexec" / "pelmora" / PulseAudioTaps::watcherName}}) {
        SCOPED_TRACE(layout.name);
        std::filesystem::create_directories(layout.program.parent_path());
        std::filesystem::create_directories(layout.watcher.parent_path());
        std::filesystem::copy_file(client, layout.program);
        std::filesystem::copy_file(watcher, layout.watcher);
        // Another run's sink, which this program's watcher leaves alone.
        const std::string other = std::string(AudioTaps::sinkPrefix) + "0000000Z-OTHER";
        const auto otherModule = daemon.load("module-null-sink", {"sink_name=" + other});
        ASSERT_TRUE(otherModule);

        std::mutex lock;
        std::string printed;
        base::ChildProcess program({layout.program.string(), daemon.server(), "shipped", std::to_string(toneObject()), "out"});
        program.environment = daemon.environment();
        program.drainAfterExit = std::chrono::milliseconds(0);
        program.onOutput = [&](std::string_view bytes) {
            std::lock_guard hold(lock);
            printed += bytes;
        };
        std::jthread running([program](std::stop_token stop) { (void)program.run(stop); });
        int pid = 0;
        int watcherPid = 0;
        std::string owner;
        ASSERT_TRUE(eventually([&] {
            std::lock_guard hold(lock);
            std::istringstream words(printed);
            return printed.find('\n') != std::string::npos && bool(words >> pid >> watcherPid >> owner);
        })) << "the tap never ran";
        EXPECT_GT(watcherPid, 0) << "no watcher was found beside the program";
        EXPECT_TRUE(sinkOfTone(daemon).starts_with(std::string(AudioTaps::sinkPrefix) + owner));
        EXPECT_TRUE(hears(daemon, "out", 0.85f, 0.95f)) << "played through the tap";

        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_TRUE(eventually([&] { return sinkOfTone(daemon) == "desk"; })) << "back on the default output";
        EXPECT_TRUE(hears(daemon, "desk", 0.85f, 0.95f)) << "heard again";
        EXPECT_EQ(privateSinks(daemon).size(), 1u) << "only the other run's sink is left";
        EXPECT_NE(daemon.pactl({"list", "short", "sinks"}).value_or("").find(other), std::string::npos);
        // The watcher's work is done: it ends (or waits, a zombie, for a parent that reaps it).
        EXPECT_TRUE(eventually([&] {
            std::ifstream stat("/proc/" + std::to_string(watcherPid) + "/stat");
            std::string field;
            for (int i = 0; i < 3 && stat >> field; ++i) {
            }
            return !stat || field == "Z";
        }));
        running.join();
        ASSERT_TRUE(daemon.unload(*otherModule));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
