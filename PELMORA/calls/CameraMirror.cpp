// SPDX-License-Identifier: MIT
#include "calls/CameraMirror.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pelmora {

namespace {

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::string fixedText(const char* bytes, std::size_t size) {
    std::string text(bytes, ::strnlen(bytes, size));
    return text;
}

QImage toImage(const CameraImage& image) {
    QImage picture(image.width, image.height, QImage::Format_RGB888);
    const std::size_t row = std::size_t(image.width) * 3;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(picture.scanLine(y), image.rgb.data() + std::size_t(y) * row, row);
    return picture;
}

} // namespace

CameraMirror::CameraMirror(Hosts hosts) : m_hosts(std::move(hosts)) {
    if (!m_hosts.list)
        m_hosts.list = [] { return systemCameras(); };
    if (!m_hosts.open)
        m_hosts.open = [](const Camera& camera) -> std::unique_ptr<CameraSource> {
            if (camera.file)
                return FfmpegCameraSource::file(camera.path);
            return FfmpegCameraSource::device(camera.path);
        };
    if (!m_hosts.access)
        m_hosts.access = [] { return systemAccess(); };
    m_access = m_hosts.access();
}

CameraMirror::~CameraMirror() {
    *m_alive = false;
    m_queue.post([this] { closeCapture(); });
}

void CameraMirror::setSelected(std::optional<std::string> id) {
    m_selected = std::move(id);
    changed();
    if (m_running) {
        stop();
        begin();
    }
}

void CameraMirror::start() {
    m_access = m_hosts.access();
    changed();
    switch (m_access) {
    case Access::notDetermined:
        if (m_hosts.requestAccess) {
            std::weak_ptr<bool> alive = m_alive;
            RunLoop* loop = &m_hosts.loop;
            m_hosts.requestAccess([alive, loop, this](bool granted) {
                loop->post([alive, this, granted] {
                    if (!alive.lock())
                        return;
                    m_access = m_hosts.access();
                    changed();
                    if (granted)
                        start();
                });
            });
        }
        return;
    case Access::authorized:
        refreshDevices();
        begin();
        return;
    case Access::restricted:
    case Access::denied:
        return;
    }
}

void CameraMirror::stop() {
    if (!m_running)
        return;
    m_running = false;
    ++m_run;
    m_picture = QImage();
    changed();
    m_queue.post([this] { closeCapture(); });
}

void CameraMirror::refreshDevices() {
    m_cameras = m_hosts.list();
    m_listed = true;
    changed();
    if (m_selected && std::any_of(m_cameras.begin(), m_cameras.end(),
                                  [this](const Camera& camera) { return camera.id == *m_selected; }))
        return;
    std::optional<std::string> choice;
    const auto builtIn = std::find_if(m_cameras.begin(), m_cameras.end(), [](const Camera& c) { return c.builtIn; });
    if (builtIn != m_cameras.end())
        choice = builtIn->id;
    else if (!m_cameras.empty())
        choice = m_cameras.front().id;
    setSelected(std::move(choice));
}

void CameraMirror::begin() {
    if (!m_selected)
        return;
    // Present at this moment, not only at the last listing: the camera may have gone since.
    const std::vector<Camera> present = m_hosts.list();
    const auto found = std::find_if(present.begin(), present.end(),
                                    [this](const Camera& camera) { return camera.id == *m_selected; });
    if (found == present.end())
        return;
    m_running = true;
    const std::uint64_t run = ++m_run;
    m_picture = QImage();
    changed();
    m_queue.post([this, camera = *found, run] {
        closeCapture();
        auto source = m_hosts.open(camera);
        // A device that cannot be opened leaves the mirror running on a black picture, as the
        // person chose it; the next start or choice tries again.
        if (!source || !source->open())
            return;
        m_source = std::move(source);
        m_stopping = false;
        m_reader = std::thread([this, run, looped = camera.file] { captureLoop(run, looped); });
    });
}

void CameraMirror::closeCapture() {
    if (!m_source)
        return;
    m_stopping = true;
    m_source->interrupt();
    if (m_reader.joinable())
        m_reader.join();
    m_source->close();
    m_source.reset();
    std::lock_guard lock(m_pendingMutex);
    m_pending.reset();
}

