// SPDX-License-Identifier: MIT
// Thumbnails of twenty 1600 x 900 windows on a private X server: the catalogue's capture of one
// window (read and fitted to a tile) beside a bare MIT-SHM read of the same window, and all twenty
// at once, as the switcher asks for them when its panel opens (0.11 s after Alt+Tab).
#include "X11Session.h"
#include "host/X11WindowCapture.h"
#include "windows/WindowCatalog.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace pelmora;

constexpr int kWindows = 20, kWidth = 1600, kHeight = 900;

struct Scene {
    std::unique_ptr<test::X11Session> session;
    Display* owner = nullptr; // holds the windows
    std::vector<Window> windows;
    std::unique_ptr<X11WindowCapture> capture;
    // The yardstick: one connection, redirected the same way, one shared segment.
    Display* bare = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;

    static Scene& get() {
        static Scene* scene = make();
        return *scene;
    }
    static Scene* make() {
        auto* s = new Scene();
        // A screen the windows fit on: a shared-memory read refuses a window reaching past it.
        s->session = test::X11Session::start({}, "1920x1080x24");
        if (!s->session) {
            std::fprintf(stderr, "Xvfb with openbox did not come up\n");
            std::exit(1);
        }
        s->owner = XOpenDisplay(s->session->display().c_str());
        for (int i = 0; i < kWindows; ++i) {
            // Unmanaged, so the window manager leaves them where and as large as they are.
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixel = 0x204060 + unsigned(i) * 0x030201;
            Window w = XCreateWindow(s->owner, DefaultRootWindow(s->owner), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            XMapWindow(s->owner, w);
            s->windows.push_back(w);
        }
        XSync(s->owner, False);
        s->capture = std::make_unique<X11WindowCapture>(s->session->display());
        s->capture->offScreen();
        s->bare = XOpenDisplay(s->session->display().c_str());
        XCompositeRedirectSubwindows(s->bare, DefaultRootWindow(s->bare), CompositeRedirectAutomatic);
        XWindowAttributes a{};
        XGetWindowAttributes(s->bare, s->windows.front(), &a);
        s->image = XShmCreateImage(s->bare, a.visual, unsigned(a.depth), ZPixmap, nullptr, &s->segment, kWidth, kHeight);
        s->segment.shmid = shmget(IPC_PRIVATE, std::size_t(s->image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
        s->segment.shmaddr = s->image->data = static_cast<char*>(shmat(s->segment.shmid, nullptr, 0));
        XShmAttach(s->bare, &s->segment);
        XSync(s->bare, False);
        shmctl(s->segment.shmid, IPC_RMID, nullptr);
        return s;
    }
};

// What the switcher's tiles ask for: a 212 x 130 box at scale 1.
std::optional<QSize> tileSize(Size frame) { return WindowCatalog::shotSize(frame, Size{212, 130}, 1); }

void BareShmRead(benchmark::State& state) {
    Scene& s = Scene::get();
    std::size_t i = 0;
    for (auto _ : state) {
        if (!XShmGetImage(s.bare, s.windows[i++ % s.windows.size()], s.image, 0, 0, AllPlanes))
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(s.image->data[0]);
    }
}
BENCHMARK(BareShmRead)->Unit(benchmark::kMillisecond);

void CatalogueThumbnail(benchmark::State& state) {
    Scene& s = Scene::get();
    std::size_t i = 0;
    for (auto _ : state) {
        auto shots = s.capture->capture({std::uint32_t(s.windows[i++ % s.windows.size()])}, tileSize);
        if (shots.size() != 1)
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(shots);
    }
}
BENCHMARK(CatalogueThumbnail)->Unit(benchmark::kMillisecond);

void TwentyThumbnails(benchmark::State& state) {
    Scene& s = Scene::get();
    std::vector<std::uint32_t> ids(s.windows.begin(), s.windows.end());
    for (auto _ : state) {
        auto shots = s.capture->capture(ids, tileSize);
        if (shots.size() != ids.size())
            state.SkipWithError("pictures missing");
        benchmark::DoNotOptimize(shots);
    }
}
BENCHMARK(TwentyThumbnails)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
