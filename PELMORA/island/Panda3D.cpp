// SPDX-License-Identifier: MIT
#include "island/Panda3D.h"

#include "island/PandaKernel.h"

#include <algorithm>

namespace pelmora {

namespace {

unsigned defaultWorkers() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 4u);
}

} // namespace

Panda3D::Panda3D(unsigned workers, SelfCheck check) : m_check(std::move(check)) {
    if (!m_check)
        m_check = [] { return checkRenders(); };
    m_workers = workers ? workers : defaultWorkers();
}

Panda3D::~Panda3D() {
    settle();
    {
        std::lock_guard lock(m_poolMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

Panda3D& Panda3D::shared() {
    static Panda3D renderer;
    return renderer;
}

void Panda3D::prepare(RunLoop& loop) {
    if (m_started)
        return;
    m_started = true;
    m_preparing = std::thread([this, &loop, alive = std::weak_ptr<int>(m_alive)] {
        bool ok = false;
        try {
            ok = m_check();
        } catch (...) {
            ok = false;
        }
        loop.post([this, alive, ok] {
            if (!alive.expired())
                finish(ok);
        });
    });
}

void Panda3D::prepareNow() {
    if (m_state.load() != State::preparing || m_started)
        return;
    m_started = true;
    bool ok = false;
    try {
        ok = m_check();
    } catch (...) {
        ok = false;
    }
    finish(ok);
}

void Panda3D::settle() {
    if (m_preparing.joinable())
        m_preparing.join();
}

void Panda3D::finish(bool ok) {
    State expected = State::preparing;
    m_state.compare_exchange_strong(expected, ok ? State::ready : State::failed);
}

QImage Panda3D::frame(PandaMood mood, double t, int pixels, const QColor& tint, std::optional<PandaTalk> talk,
                      double level) {
    if (m_state.load() != State::ready || pixels <= 0 || pixels > kMaxPixels)
        return {};
    return render(PandaUniforms::make(mood, t, pixels, tint, talk, level), pixels);
}

QImage Panda3D::render(const PandaUniforms::Values& uniforms, int pixels) {
    if (pixels <= 0 || pixels > kMaxPixels)
        return {};
    QImage image(pixels, pixels, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    PandaKernel kernel(uniforms);
    kernel.begin(pixels, pixels);
    std::uint8_t* bits = image.bits();
    const int stride = int(image.bytesPerLine());
    constexpr int kRowsPerBand = 2;
    const int bands = (pixels + kRowsPerBand - 1) / kRowsPerBand;

    std::lock_guard frameLock(m_frameMutex);
    // Every pixel's centre first; a pixel's sub-samples then look at the centres around it.
    runBands(bands, [&kernel](int band) { kernel.centres(band * kRowsPerBand, band * kRowsPerBand + kRowsPerBand); });
    runBands(bands, [&kernel, bits, stride](int band) {
        kernel.pixels(bits, stride, band * kRowsPerBand, band * kRowsPerBand + kRowsPerBand);
    });
    return image;
}

void Panda3D::runBands(int bands, std::function<void(int)> job) {
    // The pool starts with the first frame: a program whose mascot is never shown keeps no
    // threads for it.
    std::call_once(m_poolStarted, [this] {
        for (unsigned i = 1; i < m_workers; ++i)
            m_threads.emplace_back([this] { work(); });
    });
    {
        std::lock_guard lock(m_poolMutex);
        m_job = std::move(job);
        m_bands = bands;
        m_nextBand = 0;
        m_bandsLeft = bands;
        ++m_generation;
    }
    m_wake.notify_all();
    // The calling thread takes bands too, so a pool of one is just this thread.
    for (;;) {
        int band;
        {
            std::lock_guard lock(m_poolMutex);
            if (m_nextBand >= m_bands)
                break;
            band = m_nextBand++;
        }
        m_job(band);
        std::lock_guard lock(m_poolMutex);
        --m_bandsLeft;
    }
    std::unique_lock lock(m_poolMutex);
    m_done.wait(lock, [this] { return m_bandsLeft == 0; });
    m_job = nullptr;
    m_bands = 0;
}

void Panda3D::work() {
    std::unique_lock lock(m_poolMutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_nextBand < m_bands; });
        if (m_stopping)
            return;
        const int band = m_nextBand++;
        lock.unlock();
        m_job(band);
        lock.lock();
        if (--m_bandsLeft == 0)
            m_done.notify_all();
    }
}

bool Panda3D::checkRenders() {
    constexpr int kSide = 12;
    const PandaKernel kernel(PandaUniforms::make(PandaMood::hello, 1.0, kSide, PandaUniforms::defaultTint(),
                                                 std::nullopt, 0));
    QImage image(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return false;
    image.fill(Qt::transparent);
    kernel.render(image.bits(), int(image.bytesPerLine()), kSide, 0, kSide);
    const auto alpha = [&](int x, int y) { return image.constScanLine(y)[x * 4 + 3]; };
    return alpha(0, 0) == 0 && alpha(kSide / 2, kSide / 2) == 255;
}

} // namespace pelmora
