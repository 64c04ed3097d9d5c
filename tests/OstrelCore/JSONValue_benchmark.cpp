// SPDX-License-Identifier: MIT
// Parsing and writing speed of the engine's JSON value beside two well-known libraries, on
// documents of 1 KB, 1 MB and 50 MB, a deeply nested one and a very wide object.
#include <OstrelCore/JSONValue.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <random>
#include <string>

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
                                           : wide(100000);
    return made.emplace(name, std::move(text)).first->second;
}

void parseOstrel(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    for (auto _ : state) {
        auto value = JSONValue::parse(text);
        if (!value.ok())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseNlohmann(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseRapid(benchmark::State& state, const std::string& name)
{
    const std::string& text = document(name);
    for (auto _ : state) {
        rapidjson::Document parsed;
        parsed.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (parsed.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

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
    for (const char* doc : {"1KB", "1MB", "50MB", "deep1MB", "wide100k"}) {
        const std::string name = doc;
        benchmark::RegisterBenchmark(("parse/" + name + "/ostrel").c_str(), parseOstrel, name);
        benchmark::RegisterBenchmark(("parse/" + name + "/nlohmann").c_str(), parseNlohmann, name);
        benchmark::RegisterBenchmark(("parse/" + name + "/rapidjson").c_str(), parseRapid, name);
        benchmark::RegisterBenchmark(("write/" + name + "/ostrel").c_str(), writeOstrel, name);
        benchmark::RegisterBenchmark(("write/" + name + "/nlohmann").c_str(), writeNlohmann, name);
        benchmark::RegisterBenchmark(("write/" + name + "/rapidjson").c_str(), writeRapid, name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
