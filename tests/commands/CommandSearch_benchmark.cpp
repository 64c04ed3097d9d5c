// SPDX-License-Identifier: MIT
// One keystroke of the command bar against the 16.7 ms frame of a 60 Hz screen: the whole search
// over 300 applications, 100 windows, 1,500 menu items, the suite's 33 actions, 1,000 clipboard
// entries and the emoji index. "frame" is one search as a share of that frame (0.25 = a quarter);
// the repetitions' median is the figure that counts. Then keystroke to first results over 2,000
// desktop entries read from files as the program reads them (some broken, hidden or pointing to
// missing programs), with their 50th and 99th percentiles in milliseconds; the scan of 2,000 and
// 10,000 such entries; and the file walk of a home folder of 50,000 files against find(1) with the
// same pruning over the same generated tree.
#include "commands/Calculator.h"
#include "commands/CommandBar.h"
#include "commands/CommandSearch.h"
#include "commands/CurrencyRates.h"
#include "commands/SuiteActions.h"
#include "commands/CommandSources.h"

#include "host/DefaultsStore.h"
#include "host/ManualRunLoop.h"

#include <Base/ChildProcess.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace pelmora;
namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 60;

void report(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct BigSources {
    ManualRunLoop loop;
    MemoryDefaults defaults;
    CurrencyRates rates{loop, defaults};
    CommandSources sources;
    BigSources() {
        static const char* const words[] = {"Text", "Editor", "Files", "Terminal", "Очень", "Привет", "école",
                                            "Settings", "Monitor", "Player", "Viewer", "Studio"};
        std::mt19937 random(11);
        const auto phrase = [&](int count) {
            std::string text;
            for (int i = 0; i < count; ++i)
                text += std::string(i ? " " : "") + words[random() % std::size(words)];
            return text;
        };
        for (int i = 0; i < 300; ++i)
            sources.apps.push_back({phrase(2), "org.app" + std::to_string(i), "/usr/share/applications/app" + std::to_string(i) + ".desktop",
                                    "app" + std::to_string(i), {"app" + std::to_string(i)}, {}, {}});
        for (int i = 0; i < 20; ++i)
            sources.running.push_back({100 + i, phrase(1), "/usr/bin/app" + std::to_string(i), true, false});
        for (int i = 0; i < 100; ++i)
            sources.windows.push_back({"w" + std::to_string(i), phrase(1), std::nullopt, phrase(4), i % 7 == 0, true, 100 + i % 20});
        for (int i = 0; i < 1500; ++i) {
            MenuRecord record;
            record.path = {phrase(1), phrase(1), phrase(2)};
            record.enabled = i % 9 != 0;
            record.shortcut = i % 5 == 0 ? std::optional<std::string>("Ctrl+N") : std::nullopt;
            sources.menu.push_back(std::move(record));
        }
        sources.actions = SuiteActions::all(SuiteActions::Effects{});
        sources.actionTitle = [](const ActionDefinition& action) { return SuiteActions::title(action); };
        for (int i = 0; i < 1000; ++i) {
            ClipboardFeed::Entry entry;
            entry.id = "ID" + std::to_string(i);
            entry.kind = "text";
            entry.text = phrase(40);
            entry.title = entry.text->substr(0, 60);
            sources.clipboard.push_back(std::move(entry));
        }
        sources.calculate = [](const std::string& q) { return Calculator::evaluate(q); };
        sources.formatNumber = [](double v) { return Calculator::format(v); };
        sources.convert = [this](const std::string& q) { return Converter::convert(q, rates); };
        sources.emoji = [](const std::string& term, std::size_t limit) { return EmojiIndex::search(term, limit); };
        sources.home = "/home/ann";
    }
};

BigSources& big() {
    static BigSources sources;
    return sources;
}

void keystroke(benchmark::State& state) {
    const auto effects = std::make_shared<CommandEffects>();
    const char* const queries[] = {"te", "tex", "text ed", ":fire", "привет", "2+2*3", "10 km in mi", "xq"};
    std::size_t at = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CommandSearch::search(queries[at++ % std::size(queries)], big().sources, effects));
    report(state);
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// An applications folder of `count` desktop entries: one in 25 broken (no Exec, no group, a bad
// line), one in 20 hidden or for another desktop, one in 15 running a program that is not there.
struct Entries {
    fs::path root;
    explicit Entries(int count) : root(fs::temp_directory_path() / ("command-apps-" + std::to_string(::getpid()) + "-" + std::to_string(count))) {
        static const char* const words[] = {"Text", "Editor", "Files", "Terminal", "Очень", "Привет", "école",
                                            "Settings", "Monitor", "Player", "Viewer", "Studio", "Mail", "Notes"};
        std::mt19937 random(static_cast<unsigned>(count));
        const auto word = [&] { return std::string(words[random() % std::size(words)]); };
        fs::create_directories(root / "applications");
        for (int i = 0; i < count; ++i) {
            std::ofstream file(root / "applications" / ("org.bench.App" + std::to_string(i) + ".desktop"));
            if (i % 25 == 0) {
                file << (i % 50 == 0 ? "Name=No group\nExec=sh\n" : "[Desktop Entry]\nType=Application\nName=No exec\n\x01\xff=\n");
                continue;
            }
            file << "[Desktop Entry]\nType=Application\nName=" << word() << " " << word() << " " << i << "\n"
                 << "Name[ru]=" << word() << " " << i << "\nGenericName=" << word() << " " << word() << "\n"
                 << "Keywords=" << word() << ";" << word() << ";" << word() << ";\n"
                 << "Exec=" << (i % 15 == 0 ? "/opt/missing/app" + std::to_string(i) : std::string("sh")) << " %U\n";
            if (i % 20 == 0)
                file << (i % 40 == 0 ? "NoDisplay=true\n" : "OnlyShowIn=KDE;\n");
        }
    }
    ~Entries() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::vector<AppRecord> scan() const {
        AppIndex::Session session;
        session.desktops = {"openbox"};
        session.path = "/usr/bin:/bin";
        return AppIndex::scanDesktop({root}, "en_US.UTF-8", session);
    }
};

// Keystroke to the first results in the bar over 2,000 desktop entries and the other sources:
// each query typed a character at a time, as a person types, and every keystroke timed on its own
// from the changed query to the rebuilt list (the files come later, from the walk).
void firstResults(benchmark::State& state) {
    static const Entries entries(2000);
    static const std::vector<AppRecord> apps = entries.scan();
    ManualRunLoop loop;
    CommandBar::Hooks hooks;
    // The application in front answers with its 1,500 menu items, and the windows come too.
    hooks.front = [] { return CommandBar::Front{100, "Text Editor"}; };
    hooks.trusted = [] { return true; };
    hooks.readMenus = [](std::int32_t, CommandBar::MenusDone done) { done(big().sources.menu); };
    hooks.readWindows = [](CommandBar::WindowsDone done) { done(big().sources.windows); };
    hooks.sources = [] {
        CommandSources sources = big().sources;
        sources.apps = apps;
        return sources;
    };
    CommandBar bar(loop, nullptr, std::move(hooks), CommandEffects{});
    bar.open();
    const char* const typed[] = {"text editor", "привет", "terminal 42", "studio", "notes 1999", "2+2*3", ":fire", "xqz"};
    std::vector<std::string> keystrokes;
    for (const char* query : typed)
        for (std::size_t n = 1; n <= std::strlen(query); ++n)
            keystrokes.emplace_back(query, n);
    std::vector<double> times;
    std::size_t at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bar.model().query = keystrokes[at++ % keystrokes.size()];
        bar.queryChanged();
        benchmark::DoNotOptimize(bar.model().results.data());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const auto percentile = [&](double p) { return times[std::min(times.size() - 1, std::size_t(p * double(times.size())))]; };
    state.counters["apps"] = double(apps.size());
    state.counters["menu"] = double(big().sources.menu.size());
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    report(state);
}
BENCHMARK(firstResults)->Unit(benchmark::kMillisecond)->Iterations(600)->Repetitions(3)->UseRealTime();

// Reading the applications folders, as at start and after a change: 2,000 and 10,000 entries.
void desktopScan(benchmark::State& state) {
    const Entries entries(static_cast<int>(state.range(0)));
    std::size_t listed = 0;
    for (auto _ : state)
        listed = entries.scan().size();
    state.counters["listed"] = double(listed);
}
BENCHMARK(desktopScan)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

// A home folder of 50,000 files in nested folders, some hidden and some in "Library".
struct Tree {
    fs::path root = fs::temp_directory_path() / ("command-walk-" + std::to_string(::getpid()));
    Tree() {
        std::mt19937 random(5);
        for (int folder = 0; folder < 500; ++folder) {
            fs::path dir = root / ("d" + std::to_string(folder % 20)) / ("e" + std::to_string(folder));
            if (folder % 50 == 0)
                dir /= ".hidden";
            if (folder % 70 == 0)
                dir /= "Library";
            fs::create_directories(dir);
            for (int file = 0; file < 100; ++file)
                std::ofstream(dir / ((random() % 40 == 0 ? "Report " : "note ") + std::to_string(file) + ".txt")) << "x";
        }
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Tree& tree() {
    static Tree made;
    return made;
}

void walk(benchmark::State& state) {
    std::atomic<bool> cancelled{false};
    FileSearch::Limits limits;
    limits.timeCap = std::chrono::seconds(30);
    for (auto _ : state)
        benchmark::DoNotOptimize(FileSearch::walk(tree().root, "report", limits, cancelled));
}
BENCHMARK(walk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void find(benchmark::State& state) {
    const std::string root = tree().root.string();
    for (auto _ : state) {
        base::ChildProcess child({"find", root, "-name", ".*", "-prune", "-o", "-name", "Library", "-prune", "-o", "-iname",
                                  "*report*", "-printf", "%T@ %p\\n"});
        benchmark::DoNotOptimize(child.run());
    }
}
BENCHMARK(find)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
