// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace pelmora {

// Picture helpers shared by the actions, the converter and the assistant's tools. No state;
// any thread.
struct ImageWork {
    enum class Format { png, jpeg, heic };
    static constexpr int maxSide = 16384;

    static std::string extension(Format format);

    // The file's picture, upright (its orientation applied), at most 16384 pixels on its
    // longer side; nothing when it is no picture or does not decode.
    static std::optional<QImage> load(const std::filesystem::path& file);
    // The same into `image`, whose memory is used again when the picture has its size and
    // pixel format: a batch of photos then maps its pixels once, not once per photo. False
    // (and `image` undefined) when it does not decode.
    static bool load(const std::filesystem::path& file, QImage& image);
    // PNG bytes of the picture scaled down (never up) to at most `maxSide` on its longer side,
    // the size truncated; nothing when that fails.
    static std::optional<std::string> png(const QImage& image, double maxSide);
    // Writes the picture in the format, with a lossy quality (0…1) when given; a picture with
    // alpha keeps it where the format can hold it. Throws nothing: "Couldn't save the file" on failure.
    static base::Result<void, ActionError> write(const QImage& image, const std::filesystem::path& file, Format format,
                                                 std::optional<double> quality);
    // Whether the picture carries an alpha channel, by the decoder's own pixel format.
    static bool hasAlpha(const QImage& image) { return image.hasAlphaChannel(); }
};

} // namespace pelmora
