// SPDX-License-Identifier: MIT
#pragma once

#include "island/Observers.h"

#include "host/CameraSource.h"
#include "host/RunLoop.h"

#include <OstrelCore/SerialExecutor.h>

#include <QImage>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {

// The camera as a looking-glass before a call: lists the cameras, keeps the person's choice for
// the run (never stored), and while running hands the chosen camera's latest picture to the
// preview. Opening, reading and closing the device happen on the camera's own serial queue and a
// reading thread; the model itself lives on the main thread, where observers hear of every change.
class CameraMirror {
public:
    // Whether this user may use a camera. This desktop has no prompt: a readable video device
    // counts as allowed, devices that cannot be read as refused.
    enum class Access { notDetermined, restricted, denied, authorized };

    struct Camera {
        std::string id;   // stable for the device while it stays plugged in
        std::string name; // the device's own name
        std::filesystem::path path;
        bool builtIn = false; // wired into the computer rather than plugged into a port
        bool file = false;    // footage standing in for a camera: it starts again at its end
        bool operator==(const Camera&) const = default;
    };

    struct Hosts {
        RunLoop& loop;
        // The cameras present now; none: the system's (systemCameras()).
        std::function<std::vector<Camera>()> list = nullptr;
        // A picture stream for a camera; none: FFmpeg's.
        std::function<std::unique_ptr<CameraSource>(const Camera&)> open = nullptr;
        // The current access; none: systemAccess().
        std::function<Access()> access = nullptr;
        // Asks the person while access is not determined and answers, on any thread, whether it
        // was granted; none: nothing is asked.
        std::function<void(std::function<void(bool)>)> requestAccess = nullptr;
    };

    explicit CameraMirror(Hosts hosts);
    ~CameraMirror();
    CameraMirror(const CameraMirror&) = delete;
    CameraMirror& operator=(const CameraMirror&) = delete;

    // True from the moment the chosen camera was found until stop() or until it disappears.
    bool running() const { return m_running; }
    Access access() const { return m_access; }
    const std::vector<Camera>& cameras() const { return m_cameras; }
    // Whether cameras() was read from the system (or a preview) at least once: before, an empty
    // list says nothing.
    bool listed() const { return m_listed; }
    const std::optional<std::string>& selected() const { return m_selected; }
    // Takes the choice; while running, the capture starts again on that camera.
    void setSelected(std::optional<std::string> id);
    // The chosen camera's latest picture, as the camera gives it (not mirrored); null while
    // nothing has arrived since the start.
    const QImage& picture() const { return m_picture; }

    // Reads the access anew; authorized: lists the cameras, repairs the choice and starts the
    // chosen one; not determined: asks, and starts once granted; otherwise nothing.
    void start();
    // Only while running: the capture ends and the device is let go.
    void stop();
    // Lists the cameras; a choice that is gone moves to the built-in camera, else the first.
    void refreshDevices();

    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

    // For the panel pictures: shows the given state as it is; no device is touched.
    struct Preview {
        Access access = Access::authorized;
        std::vector<Camera> cameras;
        std::optional<std::string> selected;
        bool running = false;
        QImage picture;
    };
    void preview(Preview state);

    // For tests: waits until the camera's queue has done what was handed to it before.
    void flush();

    // The capture devices among /dev/video*, in number order, named as their drivers name them;
    // the footage named by PELMORA_CAMERA_FILE (for computers without a camera) comes last.
    static std::vector<Camera> systemCameras(const std::filesystem::path& devices = "/dev",
                                             const std::filesystem::path& classes = "/sys/class/video4linux");
    static Access systemAccess(const std::filesystem::path& devices = "/dev");
    // Whether a USB port's "removable" attribute says the device is wired in.
    static bool fixedPort(const std::string& removable);

private:
    void begin();
    void changed() { m_observers.notify(); }
    // On the queue.
    void closeCapture();
    void captureLoop(std::uint64_t run, bool looped);

    Hosts m_hosts;
    bool m_running = false;
    Access m_access;
    std::vector<Camera> m_cameras;
    bool m_listed = false;
    std::optional<std::string> m_selected;
    QImage m_picture;
    // Counts the captures handed to the queue; pictures and endings of an older one are dropped.
    std::uint64_t m_run = 0;
    Observers<> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Used on the queue and by the reading thread.
    std::unique_ptr<CameraSource> m_source;
    std::thread m_reader;
    std::atomic<bool> m_stopping{false};
    std::mutex m_pendingMutex;
    std::optional<QImage> m_pending;
    bool m_scheduled = false;

    // Last: dropped first, running what it still holds (the device let go) before the rest goes.
    ostrel::SerialExecutor m_queue{"camera-mirror"};
};

} // namespace pelmora
