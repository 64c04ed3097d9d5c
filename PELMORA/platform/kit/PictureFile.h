// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

class QImage;

namespace pelmora {

// Writes a picture the program draws of itself (the panel dumps, the rendered icons) as a PNG
// file: lossless, with an alpha channel when the image has one, and whole or not at all. It
// trades a little file size for speed: such pictures come by the hundred and are read by
// people and tests, not shipped over a network. False when the image is empty or the file
// cannot be written; an older file of that name is then left as it was.
bool writePicture(const QImage& image, const std::filesystem::path& file);

} // namespace pelmora
