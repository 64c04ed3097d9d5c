// SPDX-License-Identifier: MIT
// One desktop wallpaper frame at 2560 × 1440 on a private X server: the scene's update and its
// drawing through OpenGL in software (Mesa), then the same through QPainter whole and as the
// painter's frames go (only what moved), each against the 33.3 ms of a frame at 30 frames a
// second; and the processor share of one core, the program's and the X server's, while the
// wallpaper runs on its own timer for 60 s as the program chooses (the painter on software
// OpenGL) and with OpenGL in software as before. The painter's frames and minute again over the
// bonsai, whose halo and the light under the pointer are added into the frames, and the scene
// behind the panel. Then the whole program at 1600 × 1000 on a private X server of its own
// (software OpenGL, so the painter draws): its share of a core with the panel open and the
// wallpaper behind it, and its memory with the wallpaper on against off, each from a fresh
// start. The memory is what the process holds of its own (anonymous and shared memory: the
// window's image shared with the X server counts whole), not the pages of its libraries, whose
// share (PSS) moves with whatever else on the machine maps them.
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
#include <filesystem>
#include <thread>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <csignal>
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

// The whole program on a screen of its own, from a fresh home whose defaults put the wallpaper
// where asked ("off", "app": behind the panels, "desktop").
struct Program {
    Program(const std::string& target, bool panel) {
        session = pelmora::test::X11Session::start({}, "1600x1000x24");
        if (!session)
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmora-wallpaper-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(home / "config");
        std::ofstream(home / "config" / "defaults.json") << "{\"wallpaperTarget\":\"" << target << "\"}";
        std::vector<std::string> env = session->env();
        env.insert(env.end(), {"PELMORA_HOME=" + home.string(), "QT_QPA_PLATFORM=xcb", "LIBGL_ALWAYS_SOFTWARE=1"});
        app = pelmora::test::TestProcess::start({std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA", "--background"}, env);
        std::this_thread::sleep_for(std::chrono::seconds(8));
        // The pointer rests away from the panel, so the light under it stays off.
        session->xdotool({"mousemove", "5", "995"});
        if (panel)
            session->xdotool({"key", "ctrl+alt+s"});
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    ~Program() {
        app.reset();
        session.reset();
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
    bool running() const { return app && ::kill(app->pid(), 0) == 0; }
    // A field of /proc/<pid>/status in MB.
    double status(const std::string& name) const {
        std::ifstream in("/proc/" + std::to_string(app->pid()) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + ":", 0) == 0)
                return double(std::atol(line.c_str() + name.size() + 1)) / 1024.0;
        return 0;
    }
    std::unique_ptr<pelmora::test::X11Session> session;
    std::filesystem::path home;
    std::unique_ptr<pelmora::test::TestProcess> app;
};

struct Figures {
    double panelShare = -1;    // the program with the panel open and the wallpaper behind it
    double panelShareOff = -1; // the same with the wallpaper off
    double ownOn = -1, ownOff = -1, rssOn = -1, rssOff = -1;
};
Figures figures;

// target: 0 off, 1 behind the panel, 2 on the desktop; the panel open or closed.
void program(benchmark::State& state) {
    const char* targets[] = {"off", "app", "desktop"};
    const std::string target = targets[state.range(0)];
    const bool panel = state.range(1) != 0;
    Program run(target, panel);
    if (!run.running()) {
        state.SkipWithError("the program did not start");
        return;
    }
    const double seconds = double(state.range(2));
    for (auto _ : state) {
        const double before = stattedSeconds(run.app->pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu"] = (stattedSeconds(run.app->pid()) - before) / wall;
    }
    const double own = run.status("RssAnon") + run.status("RssShmem"), rss = run.status("VmRSS");
    state.counters["ownMB"] = own;
    state.counters["rssMB"] = rss;
    const double share = state.counters["cpu"];
    if (panel && target == "app")
        figures.panelShare = share;
    if (panel && target == "off")
        figures.panelShareOff = share;
    if (!panel && target == "desktop")
        figures.ownOn = own, figures.rssOn = rss;
    if (!panel && target == "off")
        figures.ownOff = own, figures.rssOff = rss;
}
BENCHMARK(program)
    ->ArgNames({"target", "panel", "seconds"})
    ->Args({0, 1, 30})
    ->Args({1, 1, 30})
    ->Args({0, 0, 15})
    ->Args({2, 0, 15})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void printGoals() {
    if (figures.panelShare >= 0) {
        std::printf("the panel open, the wallpaper off: %.1f %% of a core\n", 100 * figures.panelShareOff);
        std::printf("wallpaper on software GL: %.1f %% of a core, goal at most 5 %%: %s\n", 100 * figures.panelShare,
                    figures.panelShare <= 0.05 ? "met" : "NOT met");
    }
    if (figures.ownOn >= 0 && figures.ownOff >= 0) {
        std::printf("the memory is the program's own, %.1f against %.1f MB (its RSS: +%.1f MB), the wallpaper on the "
                    "desktop against off, the panel closed\n",
                    figures.ownOn, figures.ownOff, figures.rssOn - figures.rssOff);
        const double grown = figures.ownOn - figures.ownOff;
        std::printf("wallpaper memory at 1600x1000: +%.1f MB, goal at most +10 MB: %s\n", grown,
                    grown <= 10 ? "met" : "NOT met");
    }
}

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
    printGoals();
    return 0;
}
