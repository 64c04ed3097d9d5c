// SPDX-License-Identifier: MIT
// Real espeak-ng speaking into the null sink of a private PulseAudio daemon, recorded from the
// sink's monitor with parec and measured with sox.
#include "PulseDaemon.h"

#include "voice/VoiceSpeaker.h"

#include "host/EspeakSynthesizer.h"
#include "host/ManualRunLoop.h"
#include "host/PulseAudioOutput.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <cmath>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace pulsetest;

constexpr int recordRate = 16000;

// parec on the null sink's monitor while it lives, writing raw 16-bit mono to a file.
class Recorder {
public:
    Recorder(const PulseDaemon& daemon, std::filesystem::path file) : m_file(std::move(file)) {
        base::ChildProcess parec({"parec", "-d", std::string(PulseDaemon::sinkName) + ".monitor", "--format=s16le",
                                  "--rate=" + std::to_string(recordRate), "--channels=1", "--latency-msec=20",
                                  m_file.string()});
        parec.environment = daemon.environment();
        m_thread = std::jthread([parec](std::stop_token stop) { (void)parec.run(stop); });
    }
    ~Recorder() { stop(); }
    void stop() {
        m_thread.request_stop();
        m_thread = {};
    }
    // Seconds recorded so far.
    double seconds() const {
        std::error_code missing;
        const auto bytes = std::filesystem::file_size(m_file, missing);
        return missing ? 0.0 : double(bytes) / (2.0 * recordRate);
    }

private:
    std::filesystem::path m_file;
    std::jthread m_thread;
};

struct Measure {
    double seconds = 0;
    double rms = 0;
};

// sox's figures of a stretch of the recording.
std::optional<Measure> measure(const std::filesystem::path& file, double from, double length) {
    base::ChildProcess sox({"sox", "-t", "raw", "-r", std::to_string(recordRate), "-e", "signed", "-b", "16", "-c",
                            "1", file.string(), "-n", "trim", std::to_string(from), std::to_string(length), "stat"});
    sox.mergeStandardError = true;
    const auto result = sox.run();
    if (!result || !result->succeeded())
        return std::nullopt;
    Measure out;
    std::smatch match;
    const std::string& text = result->standardOutput;
    if (std::regex_search(text, match, std::regex(R"(Length \(seconds\):\s*([0-9.]+))")))
        out.seconds = std::stod(match[1]);
    if (std::regex_search(text, match, std::regex(R"(RMS\s+amplitude:\s*([0-9.]+))")))
        out.rms = std::stod(match[1]);
    return out;
}

// Where the recording first gets loud and where it is last loud, in 20 ms windows.
std::pair<double, double> soundSpan(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t count = bytes.size() / 2;
    const auto* data = reinterpret_cast<const std::int16_t*>(bytes.data());
    const std::size_t window = recordRate / 50;
    double first = -1, last = -1;
    for (std::size_t at = 0; at + window <= count; at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(data[i]) * data[i];
        if (std::sqrt(sum / double(window)) / 32768.0 > 0.01) {
            if (first < 0)
                first = double(at) / recordRate;
            last = double(at + window) / recordRate;
        }
    }
    return {first, last};
}

class VoiceSpeakerPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.server().empty()) << daemon.log();
        // espeak-ng's own playback finds the daemon as every client does.
        setenv("PULSE_SERVER", daemon.server().c_str(), 1);
    }
    std::filesystem::path recording(const std::string& name) { return folder / (name + ".raw"); }

    PulseDaemon daemon;
    ManualRunLoop loop;
    EspeakSynthesizer espeak;
    PulseAudioOutput output{loop, daemon.server()};
    VoiceMeter meter;
    std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("pelmora-voice-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    ~VoiceSpeakerPulseTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

TEST_F(VoiceSpeakerPulseTest, AnEspeakVoiceIsHeardThenSilenceAndTheCompletionComesOnce) {
    VoiceSpeaker speaker(loop, espeak, output, meter);
    const auto file = recording("speech");
    Recorder recorder(daemon, file);
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > 0.2; })) << "the recorder runs";

    VoiceSpeaker::Output how;
    how.system = espeak.voiceForLocale("en_US");
    ASSERT_TRUE(how.system);
    int done = 0;
    double loudest = 0;
    speaker.speak("Good morning. The kettle is on.", Language::en, how, [&] { ++done; });
    ASSERT_TRUE(eventually([&] { return done > 0; },
                           [&] {
                               loop.runPending();
                               loudest = std::max(loudest, meter.outputLevel());
                               // the settling time after the last buffer is heard, on the loop's clock
                               if (speaker.speaking())
                                   loop.advance(10ms);
                           }));
    EXPECT_GT(loudest, 0.3) << "the stream's blocks fed the meter";
    EXPECT_EQ(meter.outputLevel(), 0);
    const double ended = recorder.seconds();
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > ended + 0.5; }));
    recorder.stop();

    const auto [first, last] = soundSpan(file);
    ASSERT_GE(first, 0) << "something was heard";
    EXPECT_GT(last - first, 1.0) << "a sentence and a half take more than a second";
    EXPECT_LT(last - first, 6.0);
    EXPECT_LT(last, ended + 0.2) << "nothing sounds after the completion";
    const auto whole = measure(file, first, last - first);
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->rms, 0.02) << "speech at a plausible level";
    const auto after = measure(file, ended + 0.2, 0.25);
    ASSERT_TRUE(after);
    EXPECT_LT(after->rms, 0.005) << "then silence";
    loop.advance(5s);
    loop.runPending();
    EXPECT_EQ(done, 1);
}

