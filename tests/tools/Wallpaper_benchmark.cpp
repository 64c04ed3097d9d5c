// SPDX-License-Identifier: MIT
// One desktop wallpaper frame at 2560 × 1440 on a private X server: the scene's update and its
// drawing through OpenGL in software (Mesa), then the same through QPainter whole and as the
// painter's frames go (only what moved), each against the 33.3 ms of a frame at 30 frames a
// second; and the processor share of one core, the program's and the X server's, while the
// wallpaper runs on its own timer for 60 s as the program chooses (the painter on software
// OpenGL) and with OpenGL in software as before. The painter's frames and minute again over the
// bonsai, whose halo and the light under the pointer are added into the frames, and the scene
// behind the panel.
#include "X11Session.h"

#include "tools/SakuraArt.h"
#include "tools/WallpaperView.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <unistd.h>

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
    explicit Desktop(SceneRenderer::Kind kind, WallpaperLandscape landscape = WallpaperLandscape::hill) {
        window.setGeometry(0, 0, 2560, 1440);
        window.setWindowFlag(Qt::FramelessWindowHint);
        view = new WallpaperView({2560, 1440}, WallpaperPlacement::desktop, landscape, kind, &window);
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
    const auto kind = state.range(0) ? SceneRenderer::Kind::opengl : SceneRenderer::Kind::painter;
    Desktop desktop(kind);
    if (kind == SceneRenderer::Kind::opengl && !desktop.view->renderer().accelerated()) {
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

// The painter's frames as the timer runs them at 12 a second: the update, the repaint of what
// moved, and its way to the X server.
void painterStep(benchmark::State& state) {
    Desktop desktop(SceneRenderer::Kind::painter);
    desktop.view->renderer().drawNow();
    double t = 5;
    for (auto _ : state) {
        t += 1.0 / 12;
        desktop.view->step(t);
        QCoreApplication::processEvents();
    }
    report(state);
}
BENCHMARK(painterStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over the bonsai, whose warm halo breathes, with the light under a pointer that goes to
// and fro across the tree.
void painterStepGlowing(benchmark::State& state) {
    Desktop desktop(SceneRenderer::Kind::painter, WallpaperLandscape::bonsai);
    desktop.view->renderer().drawNow();
    double t = 5;
    for (auto _ : state) {
        t += 1.0 / 12;
        desktop.view->sakura().update(t, Point{1280 + 500 * std::sin(0.4 * t), 800});
        desktop.view->renderer().redraw();
        QCoreApplication::processEvents();
    }
    report(state);
}
BENCHMARK(painterStepGlowing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene behind the panel (400 × 656, rounded corners: QPainter draws it all), the light under
// a pointer going to and fro over the tree.
void panelStep(benchmark::State& state) {
    QWidget window;
    window.setGeometry(100, 100, 400, 656);
    window.setWindowFlag(Qt::FramelessWindowHint);
    auto* view = new WallpaperView({400, 656}, WallpaperPlacement::panel, WallpaperLandscape::bonsai,
                                   SceneRenderer::Kind::painter, &window);
    view->renderer().setDecor(26, {});
    window.show();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!view->running() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    view->setAsleep(true);
    view->renderer().drawNow();
    double t = 5;
    for (auto _ : state) {
        t += 1.0 / 12;
        view->sakura().update(t, Point{200 + 150 * std::sin(0.4 * t), 400});
        view->renderer().redraw();
        QCoreApplication::processEvents();
    }
    report(state);
}
BENCHMARK(panelStep)->Unit(benchmark::kMillisecond)->UseRealTime();

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The X server: this program's child whose name is Xvfb (/proc/<pid>/stat: pid (comm) state ppid).
pid_t serverPid() {
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream file("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), {});
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > text.size())
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (text.substr(open + 1, close - open - 1) == "Xvfb" && parent == getpid())
            found = pid;
    }
    if (proc)
        closedir(proc);
    return found;
}

// A process's processor time in seconds (utime + stime of /proc/<pid>/stat).
double stattedSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The wallpaper on its own frame timer, as the program runs it; "cpu" is the program's share of
// one core, "server" the X server's (which takes each frame's pixels).
// With glowing: the bonsai, its halo, and the light under the pointer resting over the tree.
void runningMinute(benchmark::State& state) {
    Desktop desktop(state.range(1) ? SceneRenderer::Kind::opengl : SceneRenderer::Kind::automatic,
                    state.range(2) ? WallpaperLandscape::bonsai : WallpaperLandscape::hill);
    if (state.range(2))
        QCursor::setPos(1280, 800);
    desktop.view->setAsleep(false);
    const double seconds = double(state.range(0));
    const pid_t server = serverPid();
    for (auto _ : state) {
        const double cpuBefore = processSeconds();
        const double serverBefore = server > 0 ? stattedSeconds(server) : 0;
        const auto start = std::chrono::steady_clock::now();
        // A waiting event loop, as the program's: processEvents in a loop would spin a core.
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu"] = (processSeconds() - cpuBefore) / wall;
        if (server > 0)
            state.counters["server"] = (stattedSeconds(server) - serverBefore) / wall;
    }
    state.counters["fps"] = desktop.view->frameRate();
    state.counters["painter"] = desktop.view->renderer().accelerated() ? 0 : 1;
    state.SetLabel(SceneRenderer::glRenderer());
}
BENCHMARK(runningMinute)
    ->ArgNames({"seconds", "gl", "glowing"})
    ->Args({60, 0, 0})
    ->Args({60, 1, 0})
    ->Args({60, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
