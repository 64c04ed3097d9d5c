// SPDX-License-Identifier: MIT
// The input handler's share of a Ctrl+Super drag: one pointer move of a modifier drag (a move with
// the zone update over four monitors, or a resize), while the mover writes on its own worker at
// one millisecond a write, as a window manager's round trip takes. The counter "written" is the
// share of the moves that reached the window: the rest were replaced by newer ones while waiting.
#include "SnapFixture.h"
#include "windows/DragSnap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

using namespace pelmora;
using namespace std::chrono_literals;

void modifierDrag(benchmark::State& state, bool resize) {
    test::SnapDesktop desk;
    desk.screens = {{"a", Rect(0, 0, 1920, 1080), Rect(0, 25, 1920, 1055)},
                    {"b", Rect(1920, 0, 1920, 1080), Rect(1920, 0, 1920, 1080)},
                    {"c", Rect(-1280, 0, 1280, 800), Rect(-1280, 0, 1280, 800)},
                    {"d", Rect(3840, 0, 2560, 1440), Rect(3840, 0, 2560, 1440)}};
    std::atomic<long> written{0};
    WindowMover mover([&written](const WindowMover::Request&) {
        std::this_thread::sleep_for(1ms);
        ++written;
    });
    Snapper snapper(desk.loop, desk.keys, desk.beep, desk.hooks(), desk.preview());
    DragSnap::Hooks hooks;
    hooks.screens = [&desk] { return desk.screens; };
    hooks.activateApp = [](std::int32_t) {};
    hooks.ownPid = 1;
    DragSnap drag(desk.loop, desk.tap, snapper, mover, hooks);
    drag.enable(true, false);
    desk.window(100, 7, Rect(200, 200, 800, 600));
    InputEvent e;
    e.flags = InputFlags::control | InputFlags::command;
    e.location = {500, 500};
    const std::uint32_t down = resize ? InputEventType::rightMouseDown : InputEventType::leftMouseDown;
    const std::uint32_t moved = resize ? InputEventType::rightMouseDragged : InputEventType::leftMouseDragged;
    if (!drag.grabbed(down, e)) {
        state.SkipWithError("the press was not taken");
        return;
    }
    long moves = 0;
    for (auto _ : state) {
        e.location = {500.0 + double(moves % 700), 500.0 + double(moves % 300)};
        drag.grabbed(moved, e);
        ++moves;
    }
    std::atomic<bool> done{false};
    mover.flush([&done] { done = true; });
    while (!done)
        std::this_thread::sleep_for(1ms);
    state.counters["written"] = benchmark::Counter(moves ? double(written) / double(moves) : 0);
}

void BM_ModifierMove(benchmark::State& state) { modifierDrag(state, false); }
void BM_ModifierResize(benchmark::State& state) { modifierDrag(state, true); }
BENCHMARK(BM_ModifierMove);
BENCHMARK(BM_ModifierResize);

} // namespace

BENCHMARK_MAIN();
