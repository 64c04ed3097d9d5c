// SPDX-License-Identifier: MIT
// One frame of the format wheel at 500 × 500 points and scale 2, a format lit and its centre
// card shown, on one core; a 60 Hz frame has 16.7 ms.
//   QT_QPA_PLATFORM=offscreen build/tests/convert/wheel_benchmark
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

void wheelFrame(benchmark::State& state)
{
    WheelModel model;
    model.setShown(true);
    model.setFiles({photo});
    model.setPlan(WheelPlan(FileFormat::groups(std::vector<fs::path>{photo})));
    model.setHighlighted(static_cast<std::int64_t>(state.range(0)));
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        WheelView::paint(painter, model);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(wheelFrame)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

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
