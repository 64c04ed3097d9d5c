// SPDX-License-Identifier: MIT
// One frame of the format wheel at 500 × 500 points and scale 2, a format lit and its centre
// card shown, on one core; a 60 Hz frame has 16.7 ms. Also frames of its animations, and the
// first frame after a new plan, when the pictures of its parts are made.
//   QT_QPA_PLATFORM=offscreen taskset -c 2 build/tests/convert/wheel_benchmark
#include "convert/FormatWheelView.h"
#include "convert/WheelPlan.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <filesystem>

#include <stdlib.h>

namespace fs = std::filesystem;
using namespace pelmora;

namespace {

fs::path photo;

WheelModel& model(std::int64_t lit) {
    static WheelModel shared;
    shared.setShown(true);
    shared.setFiles({photo});
    shared.setPlan(WheelPlan(FileFormat::groups(std::vector<fs::path>{photo})));
    shared.setHighlighted(lit > 0 ? std::optional<std::int64_t>(lit) : std::nullopt);
    return shared;
}

template <typename Draw>
void frames(benchmark::State& state, Draw draw) {
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// A settled frame, as the panel pictures draw it: nothing lit (0) or format 5 lit.
void wheelFrame(benchmark::State& state) {
    const WheelModel& wheel = model(state.range(0));
    frames(state, [&](QPainter& painter) { WheelView::paint(painter, wheel); });
}
BENCHMARK(wheelFrame)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// Mid-way through a highlight moving from format 4 to 5, the centre cross-fading.
void wheelFrameMoving(benchmark::State& state) {
    const WheelModel& wheel = model(5);
    auto frame = WheelMotion::Frame::settled(wheel);
    frame.highlight[4] = 0.4;
    frame.highlight[5] = 0.6;
    frame.previous = {WheelCard::Kind::format, 4};
    frame.fade = 0.5;
    WheelPainter wheelPainter;
    frames(state, [&](QPainter& painter) { wheelPainter.paint(painter, wheel, frame); });
}
BENCHMARK(wheelFrameMoving)->Unit(benchmark::kMillisecond);

// Mid-way through growing in: the whole wheel scaled and faded.
void wheelFrameOpening(benchmark::State& state) {
    const WheelModel& wheel = model(5);
    auto frame = WheelMotion::Frame::settled(wheel);
    frame.appear = 0.5;
    WheelPainter wheelPainter;
    frames(state, [&](QPainter& painter) { wheelPainter.paint(painter, wheel, frame); });
}
BENCHMARK(wheelFrameOpening)->Unit(benchmark::kMillisecond);

// The first frame after a new plan: every part drawn afresh (1), or the wheel drawn straight
// without pictures of its parts (0).
void wheelFrameUncached(benchmark::State& state) {
    const WheelModel& wheel = model(5);
    const auto frame = WheelMotion::Frame::settled(wheel);
    WheelPainter straight(false);
    frames(state, [&](QPainter& painter) {
        if (state.range(0)) {
            WheelPainter fresh;
            fresh.paint(painter, wheel, frame);
        } else {
            straight.paint(painter, wheel, frame);
        }
    });
}
BENCHMARK(wheelFrameUncached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "pelmora-wheel-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path folder = pattern;
    photo = folder / "IMG_2041.jpg";
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(QColor(240, 150, 110));
    picture.save(QString::fromStdString(photo.string()), "JPEG");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
