// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One picture from a camera: 8-bit RGB, three bytes a pixel, rows packed top to bottom.
struct CameraImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const {
        return width <= 0 || height <= 0 ||
               rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    }
};

// A stream of camera pictures. open() makes the device deliver; next() blocks until the next
// picture and gives none once the stream has ended (unplugged, end of file, a decoding error) or
// interrupt() was called; close() lets the device go. One thread at a time calls open, next and
// close; interrupt() may come from any thread and cuts a waiting next() short.
class CameraSource {
public:
    virtual ~CameraSource() = default;
    virtual bool open() = 0;
    virtual std::optional<CameraImage> next() = 0;
    virtual void close() = 0;
    virtual void interrupt() = 0;
};

// The camera through FFmpeg: a Video4Linux2 device (asked for 1280x720, else what it gives), or a
// video or image file decoded at its own frame rate, as a camera would deliver it, for machines
// without a camera and for tests. Pictures come out as RGB at the stream's own size.
// The sources come from the camera module (libpelmora-camera.so, see LoadableModule.h), opened
// at the first source made; without it there is no source, and the reason is written once to
// the error stream.
class FfmpegCameraSource {
public:
    static constexpr std::string_view moduleFile = "libpelmora-camera.so";

    static std::unique_ptr<CameraSource> device(std::filesystem::path path);
    // `paced` false decodes as fast as it can (the benchmark's bare decode rate).
    static std::unique_ptr<CameraSource> file(std::filesystem::path path, bool paced = true);
};

// The video devices under `devices` ("/dev"), as "video0", "video1" ... in number order.
std::vector<std::filesystem::path> videoDevices(const std::filesystem::path& devices = "/dev");
// Whether this user may read a video device: the counterpart of a camera permission.
bool cameraAllowed(const std::filesystem::path& devices = "/dev");

} // namespace pelmora
