// SPDX-License-Identifier: MIT
// The clipboard panel drawn offscreen over 1,000 entries, the newest an 80 MB text whose whole
// file lies beside the index: its opening (the list, the preview of that text and the picture)
// and one keystroke (the search, the list and the picture again), against the 16.7 ms frame of a
// 60 Hz screen. The same over a history whose newest entry is 8 MB in one line, without a line
// break: its opening, the highlight moved onto that entry and off it, and a search keystroke; and
// the highlight moved onto an 8 MB entry with line breaks, against the goal of at most 16 ms.
// "frame" is one run's time as a share of that frame (1 = the whole frame); the repetitions'
// median is the figure that counts.
#include "clipboard/ClipTextLayout.h"
#include "clipboard/ClipboardBrowser.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/ClipboardView.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPasteboard.h"
#include "platform/kit/Thumbnails.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 60;
constexpr std::size_t kLargeBytes = std::size_t(80) << 20;
constexpr std::size_t kOneLineBytes = std::size_t(8) << 20;

struct BigPanel {
    fs::path root;
    ManualRunLoop loop;
    MemoryPasteboard board{loop};
    Thumbnails thumbnails{loop};
    ClipboardHistory history{loop, board, root / "Clipboard"};
    std::unique_ptr<ClipboardPanel> panel;
    std::unique_ptr<ClipboardView> view;

