// SPDX-License-Identifier: MIT
// The listener on a real recording and the real recogniser: a private PulseAudio daemon whose
// microphone is a pipe the test writes espeak-ng's speech into, in real time, with silence around it.
#include "PulseDaemon.h"

#include "voice/VoiceCommand.h"
#include "voice/VoiceListener.h"
#include "voice/WakeWord.h"

#include "host/ManualRunLoop.h"
#include "host/PocketSphinxRecognizer.h"
#include "host/PulseAudioHost.h"
#include "host/PulseAudioInput.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr auto kStep = 2ms;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr auto kStep = 2ms;
#else
constexpr auto kStep = 10ms;
#endif
#else
constexpr auto kStep = 10ms;
#endif
using namespace pulsetest;

// espeak-ng's speech of a sentence: 16-bit mono samples and their rate.
struct Speech {
    std::vector<std::int16_t> samples;
    int rate = 0;
};

std::optional<Speech> spoken(const std::string& text, const std::filesystem::path& folder) {
    const auto file = folder / "speech.wav";
    base::ChildProcess espeak({"espeak-ng", "-v", "en-us", "-w", file.string(), text});
    espeak.timeLimit = 20s;
    if (auto result = espeak.run(); !result || !result->succeeded())
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0)
        return std::nullopt;
    Speech speech;
    std::memcpy(&speech.rate, bytes.data() + 24, 4);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            speech.samples.resize(count);
            std::memcpy(speech.samples.data(), bytes.data() + at + 8, count * 2);
            return speech;
        }
        at += 8 + size;
    }
    return std::nullopt;
}

// A microphone made of a pipe: whatever is written comes out of the daemon's source "mic".
class PipeMicrophone {
public:
    PipeMicrophone(const PulseDaemon& daemon, const std::filesystem::path& folder, int rate) : m_rate(rate) {
        m_fifo = folder / "mic.fifo";
        m_module = daemon.load("module-pipe-source", {"source_name=mic", "file=" + m_fifo.string(), "format=s16le",
                                                      "rate=" + std::to_string(rate), "channels=1"});
        if (m_module)
            m_fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
    }
    ~PipeMicrophone() {
        m_writer = {};
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ready() const { return m_fd >= 0; }
    // Writes in 20 ms pieces at the pace of the clock, on a thread of its own.
    void play(std::vector<std::int16_t> samples) {
        m_writer = std::jthread([this, samples = std::move(samples)](std::stop_token stop) {
            const std::size_t piece = std::size_t(m_rate / 50);
            auto due = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < samples.size() && !stop.stop_requested(); at += piece) {
                const std::size_t count = std::min(piece, samples.size() - at);
                const char* bytes = reinterpret_cast<const char*>(samples.data() + at);
                std::size_t left = count * 2;
                while (left > 0 && !stop.stop_requested()) {
                    const ssize_t wrote = ::write(m_fd, bytes, left);
                    if (wrote > 0) {
                        bytes += wrote;
                        left -= std::size_t(wrote);
                    } else {
                        std::this_thread::sleep_for(2ms);
                    }
                }
                due += 20ms;
                std::this_thread::sleep_until(due);
            }
            m_done = true;
        });
    }
    bool done() const { return m_done; }

private:
    int m_rate;
    std::filesystem::path m_fifo;
    std::optional<std::string> m_module;
    int m_fd = -1;
    std::jthread m_writer;
    std::atomic<bool> m_done{false};
};

class VoiceListenerPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.server().empty()) << daemon.log();
        std::random_device random;
        folder = std::filesystem::temp_directory_path() / ("pelmora-listen-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The loop in step with the clock while the test waits; under AddressSanitizer the recogniser
    // decodes several times slower than the speech lasts, so the loop's clock runs slower there and
    // the wait for the final result holds as much decoding as on a plain build.
    bool pump(const std::function<bool()>& condition) {
        return eventually(condition, [this] {
            loop.runPending();
            loop.advance(kStep);
        });
    }

    PulseDaemon daemon;
    std::filesystem::path folder;
    ManualRunLoop loop;
    VoiceMeter meter;
};

TEST_F(VoiceListenerPulseTest, ASpokenCommandIsOneUtteranceWhoseTranscriptIsTheCommand) {
    const auto speech = spoken("pelmora, pause the music", folder);
    ASSERT_TRUE(speech);
    PipeMicrophone mic(daemon, folder, speech->rate);
    ASSERT_TRUE(mic.ready()) << daemon.log();

    PulseAudioHost devices(loop, daemon.server());
    PulseAudioInput input(daemon.server());
    PocketSphinxRecognizer recognizer;
    VoiceListener listener(loop, devices, input, recognizer, meter);
    std::vector<std::string> ended;
    int aborted = 0;
    double loudest = 0;
    listener.onEnded = [&](const std::string& text, bool) { ended.push_back(text); };
    listener.onAborted = [&] { ++aborted; };
    ASSERT_EQ(listener.start("en-US", {"PELMORA", "Pelmora", "Пэлмора", "Пелмора"}), std::nullopt);
    ASSERT_TRUE(listener.microphone());
    EXPECT_EQ(listener.microphone()->uid, "mic");

    std::vector<std::int16_t> samples(std::size_t(speech->rate), 0); // 1 s before
    samples.insert(samples.end(), speech->samples.begin(), speech->samples.end());
    samples.resize(samples.size() + std::size_t(speech->rate) * 3, 0); // 3 s after
    mic.play(samples);
    ASSERT_TRUE(pump([&] {
        loudest = std::max(loudest, meter.inputLevel());
        return mic.done();
    }));
    ASSERT_TRUE(pump([&] { return !ended.empty() || aborted > 0; }));
    pump([] { return false; }) ; // nothing more follows
    EXPECT_GT(loudest, 0.3);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(aborted, 0);
    const auto request = WakeWord::leadRequest(ended[0], [](const std::string& rest) { return VoiceCommand::isCommand(rest); });
    ASSERT_TRUE(request) << ended[0];
    EXPECT_EQ(VoiceCommand::parse(*request), VoiceCommand::ofMusic(VoiceCommand::Music::pause)) << ended[0];
    listener.stop();
}

