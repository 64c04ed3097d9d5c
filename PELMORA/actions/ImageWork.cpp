// SPDX-License-Identifier: MIT
#include "actions/ImageWork.h"

#include "actions/ContextPhrases.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <memory>

namespace pelmora {

namespace {

base::Result<void, ActionError> imageCantWrite() { return base::Failure{ActionError::phrase(ContextPhrases::cantWrite)}; }

base::Result<void, ActionError> writeHeic(const QImage& source, const std::filesystem::path& file,
                                          std::optional<double> quality) {
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (!context || heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return imageCantWrite();
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, &heif_encoder_release);
    if (quality)
        heif_encoder_set_lossy_quality(encoder.get(), static_cast<int>(std::lround(std::clamp(*quality, 0.0, 1.0) * 100)));
    heif_image* rawImage = nullptr;
    if (heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code != heif_error_Ok)
        return imageCantWrite();
    std::unique_ptr<heif_image, decltype(&heif_image_release)> heif(rawImage, &heif_image_release);
    if (heif_image_add_plane(heif.get(), heif_channel_interleaved, image.width(), image.height(), 8).code != heif_error_Ok)
        return imageCantWrite();
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(heif.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return imageCantWrite();
    const auto rowBytes = static_cast<std::size_t>(image.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), image.constScanLine(y), rowBytes);
    if (heif_context_encode_image(context.get(), heif.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
        return imageCantWrite();
    if (heif_context_write_to_file(context.get(), file.c_str()).code != heif_error_Ok)
        return imageCantWrite();
    return {};
}

} // namespace

std::string ImageWork::extension(Format format) {
    switch (format) {
    case Format::png: return "png";
    case Format::jpeg: return "jpeg";
    case Format::heic: return "heic";
    }
    return "img";
}

std::optional<QImage> ImageWork::load(const std::filesystem::path& file) {
    QImage image;
    if (!load(file, image))
        return std::nullopt;
    return image;
}

bool ImageWork::load(const std::filesystem::path& file, QImage& image) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    // Reading into the given picture lets the decoder keep its pixel memory: on a virtual
    // machine the first touch of a fresh 48 MB block costs more than decoding into it.
    return reader.read(&image) && !image.isNull();
}

std::optional<std::string> ImageWork::png(const QImage& image, double maxSide) {
    if (image.isNull())
        return std::nullopt;
    const double w = image.width();
    const double h = image.height();
    const double scale = std::min(maxSide / std::max(w, h), 1.0);
    const int width = static_cast<int>(scale * w);
    const int height = static_cast<int>(scale * h);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const QImage scaled = (width == image.width() && height == image.height())
                              ? image.convertToFormat(QImage::Format_RGBA8888)
                              : image.convertToFormat(QImage::Format_RGBA8888)
                                    .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes.toStdString();
}

base::Result<void, ActionError> ImageWork::write(const QImage& image, const std::filesystem::path& file, Format format,
                                                 std::optional<double> quality) {
    if (image.isNull())
        return imageCantWrite();
    if (format == Format::heic)
        return writeHeic(image, file, quality);
    QImageWriter writer(QString::fromStdString(file.string()), format == Format::png ? "png" : "jpeg");
    if (quality)
        writer.setQuality(static_cast<int>(std::lround(std::clamp(*quality, 0.0, 1.0) * 100)));
    // JPEG has no alpha: flatten onto white rather than black.
    QImage flat = image;
    if (format == Format::jpeg && image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(flat))
        return imageCantWrite();
    return {};
}

} // namespace pelmora
