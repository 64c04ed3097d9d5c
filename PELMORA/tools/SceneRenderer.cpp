// SPDX-License-Identifier: MIT
#include "tools/SceneRenderer.h"

#include "host/X11Blit.h"
#include "tools/GLQuestion.h"
#include "tools/SakuraScene.h"

#include <QOpenGLContext>
#include <QGuiApplication>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLWindow>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cctype>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

constexpr double kDegrees = 57.29577951308232;

// A texture's mask filled with one colour: what a tinted petal adds over itself.
QImage filled(const QImage& texture, const QColor& colour) {
    QImage image = texture.copy();
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    return image;
}

// A glow kept as one channel, how much of it each pixel has, with the premultiplied colour each
// of its 256 levels adds: a quarter of the memory of its picture, tinted as it is drawn.
struct Glow {
    QImage coverage; // Format_Alpha8
    std::array<quint32, 256> colours{};

    // Its picture again, one pixel for each of the coverage's.
    QImage picture(const QImage& coverage) const {
        QImage image(coverage.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < coverage.height(); ++y) {
            const uchar* level = coverage.constScanLine(y);
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < coverage.width(); ++x)
                out[x] = colours[level[x]];
        }
        image.setDevicePixelRatio(coverage.devicePixelRatio());
        return image;
    }
};

// The glow of a picture whose colour follows its alpha, as a radial gradient's does: each level's
// colour is the mean of the pixels at that level, and a level the picture lacks (scaling makes
// them) lies on the line between its neighbours.
Glow glowOf(const QImage& picture) {
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Glow glow;
    glow.coverage = pixels.convertToFormat(QImage::Format_Alpha8);
    std::array<std::array<double, 3>, 256> sums{};
    std::array<long, 256> counts{};
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int a = qAlpha(row[x]);
            sums[std::size_t(a)][0] += qRed(row[x]);
            sums[std::size_t(a)][1] += qGreen(row[x]);
            sums[std::size_t(a)][2] += qBlue(row[x]);
            ++counts[std::size_t(a)];
        }
    }
    // Each channel's share of the alpha at the levels seen; the nothing at level 0.
    std::array<std::array<double, 3>, 256> share{};
    std::vector<int> seen{0};
    for (int a = 1; a < 256; ++a)
        if (counts[std::size_t(a)] > 0) {
            for (std::size_t c = 0; c < 3; ++c)
                share[std::size_t(a)][c] = sums[std::size_t(a)][c] / double(counts[std::size_t(a)]);
            seen.push_back(a);
        }
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const int low = seen[k];
        const int high = k + 1 < seen.size() ? seen[k + 1] : 256;
        for (int a = low; a < high; ++a) {
            std::array<double, 3> c = share[std::size_t(low)];
            if (high < 256 && a > low)
                for (std::size_t i = 0; i < 3; ++i)
                    c[i] += (share[std::size_t(high)][i] - c[i]) * (a - low) / double(high - low);
            else if (a > low && low > 0)
                for (std::size_t i = 0; i < 3; ++i)
                    c[i] *= double(a) / low;
            const auto channel = [a](double v) { return quint32(std::clamp(int(std::lround(v)), 0, a)); };
            glow.colours[std::size_t(a)] = (quint32(a) << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
        }
    }
    return glow;
}

struct PainterTextures {
    std::vector<QImage> petals;
    std::vector<QImage> white;
    std::vector<QImage> back;
    Glow halo;
    Glow light;
};

const PainterTextures& painterTextures() {
    static const PainterTextures textures = [] {
        PainterTextures t;
        t.petals = SakuraArt::paintPetals();
        // Brushes take their pixels one for one; the square they fill sets the size.
        for (QImage& petal : t.petals)
            petal.setDevicePixelRatio(1);
        for (const QImage& petal : t.petals) {
            t.white.push_back(filled(petal, Qt::white));
            t.back.push_back(filled(petal, SakuraArt::backside()));
        }
        const QImage glow = SakuraArt::paintGlow();
        // The halo's glow fully tinted warm, keeping its alpha.
        QImage halo = filled(glow, QColor::fromRgbF(1, 0.72f, 0.42f));
        {
            QPainter p(&halo);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, glow);
        }
        t.halo = glowOf(halo);
        t.light = glowOf(glow);
        return t;
    }();
    return textures;
}

// The petals back to front (by depth); the order stays while the list does.
std::vector<std::size_t> drawingOrder(const std::vector<Petal>& petals) {
    std::vector<std::size_t> order(petals.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&petals](std::size_t a, std::size_t b) { return petals[a].depth < petals[b].depth; });
    return order;
}

// A sprite as the painter drew it last: what is painted again where something else moved.
struct DrawnSprite {
    SceneSprite sprite;
    int texture = 0;
    double depth = 1;
};

struct DrawnFrame {
    std::vector<DrawnSprite> petals; // in the scene's order
    SceneSprite halo;
    SceneSprite light;
};

DrawnFrame frameOf(const SakuraScene& scene) {
    DrawnFrame frame;
    frame.petals.reserve(scene.petals().size());
    for (const Petal& petal : scene.petals())
        frame.petals.push_back({petal.sprite, petal.texture, petal.depth});
    frame.halo = scene.halo();
    frame.light = scene.light();
    return frame;
}

bool drawn(const SceneSprite& s) { return s.alpha > 0.001 && s.size > 0; }

// The rectangle a sprite may touch in view coordinates (y down): the bounds of its turned and
// flipped square, with a pixel to spare for the smoothing.
QRect reach(const SceneSprite& s, double height, bool turns) {
    double halfX = s.size / 2 + 1, halfY = halfX;
    if (turns) {
        const double c = std::abs(std::cos(s.rotation)), n = std::abs(std::sin(s.rotation));
        const double x = std::abs(s.xScale) * s.size / 2, y = std::abs(s.yScale) * s.size / 2;
        halfX = c * x + n * y + 1;
        halfY = n * x + c * y + 1;
    }
    return QRectF(s.position.x - halfX, height - s.position.y - halfY, 2 * halfX, 2 * halfY).toAlignedRect();
}

