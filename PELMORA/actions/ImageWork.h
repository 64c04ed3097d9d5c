// SPDX-License-Identifier: MIT
#pragma once

// Decoding and writing pictures: PNG, JPEG and the other formats Qt reads, and HEIC/HEIF through
// libheif. Works on bytes, so callers read and write files through whatever gate they must.
// Safe off the main thread.

#include <QImage>

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::ImageWork {

enum class Type { png, jpeg, heic };

// The picture in the bytes, or nothing when they hold no readable picture.
std::optional<QImage> decode(std::string_view bytes);
// The picture encoded as the type, with a lossy quality from 0 to 1 where one is given;
// nothing when the encoder fails.
std::optional<std::string> encode(const QImage& image, Type type, std::optional<double> quality);

} // namespace pelmora::ImageWork
