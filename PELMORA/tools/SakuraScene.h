// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "platform/kit/SeededRandom.h"
#include "tools/SakuraArt.h"
#include "tools/WallpaperLandscape.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What a renderer draws of one textured square: scene coordinates (origin bottom left, y up).
struct SceneSprite {
    Point position;
    double size = 0;     // square side in points
    double rotation = 0; // radians, anticlockwise
    double xScale = 1;   // negative when the petal shows its back
    double yScale = 1;
    double alpha = 0;
    QColor tint = Qt::white;
    double blend = 0; // how far the texture is tinted, 0…1
    bool shown = true;
};

// One petal: its sprite and its motion.
struct Petal {
    SceneSprite sprite;
    int texture = 0; // 0…2 the sharp petals, 3 the blurred one
    double depth = 1;
    bool blurred = false;
    Point base;
    double fall = 0;
    double swayAmp = 0;
    double swayRate = 0;
    double phase = 0;
    double flipRate = 0;
    double spinRate = 0;
    double age = 0;
    double fadeIn = 0.3;
    double maxAlpha = 1;
    bool fromTree = false;
    std::optional<double> settled;
    Point push;
    double landing = 0;
};

// The live wallpaper's scene: a painting scaled to fill it, a warm halo, a light under the
// pointer and a flock of petals that fall, tumble, flee the pointer and rest on the ground before
// they fade and start again. Plain state, stepped by update(); renderers only read it.
// Main thread only.
class SakuraScene {
public:
    SakuraScene(Size size, WallpaperPlacement placement, WallpaperLandscape landscape, std::uint64_t seed = 0);

    // The number of petals of a placement and size.
    static int petalCount(WallpaperPlacement placement, Size size);

    bool glowEnabled = true;
    WallpaperLandscape landscape() const { return m_landscape; }
    // A different landscape, or a different path while the landscape is custom, rebuilds once built.
    void setLandscape(WallpaperLandscape landscape);
    const std::string& customPath() const { return m_customPath; }
    void setCustomPath(const std::string& path);
    WallpaperPlacement placement() const { return m_placement; }

    // Builds the petals and lays the painting out; the first time only.
    void build();
    bool built() const { return m_built; }
    // Lays the painting out again for the new size; petals keep their state.
    void resize(Size size);
    Size size() const { return m_size; }
    // Device pixels per point of the screen shown on: the painting is read at what that takes.
    void setPixelRatio(double ratio);
    double pixelRatio() const { return m_pixelRatio; }

    // One animation step at the renderer's time in seconds; the pointer in scene coordinates when
    // it lies over the scene's view.
    void update(double time, std::optional<Point> pointer);

    // Whether the painting's pixels are held (the default) or read again by whoever draws them.
    void setKeepsPainting(bool keeps);

    const LandscapeArt& art() const { return m_art; }
    // The painting's pixels while they are held.
    const std::optional<SakuraArt::Painting>& painting() const { return m_painting; }
    // The painting's pixels as held, else read now at what the screen needs (not kept).
    std::optional<SakuraArt::Painting> paintingPixels() const;
    bool paintingShown() const { return m_paintingSize.has_value(); }
    Rect paintingRect() const { return m_paintingRect; }
    const std::vector<Petal>& petals() const { return m_petals; }
    const SceneSprite& halo() const { return m_halo; }
    const SceneSprite& light() const { return m_light; }
    const GrassUniforms& uniforms() const { return m_grass; }
    double clock() const { return m_clock; }
    double lightLevel() const { return m_lightLevel; }
    double grassEnergy() const { return m_grassEnergy; }

    // Tests: puts a petal or a glow where a case needs it.
    Petal& petalForTest(std::size_t index) { return m_petals[index]; }
    SceneSprite& haloForTest() { return m_halo; }
    SceneSprite& lightForTest() { return m_light; }

private:
    double random(double low, double high);
    void layout();
    void rebuild();
    Size cover() const;
    Petal spawn();
    void place(Petal& petal, bool scattered);

    Size m_size;
    double m_pixelRatio = 1;
    WallpaperPlacement m_placement;
    WallpaperLandscape m_landscape;
    std::string m_customPath;
    SeededRandom m_random;
    LandscapeArt m_art;
    bool m_keepsPainting = true;
    std::optional<SakuraArt::Painting> m_painting;
    std::optional<Size> m_paintingSize; // what the painting is laid out at
    Rect m_paintingRect;
    SceneSprite m_halo;
    SceneSprite m_light;
    GrassUniforms m_grass = SakuraArt::makeGrassShader();
    std::optional<Point> m_lastPointer;
    double m_grassEnergy = 0;
    std::vector<Petal> m_petals;
    std::optional<double> m_last;
    double m_clock = 0;
    double m_lightLevel = 0;
    bool m_built = false;
};

} // namespace pelmora
