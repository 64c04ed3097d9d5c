// SPDX-License-Identifier: MIT
#include "assistant/MindPictures.h"

#include <OstrelCore/OstrelError.h>

#include <QBuffer>

#include <libheif/heif.h>
#include "actions/TesseractLibrary.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pelmora::MindPictures {

namespace {

// The "ftyp" box of an ISO media file whose brand is one of the HEIF family.
bool looksLikeHeif(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp")
        return false;
    const std::string_view brand = bytes.substr(8, 4);
    for (std::string_view known : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"})
        if (brand == known)
            return true;
    return false;
}

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderFree {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};

std::optional<QImage> decodeHeif(std::string_view bytes) {
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return std::nullopt;
    QImage out(width, height, QImage::Format_RGBA8888);
    if (out.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    return out;
}

heif_error collect(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

std::optional<std::string> encodeHeif(const QImage& source, double quality) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return std::nullopt;
    heif_image* rawImage = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8).code !=
        heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                    static_cast<std::size_t>(rgb.width()) * 3);

    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (!context ||
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100 + 0.5));
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code != heif_error_Ok)
        return std::nullopt;
    std::string out;
    heif_writer writer{1, &collect};
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok || out.empty())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QImage> decode(std::string_view bytes) {
    if (bytes.empty())
        return std::nullopt;
    if (looksLikeHeif(bytes))
        return decodeHeif(bytes);
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())) ||
        image.isNull())
        return std::nullopt;
    return image;
}

std::optional<std::string> encode(const QImage& image, Type type, std::optional<double> quality) {
    if (image.isNull())
        return std::nullopt;
    if (type == Type::heic)
        return encodeHeif(image, quality.value_or(0.85));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    const char* format = type == Type::jpeg ? "JPEG" : "PNG";
    const int q = quality ? static_cast<int>(std::clamp(*quality, 0.0, 1.0) * 100 + 0.5) : -1;
    // JPEG has no transparency: flatten onto white rather than let it turn black.
    QImage source = image;
    if (type == Type::jpeg && image.hasAlphaChannel()) {
        source = QImage(image.size(), QImage::Format_RGB32);
        source.fill(Qt::white);
        QImage over = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < source.height(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(source.scanLine(y));
            const auto* src = reinterpret_cast<const QRgb*>(over.constScanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                const int a = qAlpha(src[x]);
                dst[x] = qRgb(qRed(src[x]) + (255 - a), qGreen(src[x]) + (255 - a), qBlue(src[x]) + (255 - a));
            }
        }
    }
    if (!source.save(&buffer, format, q))
        return std::nullopt;
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

ostrel::Result<std::string> recognize(const QImage& image) {
    if (image.isNull())
        return ostrel::OstrelError::invalidValue("no picture to read");
    auto api = std::make_unique<TesseractEngine>();
    // The installed data decides which languages can be read; English is the least needed.
    if (!api->init("eng+rus+ukr+fra") && !api->init("eng"))
        return ostrel::OstrelError::unavailable("text recognition (Tesseract language data)");
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    api->setImage(gray.constBits(), gray.width(), gray.height(), static_cast<int>(gray.bytesPerLine()));
    const std::optional<std::string> raw = api->text();
    api->end();
    if (!raw)
        return ostrel::OstrelError::failed("text recognition failed", false);
    // One line per recognised line: paragraph gaps and the trailing break go.
    std::string out;
    std::string_view all(*raw);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.remove_suffix(1);
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        start = end + 1;
    }
    return out;
}

} // namespace pelmora::MindPictures
