// SPDX-License-Identifier: MIT
#include "tools/SakuraScene.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace pelmora {

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Scales {
    double petalSize;
    double fall;
    double sway;
    double lightSize;
    double reach;
};

Scales scales(WallpaperPlacement placement) {
    if (placement == WallpaperPlacement::panel)
        return {10, 28, 0.7, 300, 110};
    return {15, 40, 1.0, 560, 190};
}

std::uint64_t freshSeed() {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
}

} // namespace

SakuraScene::SakuraScene(Size size, WallpaperPlacement placement, WallpaperLandscape landscape, std::uint64_t seed)
    : m_size(size), m_placement(placement), m_landscape(landscape), m_random(seed ? seed : freshSeed()) {
    m_halo.tint = QColor::fromRgbF(1, 0.72f, 0.42f);
    m_halo.blend = 1;
    m_halo.alpha = 0;
    m_light.alpha = 0;
}

int SakuraScene::petalCount(WallpaperPlacement placement, Size size) {
    if (placement == WallpaperPlacement::panel)
        return 30;
    const double count = std::clamp(size.width * size.height / 15000.0, 50.0, 150.0);
    return int(count);
}

double SakuraScene::random(double low, double high) { return low + m_random.next() * (high - low); }

void SakuraScene::setLandscape(WallpaperLandscape landscape) {
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    rebuild();
}

void SakuraScene::setCustomPath(const std::string& path) {
    if (path == m_customPath)
        return;
    m_customPath = path;
    if (m_landscape == WallpaperLandscape::custom)
        rebuild();
}

void SakuraScene::build() {
    if (m_built)
        return;
    m_built = true;
    layout();
    const int count = petalCount(m_placement, m_size);
    m_petals.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        m_petals.push_back(spawn());
}

void SakuraScene::rebuild() {
    if (!m_built)
        return;
    m_petals.clear();
    layout();
    const int count = petalCount(m_placement, m_size);
    for (int i = 0; i < count; ++i)
        m_petals.push_back(spawn());
}

void SakuraScene::resize(Size size) {
    m_size = size;
    if (m_built)
        layout();
}

void SakuraScene::setPixelRatio(double ratio) {
    if (!(ratio > 0) || ratio == m_pixelRatio)
        return;
    m_pixelRatio = ratio;
    if (m_built)
        layout();
}

void SakuraScene::setKeepsPainting(bool keeps) {
    if (keeps == m_keepsPainting)
        return;
    m_keepsPainting = keeps;
    if (m_built)
        layout();
}

Size SakuraScene::cover() const { return {m_size.width * m_pixelRatio, m_size.height * m_pixelRatio}; }

std::optional<SakuraArt::Painting> SakuraScene::paintingPixels() const {
    if (m_painting || !m_paintingSize)
        return m_painting;
    return SakuraArt::readPainting(m_art.resource, cover());
}

void SakuraScene::layout() {
    m_art = LandscapeArt::of(m_landscape, m_placement, m_customPath);
    // The image held is what this scene's screen shows, not the whole picture.
    if (m_keepsPainting) {
        m_painting = SakuraArt::painting(m_art.resource, cover());
        m_paintingSize = m_painting ? std::optional(m_painting->size) : std::nullopt;
    } else {
        m_painting.reset();
        m_paintingSize = SakuraArt::paintingSize(m_art.resource);
    }
    const Size image = m_paintingSize.value_or(m_size);
    const double sw = m_size.width;
    const double sh = m_size.height;
    const double s = (image.width > 0 && image.height > 0) ? std::max(sw / image.width, sh / image.height) : 1;
    const double w = image.width * s;
    const double h = image.height * s;
    const double x = std::min(0.0, std::max(sw - w, sw / 2 - m_art.focus.x * w));
    const double y = std::min(0.0, std::max(sh - h, sh / 2 - (1 - m_art.focus.y) * h));
    m_paintingRect = Rect(x, y, w, h);
    m_grass.aspect = w / std::max(h, 1.0);
    m_grass.grassTop = m_art.grassTop;
    m_grass.sway = {m_art.sway.minX(), m_art.sway.minY(), m_art.sway.maxX(), m_art.sway.maxY()};
    m_grass.swayAmp = m_art.swayAmount;
    m_halo.size = 0.42 * w;
    m_halo.position = {x + m_art.haloCenter.x * w, m_paintingRect.maxY() - m_art.haloCenter.y * h};
    m_light.size = scales(m_placement).lightSize;
}

Petal SakuraScene::spawn() {
    Petal petal;
    petal.depth = random(0.55, 1.6);
    petal.blurred = petal.depth > 1.38;
    petal.texture = petal.blurred ? 3 : std::min(2, int(random(0, 3)));
    petal.sprite.size = petal.depth * scales(m_placement).petalSize;
    petal.sprite.alpha = 0;
    place(petal, true);
    return petal;
}

