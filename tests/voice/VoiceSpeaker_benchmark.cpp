// SPDX-License-Identifier: MIT
// From speak() to the first samples handed to a PulseAudio stream of a private daemon, against
// espeak-ng synthesising the same first sentence into memory, in one run. The ratio is the
// speaker's own cost on top of the synthesis (goal: at most 1.2).
#include "PulseDaemon.h"

#include "voice/VoiceSpeaker.h"

#include "host/EspeakSynthesizer.h"
#include "host/ManualRunLoop.h"
#include "host/PulseAudioOutput.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace pelmora;

namespace {

constexpr const char* kFirstSentence = "The meeting with the design team starts at 10:30 in room 4.";

using Clock = std::chrono::steady_clock;

// Passes everything to the real output and notes when the first samples were written.
class TimedOutput final : public AudioOutput {
public:
    explicit TimedOutput(AudioOutput& real) : m_real(real) {}
    std::optional<Clock::time_point> first;

    std::unique_ptr<AudioStream> open(double rate, int channels, const std::string& name,
                                      Callbacks callbacks) override {
        struct Stream final : AudioStream {
            std::unique_ptr<AudioStream> real;
            TimedOutput* owner;
            void write(std::vector<float> samples, std::function<void()> played) override {
                if (!owner->first)
                    owner->first = Clock::now();
                real->write(std::move(samples), std::move(played));
            }
            bool running() const override { return real->running(); }
        };
        auto stream = std::make_unique<Stream>();
        stream->real = m_real.open(rate, channels, name, std::move(callbacks));
        stream->owner = this;
        if (!stream->real)
            return nullptr;
        return stream;
    }

private:
    AudioOutput& m_real;
};

void SpeakToFirstSamples(benchmark::State& state) {
    pulsetest::PulseDaemon daemon;
    if (daemon.server().empty()) {
        state.SkipWithError("no PulseAudio daemon");
        return;
    }
    ManualRunLoop loop;
    EspeakSynthesizer espeak;
    PulseAudioOutput pulse(loop, daemon.server());
    TimedOutput timed(pulse);
    VoiceMeter meter;
    VoiceSpeaker speaker(loop, espeak, timed, meter);
    VoiceSpeaker::Output how;
    how.system = espeak.voiceForLocale("en_US");
    double speakSeconds = 0, synthSeconds = 0;
    for (auto _ : state) {
        timed.first.reset();
        const auto start = Clock::now();
        speaker.speak(kFirstSentence, Language::en, how, [] {});
        while (!timed.first)
            loop.runPending();
        speakSeconds += std::chrono::duration<double>(*timed.first - start).count();
        speaker.stop();

        std::atomic<bool> ended{false};
        const auto synthStart = Clock::now();
        espeak.write({kFirstSentence, how.system, Utterance::defaultRate}, [&](std::vector<float> samples, double) {
            if (samples.empty())
                ended = true;
        });
        while (!ended)
            std::this_thread::yield();
        synthSeconds += std::chrono::duration<double>(Clock::now() - synthStart).count();
    }
    state.counters["speak_to_first_ms"] = 1000 * speakSeconds / double(state.iterations());
    state.counters["synthesis_ms"] = 1000 * synthSeconds / double(state.iterations());
    state.counters["ratio"] = speakSeconds / synthSeconds;
}

} // namespace

BENCHMARK(SpeakToFirstSamples)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
