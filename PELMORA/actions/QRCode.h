// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

#include <optional>
#include <string_view>

namespace pelmora {

// Renders a text as a QR code, correction level M, each module 12 × 12 pixels, with one
// module of white border. Any thread.
struct QRCode {
    static constexpr std::size_t maxBytes = 2000;
    static constexpr int moduleSize = 12;

    // Nothing for an empty text, one of more than 2,000 bytes, or one the encoder refuses.
    static std::optional<QImage> image(std::string_view text);
};

} // namespace pelmora
