// SPDX-License-Identifier: MIT
#include "actions/QRCode.h"

#include <qrencode.h>

#include <QPainter>

#include <memory>

namespace pelmora {

namespace {
constexpr int kBorder = 1; // modules of quiet zone on each side
}

std::optional<QImage> QRCode::image(std::string_view text) {
    if (text.empty() || text.size() > maxBytes)
        return std::nullopt;
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int modules = code->width + 2 * kBorder;
    QImage picture(modules * moduleSize, modules * moduleSize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kBorder) * moduleSize, (y + kBorder) * moduleSize, moduleSize, moduleSize, Qt::black);
    painter.end();
    return picture;
}

} // namespace pelmora