// Whether drawing b where a was drawn changes what is seen: a third of a pixel of movement at the
// sprite's edge, or a step of its opacity (glows: three steps, their brightness follows slowly).
bool changedVisibly(const SceneSprite& a, const SceneSprite& b, double alphaStep) {
    if (drawn(a) != drawn(b))
        return true;
    if (!drawn(a))
        return false;
    constexpr double kPixel = 1.0 / 3;
    const double edge = std::max(a.size, b.size) / 2;
    return std::abs(a.position.x - b.position.x) >= kPixel || std::abs(a.position.y - b.position.y) >= kPixel ||
           std::abs(a.size - b.size) >= kPixel || edge * std::abs(a.rotation - b.rotation) >= kPixel ||
           edge * std::abs(a.xScale - b.xScale) >= kPixel || edge * std::abs(a.yScale - b.yScale) >= kPixel ||
           std::abs(a.alpha - b.alpha) >= alphaStep || std::abs(a.alpha * a.blend - b.alpha * b.blend) >= alphaStep ||
           a.tint != b.tint;
}

// A rectangle grown to whole rows of the grid: rectangles that share rows make few bands of the
// region, and each band is a piece to paint and to send to the X server.
QRect onRowGrid(const QRect& r) {
    constexpr int kRows = 8;
    const int top = r.top() - ((r.top() % kRows) + kRows) % kRows;
    const int end = r.top() + r.height();
    const int bottom = end + (kRows - ((end % kRows) + kRows) % kRows) % kRows;
    return QRect(r.left(), top, r.width(), bottom - top);
}

// Whether two rectangles share a pixel, or would when the first grows by a margin (inline: the
// frame asks this tens of thousands of times).
bool overlaps(const QRect& a, const QRect& b, int margin = 0) {
    return a.left() - margin <= b.right() && b.left() <= a.right() + margin && a.top() - margin <= b.bottom() &&
           b.top() <= a.bottom() + margin;
}

// Rectangles that overlap or lie within a few pixels of each other merged while the merged one
// covers little more than the two: a frame's hundred small squares become fewer, larger ones.
std::vector<QRect> mergedRects(std::vector<QRect> rects) {
    constexpr int kNear = 6;
    const auto area = [](int left, int top, int right, int bottom) {
        return qint64(right - left + 1) * (bottom - top + 1);
    };
    // By their left edges: a rectangle meets only those that start before its right edge, and a
    // merged one keeps its left edge and so its place.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    bool merging = true;
    while (merging) {
        merging = false;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size() && rects[j].left() <= rects[i].right() + kNear;) {
                const QRect& a = rects[i];
                const QRect& b = rects[j];
                if (overlaps(a, b, kNear)) {
                    const int left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
                    const int right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
                    if (2 * area(left, top, right, bottom) <=
                        3 * (area(a.left(), a.top(), a.right(), a.bottom()) + area(b.left(), b.top(), b.right(), b.bottom()))) {
                        rects[i] = QRect(QPoint(left, top), QPoint(right, bottom));
                        rects.erase(rects.begin() + std::ptrdiff_t(j));
                        merging = true;
                        j = i + 1;
                        continue;
                    }
                }
                ++j;
            }
        }
    }
    return rects;
}

// The region of many rectangles in one sweep over their rows: uniting them one by one costs
// time that grows with the square of their number.
QRegion regionOf(const std::vector<QRect>& rects) {
    std::vector<int> edges;
    edges.reserve(rects.size() * 2);
    for (const QRect& r : rects)
        if (!r.isEmpty())
            edges.push_back(r.top()), edges.push_back(r.top() + r.height());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<QRect> banded;
    std::vector<std::pair<int, int>> spans, previous;
    std::size_t previousStart = 0;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const int top = edges[k], bottom = edges[k + 1];
        spans.clear();
        for (const QRect& r : rects)
            if (!r.isEmpty() && r.top() <= top && r.top() + r.height() >= bottom)
                spans.emplace_back(r.left(), r.left() + r.width());
        std::sort(spans.begin(), spans.end());
        std::size_t kept = 0;
        for (const auto& span : spans) {
            if (kept > 0 && span.first <= spans[kept - 1].second)
                spans[kept - 1].second = std::max(spans[kept - 1].second, span.second);
            else
                spans[kept++] = span;
        }
        spans.resize(kept);
        // A band like the one above it, and touching it, makes that one taller.
        if (!spans.empty() && spans == previous && previousStart < banded.size() &&
            banded.back().top() + banded.back().height() == top) {
            for (std::size_t i = previousStart; i < banded.size(); ++i)
                banded[i].setBottom(bottom - 1);
            continue;
        }
        previousStart = banded.size();
        for (const auto& span : spans)
            banded.emplace_back(span.first, top, span.second - span.first, bottom - top);
        previous = spans;
    }
    QRegion region;
    region.setRects(banded.data(), int(banded.size()));
    return region;
}

constexpr double kAlphaStep = 1.0 / 255;
constexpr double kGlowStep = 3.0 / 255;

// The image a painter paints into, where it is one of plain 32-bit pixels at a still image's
// scale and only the region clips it: the frame's copies and glows are written straight into it,
// as the painter would cut each of the region's hundreds of pieces into spans, the taller ones
// handed to other threads.
struct DirectTarget {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    int dx = 0, dy = 0; // a view's pixel (x, y) is the target's (x + dx, y + dy)
    QRect bounds;
    QRegion clip; // in the target's pixels
    qreal ratio = 1;
};

