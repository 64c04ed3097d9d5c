// SPDX-License-Identifier: MIT
// What one widget request costs: encoding and decoding the snapshot, reading it from the container
// with and without the 600 px cover, and drawing each widget (the host repaints the live ones every
// second).
#include "SnapshotProvider.h"
#include "WidgetViews.h"

#include <Base/Files.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace pelmora;
using namespace pelmora::widgets;

namespace {

const WidgetDate now = WidgetDate(std::chrono::duration<double>(1'800'000'000));

WidgetSnapshot busy() {
    WidgetSnapshot s = *SnapshotEntry::sample(now).snapshot;
    for (const char* kind : {"cursor", "opencode", "copilot", "ostrel"})
        s.agents.push_back({kind, kind, true, "project", now, 123'456});
    return s;
}

struct Container {
    Container(bool cover) {
        char pattern[] = "/tmp/widget-bench-XXXXXX";
        folder = mkdtemp(pattern);
        WidgetSnapshot s = busy();
        s.track->artwork = cover;
        (void)base::writeFileAtomically(folder / "snapshot.json", *WidgetShared::encode(s));
        if (cover) {
            QImage image(600, 600, QImage::Format_RGB32);
            image.fill(QColor(120, 80, 200));
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 86);
            (void)base::writeFileAtomically(folder / "artwork.jpg", std::string_view(data.constData(), data.size()));
        }
    }
    ~Container() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

void Encode(benchmark::State& state) {
    const WidgetSnapshot s = busy();
    for (auto _ : state)
        benchmark::DoNotOptimize(WidgetShared::encode(s));
}
BENCHMARK(Encode);

void Decode(benchmark::State& state) {
    const std::string bytes = *WidgetShared::encode(busy());
    for (auto _ : state)
        benchmark::DoNotOptimize(WidgetShared::decode(bytes));
}
BENCHMARK(Decode);

void Request(benchmark::State& state) {
    const Container container(state.range(0) != 0);
    const SnapshotProvider provider(std::string(WidgetShared::Kind::music), [&] { return std::optional(container.folder); },
                                    [] { return now; });
    for (auto _ : state)
        benchmark::DoNotOptimize(provider.timeline());
}
BENCHMARK(Request)->Arg(0)->Arg(1);

void Draw(benchmark::State& state) {
    const std::string_view kinds[] = {WidgetShared::Kind::music, WidgetShared::Kind::mac, WidgetShared::Kind::agents};
    const std::string_view kind = kinds[state.range(0)];
    const Family family = Family(state.range(1));
    const SnapshotEntry entry = SnapshotEntry::sample(now);
    QImage image(familySize(family) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        WidgetViews::paint(painter, kind, family, entry, now);
    }
}
BENCHMARK(Draw)->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1});

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
