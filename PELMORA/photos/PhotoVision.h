// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One ONNX network of the meaning model, run by OpenCV's DNN module. Not safe on two threads.
class PhotoNetwork {
public:
    virtual ~PhotoNetwork() = default;
    // The output `output` for one tensor of `sizes` given to input `input`, as 32-bit floats;
    // none on any failure or an output of another type.
    virtual std::optional<std::vector<float>> run(const char* input, std::span<const int> sizes, const float* values,
                                                  const char* output) = 0;
    virtual std::optional<std::vector<float>> run(const char* input, std::span<const int> sizes,
                                                  const std::int32_t* values, const char* output) = 0;
};

// Photo search's module (libpelmora-photos.so, which links OpenCV's DNN module and Exiv2): its
// networks and the pictures' metadata. Opened the first time photo search loads its model or
// reads a picture's date, so that photo search that is off loads neither library.
class PhotoVision {
public:
    static constexpr std::string_view moduleFile = "libpelmora-photos.so";

    virtual ~PhotoVision() = default;
    // The network of an ONNX file, or why it cannot be loaded (the file named by its name only).
    virtual base::Result<std::unique_ptr<PhotoNetwork>, std::string> network(const std::filesystem::path& file) = 0;
    // The text of the first of the Exif fields `keys` the file's metadata holds as text; none for
    // a file without them, unreadable or damaged.
    virtual std::optional<std::string> exifText(const std::filesystem::path& file,
                                                std::span<const char* const> keys) = 0;

    // The module's one object, opened on the first call; the reason when it cannot be opened.
    static base::Result<PhotoVision*, std::string> opened();
};

} // namespace pelmora

// The module's entry point: its one object, which lives as long as the process.
extern "C" {
using PelmoraPhotosVision = pelmora::PhotoVision*();
}
