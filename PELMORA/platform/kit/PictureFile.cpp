// SPDX-License-Identifier: MIT
#include "platform/kit/PictureFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>

#include <png.h>

#include <optional>

namespace pelmora {

namespace {

// Qt's own writer has libpng try every row filter on every row at zlib's default level, which
// was most of the time a dump of a hundred and more pictures took. Drawn pictures are mostly
// long runs of one colour that zlib's fast matching finds unfiltered: rows as they are, at the
// last of zlib's fast levels, write five times as fast for files about a tenth larger.
constexpr int kFilter = PNG_FILTER_NONE;
constexpr int kLevel = 3;

void pngAppend(png_structp png, png_bytep data, png_size_t size) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

void pngNoFlush(png_structp) {}

// libpng leaves through longjmp on failure, so nothing here may need a destructor.
bool pngEncode(png_structp png, png_infop info, const QImage& rows, bool alpha, QByteArray* out) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, &pngAppend, &pngNoFlush);
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (rows.dotsPerMeterX() > 0 && rows.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(rows.dotsPerMeterX()), png_uint_32(rows.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilter);
    png_set_compression_level(png, kLevel);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, info);
    return true;
}

// The eight-bit colour formats drawing uses; a PNG of them is RGB or RGBA at eight bits.
bool pngEightBitColour(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

// Grey, indexed and deep images keep the PNG form Qt gives them, at the same fast level.
std::optional<QByteArray> pngByQt(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt takes 0 to 100 for a PNG and maps it onto zlib's nine levels.
    writer.setCompression((kLevel * 91 + 8) / 9);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> pngOf(const QImage& image) {
    if (!pngEightBitColour(image.format()))
        return pngByQt(image);
    // Straight (not premultiplied) colour in byte order, as a PNG holds it.
    const bool alpha = image.hasAlphaChannel();
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rows.isNull())
        return std::nullopt;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer)
        return std::nullopt;
    png_infop info = png_create_info_struct(writer);
    QByteArray bytes;
    const bool ok = info && pngEncode(writer, info, rows, alpha, &bytes);
    png_destroy_write_struct(&writer, info ? &info : nullptr);
    if (!ok)
        return std::nullopt;
    return bytes;
}

} // namespace

bool writePicture(const QImage& image, const std::filesystem::path& file) {
    const auto bytes = image.isNull() ? std::nullopt : pngOf(image);
    if (!bytes)
        return false;
    QSaveFile out(QString::fromStdString(file.string()));
    return out.open(QIODevice::WriteOnly) && out.write(*bytes) == bytes->size() && out.commit();
}

void fillGround(QImage& picture, const QPainterPath& outline, const QColor& ground) {
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, ground);
}

} // namespace pelmora
