// SPDX-License-Identifier: MIT
// Conversion through the driver against the plain tools with the same settings: fifty 12 MP
// photos to PNG (vips), a 60 s 1080p clip to 720p and its sound to M4A (ffmpeg). Every
// iteration writes into a fresh folder so free names never pile up.
//   build/tests/convert/convert_benchmark [--benchmark_filter=…]
// PELMORA_BENCH_PHOTOS sets the number of photos (50). The counter "children" is the processor
// time of the programs run (user and system, seconds an iteration): on a busy machine it shows
// what each way costs better than the wall time does.
#include "convert/FileConvert.h"

#include "Base/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace pelmora;

namespace {

fs::path root;
std::vector<fs::path> photos;
fs::path clip;

// User and system time of the children reaped so far.
double childSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the children's processor time of the timed part of every iteration.
class ChildTime {
public:
    explicit ChildTime(benchmark::State& state) : m_state(state) {}
    ~ChildTime() { m_state.counters["children"] = benchmark::Counter(m_total, benchmark::Counter::kAvgIterations); }
    // Counts from here to the end of the iteration's body.
    struct Span {
        ChildTime& owner;
        double start = childSeconds();
        ~Span() { owner.m_total += childSeconds() - start; }
    };
    Span span() { return Span{*this}; }

private:
    benchmark::State& m_state;
    double m_total = 0;
};

bool run(std::vector<std::string> arguments, const fs::path& folder = {})
{
    base::ChildProcess child(std::move(arguments));
    if (!folder.empty())
        child.workingDirectory = folder;
    child.timeLimit = std::chrono::minutes(30);
    auto ran = child.run();
    if (!ran || !ran->succeeded()) {
        std::cerr << child.arguments[0] << " failed: " << (ran ? ran->standardError : ran.error().description) << "\n";
        return false;
    }
    return true;
}

// A fresh folder holding links to the inputs, so the outputs land there.
std::vector<fs::path> staged(const std::vector<fs::path>& inputs, const std::string& name)
{
    const fs::path folder = root / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<fs::path> out;
    for (const fs::path& input : inputs) {
        out.push_back(folder / input.filename());
        fs::create_hard_link(input, out.back());
    }
    return out;
}

void picturesThroughTheDriver(benchmark::State& state)
{
    ChildTime children(state);
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = staged(photos, "driver-png");
        state.ResumeTiming();
        const auto counted = children.span();
        auto made = FileConvert::run(inputs, FileFormat::png);
        if (!made || made->made.size() != inputs.size())
            state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(photos.size()));
}

void picturesThroughVips(benchmark::State& state)
{
    ChildTime children(state);
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = staged(photos, "vips-png");
        state.ResumeTiming();
        const auto counted = children.span();
        for (const fs::path& input : inputs)
            if (!run({"vips", "copy", input.string(), fs::path(input).replace_extension("png").string() + "[strip]"}))
                state.SkipWithError("vips failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(photos.size()));
}

void videoThroughTheDriver(benchmark::State& state)
{
    ChildTime children(state);
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = staged({clip}, "driver-720");
        state.ResumeTiming();
        const auto counted = children.span();
        if (auto made = FileConvert::run(inputs, FileFormat::p720); !made || made->made.size() != 1)
            state.SkipWithError("conversion failed");
    }
}

void videoThroughFfmpeg(benchmark::State& state)
{
    ChildTime children(state);
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = staged({clip}, "ffmpeg-720");
        state.ResumeTiming();
        const auto counted = children.span();
        if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", inputs[0].string(), "-vf",
                  "scale=w='min(1280,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2",
                  "-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags",
                  "+faststart", "-f", "mp4", (inputs[0].parent_path() / "clip 720p.mp4").string()}))
            state.SkipWithError("ffmpeg failed");
    }
}

void soundThroughTheDriver(benchmark::State& state)
{
    ChildTime children(state);
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = staged({clip}, "driver-m4a");
        state.ResumeTiming();
        const auto counted = children.span();
        if (auto made = FileConvert::run(inputs, FileFormat::m4a); !made || made->made.size() != 1)
            state.SkipWithError("conversion failed");
    }
}

void soundThroughFfmpeg(benchmark::State& state)
{
    ChildTime children(state);
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = staged({clip}, "ffmpeg-m4a");
        state.ResumeTiming();
        const auto counted = children.span();
        if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", inputs[0].string(), "-vn", "-c:a", "aac",
                  "-b:a", "256k", "-f", "ipod", (inputs[0].parent_path() / "clip.m4a").string()}))
            state.SkipWithError("ffmpeg failed");
    }
}

BENCHMARK(picturesThroughTheDriver)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(picturesThroughVips)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(videoThroughTheDriver)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(videoThroughFfmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(soundThroughTheDriver)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(soundThroughFfmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Fifty photos of 4000 × 3000 (a blurred noise field, so they compress like photos) and a
// minute of 1080p test pattern with a tone.
bool makeSamples()
{
    const int count = std::getenv("PELMORA_BENCH_PHOTOS") ? std::atoi(std::getenv("PELMORA_BENCH_PHOTOS")) : 50;
    const fs::path noise = root / "noise.v";
    if (!run({"vips", "gaussnoise", noise.string(), "4000", "3000", "--sigma", "60", "--mean", "128"}))
        return false;
    const fs::path soft = root / "soft.v";
    const fs::path colour = root / "colour.v";
    if (!run({"vips", "gaussblur", noise.string(), soft.string(), "3"})
        || !run({"vips", "bandjoin", soft.string() + " " + noise.string() + " " + soft.string(), colour.string()}))
        return false;
    const fs::path first = root / "photo-1.jpg";
    if (!run({"vips", "copy", colour.string(), first.string() + "[Q=90]"}))
        return false;
    fs::remove(noise);
    fs::remove(soft);
    fs::remove(colour);
    photos.push_back(first);
    for (int i = 2; i <= count; ++i) {
        photos.push_back(root / ("photo-" + std::to_string(i) + ".jpg"));
        fs::copy_file(first, photos.back());
    }
    clip = root / "clip.mp4";
    return run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=60",
                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset",
                "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip.string()});
}

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "pelmora-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    root = pattern;
    int status = 1;
    if (makeSamples()) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = 0;
    }
    fs::remove_all(root);
    return status;
}