TEST_F(VoiceSpeakerPulseTest, StoppingEndsTheSoundAtOnce) {
    VoiceSpeaker speaker(loop, espeak, output, meter);
    const auto file = recording("stopped");
    Recorder recorder(daemon, file);
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > 0.2; }));
    VoiceSpeaker::Output how;
    how.system = espeak.voiceForLocale("ru_RU");
    int done = 0;
    speaker.speak("Сегодня тепло и солнечно, а вечером обещают небольшой дождь и ветер.", Language::ru, how,
                  [&] { ++done; });
    ASSERT_TRUE(eventually([&] { return meter.outputLevel() > 0.2; }, [&] { loop.runPending(); }));
    const double heard = recorder.seconds();
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > heard + 0.3; }))
        << heard << " then " << recorder.seconds() << " s recorded";
    speaker.stop();
    const double stopped = recorder.seconds();
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > stopped + 0.8; }, [&] { loop.runPending(); }));
    recorder.stop();
    const auto after = measure(file, stopped + 0.3, 0.4);
    ASSERT_TRUE(after);
    EXPECT_LT(after->rms, 0.005) << "silence soon after stop()";
    loop.advance(5s);
    EXPECT_EQ(done, 0);
}

TEST_F(VoiceSpeakerPulseTest, AStreamMovedToAnotherDeviceEndsTheSpeechWithItsCompletion) {
    ASSERT_TRUE(daemon.load("module-null-sink", {"sink_name=second"}));
    VoiceSpeaker speaker(loop, espeak, output, meter);
    VoiceSpeaker::Output how;
    how.system = espeak.voiceForLocale("en_US");
    int done = 0;
    speaker.speak("This is a long answer that keeps going for a good while, so there is time to move it.",
                  Language::en, how, [&] { ++done; });
    std::string index;
    ASSERT_TRUE(eventually(
        [&] {
            const auto list = daemon.pactl({"list", "short", "sink-inputs"});
            index = list ? list->substr(0, list->find_first_of(" \t")) : "";
            return !index.empty();
        },
        [&] { loop.runPending(); }));
    ASSERT_TRUE(daemon.pactl({"move-sink-input", index, "second"}));
    ASSERT_TRUE(eventually([&] { return done > 0; }, [&] { loop.runPending(); }));
    EXPECT_FALSE(speaker.speaking());
    loop.advance(5s);
    loop.runPending();
    EXPECT_EQ(done, 1);
}

TEST_F(VoiceSpeakerPulseTest, EspeakSpeaksDirectlyOnTheServerItself) {
    const auto file = recording("direct");
    Recorder recorder(daemon, file);
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > 0.2; }));
    std::atomic<int> finished{0};
    std::atomic<bool> cancelled{true};
    espeak.speak({"Bonjour, il fait beau.", espeak.voiceForLocale("fr_FR"), Utterance::defaultRate},
                 [&](bool wasCancelled) {
                     cancelled = wasCancelled;
                     ++finished;
                 });
    ASSERT_TRUE(eventually([&] { return finished == 1; }));
    EXPECT_FALSE(cancelled);
    const double ended = recorder.seconds();
    ASSERT_TRUE(eventually([&] { return recorder.seconds() > ended + 0.2; }));
    recorder.stop();
    const auto [first, last] = soundSpan(file);
    ASSERT_GE(first, 0) << "espeak-ng's own playback was heard";
    EXPECT_GT(last - first, 0.5);
}

TEST(VoiceSpeakerNoServer, WithoutASoundServerTheCompletionStillComes) {
    ManualRunLoop loop;
    setenv("PULSE_SERVER", "unix:/nonexistent/pelmora/native", 1);
    EspeakSynthesizer espeak;
    PulseAudioOutput output{loop, "unix:/nonexistent/pelmora/native"};
    VoiceMeter meter;
    VoiceSpeaker speaker(loop, espeak, output, meter);
    int done = 0;
    speaker.speak("Nobody hears this.", Language::en, {}, [&] { ++done; });
    ASSERT_TRUE(eventually([&] { return done > 0; }, [&] { loop.runPending(); }));
    loop.advance(5s);
    loop.runPending();
    EXPECT_EQ(done, 1);
}

} // namespace
} // namespace pelmora
