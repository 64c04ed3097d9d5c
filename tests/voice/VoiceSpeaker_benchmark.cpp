// SPDX-License-Identifier: MIT
// From speak() to the first samples handed to a PulseAudio stream of a private daemon, against
// espeak-ng synthesising the same first sentence into memory, in one run. The ratio is the
// speaker's own cost on top of the synthesis (goal: at most 1.2).
#include "PulseDaemon.h"

#include "voice/SpokenText.h"
#include "voice/VoiceSpeaker.h"

#include "host/EspeakSynthesizer.h"
#include "host/ManualRunLoop.h"
#include "host/PulseAudioOutput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>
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
    std::vector<double> speakTimes, synthTimes;
    for (auto _ : state) {
        timed.first.reset();
        const auto start = Clock::now();
        speaker.speak(kFirstSentence, Language::en, how, [] {});
        while (!timed.first)
            loop.runPending();
        speakTimes.push_back(std::chrono::duration<double>(*timed.first - start).count());
        speaker.stop();

        std::atomic<bool> ended{false};
        const auto synthStart = Clock::now();
        espeak.write({kFirstSentence, how.system, Utterance::defaultRate}, [&](std::vector<float> samples, double) {
            if (samples.empty())
                ended = true;
        });
        while (!ended)
            std::this_thread::yield();
        synthTimes.push_back(std::chrono::duration<double>(Clock::now() - synthStart).count());
    }
    // Medians: on a busy machine a single late thread wake-up would swamp a mean.
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["speak_to_first_ms"] = 1000 * median(speakTimes);
    state.counters["synthesis_ms"] = 1000 * median(synthTimes);
    state.counters["ratio"] = median(speakTimes) / median(synthTimes);
}

// What preparing the sentence for speech costs of the above.
void PrepareFirstSentence(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SpokenText::prepare(kFirstSentence, Language::en));
}

} // namespace

BENCHMARK(SpeakToFirstSamples)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareFirstSentence)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
