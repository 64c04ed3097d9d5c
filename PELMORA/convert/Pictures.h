// SPDX-License-Identifier: MIT
#pragma once

#include "convert/FileConvert.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace pelmora::Pictures {

// The picture types this build can save (FileFormat::imageType values), tried once.
const std::set<std::string>& writers();

// The source's first picture in the format; JPEG, HEIC, AVIF and TIFF keep the source's
// metadata and orientation tag, the others are written upright without metadata.
Converted<void> convert(const std::filesystem::path& source, const std::filesystem::path& target, FileFormat format);
// One PDF page per readable picture, sized by the picture's resolution (72 dpi at least).
Converted<void> document(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target);

// The picture's pixel size after decoding, upright; none when it cannot be decoded.
std::optional<std::pair<int, int>> pixelSize(const std::filesystem::path& file);

} // namespace pelmora::Pictures
