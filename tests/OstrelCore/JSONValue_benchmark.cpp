// SPDX-License-Identifier: MIT
// Parsing and writing speed of the engine's JSON value beside two well-known libraries, on
// documents of 1 KB, 1 MB and 50 MB, a deeply nested one, a very wide object, a number-heavy
// one and recorded coding-agent transcript records (parsed one line at a time). simdjson's
// DOM parser, where installed, is a yardstick for parsing.
#include <OstrelCore/JSONValue.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if PELMORA_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

// Records like the engine's journal lines and tool results: texts, whole and fractional
// numbers, flags, small arrays and nested objects.
std::string records(std::size_t targetBytes)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> real(-1000, 1000);
    JSONArray list;
    std::size_t approx = 0;
    for (int i = 0; approx < targetBytes; ++i) {
        JSONObject record{
            {"id", "call_" + std::to_string(random())},
            {"tool", "files.read_text"},
            {"index", i},
            {"score", real(random)},
            {"ok", i % 3 != 0},
            {"note", nullptr},
            {"arguments", JSONObject{{"path", "/home/person/Documents/report-" + std::to_string(i) + ".txt"},
                                     {"limit", 4096},
                                     {"encoding", "utf-8"}}},
            {"tags", JSONArray{"alpha", "beta", "Γάμμα", "δέλτα \"quoted\"\n"}},
            {"sizes", JSONArray{1, 22, 333, 4444, 55555, 0.5, -7.25}},
        };
        std::string text = JSONValue(record).text();
        approx += text.size() + 1;
        list.push_back(std::move(record));
    }
    return JSONValue(std::move(list)).text();
}

std::string deep(std::size_t targetBytes)
{
    std::string element;
    for (int i = 0; i < 250; ++i)
        element += i % 2 ? R"({"level":)" + std::to_string(i) + R"(,"next":)" : "[1.5,";
    element += "null";
    for (int i = 249; i >= 0; --i)
        element += i % 2 ? "}" : "]";
    std::string out = "[";
    while (out.size() < targetBytes) {
        if (out.size() > 1)
            out += ',';
        out += element;
    }
    return out + "]";
}

std::string wide(int keys)
{
    std::mt19937_64 random(7);
    JSONObject object;
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        if (i)
            text += ',';
        text += "\"key_" + std::to_string(random() % 100000000) + "_" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// Whole and fractional numbers with many digits, as in measurements and embeddings.
std::string numbers(std::size_t targetBytes)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::string text = "[";
    char buffer[64];
    for (int i = 0; text.size() < targetBytes; ++i) {
        if (i)
            text += ',';
        const auto end = i % 3 == 0 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(random() >> 20)).ptr
                                    : std::to_chars(buffer, buffer + sizeof buffer, real(random)).ptr;
        text.append(buffer, end);
    }
    return text + "]";
}

// The recorded transcripts' lines, repeated to about 8 MB, one record a line.
std::string transcripts()
{
    std::vector<std::string> lines;
    const auto recorded = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code/projects/-home-dev-code-proj";
    for (const auto& entry : std::filesystem::directory_iterator(recorded)) {
        if (entry.path().extension() != ".jsonl")
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
    }
    std::string text;
    while (text.size() < (8u << 20) && !lines.empty())
        for (const auto& line : lines)
            text += line + '\n';
    return text;
}

// Each document is made the first time a benchmark asks for it.
const std::string& document(const std::string& name)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    std::string text = name == "1KB"   ? records(1000)
                       : name == "1MB" ? records(1 << 20)
                       : name == "50MB" ? records(50u << 20)
                       : name == "deep1MB" ? deep(1 << 20)
                       : name == "numbers1MB" ? numbers(1 << 20)
                       : name == "transcripts" ? transcripts()
                                           : wide(100000);
    return made.emplace(name, std::move(text)).first->second;
}

// What one parse reads: the whole document, or for transcripts each record line apart.
const std::vector<std::string_view>& pieces(const std::string& name)
{
    static std::map<std::string, std::vector<std::string_view>> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    const std::string& text = document(name);
    std::vector<std::string_view> list;
    if (name != "transcripts") {
        list.push_back(text);
    } else {
        std::string_view rest = text;
        for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            list.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
    }
    return made.emplace(name, std::move(list)).first->second;
}

