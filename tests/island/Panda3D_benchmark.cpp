// SPDX-License-Identifier: MIT
// The mascot's processor renderer against the 33.3 ms of a frame at 30 frames a second, on a
// pool of two threads (the caller and one worker), as on a two-core machine.
#include "island/Panda3D.h"
#include "island/PandaKernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using pelmora::Panda3D;
using pelmora::PandaMood;

constexpr double kBudgetSeconds = 1.0 / 30;

Panda3D& renderer() {
    static Panda3D r(2);
    r.prepareNow();
    return r;
}

// lanes 8: the AVX2 path where the processor has it (else four anyway); lanes 4: the SSE2 path.
void useLanes(std::int64_t lanes) { pelmora::PandaKernel::setWideLanes(lanes == 8); }

void report(benchmark::State& state) {
    // The mean time of an iteration as a share of the frame budget (1 = all of it).
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kBudgetSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void oneMascot(benchmark::State& state) {
    const int pixels = int(state.range(0));
    const auto mood = PandaMood(state.range(1));
    useLanes(state.range(2));
    double t = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer().frame(mood, t, pixels));
        t += 1.0 / 30;
    }
    report(state);
}
BENCHMARK(oneMascot)
    ->ArgNames({"pixels", "mood", "lanes"})
    ->ArgsProduct({{104, 60}, {int(PandaMood::hello), int(PandaMood::working)}, {8, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Three mascots on screen at once: the island's header, a notice and a companion.
void threeMascots(benchmark::State& state) {
    useLanes(state.range(0));
    double t = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer().frame(PandaMood::hello, t, 104));
        benchmark::DoNotOptimize(renderer().frame(PandaMood::done, t, 60));
        benchmark::DoNotOptimize(renderer().frame(PandaMood::working, t, 60));
        t += 1.0 / 30;
    }
    report(state);
}
BENCHMARK(threeMascots)->ArgName("lanes")->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