std::optional<DirectTarget> directTarget(QPainter& p, qreal ratio) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image || p.hasClipping())
        return std::nullopt;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != ratio || device.m22() != ratio ||
        device.dx() != std::round(device.dx()) || device.dy() != std::round(device.dy()))
        return std::nullopt;
    DirectTarget target;
    target.bits = image->bits();
    target.stride = image->bytesPerLine();
    target.dx = int(device.dx());
    target.dy = int(device.dy());
    target.bounds = image->rect();
    target.clip = engine->systemClip();
    if (target.clip.isEmpty())
        target.clip = target.bounds;
    target.ratio = ratio;
    return target;
}

// Adds a glow's coverage in its colours at an opacity (0…255) over the target where its pieces
// cover it, as the painter's Plus does: the sum, saturated, weighed against what was there.
void addGlow(const DirectTarget& target, const QImage& coverage, const std::array<quint32, 256>& colours, QPoint at,
             int opacity) {
    const QRect placed = QRect(at, coverage.size()) & target.bounds;
    for (const QRect& piece : target.clip) {
        const QRect r = piece & placed;
        if (r.isEmpty())
            continue;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* d = reinterpret_cast<quint32*>(target.bits + y * target.stride) + r.left();
            const uchar* g = coverage.constScanLine(y - at.y()) + (r.left() - at.x());
            int x = 0;
#ifdef __SSE2__
            const __m128i zero = _mm_setzero_si128(), weight = _mm_set1_epi16(short(opacity)),
                          half = _mm_set1_epi16(128);
            const auto weigh = [&](__m128i wide) {
                const __m128i t = _mm_add_epi16(_mm_mullo_epi16(wide, weight), half);
                return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
            };
            for (; x + 4 <= r.width(); x += 4) {
                quint32 levels;
                std::memcpy(&levels, g + x, 4);
                if (!levels)
                    continue; // the square's corners, outside the glow
                const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
                const __m128i add = _mm_set_epi32(int(colours[g[x + 3]]), int(colours[g[x + 2]]),
                                                  int(colours[g[x + 1]]), int(colours[g[x]]));
                const __m128i raised = _mm_subs_epu8(_mm_adds_epu8(was, add), was);
                const __m128i low = weigh(_mm_unpacklo_epi8(raised, zero));
                const __m128i high = weigh(_mm_unpackhi_epi8(raised, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_add_epi8(was, _mm_packus_epi16(low, high)));
            }
#endif
            for (; x < r.width(); ++x) {
                const quint32 add = colours[g[x]];
                if (!add)
                    continue;
                const quint32 was = d[x];
                quint32 out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const quint32 a = (was >> shift) & 0xff;
                    const quint32 raised = std::min<quint32>(255, a + ((add >> shift) & 0xff)) - a;
                    const quint32 t = raised * quint32(opacity) + 128;
                    out |= (a + ((t + (t >> 8)) >> 8)) << shift;
                }
                d[x] = out;
            }
        }
    }
}

// A glow scaled once to the pixels it covers: scaling a large square each time it is drawn costs
// a frame's worth of work. The few sizes in use are kept, as coverage only.
struct ScaledGlow {
    const Glow* glow;
    int side;
    qreal ratio;
    QImage coverage;
};

std::vector<ScaledGlow>& keptGlows() {
    static std::vector<ScaledGlow> kept;
    return kept;
}

const QImage& scaledGlow(const Glow& glow, int side, qreal ratio) {
    std::vector<ScaledGlow>& kept = keptGlows();
    for (const ScaledGlow& s : kept)
        if (s.glow == &glow && s.side == side && s.ratio == ratio)
            return s.coverage;
    if (kept.size() >= 4)
        kept.erase(kept.begin());
    QImage scaled = glow.coverage.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_Alpha8);
    scaled.setDevicePixelRatio(ratio);
    kept.push_back({&glow, side, ratio, std::move(scaled)});
    return kept.back().coverage;
}

// A painter surface's glows tinted at their scaled sizes, where QPainter draws them (the panel's
// rounded corners) each frame: its own, so that the desktop's, which never need them, hold none.
class GlowPictures {
public:
    const QImage& of(const Glow& glow, const QImage& coverage) {
        for (const Kept& k : m_kept)
            if (k.glow == &glow && k.coverage == coverage.cacheKey())
                return k.picture;
        if (m_kept.size() >= 4)
            m_kept.erase(m_kept.begin());
        m_kept.push_back({&glow, coverage.cacheKey(), glow.picture(coverage)});
        return m_kept.back().picture;
    }

private:
    struct Kept {
        const Glow* glow;
        qint64 coverage;
        QImage picture;
    };
    std::vector<Kept> m_kept;
};

void drawGlow(QPainter& p, const Glow& glow, const SceneSprite& sprite, double height,
              const DirectTarget* direct = nullptr, GlowPictures* pictures = nullptr) {
    if (sprite.alpha <= 0.001 || sprite.size <= 0)
        return;
    if (direct) {
        const int side = int(std::lround(sprite.size * direct->ratio));
        if (side > 0 && side <= 4096) {
            const double half = sprite.size / 2;
            const QPoint at(int(std::lround((sprite.position.x - half) * direct->ratio)) + direct->dx,
                            int(std::lround((height - sprite.position.y - half) * direct->ratio)) + direct->dy);
            addGlow(*direct, scaledGlow(glow, side, direct->ratio), glow.colours, at,
                    int(std::lround(std::min(1.0, sprite.alpha) * 255)));
            return;
        }
    }
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setOpacity(std::min(1.0, sprite.alpha));
    const double half = sprite.size / 2;
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int side = int(std::lround(sprite.size * ratio));
    if (side > 0 && side <= 4096 && p.transform().isAffine() && p.transform().type() <= QTransform::TxTranslate) {
        const QImage& coverage = scaledGlow(glow, side, ratio);
        const QPointF at(std::round((sprite.position.x - half) * ratio) / ratio,
                         std::round((height - sprite.position.y - half) * ratio) / ratio);
        if (pictures)
            p.drawImage(at, pictures->of(glow, coverage));
        else // a picture of the scene, drawn once
            p.drawImage(at, glow.picture(coverage));
    } else {
        p.drawImage(QRectF(sprite.position.x - half, height - sprite.position.y - half, sprite.size, sprite.size),
                    glow.picture(glow.coverage));
    }
    p.restore();
}

