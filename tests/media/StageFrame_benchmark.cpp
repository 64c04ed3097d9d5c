// SPDX-License-Identifier: MIT
// One frame of the full-screen music stage (1920 × 1080) drawn offscreen: the synced lyrics card
// lighting a line word by word, and the record turning, each against the 16.7 ms frame of a 60 Hz
// screen; and a turning frame as the screen gets it, only the record's label repainted. "frame" is the time of one frame as a share of that frame (0.5 = half a frame); the
// repetitions' median is the figure that counts. Run it on two cores:
// `taskset -c 0-1 build/tests/media/stage_frame_benchmark`.
#include "HubFixture.h"
#include "../island/HomeDoubles.h"

#include "media/LyricsService.h"
#include "media/MusicStage.h"
#include "media/MusicStageView.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace pelmora;

constexpr double kFrameSeconds = 1.0 / 60;

// The hub of the tests, made here outside a test case.
class Stage : public test::HubFixture {
public:
    explicit Stage(bool lyricsOpen) {
        makeModel();
        hub().setNowPlaying(&playing);
        std::vector<LyricsLine> lines;
        for (int i = 0; i < 400; ++i)
            lines.push_back({i * 4.0, i % 9 == 8 ? "\u266A" : "Lanterns drift along the water while the evening slowly turns " + std::to_string(i), std::nullopt});
        service.preview(std::move(lines));
        hub().setLyrics(&service);
        stage.start(hub());
        NowPlayingItem item;
        item.title = "Lanterns on the water";
        item.artist = "The Quiet Parade";
        item.duration = 1600;
        item.elapsed = 401;
        item.playing = true;
        item.rate = 1;
        item.stamp = loop.now();
        playing.current = item;
        playing.notify();
        stage.showForPicture(StageRules::Place::preview, {1920, 1080}, false, lyricsOpen);
        if (!lyricsOpen)
            stage.toggleVinyl();
        view = std::make_unique<MusicStageView>(stage, hub());
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1920, 1080);
        view->show();
    }
    ~Stage() override {
        view.reset();
        stage.stop();
        hub().setNowPlaying(nullptr);
        hub().setLyrics(nullptr);
    }
    void TestBody() override {}
    FeatureHub& hub() { return model->hub(); }

    // One frame 1/60 s after the last: the whole view, or only what a turning frame repaints.
    void frame(QImage& target, bool labelOnly = false) {
        loop.advance(std::chrono::microseconds(16667));
        QPainter p(&target);
        if (labelOnly)
            view->render(&p, QPoint(), QRegion(view->labelRect().toAlignedRect().adjusted(-2, -2, 2, 2)));
        else
            view->render(&p);
    }

    test::FakeNowPlaying playing{loop};
    LyricsService service{LyricsService::Hosts{loop, std::filesystem::temp_directory_path() / "stage-benchmark", "http://127.0.0.1:9"}};
    MusicStage stage{MusicStage::Hosts{loop}};
    std::unique_ptr<MusicStageView> view;
};

void report(benchmark::State& state) {
    state.counters["frame"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, bool lyricsOpen, bool labelOnly = false) {
    Stage stage(lyricsOpen);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    stage.frame(target);
    for (auto _ : state)
        stage.frame(target, labelOnly);
    report(state);
}

// The lyrics card open, its sung line lit word by word with the glow.
void lyricsFrame(benchmark::State& state) { run(state, true); }
BENCHMARK(lyricsFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// The record out beside the cover, turning.
void recordFrame(benchmark::State& state) { run(state, false); }
BENCHMARK(recordFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// The record turning as the screen gets it: the label's square repainted.
void turningFrame(benchmark::State& state) { run(state, false, true); }
BENCHMARK(turningFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
