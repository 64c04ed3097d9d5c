// SPDX-License-Identifier: MIT
#include "faceunlock/FaceCamera.h"

#include <cstdlib>
#include <future>

namespace pelmora {

namespace {

// A file source that starts again at its end, as a camera never ends.
class LoopedSource final : public CameraSource {
public:
    explicit LoopedSource(std::unique_ptr<CameraSource> inner) : m_inner(std::move(inner)) {}
    bool open() override {
        m_stopped = false;
        return m_inner->open();
    }
    std::optional<CameraImage> next() override {
        auto image = m_inner->next();
        if (image || m_stopped)
            return image;
        if (!m_inner->open())
            return std::nullopt;
        return m_inner->next();
    }
    void close() override { m_inner->close(); }
    void interrupt() override {
        m_stopped = true;
        m_inner->interrupt();
    }

private:
    std::unique_ptr<CameraSource> m_inner;
    std::atomic<bool> m_stopped{false};
};

} // namespace

FaceCamera::FaceCamera(SourceMaker makeSource, std::shared_ptr<FaceEngine> engine)
    : m_makeSource(std::move(makeSource)), m_engine(std::move(engine)) {}

FaceCamera::~FaceCamera() {
    m_queue.runAndWait([this] {
        m_handler = nullptr;
        stopCapture();
        if (m_source)
            m_source->close();
        return 0;
    });
}

FaceCamera::SourceMaker FaceCamera::systemSource() {
    return []() -> std::unique_ptr<CameraSource> {
        const auto devices = videoDevices();
        if (!devices.empty())
            return FfmpegCameraSource::device(devices.front());
        if (const char* file = std::getenv("PELMORA_CAMERA_FILE"); file && *file)
            return std::make_unique<LoopedSource>(FfmpegCameraSource::file(file));
        return nullptr;
    };
}

bool FaceCamera::allowed() {
    return cameraAllowed();
}

void FaceCamera::start(int printEvery, Handler handler) {
    m_queue.post([this, printEvery, handler = std::move(handler)]() mutable {
        m_handler = std::move(handler);
        m_printEvery = std::max(printEvery, 1);
        m_frameIndex = 0;
        if (!m_configured)
            m_configured = configure();
        if (!m_configured)
            return;
        startCapture();
    });
}

void FaceCamera::prepare() {
    m_queue.post([this] {
        if (!m_configured)
            m_configured = configure();
    });
}

void FaceCamera::stop() {
    m_queue.post([this] {
        m_handler = nullptr;
        stopCapture();
    });
}

void FaceCamera::flush() {
    m_queue.runAndWait([] { return 0; });
}

bool FaceCamera::configure() {
    // The landmark model is read here, before the first picture, rather than while pictures wait.
    if (m_engine)
        (void)m_engine->landmarksReady();
    auto source = m_makeSource ? m_makeSource() : nullptr;
    if (!source || !source->open())
        return false;
    m_source = std::move(source);
    m_sourceOpen = true;
    return true;
}

void FaceCamera::startCapture() {
    if (m_capturing)
        return;
    if (m_capture.joinable()) {
        // The stream ended by itself (a file at its end, an unplugged device): it opens again.
        m_capture.join();
        m_source->close();
        m_sourceOpen = false;
    }
    if (!m_sourceOpen && !m_source->open())
        return; // unplugged since: nothing arrives until it is back
    m_sourceOpen = true;
    m_capturing = true;
    m_capture = std::thread([this] { captureLoop(); });
}

void FaceCamera::stopCapture() {
    if (m_source && m_capture.joinable()) {
        m_source->interrupt();
        m_capture.join();
    }
    m_capturing = false;
    if (m_source && m_sourceOpen) {
        // The device is let go while nothing scans, so its light goes out.
        m_source->close();
        m_sourceOpen = false;
    }
    std::lock_guard lock(m_pendingMutex);
    m_pending.reset();
}

void FaceCamera::captureLoop() {
    while (auto image = m_source->next()) {
        std::lock_guard lock(m_pendingMutex);
        m_pending = std::move(*image);
        if (m_scheduled)
            continue;
        m_scheduled = true;
        m_queue.post([this] {
            std::optional<CameraImage> taken;
            {
                std::lock_guard taking(m_pendingMutex);
                taken.swap(m_pending);
                m_scheduled = false;
            }
            if (taken)
                deliver(std::move(*taken));
        });
    }
    m_capturing = false;
}

void FaceCamera::deliver(CameraImage image) {
    if (!m_handler)
        return;
    ++m_frameIndex;
    const bool print = m_printEvery == 1 || m_frameIndex % m_printEvery == 1;
    auto frame = m_engine ? m_engine->read(image, print) : std::nullopt;
    if (m_handler)
        m_handler(std::move(frame));
}

} // namespace pelmora
