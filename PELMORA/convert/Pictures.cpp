// SPDX-License-Identifier: MIT
#include "convert/Pictures.h"

#include <vips/vips.h>

#include "convert/VipsLibrary.h"

#include <OpenEXR/ImfRgbaFile.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

namespace pelmora::Pictures {
namespace {

namespace fs = std::filesystem;


void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("pelmora") != 0)
            vips_error_clear();
        // Untrusted loaders (ImageMagick's among them) stay available: the savers need them.
        vips_concurrency_set(2);
    });
}

struct Unref {
    void operator()(VipsImage* image) const
    {
        if (image)
            g_object_unref(image);
    }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Takes ownership of what a vips call made, or of nothing when it failed.
template <class Call> Image make(Call&& call)
{
    VipsImage* out = nullptr;
    if (call(&out) != 0) {
        vips_error_clear();
        if (out)
            g_object_unref(out);
        return nullptr;
    }
    return Image(out);
}

bool isVector(const fs::path& file)
{
    const char* loader = vips_foreign_find_load(file.c_str());
    if (!loader) {
        vips_error_clear();
        return false;
    }
    return std::string_view(loader).find("Svg") != std::string_view::npos
           || std::string_view(loader).find("Pdf") != std::string_view::npos;
}

// The first picture of the file; a small vector picture is rendered with its longest side at
// 1024 pixels, a large one at twice its size.
Image load(const fs::path& file)
{
    startVips();
    Image image = make([&](VipsImage** out) {
        *out = vips_image_new_from_file(file.c_str(), nullptr);
        return *out ? 0 : -1;
    });
    if (!image || !isVector(file))
        return image;
    const double longest = std::max(image->Xsize, image->Ysize);
    if (longest <= 0)
        return nullptr;
    const double scale = std::max(1024.0 / longest, 2.0);
    Image scaled = make([&](VipsImage** out) {
        *out = vips_image_new_from_file(file.c_str(), "scale", scale, nullptr);
        return *out ? 0 : -1;
    });
    return scaled ? std::move(scaled) : std::move(image);
}

// Upright, 8-bit sRGB, as the picture is seen.
Image displayed(VipsImage* image)
{
    Image upright = make([&](VipsImage** out) { return vips_autorot(image, out, nullptr); });
    if (!upright)
        return nullptr;
    Image srgb = make([&](VipsImage** out) { return vips_colourspace(upright.get(), out, VIPS_INTERPRETATION_sRGB, nullptr); });
    if (!srgb)
        return nullptr;
    return make([&](VipsImage** out) { return vips_cast(srgb.get(), out, VIPS_FORMAT_UCHAR, nullptr); });
}

Image withAlpha(VipsImage* image)
{
    if (vips_image_hasalpha(image))
        return make([&](VipsImage** out) { return vips_copy(image, out, nullptr); });
    return make([&](VipsImage** out) { return vips_addalpha(image, out, nullptr); });
}

Image flattenedOnWhite(VipsImage* image)
{
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    Image flat = make([&](VipsImage** out) { return vips_flatten(image, out, "background", white, nullptr); });
    vips_area_unref(VIPS_AREA(white));
    return flat;
}

std::string pngBytes(VipsImage* image)
{
    void* data = nullptr;
    size_t length = 0;
    if (vips_pngsave_buffer(image, &data, &length, "strip", TRUE, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    std::string bytes(static_cast<const char*>(data), length);
    g_free(data);
    return bytes;
}

bool writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The picture scaled to fit n × n, centred on transparency.
std::string square(VipsImage* picture, int n)
{
    const double f = static_cast<double>(n) / std::max(picture->Xsize, picture->Ysize);
    Image scaled = make([&](VipsImage** out) { return vips_resize(picture, out, f, nullptr); });
    if (!scaled)
        return {};
    const int w = std::min(scaled->Xsize, n), h = std::min(scaled->Ysize, n);
    VipsArrayDouble* clear = vips_array_double_newv(4, 0.0, 0.0, 0.0, 0.0);
    Image framed = make([&](VipsImage** out) {
        return vips_embed(scaled.get(), out, (n - w) / 2, (n - h) / 2, n, n, "extend", VIPS_EXTEND_BACKGROUND,
                          "background", clear, nullptr);
    });
    vips_area_unref(VIPS_AREA(clear));
    return framed ? pngBytes(framed.get()) : std::string();
}

void bigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void littleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A multi-size icon of PNG frames: ICO (16 to 256) or ICNS (16 to 1024).
Converted<void> icon(const fs::path& source, const fs::path& target, bool icns)
{
    Image loaded = load(source);
    Image shown = loaded ? displayed(loaded.get()) : nullptr;
    Image picture = shown ? withAlpha(shown.get()) : nullptr;
    if (!picture)
        return base::Failure{ConvertError::of(FormatPhrases::noImage)};
    static const std::vector<std::pair<int, const char*>> icnsSizes{
        {16, "icp4"}, {32, "icp5"}, {64, "icp6"}, {128, "ic07"}, {256, "ic08"}, {512, "ic09"}, {1024, "ic10"}};
    static const std::vector<int> icoSizes{16, 32, 48, 64, 128, 256};
    std::vector<std::pair<int, std::string>> frames;
    if (icns) {
        for (const auto& [n, type] : icnsSizes)
            if (auto png = square(picture.get(), n); !png.empty())
                frames.emplace_back(n, std::string(type) + png);
    } else
        for (int n : icoSizes)
            if (auto png = square(picture.get(), n); !png.empty())
                frames.emplace_back(n, png);
    const std::size_t wanted = icns ? icnsSizes.size() : icoSizes.size();
    if (frames.size() != wanted)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};

    std::string file;
    if (icns) {
        std::uint32_t total = 8;
        for (const auto& [n, entry] : frames)
            total += static_cast<std::uint32_t>(entry.size() - 4 + 8);
        file = "icns";
        bigEndian(file, total);
        for (const auto& [n, entry] : frames) {
            file += entry.substr(0, 4);
            bigEndian(file, static_cast<std::uint32_t>(entry.size() - 4 + 8));
            file += entry.substr(4);
        }
    } else {
        littleEndian(file, 0, 2);
        littleEndian(file, 1, 2);
        littleEndian(file, static_cast<std::uint32_t>(frames.size()), 2);
        std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(frames.size());
        for (const auto& [n, png] : frames) {
            file.push_back(static_cast<char>(n >= 256 ? 0 : n));
            file.push_back(static_cast<char>(n >= 256 ? 0 : n));
            file.push_back(0);
            file.push_back(0);
            littleEndian(file, 1, 2);
            littleEndian(file, 32, 2);
            littleEndian(file, static_cast<std::uint32_t>(png.size()), 4);
            littleEndian(file, offset, 4);
            offset += static_cast<std::uint32_t>(png.size());
        }
        for (const auto& [n, png] : frames)
            file += png;
    }
    if (!writeFile(target, file))
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

// OpenEXR: linear half-float RGBA.
bool saveEXR(VipsImage* picture, const fs::path& target)
{
    Image linear = make([&](VipsImage** out) { return vips_colourspace(picture, out, VIPS_INTERPRETATION_scRGB, nullptr); });
    Image rgba = linear ? withAlpha(linear.get()) : nullptr;
    Image floats = rgba ? make([&](VipsImage** out) { return vips_cast(rgba.get(), out, VIPS_FORMAT_FLOAT, nullptr); })
                        : nullptr;
    if (!floats || floats->Bands != 4)
        return false;
    size_t length = 0;
    float* data = static_cast<float*>(vips_image_write_to_memory(floats.get(), &length));
    if (!data) {
        vips_error_clear();
        return false;
    }
    const int w = floats->Xsize, h = floats->Ysize;
    // scRGB alpha stays in 0…255 after the cast.
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Imf::Rgba(data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3] / 255.0f);
    g_free(data);
    try {
        Imf::RgbaOutputFile file(target.c_str(), w, h, Imf::WRITE_RGBA);
        file.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(w));
        file.writePixels(h);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// ImageMagick's savers take a '%' in the file name for a pattern of their own: they write a
// plain name in a private folder, and the result moves to its place.
bool saveByMagick(VipsImage* image, const fs::path& target, const char* format)
{
    auto written = ProgramOutput::make(target.extension().string().empty() ? "" : target.extension().string().substr(1));
    if (!written)
        return false;
    if (vips_magicksave(image, written->path().c_str(), "format", format, "strip", TRUE, nullptr) != 0) {
        vips_error_clear();
        return false;
    }
    return written->moveTo(target).ok();
}

bool save(VipsImage* image, const fs::path& target, FileFormat format, bool strip, int quality = 86)
{
    const char* path = target.c_str();
    const int stripped = strip ? TRUE : FALSE;
    int status = -1;
    switch (format.value()) {
    case FileFormat::jpeg: status = vips_jpegsave(image, path, "Q", quality, "strip", stripped, nullptr); break;
    case FileFormat::heic:
        status = vips_heifsave(image, path, "Q", quality, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "strip",
                               stripped, nullptr);
        break;
    case FileFormat::avif:
        status = vips_heifsave(image, path, "Q", quality, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "strip",
                               stripped, nullptr);
        break;
    case FileFormat::png: status = vips_pngsave(image, path, "strip", TRUE, nullptr); break;
    case FileFormat::tiff: status = vips_tiffsave(image, path, "strip", stripped, nullptr); break;
    case FileFormat::gif: status = vips_gifsave(image, path, "strip", TRUE, nullptr); break;
    case FileFormat::jp2: status = vips_jp2ksave(image, path, "Q", quality, "strip", TRUE, nullptr); break;
    case FileFormat::bmp: return saveByMagick(image, target, "BMP3");
    case FileFormat::psd: return saveByMagick(image, target, "PSD");
    case FileFormat::tga: return saveByMagick(image, target, "TGA");
    case FileFormat::exr: return saveEXR(image, target);
    default: return false;
    }
    if (status != 0)
        vips_error_clear();
    return status == 0;
}

} // namespace

const std::set<std::string>& writers()
{
    static const std::set<std::string> set = [] {
        startVips();
        std::set<std::string> out;
        Image sample = make([](VipsImage** o) { return vips_black(o, 4, 4, "bands", 3, nullptr); });
        Image probe = sample ? make([&](VipsImage** o) { return vips_cast(sample.get(), o, VIPS_FORMAT_UCHAR, nullptr); })
                             : nullptr;
        if (!probe)
            return out;
        auto fits = [&](FileFormat format) {
            auto folder = TemporaryFolder::make("pelmora-probe-");
            if (!folder)
                return false;
            const fs::path file = folder->path() / ("probe." + std::string(format.ext()));
            return save(probe.get(), file, format, true) && FileConvert::size(file) > 0;
        };
        for (FileFormat format : {FileFormat::jpeg, FileFormat::heic, FileFormat::avif, FileFormat::png, FileFormat::tiff,
                                  FileFormat::bmp, FileFormat::gif, FileFormat::psd, FileFormat::jp2, FileFormat::tga,
                                  FileFormat::exr})
            if (fits(format))
                out.insert(std::string(*format.imageType()));
        // Icons are our own PNG frames.
        if (out.contains("public.png")) {
            out.insert("com.apple.icns");
            out.insert("com.microsoft.ico");
        }
        return out;
    }();
    return set;
}

Converted<void> writeBitmap(const unsigned char* rgb, int width, int height, const fs::path& target, FileFormat format,
                            int quality)
{
    startVips();
    Image image = make([&](VipsImage** out) {
        *out = vips_image_new_from_memory_copy(rgb, static_cast<size_t>(width) * static_cast<size_t>(height) * 3, width,
                                               height, 3, VIPS_FORMAT_UCHAR);
        return *out ? 0 : -1;
    });
    if (!image)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    image->Type = VIPS_INTERPRETATION_sRGB;
    if (!save(image.get(), target, format, true, quality))
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

std::optional<std::pair<int, int>> pixelSize(const fs::path& file)
{
    Image loaded = load(file);
    Image shown = loaded ? displayed(loaded.get()) : nullptr;
    if (!shown)
        return std::nullopt;
    return std::pair{shown->Xsize, shown->Ysize};
}

Converted<void> convert(const fs::path& source, const fs::path& target, FileFormat format)
{
    if (format == FileFormat::ico || format == FileFormat::icns)
        return icon(source, target, format == FileFormat::icns);
    if (format == FileFormat::pdf)
        return document({source}, target);
    if (!format.imageType())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    Image loaded = load(source);
    if (!loaded)
        return base::Failure{ConvertError::of(FormatPhrases::noImage)};
    const bool alpha = vips_image_hasalpha(loaded.get()) != 0;
    const bool keepsTags = format == FileFormat::jpeg || format == FileFormat::heic || format == FileFormat::avif
                           || format == FileFormat::tiff;
    const bool opaque = format == FileFormat::jpeg || format == FileFormat::bmp;
    bool ok = false;
    if (keepsTags && !(alpha && opaque)) {
        // The first picture as it is, with its metadata and orientation tag.
        ok = save(loaded.get(), target, format, false);
    } else {
        Image shown = displayed(loaded.get());
        if (!shown)
            return base::Failure{ConvertError::of(FormatPhrases::noImage)};
        if (alpha && opaque)
            if (Image flat = flattenedOnWhite(shown.get()))
                shown = std::move(flat);
        ok = save(shown.get(), target, format, true);
    }
    if (!ok)
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

Converted<void> document(const std::vector<fs::path>& sources, const fs::path& target)
{
    QPdfWriter writer(QString::fromStdString(target.string()));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator(QStringLiteral("PELMORA"));
    QPainter painter;
    int pages = 0;
    for (const auto& source : sources) {
        Image loaded = load(source);
        Image shown = loaded ? displayed(loaded.get()) : nullptr;
        if (!shown)
            continue;
        const std::string png = pngBytes(shown.get());
        QImage picture;
        if (png.empty() || !picture.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size())))
            continue;
        // Pixels per millimetre; a file that states nothing reads as 1.
        const double dpi = std::max(loaded->Xres * 25.4, 72.0);
        const QSizeF points(shown->Xsize * 72.0 / dpi, shown->Ysize * 72.0 / dpi);
        const QPageSize size(points, QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (pages == 0) {
            writer.setPageSize(size);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (!painter.begin(&writer))
                return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
        } else {
            writer.setPageSize(size);
            writer.newPage();
        }
        painter.drawImage(QRectF(QPointF(0, 0), points), picture);
        ++pages;
    }
    if (pages == 0) {
        std::error_code ignored;
        fs::remove(target, ignored);
        return base::Failure{ConvertError::of(FormatPhrases::noImage)};
    }
    if (!painter.end())
        return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
    return {};
}

} // namespace pelmora::Pictures