// A texture of transparent edges stretched over a square, as drawImage would draw it, but as a
// repeating brush moved by whole repeats to where the square is. The painter samples a turned
// picture with its fast whole-number arithmetic only while the picture's origin lies within ten
// thousand of its pixels of where it is drawn: a small petal's big texture on the right half of
// a wide screen lies tens of thousands away, and each of its pixels took the slow way.
void fillWithTexture(QPainter& p, const QRectF& square, const QImage& texture) {
    const double w = texture.width(), h = texture.height();
    QTransform brush = QTransform::fromScale(square.width() / w, square.height() / h) *
                       QTransform::fromTranslate(square.left(), square.top());
    bool invertible = false;
    const QTransform back = (brush * p.deviceTransform()).inverted(&invertible);
    if (!invertible)
        return;
    const double kx = std::round(back.dx() / w), ky = std::round(back.dy() / h);
    brush = QTransform::fromTranslate(kx * w, ky * h) * brush;
    QBrush fill(texture);
    fill.setTransform(brush);
    p.fillRect(square, fill);
}

// The halo, the petals back to front and the light over the ground already drawn; only what
// touches the areas when they are given.
void paintSprites(QPainter& p, const DrawnFrame& frame, double height, const std::vector<QRect>* areas,
                  const DirectTarget* direct = nullptr, GlowPictures* pictures = nullptr) {
    const PainterTextures& textures = painterTextures();
    const auto touches = [&](const SceneSprite& s, bool turns) {
        if (!areas)
            return true;
        const QRect r = reach(s, height, turns);
        return std::any_of(areas->begin(), areas->end(), [&r](const QRect& area) { return overlaps(area, r); });
    };
    if (touches(frame.halo, false))
        drawGlow(p, textures.halo, frame.halo, height, direct, pictures);
    std::vector<std::size_t> order(frame.petals.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&frame](std::size_t a, std::size_t b) {
        return frame.petals[a].depth < frame.petals[b].depth;
    });
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    const QTransform base = p.transform();
    for (std::size_t i : order) {
        const DrawnSprite& petal = frame.petals[i];
        const SceneSprite& s = petal.sprite;
        if (s.alpha <= 0.001 || !touches(s, true))
            continue;
        p.setTransform(base);
        p.translate(s.position.x, height - s.position.y);
        p.rotate(-s.rotation * kDegrees);
        p.scale(s.xScale, s.yScale);
        const QRectF square(-s.size / 2, -s.size / 2, s.size, s.size);
        const auto index = std::size_t(petal.texture);
        p.setOpacity(s.alpha);
        fillWithTexture(p, square, textures.petals[index]);
        if (s.blend > 0.01) {
            p.setOpacity(s.alpha * s.blend);
            fillWithTexture(p, square, s.tint == QColor(Qt::white) ? textures.white[index] : textures.back[index]);
        }
    }
    p.restore();
    if (touches(frame.light, false))
        drawGlow(p, textures.light, frame.light, height, direct, pictures);
}

// The ground and the painting, which stay still under the painter.
void paintGround(QPainter& p, const SakuraScene& scene, QSizeF view, const std::optional<SakuraArt::Painting>& painting) {
    p.fillRect(QRectF(QPointF(0, 0), view), SakuraArt::ground());
    if (painting) {
        const Rect r = scene.paintingRect();
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(r.minX(), view.height() - r.maxY(), r.width(), r.height()), painting->image);
        p.restore();
    }
}

// Without a graphics card (or with the painter asked for) the surface is the view's own paint.
// Each frame repaints only where a sprite moved visibly, over the still ground kept in an image:
// a full-screen frame in software costs many milliseconds, the few petals that move very few.
class PainterRenderer final : public SceneRenderer {
public:
    PainterRenderer(const SakuraScene& scene, QWidget* parent) : m_surface(new Surface(scene, parent)) {}
    QWidget* surface() override { return m_surface; }
    void redraw() override { m_surface->follow(); }
    void drawNow() override {
        m_surface->takeAll();
        if (!m_surface->paintOnX({m_surface->rect()}))
            m_surface->repaint();
    }
    bool accelerated() const override { return false; }
    void setDecor(double radius, Overlay overlay) override {
        m_surface->radius = radius;
        m_surface->overlay = std::move(overlay);
        m_surface->setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
        m_surface->update();
    }
    qsizetype keptBytes() const override { return m_surface->keptBytes(); }
    bool drawOnX(std::uintptr_t window) override { return m_surface->drawOnX(window); }
    void exposed(const QRegion& region) override { m_surface->paintExposed(region); }

private:
    class Surface : public QWidget {
    public:
        Surface(const SakuraScene& scene, QWidget* parent) : QWidget(parent), m_scene(scene) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
        double radius = 0;
        Overlay overlay;
        qsizetype keptBytes() const { return m_ground.sizeInBytes(); }

        void takeAll() {
            m_frame = frameOf(m_scene);
            m_framed = true;
        }

        bool drawOnX(std::uintptr_t window) {
            m_blit.reset();
            const qreal ratio = devicePixelRatioF();
            if (window && radius <= 0 && ratio == std::round(ratio) && mapTo(this->window(), QPoint()) == QPoint())
                m_blit = X11Blit::create(window);
            return bool(m_blit);
        }

