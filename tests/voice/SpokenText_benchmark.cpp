// SPDX-License-Identifier: MIT
// Preparing replies for speech: a short reply of the kind the assistant gives, and a 100 KB one
// full of figures, names and links, in each language. The patterns are compiled by the first
// run, so the figures show the steady cost per reply.
#include "voice/SpokenText.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace pelmora;

namespace {

constexpr const char* kSpokenBenchReply =
    "Готово: в 7:05 с 5 мая 2024 г. версия 14.2.1 весит 2,5 GB, т.е. около 21 минуты на Wi-Fi; "
    "подробнее на https://www.example.test/notes?id=5 и в USB-разделе, ~3 % + 1 = 4.";

std::string spokenBenchLong() {
    std::string text;
    while (text.size() < 100 * 1024)
        text += std::string(kSpokenBenchReply) + "\n";
    return text;
}

void SpokenPrepareShort(benchmark::State& state) {
    const auto language = static_cast<Language>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(SpokenText::prepare(kSpokenBenchReply, language));
}

void SpokenPrepareLong(benchmark::State& state) {
    const auto language = static_cast<Language>(state.range(0));
    const std::string text = spokenBenchLong();
    for (auto _ : state)
        benchmark::DoNotOptimize(SpokenText::prepare(text, language));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(SpokenPrepareShort)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpokenPrepareLong)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