void CameraMirror::captureLoop(std::uint64_t run, bool looped) {
    std::weak_ptr<bool> alive = m_alive;
    while (!m_stopping) {
        std::optional<CameraImage> image = m_source->next();
        if (!image && looped && !m_stopping) {
            m_source->close();
            if (m_source->open() && !m_stopping)
                image = m_source->next();
        }
        if (!image || m_stopping)
            break;
        if (image->empty())
            continue;
        QImage picture = toImage(*image);
        std::lock_guard lock(m_pendingMutex);
        m_pending = std::move(picture);
        if (m_scheduled)
            continue;
        m_scheduled = true;
        m_hosts.loop.post([this, alive, run] {
            if (!alive.lock())
                return;
            std::optional<QImage> taken;
            {
                std::lock_guard taking(m_pendingMutex);
                taken.swap(m_pending);
                m_scheduled = false;
            }
            if (!taken || run != m_run || !m_running)
                return;
            m_picture = std::move(*taken);
            changed();
        });
    }
    if (m_stopping)
        return;
    // The stream ended by itself: the camera was unplugged or broke.
    m_hosts.loop.post([this, alive, run] {
        if (!alive.lock() || run != m_run || !m_running)
            return;
        m_running = false;
        ++m_run;
        m_picture = QImage();
        m_queue.post([this] { closeCapture(); });
        refreshDevices();
    });
}

void CameraMirror::preview(Preview state) {
    stop();
    m_access = state.access;
    m_cameras = std::move(state.cameras);
    m_listed = true;
    m_selected = std::move(state.selected);
    m_running = state.running;
    m_picture = std::move(state.picture);
    changed();
}

void CameraMirror::flush() {
    m_queue.runAndWait([] { return 0; });
}

std::vector<CameraMirror::Camera> CameraMirror::systemCameras(const std::filesystem::path& devices,
                                                              const std::filesystem::path& classes) {
    std::vector<Camera> cameras;
    for (const std::filesystem::path& path : videoDevices(devices)) {
        const std::filesystem::path sys = classes / path.filename();
        Camera camera;
        camera.path = path;
        camera.name = firstLine(sys / "name");
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            v4l2_capability caps{};
            const bool asked = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
            ::close(fd);
            const std::uint32_t what = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            // A camera's second node carries its metadata, not pictures.
            if (!asked || !(what & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)))
                continue;
            const std::string card = fixedText(reinterpret_cast<const char*>(caps.card), sizeof caps.card);
            const std::string bus = fixedText(reinterpret_cast<const char*>(caps.bus_info), sizeof caps.bus_info);
            if (camera.name.empty())
                camera.name = card;
            camera.id = bus.empty() ? path.string() : bus + "/" + card;
        } else {
            // Unreadable: only the device's first node is a camera; it is listed so the refusal shows.
            if (firstLine(sys / "index") != "0" && std::filesystem::exists(sys / "index"))
                continue;
            camera.id = path.string();
        }
        if (camera.name.empty())
            camera.name = path.filename().string();
        std::error_code error;
        camera.builtIn = fixedPort(firstLine(std::filesystem::canonical(sys / "device", error) / ".." / "removable"));
        cameras.push_back(std::move(camera));
    }
    if (const char* file = std::getenv("PELMORA_CAMERA_FILE"); file && *file) {
        Camera footage;
        footage.path = file;
        footage.id = "file:" + footage.path.string();
        footage.name = footage.path.filename().string();
        footage.file = true;
        cameras.push_back(std::move(footage));
    }
    return cameras;
}

CameraMirror::Access CameraMirror::systemAccess(const std::filesystem::path& devices) {
    const auto paths = videoDevices(devices);
    // Without a device nothing is refused: the mirror simply finds no camera.
    if (paths.empty() || cameraAllowed(devices))
        return Access::authorized;
    return Access::denied;
}

bool CameraMirror::fixedPort(const std::string& removable) { return removable == "fixed"; }

} // namespace pelmora
