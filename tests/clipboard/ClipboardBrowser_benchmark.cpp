// SPDX-License-Identifier: MIT
// The clipboard panel's list rebuilt for one keystroke over 1,000 entries of 20,000 characters,
// against the 16.7 ms frame of a 60 Hz screen. "frame" is the time of one rebuild as a share of
// that frame (0.25 = a quarter); the repetitions' median is the figure that counts.
#include "clipboard/ClipboardBrowser.h"
#include "clipboard/ClipboardHistory.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <random>

namespace {

using namespace pelmora;

constexpr double kFrameSeconds = 1.0 / 60;

struct BigHistory {
    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    ClipboardHistory history{loop, board,
                             std::filesystem::temp_directory_path() /
                                 ("clipboard-benchmark-" + std::to_string(::getpid()))};
    BigHistory() {
        static const char* const words[] = {"Lorem", "ipsum", "dolor", "sit", "amet", "Привет", "мир",
                                            "école", "Straße", "const", "value", "return"};
        std::mt19937 random(7);
        std::vector<ClipItem> items;
        for (int i = 0; i < 1000; ++i) {
            std::string text;
            while (text.size() < 20000) {
                text += words[random() % std::size(words)];
                text += ' ';
            }
            text.resize(20000);
            ClipItem item;
            item.id = ClipItem::newID();
            item.signature = "t:" + std::to_string(i);
            item.text = std::move(text);
            item.appName = "Text Editor";
            items.push_back(std::move(item));
        }
        history.preview(std::move(items));
    }
};

BigHistory& big() {
    static BigHistory history;
    return history;
}

void report(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Typing on in an open panel: the lowered texts are already there; nothing matches, so every
// entry is searched.
void keystroke(benchmark::State& state) {
    ClipboardBrowser browser(big().history);
    browser.setQuery("x");
    browser.visible();
    const char* const queries[] = {"qu", "qua", "quar", "ÉCOLE qz"};
    std::size_t at = 0;
    for (auto _ : state) {
        browser.setQuery(queries[at++ % std::size(queries)]);
        benchmark::DoNotOptimize(browser.visible());
    }
    report(state);
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// The first character typed after the panel opens: every entry is lowered once.
void firstKeystroke(benchmark::State& state) {
    for (auto _ : state) {
        ClipboardBrowser browser(big().history);
        browser.setQuery("qz");
        benchmark::DoNotOptimize(browser.visible());
    }
    report(state);
}
BENCHMARK(firstKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
