// SPDX-License-Identifier: MIT
#pragma once

// The assistant's picture work on bytes, so that its tools read and write files only through the
// call's access guard: decoding (what Qt reads, and HEIC/HEIF through libheif), encoding to PNG,
// JPEG or HEIC, and reading the text on a picture with Tesseract (English, Russian, Ukrainian,
// French). No state; safe off the main thread.

#include <OstrelCore/Result.h>

#include <QImage>

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::MindPictures {

enum class Type { png, jpeg, heic };

// The picture in the bytes, or nothing when they hold no readable picture.
std::optional<QImage> decode(std::string_view bytes);
// The picture encoded as the type, with a lossy quality from 0 to 1 where one is given;
// nothing when the encoder fails.
std::optional<std::string> encode(const QImage& image, Type type, std::optional<double> quality);
// The text on the picture, one recognised line per line. Fails with unavailable when no
// recognition data is installed.
ostrel::Result<std::string> recognize(const QImage& image);

} // namespace pelmora::MindPictures
