// SPDX-License-Identifier: MIT
// One landing frame at 2560 × 1440 on one core against the 16.7 ms of a 60 Hz frame.
#include "phonelink/BeamLandingView.h"

#include "host/ManualRunLoop.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using pelmora::BeamItem;
using pelmora::BeamLandingModel;
using pelmora::BeamLandingView;
using Stage = pelmora::BeamLandingModel::Stage;

constexpr double kBudgetSeconds = 1.0 / 60;
const pelmora::Size kScreen{2560, 1440};

QImage picture() {
    QImage image(1600, 1200, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    image.setDevicePixelRatio(2);
    return image;
}

void run(benchmark::State& state, bool near) {
    pelmora::ManualRunLoop loop;
    BeamItem item{.id = "b", .kind = near ? BeamItem::Kind::image : BeamItem::Kind::link,
                  .url = "https://example.org/a", .title = "A page", .from = "Phone", .near = near};
    BeamLandingModel model(item, "Phone", near ? picture() : QImage(), {}, kScreen, false);
    BeamLandingView view(loop, model);
    view.setTransition({0.6, pelmora::KeyframeTrack::Curve::easeOut, std::nullopt});
    model.setStage(Stage::flash);
    model.setBurst();
    loop.advance(300ms);
    model.setStage(Stage::arrived);
    loop.advance(150ms); // burst rings spreading, the trail following, the card on its way
    QImage frame(int(kScreen.width), int(kScreen.height), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        view.paintLanding(painter);
    }
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kBudgetSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void nearPicture(benchmark::State& state) { run(state, true); }
void farLink(benchmark::State& state) { run(state, false); }
BENCHMARK(nearPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(farLink)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
