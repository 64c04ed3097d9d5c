// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

class QColor;
class QImage;
class QPainterPath;

namespace pelmora {

// Writes a picture the program draws of itself (the panel dumps, the rendered icons) as a PNG
// file: lossless, with an alpha channel when the image has one, and whole or not at all. It
// trades a little file size for speed: such pictures come by the hundred and are read by
// people and tests, not shipped over a network. False when the image is empty or the file
// cannot be written; an older file of that name is then left as it was.
bool writePicture(const QImage& image, const std::filesystem::path& file);

// Clears a picture and lays its ground (the surface a view stands on) only inside outline, in
// the picture's points: a picture of a rounded card then shows the card's own corners, not the
// square of a fill the card never has around it.
void fillGround(QImage& picture, const QPainterPath& outline, const QColor& ground);

} // namespace pelmora