        // What the server lost of the window, from the frame last drawn.
        void paintExposed(const QRegion& region) {
            if (!m_blit)
                return;
            if (!m_framed)
                takeAll();
            paintOnX(std::vector<QRect>(region.begin(), region.end()));
        }
        // With no backing store the areas are painted a band of rows at a time in a small picture
        // and put in the window: the ground and the sprites as the paint event draws them.
        bool paintOnX(const std::vector<QRect>& areas) {
            if (!m_blit)
                return false;
            const QImage& still = ground();
            const int ratio = int(std::lround(still.devicePixelRatio()));
            const double height = this->height();
            const QRect bounds = rect();
            // A band is painted where it lies in an image of the window's size, clipped to its
            // areas, so that each pixel is worked out from the same coordinates as in the backing
            // store: only the band's rows of that image are memory.
            const QSize pixels = still.size();
            const qsizetype stride = qsizetype(pixels.width()) * 4;
            const int rows = std::max(1, kBandPixels / pixels.width() / ratio);
            if (m_band.size() != std::size_t(stride) * std::size_t(rows * ratio))
                m_band.assign(std::size_t(stride) * std::size_t(rows * ratio), 0);
            std::vector<QRect> shown;
            shown.reserve(areas.size());
            int first = bounds.bottom(), last = 0;
            for (const QRect& area : areas)
                if (const QRect r = area & bounds; !r.isEmpty()) {
                    shown.push_back(r);
                    first = std::min(first, r.top() / rows);
                    last = std::max(last, r.bottom() / rows);
                }
            std::vector<QRect> pieces;
            for (int band = first; band <= last && !shown.empty(); ++band) {
                const QRect rowsOf(bounds.left(), band * rows, bounds.width(), rows);
                pieces.clear();
                for (const QRect& r : shown)
                    if (const QRect piece = r & rowsOf; !piece.isEmpty())
                        pieces.push_back(piece);
                if (pieces.empty())
                    continue;
                QRegion clip;
                for (const QRect& piece : pieces)
                    clip += QRect(piece.topLeft() * ratio, piece.size() * ratio);
                clip &= QRect(QPoint(), pixels);
                if (clip.isEmpty())
                    continue;
                const int top = band * rows * ratio;
                auto* origin = reinterpret_cast<uchar*>(reinterpret_cast<std::uintptr_t>(m_band.data()) -
                                                        std::uintptr_t(top) * std::uintptr_t(stride));
                {
                    QImage window(origin, pixels.width(), pixels.height(), stride, QImage::Format_RGB32);
                    window.setDevicePixelRatio(ratio);
                    window.paintEngine()->setSystemClip(clip);
                    QPainter p(&window);
                    const std::optional<DirectTarget> direct = directTarget(p, ratio);
                    if (direct)
                        restoreGround(*direct, still);
                    else
                        for (const QRect& piece : pieces)
                            p.drawImage(QRectF(piece), still,
                                        QRectF(QRect(piece.topLeft() * ratio, piece.size() * ratio)));
                    paintSprites(p, m_frame, height, &pieces, direct ? &*direct : nullptr, &m_glowPictures);
                }
                // Each of the clip's rectangles with its rows one after the other, as the server
                // reads a picture.
                for (const QRect& r : clip) {
                    const std::size_t line = std::size_t(r.width()) * 4;
                    if (m_packed.size() < line * std::size_t(r.height()))
                        m_packed.resize(line * std::size_t(r.height()));
                    const uchar* row = m_band.data() + std::size_t(r.top() - top) * std::size_t(stride) +
                                       std::size_t(r.left()) * 4;
                    for (int y = 0; y < r.height(); ++y, row += stride)
                        std::memcpy(m_packed.data() + std::size_t(y) * line, row, line);
                    m_blit->put(QImage(m_packed.data(), r.width(), r.height(), qsizetype(line), QImage::Format_RGB32),
                                r.topLeft());
                }
            }
            m_blit->flush();
            return true;
        }

        // Takes the scene's state where it changed visibly and asks for a repaint there only.
        void follow() {
            const auto& petals = m_scene.petals();
            if (!m_framed || m_frame.petals.size() != petals.size() || !groundCurrent()) {
                takeAll();
                if (m_blit)
                    paintOnX({rect()});
                else
                    update();
                return;
            }
            const double height = this->height();
            std::vector<QRect> dirty;
            dirty.reserve(petals.size() + 2);
            const QRect bounds = rect();
            const auto mark = [&](const QRect& area) {
                if (const QRect shown = onRowGrid(area) & bounds; !shown.isEmpty())
                    dirty.push_back(shown);
            };
            const auto take = [&](SceneSprite& was, const SceneSprite& now, double step, bool turns) {
                if (!changedVisibly(was, now, step))
                    return;
                QRect area;
                if (drawn(was))
                    area = reach(was, height, turns);
                if (drawn(now))
                    area |= reach(now, height, turns);
                mark(area);
                was = now;
            };
            for (std::size_t i = 0; i < petals.size(); ++i) {
                DrawnSprite& was = m_frame.petals[i];
                const Petal& now = petals[i];
                if (was.texture != now.texture || was.depth != now.depth) {
                    // Another petal in its place: both drawn in full.
                    QRect area;
                    if (drawn(was.sprite))
                        area = reach(was.sprite, height, true);
                    if (drawn(now.sprite))
                        area |= reach(now.sprite, height, true);
                    mark(area);
                    was = {now.sprite, now.texture, now.depth};
                    continue;
                }
                take(was.sprite, now.sprite, kAlphaStep, true);
            }
            take(m_frame.halo, m_scene.halo(), kGlowStep, false);
            take(m_frame.light, m_scene.light(), kAlphaStep, false);
            if (!dirty.empty() && m_blit) {
                paintOnX(mergedRects(std::move(dirty)));
            } else if (!dirty.empty()) {
                std::vector<QRect> merged = mergedRects(std::move(dirty));
                const QRegion region = regionOf(merged);
                m_asked.insert(m_asked.end(), merged.begin(), merged.end());
                m_askedRegion += region;
                update(region);
            }
        }