void parseOstrel(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    for (auto _ : state)
        for (std::string_view piece : pieces(name)) {
            auto value = JSONValue::parse(piece);
            if (!value.ok())
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(value);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseNlohmann(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    for (auto _ : state)
        for (std::string_view piece : pieces(name)) {
            auto value = nlohmann::json::parse(piece);
            benchmark::DoNotOptimize(value);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseRapid(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    for (auto _ : state)
        for (std::string_view piece : pieces(name)) {
            rapidjson::Document parsed;
            parsed.Parse<rapidjson::kParseFullPrecisionFlag>(piece.data(), piece.size());
            if (parsed.HasParseError())
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(parsed);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#if PELMORA_HAVE_SIMDJSON
// The DOM parser, keeping its buffers from one document to the next as it is meant to be used.
void parseSimd(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    std::vector<simdjson::padded_string> padded;
    for (std::string_view piece : pieces(name))
        padded.emplace_back(piece);
    simdjson::dom::parser parser;
    for (auto _ : state)
        for (const auto& piece : padded) {
            simdjson::dom::element root;
            if (parser.parse(piece).get(root) != simdjson::SUCCESS)
                state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(root);
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

void writeOstrel(benchmark::State& state, const std::string& name)
{
    const JSONValue value = *JSONValue::parse(document(name));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.text();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void writeNlohmann(benchmark::State& state, const std::string& name)
{
    const auto value = nlohmann::json::parse(document(name));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void writeRapid(benchmark::State& state, const std::string& name)
{
    rapidjson::Document parsed;
    const std::string& text = document(name);
    parsed.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        parsed.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void registerAll()
{
    for (const char* doc : {"1KB", "1MB", "50MB", "deep1MB", "wide100k", "numbers1MB", "transcripts"}) {
        const std::string name = doc;
        benchmark::RegisterBenchmark(("parse/" + name + "/ostrel").c_str(), parseOstrel, name);
        benchmark::RegisterBenchmark(("parse/" + name + "/nlohmann").c_str(), parseNlohmann, name);
        benchmark::RegisterBenchmark(("parse/" + name + "/rapidjson").c_str(), parseRapid, name);
#if PELMORA_HAVE_SIMDJSON
        benchmark::RegisterBenchmark(("parse/" + name + "/simdjson").c_str(), parseSimd, name);
#endif
        if (name == "transcripts")
            continue; // records are read, not written
        benchmark::RegisterBenchmark(("write/" + name + "/ostrel").c_str(), writeOstrel, name);
        benchmark::RegisterBenchmark(("write/" + name + "/nlohmann").c_str(), writeNlohmann, name);
        benchmark::RegisterBenchmark(("write/" + name + "/rapidjson").c_str(), writeRapid, name);
    }
}

// The usual table, and the time per parse of each repetition kept aside for the verdicts.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median") // all that is shown with aggregates only
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::optional<double> medianOf(const std::string& name) const;

    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> medians;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<double> Reporter::medianOf(const std::string& name) const
{
    if (auto it = medians.find(name); it != medians.end())
        return it->second;
    if (auto it = times.find(name); it != times.end() && !it->second.empty())
        return median(it->second);
    return std::nullopt;
}

// Each parse against RapidJSON's on the same document: the ratio of the medians over the
// repetitions (--benchmark_repetitions; a single run is its own median). Overall, the
// geometric mean of the documents' ratios, so each document weighs the same whatever its size.
void printVerdicts(const Reporter& reporter)
{
    constexpr double goal = 1.3;
    double logSum = 0;
    int count = 0;
    bool allMet = true;
    for (const char* doc : {"1KB", "1MB", "50MB", "deep1MB", "wide100k", "numbers1MB", "transcripts"}) {
        const auto ours = reporter.medianOf(std::string("parse/") + doc + "/ostrel");
        const auto peer = reporter.medianOf(std::string("parse/") + doc + "/rapidjson");
        if (!ours || !peer)
            continue;
        const double ratio = *ours / *peer;
        logSum += std::log(ratio);
        ++count;
        allMet = allMet && ratio <= goal;
        std::printf("parse %s: %.2fx RapidJSON, goal at most %.1fx: %s\n", doc, ratio, goal,
                    ratio <= goal ? "met" : "NOT met");
    }
    if (count > 0)
        std::printf("parse over all documents: %.2fx RapidJSON (geometric mean), goal at most %.1fx on each: %s\n",
                    std::exp(logSum / count), goal, allMet ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printVerdicts(reporter);
    benchmark::Shutdown();
    return 0;
}
