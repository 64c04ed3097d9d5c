// SPDX-License-Identifier: MIT
// Frames analysed per second at 1280x720 (landmarks on every frame, a print on every second one,
// with the tests' small network) against the file source's bare decode rate.
#include "faceunlock/FaceEngine.h"

#include "host/CameraSource.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace pelmora;

namespace {

std::filesystem::path footage(const char* name) {
    return std::filesystem::path(PELMORA_BINARY_DIR) / "tests" / "faceunlock" / "data" / name;
}

void BM_BareDecode(benchmark::State& state) {
    auto source = FfmpegCameraSource::file(footage("varied.mp4"), false);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto image = source->next();
        if (!image) {
            state.PauseTiming();
            source->close();
            source->open();
            state.ResumeTiming();
            image = source->next();
        }
        benchmark::DoNotOptimize(image);
        ++frames;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_DecodeAndAnalyse(benchmark::State& state) {
    FaceEngine engine(FaceEngine::systemPredictor(), footage("network/face_recognition_sface_2021dec.onnx"));
    (void)engine.landmarksReady(); // the model is read once, before the clock runs
    auto source = FfmpegCameraSource::file(footage("varied.mp4"), false);
    std::int64_t frames = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        auto image = source->next();
        if (!image) {
            state.PauseTiming();
            source->close();
            source->open();
            state.ResumeTiming();
            image = source->next();
        }
        if (image && engine.read(*image, frames % 2 == 0))
            ++found;
        ++frames;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["faces"] =
        static_cast<double>(found) / static_cast<double>(std::max<std::int64_t>(frames, 1));
}

} // namespace

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndAnalyse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