TEST_F(VoiceListenerPulseTest, AServerThatLeavesInterruptsTheListenerOnce) {
    PipeMicrophone mic(daemon, folder, 16000);
    ASSERT_TRUE(mic.ready());
    PulseAudioHost devices(loop, daemon.server());
    PulseAudioInput input(daemon.server());
    PocketSphinxRecognizer recognizer;
    VoiceListener listener(loop, devices, input, recognizer, meter);
    int interrupted = 0;
    listener.onInterrupted = [&] { ++interrupted; };
    ASSERT_EQ(listener.start("en-US", {}), std::nullopt);
    EXPECT_TRUE(listener.isRunning());
    daemon.stop();
    EXPECT_TRUE(pump([&] { return interrupted > 0; }));
    EXPECT_FALSE(listener.isRunning());
    EXPECT_EQ(interrupted, 1);
}

TEST_F(VoiceListenerPulseTest, ARecordingEndedFromItsOwnBlockReturnsAndAMonitorIsRefused) {
    PipeMicrophone mic(daemon, folder, 16000);
    ASSERT_TRUE(mic.ready());
    PulseAudioInput input(daemon.server());
    std::atomic<int> blocks{0};
    std::unique_ptr<InputStream> stream;
    std::mutex hold;
    AudioInput::Callbacks callbacks;
    callbacks.block = [&](const AudioBlock& block) {
        EXPECT_EQ(block.frames, AudioInput::blockFrames);
        std::lock_guard lock(hold);
        if (++blocks == 2)
            stream.reset();
    };
    {
        auto opened = input.open("mic", "test", callbacks);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InputStream>>(opened));
        std::lock_guard lock(hold);
        stream = std::move(std::get<std::unique_ptr<InputStream>>(opened));
    }
    mic.play(std::vector<std::int16_t>(16000, 1000));
    EXPECT_TRUE(eventually([&] { return mic.done(); }));
    EXPECT_EQ(blocks, 2);

    auto monitor = input.open(std::string(PulseDaemon::sinkName) + ".monitor", "test", {});
    ASSERT_TRUE(std::holds_alternative<AudioInput::Refusal>(monitor));
    auto missing = input.open("no-such-mic", "test", {});
    EXPECT_TRUE(std::holds_alternative<AudioInput::Refusal>(missing));
}

// The recogniser alone on the spoken words: a command word for word, other speech from the
// language model and never as a command.
TEST_F(VoiceListenerPulseTest, TheRecogniserTakesCommandsWordForWordAndOtherSpeechFreely) {
    PocketSphinxRecognizer recognizer;
    ASSERT_TRUE(recognizer.supports("en-US"));
    EXPECT_FALSE(recognizer.supports("ru-RU"));
    EXPECT_FALSE(PocketSphinxRecognizer(folder).supports("en-US"));
    // Sure: the words fit the commands well enough to be taken word for word; free speech is
    // the language model's guess.
    struct Case {
        std::string said;
        std::optional<VoiceCommand> command; // none: no command at all
        bool sure;
    } cases[] = {{"pelmora, louder", VoiceCommand::ofVolume({VoiceCommand::Volume::Kind::up, 0}), true},
                 {"pelmora, what time is it", VoiceCommand::of(VoiceCommand::Kind::time), true},
                 {"pelmora, set a timer for five minutes", VoiceCommand::timer(5), true},
                 {"pelmora, set the volume to thirty", VoiceCommand::ofVolume(VoiceCommand::Volume::set(30)), true},
                 {"I think we should go home now", std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const auto speech = spoken(c.said, folder);
        ASSERT_TRUE(speech);
        std::mutex lock;
        std::vector<RecognitionEvent> events;
        auto task = recognizer.recognize("en-US", {"PELMORA"}, [&](const RecognitionEvent& event) {
            std::lock_guard hold(lock);
            events.push_back(event);
        });
        ASSERT_TRUE(task);
        std::vector<float> samples(std::size_t(speech->rate / 2), 0.0f);
        for (std::int16_t s : speech->samples)
            samples.push_back(float(s) / 32768.0f);
        samples.resize(samples.size() + std::size_t(speech->rate / 2), 0.0f);
        for (std::size_t at = 0; at < samples.size(); at += 1024)
            task->append(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at), speech->rate);
        task->endAudio();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard hold(lock);
            return !events.empty() && (events.back().final || !events.back().text);
        }));
        std::lock_guard hold(lock);
        ASSERT_TRUE(events.back().text) << events.back().message;
        const std::string text = *events.back().text;
        EXPECT_EQ(events.back().sure, c.sure) << text;
        const auto request = WakeWord::leadRequest(text, [](const std::string& rest) { return VoiceCommand::isCommand(rest); });
        if (c.command) {
            ASSERT_TRUE(request) << text;
            EXPECT_EQ(VoiceCommand::parse(*request), *c.command) << text;
        } else {
            EXPECT_FALSE(request && VoiceCommand::isCommand(*request)) << text;
        }
    }
}

} // namespace
} // namespace pelmora
