// SPDX-License-Identifier: MIT
// What eight processed apps at 48 kHz cost: every app's block in 10 ms cycles, the meters and the
// spectrum 30 times a second, as CPU time over the audio's own duration ("cpu_share"; the goal is
// under 0.01 of one core). Compare within one run; the figure moves with the machine's load.
#include "sound/TapEngine.h"

#include "host/MemoryAudioTaps.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>

using namespace pelmora;

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void EightAppsAt48k(benchmark::State& state) {
    constexpr std::size_t kApps = 8;
    constexpr std::size_t kCycle = 480; // 10 ms
    constexpr int kSeconds = 10;
    MemoryAudioTaps taps;
    std::vector<std::unique_ptr<TapEngine>> engines;
    for (std::size_t i = 0; i < kApps; ++i) {
        engines.push_back(std::make_unique<TapEngine>(taps, "app" + std::to_string(i), std::vector<std::uint32_t>{1},
                                                      "out", 1.5f, true));
        (void)engines.back()->start();
    }
    std::vector<float> in(kCycle * 2), out(kCycle * 2);
    for (std::size_t i = 0; i < kCycle; ++i)
        in[2 * i] = in[2 * i + 1] = float(0.7 * std::sin(2 * std::numbers::pi * 997 * double(i) / 48000));
    SpectrumAnalyzer analyzer;
    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        const double started = cpuSeconds();
        for (int cycle = 0; cycle < kSeconds * 100; ++cycle) {
            for (const auto& tap : taps.made)
                tap->request.block(in.data(), out.data(), kCycle);
            // 30 meter ticks a second: one every 3⅓ cycles.
            if (cycle * 30 / 100 != (cycle + 1) * 30 / 100) {
                for (auto& engine : engines)
                    benchmark::DoNotOptimize(engine->takePeak());
                benchmark::DoNotOptimize(analyzer.bands(engines[0]->ring(), engines[0]->head(), 48000));
            }
        }
        cpu += cpuSeconds() - started;
        audio += kSeconds;
    }
    state.counters["cpu_share"] = cpu / audio;
}

} // namespace

BENCHMARK(EightAppsAt48k)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
