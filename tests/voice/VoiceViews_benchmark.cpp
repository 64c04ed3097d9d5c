// SPDX-License-Identifier: MIT
// What the voice views cost while they show: one rebuild of the settings row (after each change
// of a voice setting, with the installed espeak-ng voices in its menu), and one frame of the
// island's level bars, of which there are at most 30 a second.
#include "voice/VoiceRow.h"

#include "island/PandaView.h"
#include "island/VoiceIslandRow.h"

#include "host/EspeakSynthesizer.h"
#include "host/ManualRunLoop.h"
#include "spine/SuiteSettings.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace pelmora;

namespace {

void VoiceRowRebuild(benchmark::State& state) {
    ManualRunLoop loop;
    SuiteSettings settings;
    EspeakSynthesizer synthesizer;
    const std::vector<SystemVoice> installed = synthesizer.voices();
    VoiceRowModel model;
    model.offline = [](Language language) { return language == Language::en; };
    model.voices = [&installed] { return installed; };
    VoiceRow row(settings, true, loop, model);
    row.resize(360, 900);
    for (auto _ : state) {
        row.refreshNow();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["voices"] = double(installed.size());
}

void VoiceBarsFrame(benchmark::State& state) {
    ManualRunLoop loop;
    PandaView::setVoiceLevels([](PandaTalk) { return 0.7; });
    VoiceBars bars(true, loop);
    QImage image(int(VoiceBars::frameWidth) * 2, int(VoiceBars::frameHeight) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VoiceBars::heights(0.7, t += 1.0 / 30));
        image.fill(Qt::transparent);
        bars.render(&image);
    }
    PandaView::setVoiceLevels(nullptr);
}

} // namespace

BENCHMARK(VoiceRowRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(VoiceBarsFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
