// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Zip and tar.gz are written and read by libarchive in this process; a "dmg" is an ISO 9660
// image made by xorriso (compressed Mac images cannot be made here); Apple Archive has no reader.
namespace pelmora::Archives {

// The items into one archive; `volume` names a disk image (default: the output's name).
Converted<void> pack(const std::vector<std::filesystem::path>& items, const std::filesystem::path& output,
                     FileFormat format, std::optional<std::string> volume = std::nullopt);
// Every entry kept inside the destination: absolute names, "..", and writing through a link
// the archive made are refused, and the half-made destination is removed.
Converted<std::filesystem::path> unpack(const std::filesystem::path& archive, const std::filesystem::path& into);
Converted<void> repack(const std::filesystem::path& archive, const std::filesystem::path& output, FileFormat format,
                       std::optional<std::string> volume = std::nullopt);

// The program that makes disk images; tests point it elsewhere.
void setImageProgram(std::string program);

} // namespace pelmora::Archives
