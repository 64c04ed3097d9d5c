// SPDX-License-Identifier: MIT
// The indexer over 1,000 camera-sized photographs (4000 x 3000 JPEGs with an EXIF date) with
// three workers, as the refresh runs it: a 512-pixel analysis picture and the capture date, no
// text recognition (the desktop's classifier names nothing, so nothing asks for it). Against a
// full-size decode of the same files by the same three workers. Goal: at least 2x the pictures
// per second. The photographs are 20 distinct pictures, each linked under 50 names.
#include "photos/PhotoIndexer.h"

#include <QGuiApplication>
#include <QImageReader>

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kDistinct = 20, kPhotos = 1000, kWorkers = 3;

fs::path gFolder;
std::vector<PhotoIndexer::Item> gItems;

// Smooth light, edges and sensor noise, so the decoder has a camera file's work.
void makePhotos() {
    std::string pattern = (fs::temp_directory_path() / "pelmora-indexer-XXXXXX").string();
    gFolder = ::mkdtemp(pattern.data());
    std::vector<fs::path> originals(kDistinct);
    {
        std::vector<std::jthread> makers;
        for (int n = 0; n < kDistinct; ++n)
            makers.emplace_back([n, &originals] {
                QImage image(kWidth, kHeight, QImage::Format_RGB32);
                std::mt19937 random(static_cast<unsigned>(n + 1));
                std::uniform_int_distribution<int> noise(-9, 9);
                const double phase = n * 0.7;
                for (int y = 0; y < kHeight; ++y) {
                    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int x = 0; x < kWidth; ++x) {
                        const double light = 0.5 + 0.5 * std::sin(x * 0.0021 + phase) * std::cos(y * 0.0017 - phase);
                        const int band = ((x / 311 + y / 229 + n) % 3) * 30;
                        auto channel = [&](double weight, int offset) {
                            return std::clamp(int(light * 200 * weight) + band + offset + noise(random), 0, 255);
                        };
                        row[x] = qRgb(channel(1.0, 20), channel(0.8, 10), channel(0.6, 0));
                    }
                }
                const fs::path file = gFolder / ("original" + std::to_string(n) + ".jpg");
                image.save(QString::fromStdString(file.string()), "JPEG", 92);
                const std::unique_ptr<Exiv2::Image> tagged(Exiv2::ImageFactory::open(file.string()).release());
                tagged->readMetadata();
                tagged->exifData()["Exif.Photo.DateTimeOriginal"] = std::string("2023:08:14 10:2") + char('0' + n % 10) + ":00";
                tagged->writeMetadata();
                originals[std::size_t(n)] = file;
            });
    }
    fs::create_directory(gFolder / "photos");
    for (int i = 0; i < kPhotos; ++i)
        fs::create_hard_link(originals[std::size_t(i % kDistinct)], gFolder / "photos" / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
    gItems = PhotoIndexer::files({gFolder / "photos"});
}

// Runs `work` over every item with the workers; each takes the next one left.
template <typename Work> void overAll(Work work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < gItems.size(); i = next++)
                work(gItems[i]);
        });
}

void BM_IndexerLooks(benchmark::State& state) {
    NoImageClassifier classifier;
    NoPhotoLibrary library;
    const PhotoIndexer::Senses senses{classifier, library};
    std::atomic<int> dated{0};
    for (auto _ : state)
        overAll([&](const PhotoIndexer::Item& item) {
            if (PhotoIndexer::look(item, nullptr, senses).taken)
                ++dated;
        });
    if (dated != int(gItems.size() * state.iterations()))
        state.SkipWithError("a photograph lost its date");
    state.SetItemsProcessed(std::int64_t(gItems.size()) * state.iterations());
}

void BM_FullSizeDecode(benchmark::State& state) {
    std::atomic<int> decoded{0};
    for (auto _ : state)
        overAll([&](const PhotoIndexer::Item& item) {
            QImageReader reader(QString::fromStdString(item.location));
            reader.setAutoTransform(true);
            if (reader.read().width() == kWidth)
                ++decoded;
        });
    if (decoded != int(gItems.size() * state.iterations()))
        state.SkipWithError("a photograph did not decode");
    state.SetItemsProcessed(std::int64_t(gItems.size()) * state.iterations());
}

BENCHMARK(BM_IndexerLooks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FullSizeDecode)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    makePhotos();
    if (gItems.size() != std::size_t(kPhotos)) {
        fs::remove_all(gFolder);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gFolder);
    return 0;
}
