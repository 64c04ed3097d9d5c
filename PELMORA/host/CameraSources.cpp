// SPDX-License-Identifier: MIT
#include "host/CameraSource.h"

#include "host/LoadableModule.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace pelmora {

namespace {

using Make = CameraSource*(const char* path, bool device, bool paced);

std::unique_ptr<CameraSource> made(const std::filesystem::path& path, bool device, bool paced) {
    const auto make = modules::entryAs<Make>(FfmpegCameraSource::moduleFile, "pelmora_camera_make");
    if (!make) {
        static std::once_flag told;
        std::call_once(told, [&] { std::fprintf(stderr, "PELMORA: no camera: %s\n", make.error().c_str()); });
        return nullptr;
    }
    return std::unique_ptr<CameraSource>((*make)(path.c_str(), device, paced));
}

} // namespace

std::unique_ptr<CameraSource> FfmpegCameraSource::device(std::filesystem::path path) {
    return made(path, true, true);
}

std::unique_ptr<CameraSource> FfmpegCameraSource::file(std::filesystem::path path, bool paced) {
    return made(path, false, paced);
}

std::vector<std::filesystem::path> videoDevices(const std::filesystem::path& devices) {
    std::vector<std::pair<int, std::filesystem::path>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 5 || name.compare(0, 5, "video") != 0)
            continue;
        const std::string digits = name.substr(5);
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) ||
            digits.size() > 6)
            continue;
        std::error_code kind;
        if (!std::filesystem::is_character_file(entry.path(), kind))
            continue;
        found.emplace_back(std::stoi(digits), entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> paths;
    for (auto& item : found)
        paths.push_back(std::move(item.second));
    return paths;
}

bool cameraAllowed(const std::filesystem::path& devices) {
    for (const auto& path : videoDevices(devices)) {
        if (::access(path.c_str(), R_OK) == 0)
            return true;
    }
    return false;
}

} // namespace pelmora
