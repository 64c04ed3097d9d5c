// SPDX-License-Identifier: MIT
// The listener's cost on the recording's thread: `feed` over an hour of 48 kHz blocks of a quiet
// room (no utterance, so no recognition), as a share of one core over that hour. And the
// recogniser's time for a spoken command against the command's length, with its decoders loaded;
// run it on two cores (taskset -c 2,3) to see the goal of at most 0.5.
#include "voice/VoiceListener.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAudioHost.h"
#include "host/MemoryAudioInput.h"
#include "host/PocketSphinxRecognizer.h"
#include "host/ScriptedRecognizer.h"

#include <Base/ChildProcess.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

using namespace pelmora;

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void ListenerFeedHour(benchmark::State& state) {
    constexpr double rate = 48000;
    constexpr std::size_t frames = 1024;
    const std::size_t blocks = std::size_t(3600 * rate / double(frames));
    // A quiet room: noise around -65 dB with slow swells that stay below an onset.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.00056f);
    std::vector<std::vector<float>> pieces(64, std::vector<float>(frames));
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (float& v : pieces[p])
            v = noise(random) * (1.0f + 0.3f * float(p % 8) / 8.0f);
    ManualRunLoop loop;
    MemoryAudioHost devices(loop);
    MemoryAudioInput input;
    ScriptedRecognizer recognizer;
    VoiceMeter meter;
    for (auto _ : state) {
        VoiceListener listener(loop, devices, input, recognizer, meter);
        const double before = cpuSeconds();
        for (std::size_t i = 0; i < blocks; ++i)
            listener.feed(AudioBlock{pieces[i % pieces.size()].data(), frames, 1, rate});
        const double used = cpuSeconds() - before;
        state.counters["cpu_s_per_hour"] = used;
        state.counters["percent_of_one_core"] = 100.0 * used / 3600.0;
        loop.runPending();
        benchmark::DoNotOptimize(recognizer.tasks().size());
    }
}

struct Speech {
    std::vector<float> samples;
    double rate = 0;
};

Speech spokenCommand() {
    const auto file = std::filesystem::temp_directory_path() / ("pelmora-bench-" + std::to_string(getpid()) + ".wav");
    base::ChildProcess espeak({"espeak-ng", "-v", "en-us", "-w", file.string(), "pelmora, pause the music"});
    Speech speech;
    if (auto result = espeak.run(); !result || !result->succeeded())
        return speech;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    if (bytes.size() < 44)
        return speech;
    std::int32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    speech.rate = rate;
    speech.samples.assign(std::size_t(rate / 2), 0.0f);
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + at, 2);
        speech.samples.push_back(float(s) / 32768.0f);
    }
    speech.samples.resize(speech.samples.size() + std::size_t(rate / 2), 0.0f);
    return speech;
}

// Appends the whole command at once and waits for the final words.
bool recognizeOnce(PocketSphinxRecognizer& recognizer, const Speech& speech) {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    auto task = recognizer.recognize("en-US", {"PELMORA"}, [&](const RecognitionEvent& event) {
        if (!event.final && event.text)
            return;
        std::lock_guard hold(lock);
        finished = true;
        done.notify_all();
    });
    if (!task)
        return false;
    for (std::size_t at = 0; at < speech.samples.size(); at += 1024)
        task->append(speech.samples.data() + at, std::min<std::size_t>(1024, speech.samples.size() - at), speech.rate);
    task->endAudio();
    std::unique_lock hold(lock);
    return done.wait_for(hold, std::chrono::seconds(60), [&] { return finished; });
}

void RecognizeSpokenCommand(benchmark::State& state) {
    const Speech speech = spokenCommand();
    PocketSphinxRecognizer recognizer;
    if (speech.samples.empty() || !recognizer.supports("en-US") || !recognizeOnce(recognizer, speech)) {
        state.SkipWithError("no espeak-ng speech or no PocketSphinx model");
        return;
    }
    const double length = double(speech.samples.size()) / speech.rate;
    const double before = cpuSeconds();
    for (auto _ : state)
        recognizeOnce(recognizer, speech);
    // The decoders' processor time too, which a busy machine does not stretch as it does the wall clock.
    state.counters["cpu_s_per_speech_s"] = (cpuSeconds() - before) / (double(state.iterations()) * length);
    state.counters["speech_s"] = length;
    state.counters["time_per_speech_s"] =
        benchmark::Counter(double(state.iterations()) * length, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(ListenerFeedHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RecognizeSpokenCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
