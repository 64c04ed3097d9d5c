// SPDX-License-Identifier: MIT
// An index of 40,000 pictures with 512-value meaning vectors. Ranking one request by vector
// against a bare pass of half-float dot products over the same packed bytes (goal: within 2×);
// loading the index file against plistutil converting the same file (goal: not slower).
#include "Base/ChildProcess.h"
#include "Base/Files.h"
#include "photos/PhotoIndex.h"
#include "photos/PhotoMeaning.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

using namespace pelmora;

namespace {

constexpr int kPhotoBenchRecords = 40'000;
constexpr int kPhotoBenchWidth = 512;

std::vector<float> photoBenchVector(std::mt19937& random) {
    std::normal_distribution<float> value(0.0f, 0.044f);
    std::vector<float> out(kPhotoBenchWidth);
    for (float& v : out)
        v = value(random);
    return out;
}

const PhotoIndex& photoBenchIndex() {
    static const PhotoIndex index = [] {
        std::mt19937 random(11);
        const char* labels[] = {"cat", "dog", "beach", "document", "people", "food", "screenshot", "tree"};
        PhotoIndex out;
        for (int i = 0; i < kPhotoBenchRecords; ++i) {
            PhotoRecord record;
            record.location = "/home/ann/Pictures/" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".jpg";
            record.name = "IMG_" + std::to_string(i) + ".jpg";
            record.changed = PhotoTime{std::chrono::seconds{1'600'000'000 + i * 3600}};
            record.labels = {{labels[i % 8], 0.5f + static_cast<float>(i % 50) / 100.0f}, {labels[(i + 3) % 8], 0.2f}};
            record.text = i % 5 == 0 ? "Total 12.50 receipt Kyiv" : "";
            record.meaning = PhotoMeaning::pack(photoBenchVector(random));
            out.records.emplace(record.id(), std::move(record));
        }
        return out;
    }();
    return index;
}

PhotoQuery photoBenchQuery() {
    std::mt19937 random(5);
    PhotoQuery query;
    query.words = "my cat on the beach";
    query.scene = "a cat on a beach";
    query.vector = photoBenchVector(random);
    return query;
}

void PhotoRankByVector(benchmark::State& state) {
    const PhotoIndex& index = photoBenchIndex();
    const PhotoQuery query = photoBenchQuery();
    const PhotoWords::Vocabulary vocabulary{"cat", "beach"};
    const PhotoTime now{std::chrono::seconds{1'800'000'000}};
    for (auto _ : state)
        benchmark::DoNotOptimize(index.search(query, now, vocabulary));
}

void PhotoBareDotProducts(benchmark::State& state) {
    const PhotoIndex& index = photoBenchIndex();
    const PhotoQuery query = photoBenchQuery();
    std::vector<std::span<const std::uint8_t>> packed;
    for (const auto& [id, record] : index.records)
        packed.emplace_back(*record.meaning);
    for (auto _ : state) {
        float best = 0;
        for (const auto& bytes : packed)
            best = std::max(best, PhotoMeaning::likeness(*query.vector, bytes));
        benchmark::DoNotOptimize(best);
    }
}

// The saved index in a folder of its own, removed when the program ends.
struct PhotoBenchFolder {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("photo-bench-" + std::to_string(getpid()));
    std::filesystem::path file = folder / "index.plist";
    PhotoBenchFolder() {
        PhotoIndex index = photoBenchIndex();
        (void)index.save(file);
    }
    ~PhotoBenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

const std::filesystem::path& photoBenchFile() {
    static const PhotoBenchFolder saved;
    return saved.file;
}

void PhotoLoadIndex(benchmark::State& state) {
    const auto& file = photoBenchFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(PhotoIndex::load(file));
}

void PhotoPlistutilConverts(benchmark::State& state) {
    const auto& file = photoBenchFile();
    const auto out = file.parent_path() / "index.xml";
    for (auto _ : state) {
        auto result = base::ChildProcess({"plistutil", "-i", file.string(), "-o", out.string(), "-f", "xml"}).run();
        benchmark::DoNotOptimize(result.ok());
    }
}

} // namespace

BENCHMARK(PhotoRankByVector)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoBareDotProducts)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoLoadIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(PhotoPlistutilConverts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