    // The newest entry: 80 MB with a line break every nine words or so, 8 MB of words in one line,
    // or 8 MB of one line without a space (a code, as hexadecimal digits).
    // An 8 MB text with line breaks (eightLines) is the largest a copy keeps.
    enum class Large { lines, oneLine, oneCode, eightLines };
    explicit BigPanel(Large kind = Large::lines)
        : root(fs::temp_directory_path() /
               ("clipboard-panel-benchmark-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(kind)))) {
        const bool oneLine = kind == Large::oneLine || kind == Large::oneCode;
        fs::create_directories(root / "Clipboard");
        static const char* const words[] = {"Lorem", "ipsum", "dolor", "sit", "amet", "Привет", "мир",
                                            "école", "Straße", "const", "value", "return"};
        std::mt19937 random(7);
        const auto text = [&](std::size_t bytes, bool breaks = true) {
            std::string out;
            while (out.size() < bytes) {
                out += words[random() % std::size(words)];
                out += breaks && random() % 9 == 0 ? '\n' : ' ';
            }
            out.resize(bytes);
            return out;
        };
        std::vector<ClipItem> items;
        // The large copy: the index holds its first 20,000 characters, the file the whole text.
        ClipItem large;
        large.id = ClipItem::newID();
        large.kind = ClipItem::Kind::text;
        if (!oneLine)
            large.text = text(20000);
        large.longText = true;
        large.appName = "Terminal";
        const std::size_t largeBytes = kind == Large::lines ? kLargeBytes : kOneLineBytes;
        large.signature = "t:" + std::to_string(largeBytes) + ":1";
        {
            std::ofstream file(history.file(large.id, "txt"), std::ios::binary);
            std::string block = text(std::size_t(1) << 20, !oneLine);
            if (kind == Large::oneCode) {
                for (char& c : block)
                    c = "0123456789abcdef"[random() % 16];
                large.text = block.substr(0, 20000);
            } else if (oneLine) {
                // Whole characters, a space at the seams: one line of words.
                while (!block.empty() && (static_cast<unsigned char>(block.back()) & 0x80) != 0)
                    block.pop_back();
                block += ' ';
                large.text = QString::fromStdString(block).left(20000).toStdString();
            }
            for (std::size_t written = 0; written < largeBytes; written += block.size())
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

// Made on first use and let go of before the application ends: widgets outlive no QApplication.
std::map<BigPanel::Large, std::unique_ptr<BigPanel>>& panels() {
    static std::map<BigPanel::Large, std::unique_ptr<BigPanel>> made;
    return made;
}

BigPanel& panelOf(BigPanel::Large kind) {
    auto& made = panels()[kind];
    if (!made)
        made = std::make_unique<BigPanel>(kind);
    return *made;
}

BigPanel& big() { return panelOf(BigPanel::Large::lines); }
BigPanel& oneLine() { return panelOf(BigPanel::Large::oneLine); }
BigPanel& oneCode() { return panelOf(BigPanel::Large::oneCode); }
BigPanel& eightLines() { return panelOf(BigPanel::Large::eightLines); }

void report(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The highlight moved by one key, its entry previewed and the panel drawn.
void press(BigPanel& b, ClipboardBrowser::Key::Code code) {
    ClipboardBrowser::Key key;
    key.code = code;
    b.panel->key(key);
    b.view->refresh();
    benchmark::DoNotOptimize(b.view->picture());
}

// What the main loop does between two keys: the work the panel left for later, and the widgets
// it let go (the preview's buttons are made anew for each entry shown) deleted.
void idle(BigPanel& b) {
    b.loop.advance(Duration::zero());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Ctrl+Alt+V: a fresh search, the first row (the 80 MB text) previewed, the panel drawn.
void open(benchmark::State& state) {
    BigPanel& b = big();
    for (auto _ : state) {
        b.panel->close();
        b.panel->open();
        b.view->refresh();
        benchmark::DoNotOptimize(b.view->picture());
        state.PauseTiming();
        idle(b);
        state.ResumeTiming();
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
        state.PauseTiming();
        idle(b);
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// Ctrl+Alt+V over the history whose newest entry is 8 MB in one line, its preview made afresh:
// the panel last showed the entry under it, as after a look at an older entry or a new copy.
void openOneLine(benchmark::State& state) {
    BigPanel& b = oneLine();
    for (auto _ : state) {
        state.PauseTiming();
        b.panel->close();
        b.panel->open();
        press(b, ClipboardBrowser::Key::Code::down);
        idle(b);
        b.panel->close();
        state.ResumeTiming();
        b.panel->open();
        b.view->refresh();
        benchmark::DoNotOptimize(b.view->picture());
    }
    report(state);
}
BENCHMARK(openOneLine)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// Up onto the one-line entry from the row under it (0), or Down off it onto that row (1), for
// the line of words (0) or the code without a space (1): the key, the newly highlighted entry
// previewed and the panel drawn. Only that key is timed; the key back and the loop's idle work
// between keys run outside the clock.
void selectOneLine(benchmark::State& state) {
    using Code = ClipboardBrowser::Key::Code;
    BigPanel& b = state.range(1) == 0 ? oneLine() : oneCode();
    b.panel->close();
    b.panel->open();
    b.view->refresh();
    b.view->picture();
    const bool onto = state.range(0) == 0;
    for (auto _ : state) {
        state.PauseTiming();
        press(b, onto ? Code::down : Code::up);
        idle(b);
        state.ResumeTiming();
        press(b, onto ? Code::up : Code::down);
    }
    state.SetLabel(std::string(onto ? "onto it (Up)" : "off it (Down)") + (state.range(1) == 0 ? ", words" : ", a code"));
    report(state);
}
BENCHMARK(selectOneLine)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// What the loop does after the highlight came onto the one-line entry (0: words, 1: a code):
// the rest of its preview placed a part at a time. "step" is one part's time as a share of the
// frame, the longest the main loop is held between two keys; "steps" their number.
void restOneLine(benchmark::State& state) {
    using Code = ClipboardBrowser::Key::Code;
    BigPanel& b = state.range(0) == 0 ? oneLine() : oneCode();
    b.panel->close();
    b.panel->open();
    b.view->refresh();
    b.view->picture();
    const ClipTextLayout& layout = *b.view->preview()->textLayout();
    double seconds = 0;
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        press(b, Code::down);
        idle(b);
        press(b, Code::up);
        const int before = layout.steps();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        idle(b);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        steps += layout.steps() - before;
    }
    state.counters["step"] = steps > 0 ? seconds / steps / kFrameSeconds : 0;
    state.counters["steps"] = double(steps) / double(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "words" : "a code");
    report(state);
}
BENCHMARK(restOneLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// A keystroke in the search over that history: the one-line entry matches the first queries and
// is the first row, so after the query that shows no row it is previewed afresh. "worst" is the
// slowest keystroke of the run as a share of the frame.
void keystrokeOneLine(benchmark::State& state) {
    BigPanel& b = oneLine();
    b.panel->close();
    b.panel->open();
    const char* const queries[] = {"l", "lo", "lor", "lore", "ÉCOLE qz", ""};
    std::size_t at = 0;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.panel->browser().setQuery(queries[at++ % std::size(queries)]);
        b.view->refresh();
        benchmark::DoNotOptimize(b.view->picture());
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        idle(b);
        state.ResumeTiming();
    }
    state.counters["worst"] = worst / kFrameSeconds;
    report(state);
}
BENCHMARK(keystrokeOneLine)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// Up onto the newest entry, 8 MB of words with a line break every nine words or so (the most a
// copy keeps), from the row under it: the key, its preview made and the panel drawn. The key
// back and the loop's idle work run outside the clock.
void previewEightMegabytes(benchmark::State& state) {
    using Code = ClipboardBrowser::Key::Code;
    BigPanel& b = eightLines();
    b.panel->close();
    b.panel->open();
    b.view->refresh();
    b.view->picture();
    for (auto _ : state) {
        state.PauseTiming();
        press(b, Code::down);
        idle(b);
        state.ResumeTiming();
        press(b, Code::up);
    }
    report(state);
}
BENCHMARK(previewEightMegabytes)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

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

// The console's lines, and the medians of the runs that have a goal kept for the last lines.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // milliseconds
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    panels().clear();
    if (const auto found = reporter.medians.find("previewEightMegabytes"); found != reporter.medians.end())
        std::printf("preview of an 8 MB entry: %.1f ms of the main thread, goal at most 16 ms: %s\n", found->second,
                    found->second <= 16 ? "met" : "NOT met");
    std::fflush(stdout);
    return 0;
}
