// SPDX-License-Identifier: MIT
// Reading 500 MB of Claude Code transcripts: the first scan against `wc -l` over the same
// files, and a scan with nothing new. Transcripts are the recorded real files, repeated with
// fresh message and request ids, in 500 files of about 1 MB. The heavy mix (argument 1) adds
// ten 32 KB tool results (a file read) to each repetition, so a fifth of the bytes is parsed.
#include "agents/ClaudeReader.h"
#include "agents/EditorWorkspaces.h"

#include <Base/ChildProcess.h>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr std::size_t kTotalBytes = 500u * 1024 * 1024;
constexpr int kFiles = 500;

struct Home {
    std::filesystem::path root;
    std::vector<std::string> files;
    std::size_t bytes = 0;
    std::size_t parsedBytes = 0; // bytes of lines that carry a type mark

    explicit Home(bool heavy) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::vector<std::string> lines;
        const auto recorded = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code/projects/-home-dev-code-proj";
        for (const auto& entry : std::filesystem::directory_iterator(recorded)) {
            if (entry.path().extension() != ".jsonl")
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }
        if (heavy) {
            std::string body;
            for (int i = 0; body.size() < 16'000; ++i)
                body += "line " + std::to_string(i) + " of a file the agent read, with \\\"quotes\\\" and text\\n";
            for (int i = 0; i < 10; ++i)
                lines.push_back("{\"parentUuid\":null,\"isSidechain\":false,\"type\":\"user\",\"message\":{\"role\":\"user\","
                                "\"content\":[{\"tool_use_id\":\"toolu_1\",\"type\":\"tool_result\",\"content\":\"" + body +
                                "\"}]},\"uuid\":\"u-" + std::to_string(i) + "\",\"timestamp\":\"2026-12-16T19:44:57.249Z\","
                                "\"toolUseResult\":{\"type\":\"text\",\"file\":{\"filePath\":\"/home/dev/code/proj/big.txt\","
                                "\"content\":\"" + body + "\"}},\"cwd\":\"/home/dev/code/proj\",\"entrypoint\":\"cli\"}");
        }
        const std::size_t perFile = kTotalBytes / kFiles;
        std::size_t copy = 0;
        for (int f = 0; f < kFiles; ++f) {
            const auto folder = root / ".claude/projects" / ("-work-project-" + std::to_string(f % 10));
            std::filesystem::create_directories(folder);
            const auto path = folder / ("session-" + std::to_string(f) + ".jsonl");
            std::ofstream out(path, std::ios::binary);
            std::size_t written = 0;
            while (written < perFile) {
                ++copy;
                const std::string tag = std::to_string(copy) + "_";
                for (std::string line : lines) {
                    for (const char* id : {"\"msg_", "\"req_"})
                        for (auto at = line.find(id); at != std::string::npos; at = line.find(id, at + 1))
                            line.insert(at + 5, tag);
                    line += '\n';
                    out << line;
                    written += line.size();
                    if (ClaudeReader::worthParsing(line))
                        parsedBytes += line.size();
                }
            }
            bytes += written;
            files.push_back(path.string());
        }
    }
    ~Home() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Home& home(bool heavy = false) {
    static Home recorded(false);
    if (!heavy)
        return recorded;
    static Home heavyMix(true);
    return heavyMix;
}

ClaudeReader::Options options(EditorWorkspaces& workspaces, const Home& files, unsigned workers = 0) {
    ClaudeReader::Options o;
    o.home = files.root.string();
    o.configDir.reset();
    o.workspaces = &workspaces;
    o.reading.workers = workers;
    return o;
}

AgentDate now() { return agentDate(std::chrono::system_clock::now()); }

// Each run's wall time, and the processor time of the children it waited for, by case; the
// figures against their goals are worked out from the medians at the end.
struct Runs {
    std::vector<double> wall;
    std::vector<double> processor;
};
std::map<std::string, Runs>& runs() {
    static std::map<std::string, Runs> all;
    return all;
}

double childrenProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times one run of `work` into the case's figures.
template <typename Work> void timed(const std::string& name, Work&& work) {
    const double processorBefore = childrenProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Runs& figures = runs()[name];
    figures.wall.push_back(wall);
    figures.processor.push_back(childrenProcessorSeconds() - processorBefore);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void wcLines(benchmark::State& state) {
    const Home& files = home(state.range(0) == 1);
    std::vector<std::string> arguments = {"wc", "-l"};
    arguments.insert(arguments.end(), files.files.begin(), files.files.end());
    const base::ChildProcess wc(arguments);
    for (auto _ : state) {
        bool ok = true;
        timed("wcLines/" + std::to_string(state.range(0)), [&] {
            auto result = wc.run();
            ok = result.ok() && result.value().succeeded();
        });
        if (!ok)
            state.SkipWithError("wc -l failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
}

void firstScan(benchmark::State& state) {
    const Home& files = home(state.range(0) == 1);
    base::ManualClock clock;
    EditorWorkspaces workspaces((files.root / ".config").string(), clock);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        timed("firstScan/" + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1)), [&] {
            ClaudeReader reader(options(workspaces, files, static_cast<unsigned>(state.range(1))));
            tokens = reader.scan(now(), true).first.tokensWeek;
        });
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
    state.counters["parsedShare"] = static_cast<double>(files.parsedBytes) / static_cast<double>(files.bytes);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void idleScan(benchmark::State& state) {
    const Home& files = home(state.range(0) == 1);
    base::ManualClock clock;
    EditorWorkspaces workspaces((files.root / ".config").string(), clock);
    ClaudeReader reader(options(workspaces, files));
    reader.scan(now(), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.scan(now(), false).first.tokensToday);
}

// The whole report as a person runs it, against the peer's daily report over the same home:
// `PELMORA --agent-report` and `ccusage daily --offline --json`, each in a child with that home
// and nothing else inherited. The peer comes from scripts/get-ccusage; without it that case
// says so and is skipped.
std::vector<std::string> homeEnvironment(const Home& files) {
    const char* path = std::getenv("PATH");
    return {"HOME=" + files.root.string(), "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "XDG_CONFIG_HOME=" + (files.root / ".config").string(), "XDG_DATA_HOME=" + (files.root / ".local/share").string(),
            "XDG_CACHE_HOME=" + (files.root / ".cache").string(), "PELMORA_HOME=" + (files.root / ".pelmora").string(),
            "LANG=C.UTF-8", "TZ=UTC"};
}

void runInHome(benchmark::State& state, std::vector<std::string> arguments, const std::string& name) {
    const Home& files = home();
    base::ChildProcess child(std::move(arguments));
    child.environment = homeEnvironment(files);
    child.outputLimit = 64 * 1024 * 1024;
    for (auto _ : state) {
        bool ok = true;
        timed(name, [&] {
            auto result = child.run();
            ok = result.ok() && result.value().succeeded();
        });
        if (!ok) {
            state.SkipWithError((child.arguments[0] + " failed").c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
}

void agentReport(benchmark::State& state) { runInHome(state, {std::string(PELMORA_PROGRAM), "--agent-report"}, "agentReport"); }

// Another build's program (PELMORA_OTHER_PROGRAM, such as a copy of bin/PELMORA from before a
// change), run in turns with this one's as agentReportOther.
void agentReportOther(benchmark::State& state, const std::string& program) {
    runInHome(state, {program, "--agent-report"}, "agentReportOther");
}

void peerDaily(benchmark::State& state) {
    const char* peer = std::getenv("PELMORA_CCUSAGE");
    const std::string program = peer && *peer ? peer : std::string(PELMORA_BINARY_DIR) + "/peers/ccusage/bin/ccusage";
    if (!std::filesystem::exists(program)) {
        state.SkipWithError(("no peer at " + program + ": run scripts/get-ccusage").c_str());
        return;
    }
    runInHome(state, {program, "daily", "--offline", "--json"}, "peerDaily");
}

// The line filter alone over 64 MB of recorded lines in memory: the one-pass filter (argument 0)
// against the search that starts over at every "type":" mark (argument 1).
bool byMarks(std::string_view line) {
    constexpr std::string_view prefix = "\"type\":\"";
    for (std::size_t at = line.find(prefix); at != std::string_view::npos; at = line.find(prefix, at + 1)) {
        const std::string_view rest = line.substr(at + prefix.size());
        if (rest.starts_with("assistant\"") || rest.starts_with("user\"") || rest.starts_with("ai-title\""))
            return true;
    }
    return false;
}

void lineFilter(benchmark::State& state) {
    std::vector<std::string> lines;
    const auto recorded = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code/projects/-home-dev-code-proj";
    std::size_t bytes = 0;
    while (bytes < 64u * 1024 * 1024)
        for (const auto& entry : std::filesystem::directory_iterator(recorded)) {
            if (entry.path().extension() != ".jsonl")
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                bytes += line.size();
                lines.push_back(std::move(line));
            }
        }
    const bool old = state.range(0) == 1;
    std::size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const auto& line : lines)
            kept += old ? byMarks(line) : ClaudeReader::worthParsing(line);
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["kept"] = static_cast<double>(kept);
}

} // namespace

// Wall time: `wc -l` runs in a child process.
// One line far longer than a read chunk (a huge tool result written without a line feed yet):
// 64 MB read in 64 KB chunks, which must not copy the growing line again for every chunk.
void longLine(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const auto path = folder / "long.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string piece(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            out << piece;
        out << '\n';
    }
    for (auto _ : state) {
        LogTail tail(path.string());
        std::size_t seen = 0;
        tail.forEachLine([&](std::string_view line) { seen += line.size(); }, LogTail::kDefaultLimit, 64 * 1024);
        benchmark::DoNotOptimize(seen);
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(lineFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(longLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(wcLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Second argument: the workers (0: one per core the process may use, 1: one thread).
BENCHMARK(firstScan)->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({0, 4})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The two whole programs, run in turns (use --benchmark_enable_random_interleaving=true).
BENCHMARK(agentReport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(peerDaily)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(idleScan)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const char* other = std::getenv("PELMORA_OTHER_PROGRAM"); other && *other)
        benchmark::RegisterBenchmark("agentReportOther", agentReportOther, std::string(other))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The figures against their goals, from the medians of the runs above.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int coreCount = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    const auto& all = runs();
    const auto has = [&](const char* name) { return all.count(name) != 0 && !all.at(name).wall.empty(); };
    const auto verdict = [](double figure, double goal) { return figure <= goal ? "met" : "NOT met"; };
    if (has("firstScan/0/0") && has("wcLines/0")) {
        const double ratio = median(all.at("firstScan/0/0").wall) / median(all.at("wcLines/0").wall);
        std::printf("first scan on every core: %.2fx wc -l wall time on %d cores, goal at most 1.0x: %s\n", ratio, coreCount,
                    verdict(ratio, 1.0));
    }
    if (has("agentReport") && has("peerDaily")) {
        const Runs& report = all.at("agentReport");
        const Runs& peer = all.at("peerDaily");
        const double wall = median(report.wall) / median(peer.wall);
        const double processor = median(report.processor) / median(peer.processor);
        std::printf("agent report: %.0f ms against ccusage's %.0f ms (medians of %zu and %zu runs)\n", median(report.wall) * 1e3,
                    median(peer.wall) * 1e3, report.wall.size(), peer.wall.size());
        std::printf("agent report: %.2fx ccusage processor time on %d cores (%.0f ms against %.0f ms)\n", processor, coreCount,
                    median(report.processor) * 1e3, median(peer.processor) * 1e3);
        std::printf("agent report: %.2fx ccusage wall time on %d cores, goal at most 0.4x: %s\n", wall, coreCount,
                    verdict(wall, 0.4));
    }
    return 0;
}
