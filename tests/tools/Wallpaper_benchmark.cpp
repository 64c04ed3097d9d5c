// SPDX-License-Identifier: MIT
// One desktop wallpaper frame at 2560 × 1440 on a private X server: the scene's update and its
// drawing through OpenGL in software (Mesa), then the same through QPainter, each against the
// 33.3 ms of a frame at 30 frames a second; and the processor share of one core while the
// wallpaper runs on its own timer for 60 s.
#include "X11Session.h"

#include "tools/SakuraArt.h"
#include "tools/WallpaperView.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace pelmora;

namespace {

constexpr double kBudgetSeconds = 1.0 / 30;

void report(benchmark::State& state) {
    // The mean time of a frame as a share of the budget (1 = all of it; the goal is at most 0.5).
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kBudgetSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A desktop-sized window showing the wallpaper, drawn with the renderer asked for.
struct Desktop {
    explicit Desktop(SceneRenderer::Kind kind) {
        window.setGeometry(0, 0, 2560, 1440);
        window.setWindowFlag(Qt::FramelessWindowHint);
        view = new WallpaperView({2560, 1440}, WallpaperPlacement::desktop, WallpaperLandscape::hill, kind, &window);
        window.show();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!view->running() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The benchmark runs the frames itself.
        view->setAsleep(true);
    }
    // One frame drawn to the end: the update, the drawing, and the wait for the renderer.
    void frame(double t) {
        view->sakura().update(t, std::nullopt);
        view->renderer().drawNow();
        QCoreApplication::processEvents();
    }
    QWidget window;
    WallpaperView* view = nullptr;
};

void desktopFrame(benchmark::State& state) {
    const auto kind = state.range(0) ? SceneRenderer::Kind::automatic : SceneRenderer::Kind::painter;
    Desktop desktop(kind);
    if (kind == SceneRenderer::Kind::automatic && !desktop.view->renderer().accelerated()) {
        state.SkipWithError("no OpenGL context on this display");
        return;
    }
    double t = 0;
    for (auto _ : state) {
        desktop.frame(t);
        t += 1.0 / 60;
    }
    report(state);
    state.counters["petals"] = double(desktop.view->sakura().petals().size());
}
BENCHMARK(desktopFrame)->ArgName("gl")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The wallpaper on its own frame timer, as the program runs it; "cpu" is the share of one core.
void runningMinute(benchmark::State& state) {
    Desktop desktop(SceneRenderer::Kind::automatic);
    desktop.view->setAsleep(false);
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        const double cpuBefore = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu"] = (processSeconds() - cpuBefore) / wall;
    }
    state.counters["fps"] = desktop.view->frameRate();
}
BENCHMARK(runningMinute)->ArgName("seconds")->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto session = pelmora::test::X11Session::start({}, "2560x1440x24");
    if (!session) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    ::setenv("DISPLAY", session->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    QApplication app(argc, argv);
    SakuraArt::setFolder(std::filesystem::path(PELMORA_BINARY_DIR) / "share" / "PELMORA" / "wallpapers");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
