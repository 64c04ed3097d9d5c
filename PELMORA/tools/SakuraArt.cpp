// SPDX-License-Identifier: MIT
#include "tools/SakuraArt.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <map>
#include <memory>

namespace pelmora::SakuraArt {

namespace {

constexpr double kScale = 2; // texture pixels per point
constexpr int kLargestPainting = 5120;

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// The petal's outline in its 64-point square, y upwards as drawn, flipped into image rows.
QPainterPath petalOutline() {
    const auto p = [](double x, double y) { return QPointF(x, 64 - y); };
    QPainterPath path(p(32, 6));
    path.cubicTo(p(18, 14), p(8, 30), p(12, 42));
    path.cubicTo(p(15, 52), p(22, 58), p(29, 57));
    path.lineTo(p(32, 51));
    path.lineTo(p(35, 57));
    path.cubicTo(p(42, 58), p(49, 52), p(52, 42));
    path.cubicTo(p(56, 30), p(46, 14), p(32, 6));
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

// Three box passes over the alpha-premultiplied pixels: close to a Gaussian of that radius.
void blur(QImage& image, int radius) {
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<std::array<int, 4>> line(std::size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass)
        for (int axis = 0; axis < 2; ++axis) {
            const int count = axis == 0 ? h : w;
            const int length = axis == 0 ? w : h;
            for (int i = 0; i < count; ++i) {
                const auto at = [&](int j) -> QRgb* {
                    return axis == 0 ? reinterpret_cast<QRgb*>(image.scanLine(i)) + j
                                     : reinterpret_cast<QRgb*>(image.scanLine(j)) + i;
                };
                for (int j = 0; j < length; ++j) {
                    const QRgb c = *at(j);
                    line[std::size_t(j)] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
                }
                for (int j = 0; j < length; ++j) {
                    std::array<int, 4> sum{0, 0, 0, 0};
                    for (int k = std::max(0, j - radius); k <= std::min(length - 1, j + radius); ++k)
                        for (int c = 0; c < 4; ++c)
                            sum[std::size_t(c)] += line[std::size_t(k)][std::size_t(c)];
                    const int span = 2 * radius + 1; // the edges fade as if transparent beyond them
                    *at(j) = qRgba(sum[0] / span, sum[1] / span, sum[2] / span, sum[3] / span);
                }
            }
        }
}

QImage petalTexture(QColor light, QColor deep, double blurRadius) {
    QImage image(int(64 * kScale), int(64 * kScale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPainterPath outline = petalOutline();
    if (blurRadius > 0) {
        // The soft shadow the light colour casts, under the petal itself.
        QPainter shadow(&image);
        shadow.setRenderHint(QPainter::Antialiasing);
        shadow.scale(kScale, kScale);
        QColor soft = light;
        soft.setAlphaF(0.55f);
        shadow.fillPath(outline, soft);
        shadow.end();
        blur(image, int(blurRadius * kScale));
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    QLinearGradient gradient(QPointF(32, 64 - 54), QPointF(32, 64 - 4));
    gradient.setColorAt(0, light);
    gradient.setColorAt(0.15, light);
    gradient.setColorAt(1, deep);
    p.save();
    p.setClipPath(outline);
    p.fillRect(QRectF(0, 0, 64, 64), gradient);
    p.restore();
    if (blurRadius > 0) {
        QColor soft = light;
        soft.setAlphaF(0.55f);
        p.fillPath(outline, soft);
    }
    QColor edge = deep;
    edge.setAlphaF(0.35f);
    p.strokePath(outline, QPen(edge, 0.8));
    p.end();
    image.setDevicePixelRatio(kScale);
    return image;
}

std::filesystem::path& folderOverride() {
    static std::filesystem::path folder;
    return folder;
}

std::map<std::string, Painting>& loaded() {
    static std::map<std::string, Painting> cache;
    return cache;
}

std::map<std::string, QImage>& thumbnails() {
    static std::map<std::string, QImage> cache;
    return cache;
}

} // namespace

QColor ground() { return rgb(0.05, 0.04, 0.03); }
QColor backside() { return rgb(0.72, 0.42, 0.5); }

namespace {

std::vector<QImage> sharpPetals() {
    return {petalTexture(rgb(1, 0.93, 0.95), rgb(0.96, 0.62, 0.72), 0),
            petalTexture(rgb(1, 0.9, 0.93), rgb(0.93, 0.55, 0.67), 0),
            petalTexture(rgb(1, 0.96, 0.97), rgb(0.98, 0.72, 0.79), 0)};
}

QImage blurredPetalTexture() { return petalTexture(rgb(1, 0.92, 0.94), rgb(0.95, 0.6, 0.7), 5); }

} // namespace

const std::vector<QImage>& petals() {
    static const std::vector<QImage> textures = sharpPetals();
    return textures;
}

const QImage& blurredPetal() {
    static const QImage texture = blurredPetalTexture();
    return texture;
}

std::vector<QImage> paintPetals() {
    std::vector<QImage> textures = sharpPetals();
    textures.push_back(blurredPetalTexture());
    return textures;
}

QImage paintGlow() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QRadialGradient gradient(QPointF(128, 128), 128);
    gradient.setColorAt(0, rgb(1, 0.9, 0.86, 0.9));
    gradient.setColorAt(0.35, rgb(1, 0.75, 0.7, 0.28));
    gradient.setColorAt(1, rgb(1, 0.7, 0.6, 0));
    p.fillRect(image.rect(), gradient);
    return image;
}

const QImage& glow() {
    static const QImage texture = paintGlow();
    return texture;
}

std::filesystem::path folder() {
    if (!folderOverride().empty())
        return folderOverride();
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return program.parent_path().parent_path() / "share" / "PELMORA" / "wallpapers";
}

void setFolder(std::filesystem::path path) {
    folderOverride() = std::move(path);
    loaded().clear();
    thumbnails().clear();
}

std::optional<std::filesystem::path> location(const std::string& resource) {
    if (resource.empty())
        return std::nullopt;
    if (resource.front() == '/')
        return std::filesystem::path(resource);
    // A shipped name is a plain file name: nothing that climbs out of the folder.
    if (resource.find('/') != std::string::npos || resource == "." || resource == "..")
        return std::nullopt;
    std::error_code error;
    std::filesystem::path file = folder() / (resource + ".png");
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

// The picture upright, scaled while decoding so that neither side passes the limit.
static QImage readAtMost(const std::filesystem::path& file, int limit) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > limit)
        reader.setScaledSize(full.scaled(limit, limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

namespace {

// The pixels a painting of that size needs to fill `cover`: a picture is never read larger than it is.
Size needed(Size size, std::optional<Size> cover) {
    if (!cover || size.width <= 0 || size.height <= 0)
        return size;
    const double s = std::min(1.0, std::max(cover->width / size.width, cover->height / size.height));
    // A hair off, so that an exact fit is not rounded up a pixel.
    return Size{std::ceil(size.width * s - 1e-6), std::ceil(size.height * s - 1e-6)};
}

// A painting's file opened upright, and the size it is laid out at: its own, unless larger than
// any screen, where it is laid out at a size that still fills one.
struct PaintingFile {
    std::unique_ptr<QImageReader> reader;
    QSize upright;
    bool turned = false;
};

std::optional<PaintingFile> openPainting(const std::string& resource) {
    const auto file = location(resource);
    if (!file)
        return std::nullopt;
    PaintingFile opened{std::make_unique<QImageReader>(QString::fromStdString(file->string())), {}, false};
    opened.reader->setAutoTransform(true);
    if (resource.front() != '/') {
        // A shipped painting is a PNG: told so, the reader does not load every image plugin to ask
        // whether one of them reads it.
        opened.reader->setFormat("png");
        opened.reader->setAutoDetectImageFormat(false);
    }
    const QSize stored = opened.reader->size();
    if (!stored.isValid() || stored.isEmpty())
        return std::nullopt;
    QSize full = stored;
    if (std::max(full.width(), full.height()) > kLargestPainting)
        full = full.scaled(kLargestPainting, kLargestPainting, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    opened.turned = opened.reader->transformation() & QImageIOHandler::TransformationRotate90;
    opened.upright = opened.turned ? full.transposed() : full;
    return opened;
}

} // namespace

std::optional<Size> paintingSize(const std::string& resource) {
    const auto opened = openPainting(resource);
    if (!opened)
        return std::nullopt;
    return Size{double(opened->upright.width()), double(opened->upright.height())};
}

std::optional<Painting> readPainting(const std::string& resource, std::optional<Size> cover) {
    auto opened = openPainting(resource);
    if (!opened)
        return std::nullopt;
    const Size upright{double(opened->upright.width()), double(opened->upright.height())};
    const Size want = needed(upright, cover);
    const QSize read = QSize(int(want.width), int(want.height)).expandedTo(QSize(1, 1));
    if (read != opened->upright)
        opened->reader->setScaledSize(opened->turned ? read.transposed() : read);
    QImage image = opened->reader->read();
    if (image.isNull())
        return std::nullopt;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return Painting{std::move(image), upright};
}

std::optional<Painting> painting(const std::string& resource, std::optional<Size> cover) {
    auto& cache = loaded();
    if (auto it = cache.find(resource); it != cache.end()) {
        const Size want = needed(it->second.size, cover);
        if (it->second.image.width() >= want.width && it->second.image.height() >= want.height)
            return it->second;
    }
    auto entry = readPainting(resource, cover);
    if (!entry)
        return std::nullopt;
    cache.erase(resource);
    if (cache.size() >= 2)
        cache.clear();
    cache.emplace(resource, *entry);
    return entry;
}

bool readable(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return false;
    // Decoding proves the data; a thumbnail-sized read keeps a huge picture from costing its full size.
    reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return !reader.read().isNull();
}

std::vector<std::string> loadedPaintings() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : loaded())
        names.push_back(name);
    return names;
}

std::optional<QImage> thumbnail(const std::string& resource) {
    auto& cache = thumbnails();
    if (auto it = cache.find(resource); it != cache.end())
        return it->second;
    const auto file = location(resource);
    if (!file)
        return std::nullopt;
    QImage image = readAtMost(*file, 420);
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > 420)
        image = image.scaled(420, 420, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cache.emplace(resource, image);
    return image;
}

double wind(double t) {
    return 0.5 * std::sin(0.11 * t) + 0.12 + 0.28 * std::sin(0.29 * t + 1.7) + 0.15 * std::sin(0.73 * t + 0.4);
}

GrassUniforms makeGrassShader() { return GrassUniforms{}; }

const char* grassShaderSource() {
    return R"(
uniform sampler2D u_texture;
uniform float u_time;
uniform vec2 u_pointer;
uniform float u_energy;
uniform float u_grass_top;
uniform float u_aspect;
uniform float u_wind;
uniform vec4 u_sway;
uniform float u_sway_amp;
varying vec2 v_uv;

float treeLike(vec4 c) {
    return 1.0 - smoothstep(0.0, 0.06, max(c.g - c.r, c.b - c.r));
}

// Pixels outside the tree's sway region and above the grass line are the painting as it is: they
// skip the rest, which is where a software renderer spends its time.
void main() {
    vec2 uv = v_uv;
    float t = u_time;
    float fromTop = 1.0 - uv.y;
    vec4 base = texture2D(u_texture, uv);
    vec4 colour = base;
    float inX = smoothstep(u_sway.x, u_sway.x + 0.05, uv.x) * (1.0 - smoothstep(u_sway.z - 0.05, u_sway.z, uv.x));
    float height = clamp((u_sway.w - fromTop) / max(u_sway.w - u_sway.y, 0.001), 0.0, 1.0);
    float lift = height * height * (3.0 - 2.0 * height) * inX;
    if (lift >= 0.0001 && u_sway_amp > 0.0) {
        float sway = 0.5 * sin(0.85 * t + 5.0 * fromTop) + 0.25 * sin(1.6 * t + 7.0 * uv.x + 1.3) + 0.55 * u_wind;
        vec2 bend = vec2(sway, 0.22 * sin(1.2 * t + 6.0 * uv.x)) * u_sway_amp * lift;
        vec4 bent = texture2D(u_texture, uv - bend);
        float tree = max(treeLike(base), treeLike(bent));
        colour = mix(base, bent, tree);
    }
    float below = smoothstep(u_grass_top, u_grass_top + 0.05, fromTop);
    if (below > 0.0) {
        float grass = smoothstep(0.012, 0.07, colour.g - max(colour.r, colour.b)) * below;
        if (grass > 0.0) {
            float wave = 0.0012 * sin(2.1 * t - 22.0 * uv.x + 9.0 * fromTop) + 0.00035 * sin(3.3 * t + 140.0 * uv.x);
            float breeze = wave * (0.7 + 0.5 * u_wind);
            float shiver = 0.0;
            if (u_energy > 0.0) {
                vec2 d = (uv - u_pointer) * vec2(u_aspect, 1.0);
                float near = exp(-dot(d, d) / 0.005);
                shiver = near * u_energy * (0.003 * sin(16.0 * t + 170.0 * uv.x + 40.0 * fromTop)
                                            + 0.003 * clamp(8.0 * d.x, -1.0, 1.0));
            }
            float shift = (breeze + shiver) * grass * (0.4 + 0.6 * smoothstep(u_grass_top, 1.0, fromTop));
            vec4 blown = texture2D(u_texture, uv + vec2(shift, 0.0));
            colour = mix(colour, blown, grass);
        }
    }
    gl_FragColor = colour;
}
)";
}

} // namespace pelmora::SakuraArt