    protected:
        // Painted on screen while it puts its frames straight into the window: nothing for Qt's.
        QPaintEngine* paintEngine() const override { return m_blit ? nullptr : QWidget::paintEngine(); }
        void paintEvent(QPaintEvent* event) override {
            if (m_blit) {
                paintExposed(event->region());
                return;
            }
            if (!m_framed)
                takeAll();
            QPainter p(this);
            const QRectF bounds(rect());
            if (radius > 0) {
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath clip;
                clip.addRoundedRect(bounds, radius, radius);
                p.setClipPath(clip);
            }
            const QImage& still = ground();
            const qreal ratio = still.devicePixelRatio();
            // The rectangles the frame asked for, when they cover what is painted: the region's own
            // bands are several times as many pieces.
            std::vector<QRect> areas;
            const QRegion& region = event->region();
            if (!m_asked.empty() && (region - m_askedRegion).isEmpty())
                areas = std::move(m_asked);
            else
                areas.assign(region.begin(), region.end());
            m_asked.clear();
            m_askedRegion = QRegion();
            const std::optional<DirectTarget> direct =
                radius > 0 ? std::nullopt : directTarget(p, still.devicePixelRatio());
            if (direct)
                restoreGround(*direct, still);
            else
                for (const QRect& area : areas)
                    p.drawImage(QRectF(area), still,
                                QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
            paintSprites(p, m_frame, bounds.height(), &areas, direct ? &*direct : nullptr, &m_glowPictures);
            if (overlay) {
                p.setClipping(false);
                overlay(p, bounds);
            }
        }

    private:
        // The ground copied row by row where the region is painted; a ground of three bytes a
        // pixel widened to the target's four as it goes.
        static void restoreGround(const DirectTarget& target, const QImage& still) {
            const QRect groundRect = still.rect().translated(target.dx, target.dy);
            const bool packed = still.format() == QImage::Format_RGB888;
            const std::size_t depth = packed ? 3 : 4;
            for (const QRect& piece : target.clip) {
                const QRect r = piece & groundRect & target.bounds;
                if (r.isEmpty())
                    continue;
                const std::size_t bytes = std::size_t(r.width()) * 4;
                // Each row lies a page away from the last: asked for a few rows ahead, the memory
                // comes while the rows before are copied.
                constexpr int kAhead = 4;
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    if (y + kAhead <= r.bottom()) {
                        __builtin_prefetch(still.constScanLine(y + kAhead - target.dy) +
                                           std::size_t(r.left() - target.dx) * depth);
                        __builtin_prefetch(target.bits + (y + kAhead) * target.stride + std::size_t(r.left()) * 4, 1);
                    }
                    uchar* to = target.bits + y * target.stride + std::size_t(r.left()) * 4;
                    const uchar* from = still.constScanLine(y - target.dy) + std::size_t(r.left() - target.dx) * depth;
                    if (!packed) {
                        std::memcpy(to, from, bytes);
                        continue;
                    }
                    auto* out = reinterpret_cast<quint32*>(to);
                    for (int x = 0; x < r.width(); ++x, from += 3)
                        out[x] = 0xff000000u | (quint32(from[0]) << 16) | (quint32(from[1]) << 8) | from[2];
                }
            }
        }

        // What the kept ground was drawn from: the painting (its held pixels, or its file), its
        // place and the surface's size.
        struct GroundKey {
            qint64 painting = 0;
            std::string resource;
            bool shown = false;
            Rect rect;
            QSize size;
            qreal ratio = 1;
            bool packed = false;
        };
        bool groundCurrent() const {
            const auto& painting = m_scene.painting();
            const Rect rect = m_scene.paintingRect();
            const GroundKey& k = m_groundKey;
            return !m_ground.isNull() && k.painting == (painting ? painting->image.cacheKey() : 0) &&
                   k.shown == m_scene.paintingShown() && k.resource == m_scene.art().resource &&
                   k.rect.minX() == rect.minX() && k.rect.minY() == rect.minY() && k.rect.width() == rect.width() &&
                   k.rect.height() == rect.height() && k.size == size() && k.ratio == devicePixelRatioF() &&
                   k.packed == packs();
        }
        // A ground as large as the screen is kept at three bytes a pixel, a quarter less than the
        // painter's four, and widened as it is copied back; the panel's, small and drawn through
        // its rounded corners by the painter, keeps the painter's own.
        bool packs() const { return radius <= 0; }
        const QImage& ground() {
            if (groundCurrent())
                return m_ground;
            const auto& held = m_scene.painting();
            m_groundKey = {held ? held->image.cacheKey() : 0, m_scene.art().resource, m_scene.paintingShown(),
                           m_scene.paintingRect(), size(), devicePixelRatioF(), packs()};
            const qreal ratio = m_groundKey.ratio;
            const QSize pixels = QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))).expandedTo({1, 1});
            // The old ground goes before the new one is made, and a painting read for it after.
            m_ground = QImage();
            if (!packs()) {
                m_ground = QImage(pixels, QImage::Format_RGB32);
                m_ground.setDevicePixelRatio(ratio);
                QPainter p(&m_ground);
                paintGround(p, m_scene, QSizeF(size()), m_scene.paintingPixels());
                return m_ground;
            }
            // Drawn as the painter draws it, at four bytes, then packed: the same pixels. Both made
            // before the painting is read, so that the four-byte one goes back to the system.
            m_ground = QImage(pixels, QImage::Format_RGB888);
            QImage drawn(pixels, QImage::Format_RGB32);
            drawn.setDevicePixelRatio(ratio);
            {
                QPainter p(&drawn);
                paintGround(p, m_scene, QSizeF(size()), m_scene.paintingPixels());
            }
            for (int y = 0; y < pixels.height(); ++y) {
                const auto* from = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
                uchar* to = m_ground.scanLine(y);
                for (int x = 0; x < pixels.width(); ++x, to += 3)
                    to[0] = uchar(qRed(from[x])), to[1] = uchar(qGreen(from[x])), to[2] = uchar(qBlue(from[x]));
            }
            m_ground.setDevicePixelRatio(ratio);
            return m_ground;
        }

        const SakuraScene& m_scene;
        DrawnFrame m_frame;
        bool m_framed = false;
        std::vector<QRect> m_asked; // merged dirty rectangles not painted yet
        QRegion m_askedRegion;
        QImage m_ground;
        GroundKey m_groundKey;
        GlowPictures m_glowPictures;
        // The frames' way into the window without a backing store: the band of rows each frame
        // is painted in (half a megabyte), and its pieces packed for the server.
        static constexpr int kBandPixels = 128 * 1024;
        std::unique_ptr<X11Blit> m_blit;
        std::vector<uchar> m_band;
        std::vector<uchar> m_packed;
    };
    Surface* m_surface;
};