void SakuraScene::place(Petal& petal, bool scattered) {
    const Scales k = scales(m_placement);
    const Rect r = m_paintingRect;
    if (m_paintingSize && random(0, 1) < 0.55 && !m_art.canopy.empty()) {
        const auto& ellipse = m_art.canopy[std::min(m_art.canopy.size() - 1, std::size_t(random(0, double(m_art.canopy.size()))))];
        const double theta = random(0, kTwoPi);
        const double radius = std::sqrt(random(0, 1));
        petal.base = {r.minX() + (ellipse.centre.x + ellipse.radii.width * radius * std::cos(theta)) * r.width(),
                      r.maxY() - (ellipse.centre.y + ellipse.radii.height * radius * std::sin(theta)) * r.height()};
        petal.fromTree = true;
    } else {
        petal.base.y = scattered ? random(-20, m_size.height + 20) : m_size.height + random(12, 60);
        petal.base.x = random(-60, m_size.width + 20);
        petal.fromTree = false;
    }
    petal.fall = k.fall * random(0.75, 1.25);
    petal.swayAmp = k.sway * random(10, 34);
    petal.swayRate = random(0.5, 1.3);
    petal.phase = random(0, kTwoPi);
    petal.flipRate = random(1.2, 3.2) * (random(0, 1) < 0.5 ? -1 : 1);
    petal.spinRate = random(-1.1, 1.1);
    petal.sprite.rotation = random(0, kTwoPi);
    petal.age = 0;
    petal.fadeIn = petal.fromTree ? random(0.8, 1.6) : 0.3;
    petal.settled.reset();
    petal.push = {0, 0};
    petal.landing = random(0, m_art.landingSpread);
    petal.maxAlpha = petal.blurred ? 0.72 : 0.55 + 0.4 * std::min(1.0, (petal.depth - 0.55) / 0.8);
    petal.sprite.position = petal.base;
}

void SakuraScene::update(double time, std::optional<Point> pointer) {
    const double dt = m_last ? std::clamp(time - *m_last, 0.0, 0.05) : 0.0;
    m_last = time;
    m_clock += dt;
    const double w = SakuraArt::wind(m_clock);
    if (!glowEnabled)
        pointer.reset();
    const Scales k = scales(m_placement);

    m_lightLevel += (1 - std::exp(-6 * dt)) * ((pointer ? 1.0 : 0.0) - m_lightLevel);
    if (pointer) {
        if (m_light.alpha < 0.01) {
            m_light.position = *pointer;
        } else {
            const double follow = 1 - std::exp(-12 * dt);
            m_light.position.x += follow * (pointer->x - m_light.position.x);
            m_light.position.y += follow * (pointer->y - m_light.position.y);
        }
    }
    m_light.alpha = 0.42 * m_lightLevel;
    m_halo.alpha = m_art.halo * (0.09 + 0.05 * (0.5 + 0.5 * std::sin(0.55 * m_clock)));

    double speed = 0;
    if (pointer && m_lastPointer)
        speed = std::min(1.0, std::hypot(pointer->x - m_lastPointer->x, pointer->y - m_lastPointer->y) /
                                  std::max(dt, 1.0 / 240) / 450);
    m_lastPointer = pointer;
    const double rate = m_grassEnergy < speed ? 10 : 1.4;
    m_grassEnergy += (speed - m_grassEnergy) * (1 - std::exp(-rate * dt));

    m_grass.energy = m_grassEnergy;
    m_grass.wind = w;
    const Rect r = m_paintingRect;
    if (pointer && r.width() > 0)
        m_grass.pointer = {(pointer->x - r.minX()) / r.width(), (pointer->y - r.minY()) / std::max(r.height(), 1e-9)};

    const QColor white = Qt::white;
    const QColor back = SakuraArt::backside();
    const double decay = std::exp(-1.4 * dt);
    for (Petal& petal : m_petals) {
        petal.age += dt;
        if (petal.settled) {
            const double f = (m_clock - *petal.settled) / 3.5;
            petal.sprite.alpha = petal.maxAlpha * std::max(0.0, 1 - f);
            if (f >= 1)
                place(petal, false);
            continue;
        }
        petal.base.x += dt * w * 26 * petal.depth;
        petal.base.y -= dt * petal.fall * petal.depth;
        const double x = petal.base.x + petal.swayAmp * std::sin(petal.phase + petal.swayRate * m_clock);
        const double y = petal.base.y;
        double f = 0;
        if (pointer) {
            const double dx = x - pointer->x;
            const double dy = y - pointer->y;
            const double dist = std::max(1.0, std::hypot(dx, dy));
            if (dist < k.reach) {
                f = 1 - dist / k.reach;
                petal.push.x += dt * 150 * f * f * dx / dist;
                petal.push.y += dt * 150 * f * f * dy / dist;
            }
        }
        petal.push.x *= decay;
        petal.push.y *= decay;
        const double X = x + petal.push.x;
        const double Y = y + petal.push.y;
        petal.sprite.position = {X, Y};
        const double c = std::cos(m_clock * petal.flipRate + petal.phase);
        petal.sprite.xScale = (0.18 + 0.82 * std::abs(c)) * (c < 0 ? -1 : 1);
        petal.sprite.yScale = 0.9 + 0.1 * std::sin(0.9 * m_clock + 2 * petal.phase);
        petal.sprite.rotation += dt * petal.spinRate;
        if (f > 0) {
            petal.sprite.tint = white;
            petal.sprite.blend = 0.55 * f;
        } else {
            petal.sprite.tint = back;
            petal.sprite.blend = c < 0 ? 0.28 * std::abs(c) : 0;
        }
        petal.sprite.alpha = petal.maxAlpha * std::min(1.0, petal.age / petal.fadeIn);
        const double g = m_art.groundY((X - r.minX()) / std::max(r.width(), 1.0));
        const double line = r.maxY() - (petal.landing + g) * r.height();
        if (petal.fromTree && Y <= line && petal.age > 1) {
            petal.settled = m_clock;
        } else if (Y < -40 || X < -120 || X > m_size.width + 80) {
            place(petal, false);
        }
    }
}

} // namespace pelmora
