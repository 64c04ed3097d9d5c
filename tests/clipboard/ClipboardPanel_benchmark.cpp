// SPDX-License-Identifier: MIT
// The clipboard panel drawn offscreen over 1,000 entries, the newest an 80 MB text whose whole
// file lies beside the index: its opening (the list, the preview of that text and the picture)
// and one keystroke (the search, the list and the picture again), against the 16.7 ms frame of a
// 60 Hz screen. "frame" is one run's time as a share of that frame (1 = the whole frame); the
// repetitions' median is the figure that counts.
#include "clipboard/ClipboardBrowser.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"
#include "platform/kit/Thumbnails.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 60;
constexpr std::size_t kLargeBytes = std::size_t(80) << 20;

struct BigPanel {
    fs::path root = fs::temp_directory_path() / ("clipboard-panel-benchmark-" + std::to_string(::getpid()));
    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    Thumbnails thumbnails{loop};
    ClipboardHistory history{loop, board, root / "Clipboard"};
    std::unique_ptr<ClipboardPanel> panel;
    std::unique_ptr<ClipboardView> view;

    BigPanel() {
        fs::create_directories(root / "Clipboard");
        static const char* const words[] = {"Lorem", "ipsum", "dolor", "sit", "amet", "Привет", "мир",
                                            "école", "Straße", "const", "value", "return"};
        std::mt19937 random(7);
        const auto text = [&](std::size_t bytes) {
            std::string out;
            while (out.size() < bytes) {
                out += words[random() % std::size(words)];
                out += random() % 9 == 0 ? '\n' : ' ';
            }
            out.resize(bytes);
            return out;
        };
        std::vector<ClipItem> items;
        // The 80 MB copy: the index holds its first 20,000 characters, the file the whole text.
        ClipItem large;
        large.id = ClipItem::newID();
        large.kind = ClipItem::Kind::text;
        large.text = text(20000);
        large.longText = true;
        large.appName = "Terminal";
        large.signature = "t:" + std::to_string(kLargeBytes) + ":1";
        {
            std::ofstream file(history.file(large.id, "txt"), std::ios::binary);
            const std::string block = text(std::size_t(1) << 20);
            for (std::size_t written = 0; written < kLargeBytes; written += block.size())
                file << block;
        }
        items.push_back(std::move(large));
        for (int i = 1; i < 1000; ++i) {
            ClipItem item;
            item.id = ClipItem::newID();
            item.text = text(2000);
            item.signature = "t:2000:" + std::to_string(i);
            item.appName = "Text Editor";
            items.push_back(std::move(item));
        }
        history.preview(std::move(items));
        panel = std::make_unique<ClipboardPanel>(history, ClipboardPanel::Hooks{});
        view = std::make_unique<ClipboardView>(*panel, loop, thumbnails);
    }
    ~BigPanel() {
        view.reset();
        panel.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

BigPanel& big() {
    static BigPanel panel;
    return panel;
}

void report(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Ctrl+Alt+V: a fresh search, the first row (the 80 MB text) previewed, the panel drawn.
void open(benchmark::State& state) {
    BigPanel& b = big();
    for (auto _ : state) {
        b.panel->close();
        b.panel->open();
        b.view->refresh();
        benchmark::DoNotOptimize(b.view->picture());
    }
    report(state);
}
BENCHMARK(open)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// A keystroke in the open panel: the list searched and the panel drawn again; the large entry
// matches the first queries and stays in the list.
void keystroke(benchmark::State& state) {
    BigPanel& b = big();
    b.panel->open();
    const char* const queries[] = {"l", "lo", "lor", "lore", "ÉCOLE qz", ""};
    std::size_t at = 0;
    for (auto _ : state) {
        b.panel->browser().setQuery(queries[at++ % std::size(queries)]);
        b.view->refresh();
        benchmark::DoNotOptimize(b.view->picture());
    }
    report(state);
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// The main loop's part of an 8 MB text copied by another program: reading it from the clipboard
// and handing it over. With the entry made on the worker (1), as in the program, counting its
// characters and cutting it happen there; made at once (0), on the main thread.
void copyEightMegabytes(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("clipboard-copy-benchmark-" + std::to_string(::getpid()));
    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    ClipboardHistory history{loop, board, root / "Clipboard"};
    history.prepareAside = state.range(0) != 0;
    history.start();
    std::string text(std::size_t(8) << 20, 'x');
    for (std::size_t i = 0; i < text.size(); i += 97)
        text[i] = i % 3 ? ' ' : '\n';
    int copies = 0;
    for (auto _ : state) {
        text[0] = static_cast<char>('a' + copies++ % 26); // a new copy each time, not a repeat
        board.copy({{std::string(Pasteboard::text), text}});
        loop.advance(ClipboardHistory::pollInterval);
        loop.runPending();
        state.PauseTiming();
        history.flushFiles();
        loop.runPending();
        state.ResumeTiming();
    }
    state.counters["kept"] = double(history.items().size());
    report(state);
    history.stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(copyEightMegabytes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