const char* kQuadVertex = R"(
attribute vec2 a_corner;
uniform vec2 u_view;
uniform vec2 u_centre;
uniform vec2 u_size;
uniform float u_rotation;
varying vec2 v_uv;
void main() {
    vec2 local = a_corner * u_size;
    float c = cos(u_rotation);
    float s = sin(u_rotation);
    vec2 scene = u_centre + vec2(c * local.x - s * local.y, s * local.x + c * local.y);
    gl_Position = vec4(scene / u_view * 2.0 - 1.0, 0.0, 1.0);
    v_uv = a_corner + 0.5;
}
)";

const char* kSpriteFragment = R"(
uniform sampler2D u_texture;
uniform float u_alpha;
uniform vec3 u_tint;
uniform float u_blend;
varying vec2 v_uv;
void main() {
    vec4 c = texture2D(u_texture, v_uv);
    vec3 rgb = mix(c.rgb, u_tint * c.a, u_blend);
    gl_FragColor = vec4(rgb, c.a) * u_alpha;
}
)";

// A native child window of its own: the frame goes straight to the screen, never through the
// top-level window's backing store (which would copy the whole desktop each frame).
class GLSurface final : public QOpenGLWindow, protected QOpenGLFunctions {
public:
    explicit GLSurface(const SakuraScene& scene) : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), m_scene(scene) {
        setFlag(Qt::WindowTransparentForInput);
    }
    ~GLSurface() override {
        if (!context())
            return;
        makeCurrent();
        m_painting.reset();
        m_petals.clear();
        m_glow.reset();
        m_grass.reset();
        m_sprite.reset();
        doneCurrent();
    }
    bool failed() const { return m_failed; }
    // One frame now, drawn to the end.
    void renderNow() {
        if (!isExposed())
            return;
        makeCurrent();
        paintGL();
        context()->swapBuffers(this);
        glFinish();
    }

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        const QByteArray precision = context()->isOpenGLES() ? "precision mediump float;\n" : "";
        const auto program = [&](const char* fragment) {
            auto made = std::make_unique<QOpenGLShaderProgram>();
            made->addShaderFromSourceCode(QOpenGLShader::Vertex, kQuadVertex);
            made->addShaderFromSourceCode(QOpenGLShader::Fragment, precision + fragment);
            made->bindAttributeLocation("a_corner", 0);
            if (!made->link()) {
                std::fprintf(stderr, "PELMORA: the wallpaper's shader did not build: %s\n", qPrintable(made->log()));
                m_failed = true;
            }
            return made;
        };
        m_grass = program(SakuraArt::grassShaderSource());
        m_sprite = program(kSpriteFragment);
        const auto texture = [](const QImage& image) {
            auto made = std::make_unique<QOpenGLTexture>(image.mirrored());
            made->setMinificationFilter(QOpenGLTexture::Linear);
            made->setMagnificationFilter(QOpenGLTexture::Linear);
            made->setWrapMode(QOpenGLTexture::ClampToEdge);
            return made;
        };
        for (const QImage& petal : SakuraArt::petals())
            m_petals.push_back(texture(petal));
        m_petals.push_back(texture(SakuraArt::blurredPetal()));
        m_glow = texture(SakuraArt::glow());
        m_makeTexture = texture;
    }

    void paintGL() override {
        const QColor ground = SakuraArt::ground();
        glClearColor(ground.redF(), ground.greenF(), ground.blueF(), 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (m_failed)
            return;
        const double w = m_scene.size().width;
        const double h = m_scene.size().height;
        const qreal ratio = devicePixelRatio();
        glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
        static const GLfloat corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
        const auto place = [&](QOpenGLShaderProgram& program, Point centre, double sx, double sy, double rotation) {
            program.setUniformValue("u_view", GLfloat(std::max(w, 1.0)), GLfloat(std::max(h, 1.0)));
            program.setUniformValue("u_centre", GLfloat(centre.x), GLfloat(centre.y));
            program.setUniformValue("u_size", GLfloat(sx), GLfloat(sy));
            program.setUniformValue("u_rotation", GLfloat(rotation));
        };
        if (const auto& painting = m_scene.painting()) {
            if (!m_painting || painting->image.cacheKey() != m_paintingKey) {
                m_painting = m_makeTexture(painting->image);
                m_paintingKey = painting->image.cacheKey();
            }
            const Rect r = m_scene.paintingRect();
            const GrassUniforms& u = m_scene.uniforms();
            glDisable(GL_BLEND);
            m_grass->bind();
            m_painting->bind(0);
            place(*m_grass, {r.minX() + r.width() / 2, r.minY() + r.height() / 2}, r.width(), r.height(), 0);
            m_grass->setUniformValue("u_texture", 0);
            m_grass->setUniformValue("u_time", GLfloat(m_scene.clock()));
            m_grass->setUniformValue("u_pointer", GLfloat(u.pointer.x), GLfloat(u.pointer.y));
            m_grass->setUniformValue("u_energy", GLfloat(u.energy));
            m_grass->setUniformValue("u_grass_top", GLfloat(u.grassTop));
            m_grass->setUniformValue("u_aspect", GLfloat(u.aspect));
            m_grass->setUniformValue("u_wind", GLfloat(u.wind));
            m_grass->setUniformValue("u_sway", GLfloat(u.sway[0]), GLfloat(u.sway[1]), GLfloat(u.sway[2]), GLfloat(u.sway[3]));
            m_grass->setUniformValue("u_sway_amp", GLfloat(u.swayAmp));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glEnable(GL_BLEND);
        m_sprite->bind();
        m_sprite->setUniformValue("u_texture", 0);
        const auto glow = [&](const SceneSprite& sprite, const QColor& tint, double blend) {
            if (sprite.alpha <= 0.001)
                return;
            glBlendFunc(GL_ONE, GL_ONE);
            m_glow->bind(0);
            place(*m_sprite, sprite.position, sprite.size, sprite.size, 0);
            m_sprite->setUniformValue("u_alpha", GLfloat(sprite.alpha));
            m_sprite->setUniformValue("u_tint", GLfloat(tint.redF()), GLfloat(tint.greenF()), GLfloat(tint.blueF()));
            m_sprite->setUniformValue("u_blend", GLfloat(blend));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        };
        glow(m_scene.halo(), m_scene.halo().tint, 1);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        const auto& petals = m_scene.petals();
        if (m_order.size() != petals.size() || m_orderFor != petals.data())
            m_order = drawingOrder(petals), m_orderFor = petals.data();
        int bound = -1;
        for (std::size_t i : m_order) {
            const Petal& petal = petals[i];
            const SceneSprite& s = petal.sprite;
            if (s.alpha <= 0.001)
                continue;
            if (bound != petal.texture)
                m_petals[std::size_t(petal.texture)]->bind(0), bound = petal.texture;
            place(*m_sprite, s.position, s.size * s.xScale, s.size * s.yScale, s.rotation);
            m_sprite->setUniformValue("u_alpha", GLfloat(s.alpha));
            m_sprite->setUniformValue("u_tint", GLfloat(s.tint.redF()), GLfloat(s.tint.greenF()), GLfloat(s.tint.blueF()));
            m_sprite->setUniformValue("u_blend", GLfloat(s.blend));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glow(m_scene.light(), Qt::white, 0);
        glDisableVertexAttribArray(0);
    }

private:
    const SakuraScene& m_scene;
    std::unique_ptr<QOpenGLShaderProgram> m_grass;
    std::unique_ptr<QOpenGLShaderProgram> m_sprite;
    std::vector<std::unique_ptr<QOpenGLTexture>> m_petals;
    std::unique_ptr<QOpenGLTexture> m_glow;
    std::unique_ptr<QOpenGLTexture> m_painting;
    qint64 m_paintingKey = 0;
    std::function<std::unique_ptr<QOpenGLTexture>(const QImage&)> m_makeTexture;
    std::vector<std::size_t> m_order;
    const Petal* m_orderFor = nullptr;
    bool m_failed = false;
};

class GLRenderer final : public SceneRenderer {
public:
    GLRenderer(const SakuraScene& scene, QWidget* parent)
        : m_window(new GLSurface(scene)), m_surface(QWidget::createWindowContainer(m_window, parent)) {
        m_surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QWidget* surface() override { return m_surface; }
    void redraw() override { m_window->update(); }
    void drawNow() override { m_window->renderNow(); }
    bool accelerated() const override { return true; }

private:
    GLSurface* m_window; // owned by the container
    QWidget* m_surface;
};

} // namespace

namespace {

const GLAnswer& glInfo() {
    static const GLAnswer info = []() -> GLAnswer {
        // The offscreen platforms draw pictures only.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return {};
        // Asked in a child: where the painter draws, this process never loads the driver.
        return glquestion::ask(glquestion::shippedProbe());
    }();
    return info;
}

} // namespace

bool SceneRenderer::glAvailable() { return glInfo().available; }

const std::string& SceneRenderer::glRenderer() { return glInfo().renderer; }

bool SceneRenderer::softwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view mark : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"})
        if (lower.find(mark) != std::string::npos)
            return true;
    return false;
}

bool SceneRenderer::hardwareGL() { return glAvailable() && !softwareRenderer(glRenderer()); }

std::unique_ptr<SceneRenderer> SceneRenderer::make(const SakuraScene& scene, QWidget* parent, Kind kind) {
    if ((kind == Kind::automatic && hardwareGL()) || (kind == Kind::opengl && glAvailable()))
        return std::make_unique<GLRenderer>(scene, parent);
    return std::make_unique<PainterRenderer>(scene, parent);
}

std::vector<QImage> scaledGlows() {
    std::vector<QImage> images;
    for (const ScaledGlow& kept : keptGlows())
        images.push_back(kept.coverage);
    return images;
}

void paintScene(QPainter& p, const SakuraScene& scene, QSizeF view) {
    paintGround(p, scene, view, scene.paintingPixels());
    paintSprites(p, frameOf(scene), view.height(), nullptr);
}

} // namespace pelmora
