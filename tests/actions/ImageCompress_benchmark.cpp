// SPDX-License-Identifier: MIT
// "Compress image" over a batch of twenty 12-megapixel photos, against libvips doing the same
// conversion (decode upright, JPEG at quality 72). Each row reports the peak resident memory the
// batch added over what the process held before it (`peak_MB`) beside one decoded picture
// (`picture_MB`).
// Before Qt: glib names a member "signals", which Qt defines as a keyword.
#include <vips/vips.h>

#include "actions/ActionEngine.h"
#include "actions/ContextCatalog.h"
#include "host/ManualRunLoop.h"
#include "island/LiveActivityCenter.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kPhotos = 20;

fs::path gFolder;
std::vector<fs::path> gPhotos;

// Something with a photo's statistics: smooth light, edges and sensor noise, so the encoder
// has real work and the files are of a camera's size.
void makePhotos() {
    std::string pattern = (fs::temp_directory_path() / "pelmora-compress-XXXXXX").string();
    gFolder = ::mkdtemp(pattern.data());
    for (int n = 0; n < kPhotos; ++n) {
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
                    return std::clamp(static_cast<int>(light * 200 * weight) + band + offset + noise(random), 0, 255);
                };
                row[x] = qRgb(channel(1.0, 20), channel(0.8, 10), channel(0.6, 0));
            }
        }
        const fs::path file = gFolder / ("photo" + std::to_string(n) + ".jpg");
        image.save(QString::fromStdString(file.string()), "JPEG", 92);
        gPhotos.push_back(file);
    }
}

void removeOutputs() {
    for (const auto& entry : fs::directory_iterator(gFolder))
        if (entry.path().extension() != ".jpg")
            fs::remove(entry.path());
}

// Peak resident memory since the last reset, in bytes.
long long peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}
long long currentResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void report(benchmark::State& state, long long extra) {
    state.counters["photos"] = kPhotos;
    state.counters["peak_MB"] = static_cast<double>(extra) / 1e6;
    state.counters["picture_MB"] = kWidth * kHeight * 4 / 1e6;
}

void BM_CompressImage(benchmark::State& state) {
    ManualRunLoop loop;
    LiveActivityCenter center(loop);
    center.notify = [](IslandNotice) {};
    ActionEngine::setEnvironment({&loop, &center});
    ContextServices services;
    // The batch already works on one picture at a time off the main thread; here on this one.
    services.background = [](std::function<void()> work) { work(); };
    ContextCatalog::setServices(services);
    ActionDefinition compress;
    for (auto& action : ContextCatalog::all())
        if (action.id == "image.compress")
            compress = action;
    const ActionContext context(std::nullopt, std::nullopt, std::nullopt, gPhotos);
    long long extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeOutputs();
        const long long before = currentResident();
        resetPeak();
        state.ResumeTiming();
        std::size_t written = 0;
        bool finished = false;
        ActionEngine::execute(compress, context, std::nullopt, nullptr, [&](ActionResult result) {
            finished = true;
            if (result.ok())
                if (const auto* files = std::get_if<ActionOutput::Files>(&result.value().value))
                    written = files->files.size();
        });
        while (!finished)
            loop.runPending();
        state.PauseTiming();
        extra = std::max(extra, peakResident() - before);
        if (written != gPhotos.size())
            state.SkipWithError("not every photo was written");
        state.ResumeTiming();
    }
    report(state, extra);
    ContextCatalog::setServices({});
    ActionEngine::setEnvironment({});
}

void BM_Vips(benchmark::State& state) {
    vips_concurrency_set(static_cast<int>(state.range(0)));
    vips_cache_set_max(0);
    long long extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeOutputs();
        const long long before = currentResident();
        resetPeak();
        state.ResumeTiming();
        for (const auto& photo : gPhotos) {
            VipsImage* in = vips_image_new_from_file(photo.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
            VipsImage* upright = nullptr;
            const fs::path out = photo.parent_path() / (photo.stem().string() + " (compressed).jpeg");
            if (!in || vips_autorot(in, &upright, nullptr) || vips_jpegsave(upright, out.c_str(), "Q", 72, nullptr))
                state.SkipWithError(vips_error_buffer());
            if (upright)
                g_object_unref(upright);
            if (in)
                g_object_unref(in);
        }
        state.PauseTiming();
        extra = std::max(extra, peakResident() - before);
        state.ResumeTiming();
    }
    report(state, extra);
}

} // namespace

BENCHMARK(BM_CompressImage)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// libvips on one thread, and with its default pool.
BENCHMARK(BM_Vips)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        return 1;
    makePhotos();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(gFolder, ignored);
    vips_shutdown();
    return 0;
}
