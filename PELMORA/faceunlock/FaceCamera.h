// SPDX-License-Identifier: MIT
#pragma once

#include "faceunlock/FaceEngine.h"
#include "faceunlock/FaceFrame.h"

#include "host/CameraSource.h"

#include <OstrelCore/SerialExecutor.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pelmora {

// The camera pipeline of face unlock: pictures from a CameraSource, each turned into a FaceFrame
// by the engine and handed to the handler, all on the camera's own serial worker. A picture
// that comes while the worker is still busy replaces the waiting one: late pictures are dropped,
// never queued. Clients move to the main thread themselves.
class FaceCamera {
public:
    using Handler = std::function<void(std::optional<FaceFrame>)>;
    // Makes the source when the camera is first configured; none (or one that does not open):
    // no camera, and configuring is tried again on the next start or prepare.
    using SourceMaker = std::function<std::unique_ptr<CameraSource>()>;

    FaceCamera(SourceMaker makeSource, std::shared_ptr<FaceEngine> engine);
    ~FaceCamera();
    FaceCamera(const FaceCamera&) = delete;
    FaceCamera& operator=(const FaceCamera&) = delete;

    // The first video device, else the file named by PELMORA_CAMERA_FILE (looped, at its own
    // pace), else nothing.
    static SourceMaker systemSource();
    // A readable video device.
    static bool allowed();

    // All three return at once and take effect on the worker in call order, from any thread.
    // A print is asked for on the first picture after a start and then on every
    // `printEvery`-th (values below 1 count as 1).
    void start(int printEvery, Handler handler);
    void prepare();
    void stop();

    // For tests: waits until the worker has done what was asked before.
    void flush();

private:
    bool configure();
    void startCapture();
    void stopCapture();
    void captureLoop();
    void deliver(CameraImage image);

    SourceMaker m_makeSource;
    std::shared_ptr<FaceEngine> m_engine;

    // Read and written on the worker only.
    std::unique_ptr<CameraSource> m_source;
    bool m_configured = false;
    bool m_sourceOpen = false;
    Handler m_handler;
    int m_printEvery = 3;
    int m_frameIndex = 0;

    // Between the capture thread and the worker.
    std::mutex m_pendingMutex;
    std::optional<CameraImage> m_pending;
    bool m_scheduled = false;
    std::thread m_capture;
    std::atomic<bool> m_capturing{false};

    // Last, so it is dropped (its jobs run, its thread joined) before the state above.
    ostrel::SerialExecutor m_queue{"face-camera"};
};

} // namespace pelmora
