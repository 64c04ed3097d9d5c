// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaMood.h"
#include "island/PandaUniforms.h"

#include "host/RunLoop.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelmora {

// Renders the 3D mascot for every mascot view. There is no graphics processor to rely on, so
// the ray marcher runs on the processor over rows, on a small pool of worker threads that
// starts with the first frame.
// Preparation checks once that the renderer works; its outcome is final for the process:
// ready, or failed (every mascot is then drawn flat). Main thread, except where said.
class Panda3D {
public:
    enum class State { preparing, ready, failed };
    // Renders a tiny frame and says whether the renderer works; runs on any thread.
    using SelfCheck = std::function<bool()>;

    // The largest side a frame may ask for; larger asks give no image.
    static constexpr int kMaxPixels = 1024;

    // workers: threads that share each frame's rows (0: as many as the machine has, at most 4).
    explicit Panda3D(unsigned workers = 0, SelfCheck check = {});
    ~Panda3D();
    Panda3D(const Panda3D&) = delete;
    Panda3D& operator=(const Panda3D&) = delete;

    // The renderer every mascot shares.
    static Panda3D& shared();

    State state() const { return m_state.load(); }
    bool started() const { return m_started; }
    // Starts preparation on a worker once; the outcome arrives through loop.post.
    void prepare(RunLoop& loop);
    // Prepares on the calling thread, unless preparation has begun or ended.
    void prepareNow();
    // Waits for a preparation started by prepare() to finish its work (not for its post).
    void settle();

    // A frame of pixels × pixels, premultiplied RGBA; null unless ready and 0 < pixels ≤
    // kMaxPixels. Safe to call from several threads; frames are rendered one at a time.
    QImage frame(PandaMood mood, double t, int pixels, const QColor& tint = PandaUniforms::defaultTint(),
                 std::optional<PandaTalk> talk = std::nullopt, double level = 0);

    // Renders a frame whatever the state (the self-check and the benchmark use it).
    QImage render(const PandaUniforms::Values& uniforms, int pixels);
    // The default self-check: a small frame has a transparent corner and an opaque middle.
    static bool checkRenders();

    unsigned workers() const { return m_workers; }

private:
    void work();
    // Runs job(0 … bands − 1) on the pool and this thread; back when all are done.
    void runBands(int bands, std::function<void(int)> job);
    void finish(bool ok);

    SelfCheck m_check;
    std::atomic<State> m_state{State::preparing};
    bool m_started = false;
    std::thread m_preparing;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // One frame at a time; its rows are shared by the pool and the caller.
    std::mutex m_frameMutex;
    std::mutex m_poolMutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void(int)> m_job; // renders one band
    int m_bands = 0;
    int m_nextBand = 0;
    int m_bandsLeft = 0;
    std::uint64_t m_generation = 0;
    bool m_stopping = false;
    unsigned m_workers = 1;
    std::once_flag m_poolStarted;
    std::vector<std::thread> m_threads;
};

} // namespace pelmora
