// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <QColor>
#include <QImage>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The painting's fragment shader inputs besides the texture and the time, at their start values.
struct GrassUniforms {
    Point pointer{-1, -1};
    double energy = 0;
    double grassTop = 2;
    double aspect = 1.6;
    double wind = 0;
    std::array<double, 4> sway{0, 0, 0, 0}; // min x, min y (from the top), max x, max y
    double swayAmp = 0;
    friend bool operator==(const GrassUniforms&, const GrassUniforms&) = default;
};

// What the live wallpaper draws with and what stays the same from frame to frame: colours,
// petal and glow textures, the painting's shader, the wind, and the paintings with their caches.
// Main thread only; the caches have no lock.
namespace SakuraArt {

QColor ground();
QColor backside();
// Three sharp petal textures and one blurred; 64 × 64 points at twice the pixels.
const std::vector<QImage>& petals();
const QImage& blurredPetal();
// The three and the blurred one drawn anew and not kept, for those who keep their own.
std::vector<QImage> paintPetals();
// 256 × 256 radial glow.
const QImage& glow();
// The same drawn anew and not kept, for those who keep it in a form of their own.
QImage paintGlow();

struct Painting {
    QImage image; // at least as many pixels as were asked for, at most the picture's own
    Size size;    // in points: what the painting is laid out at, whatever the image's pixels
};

// The painting of a resource (a shipped name or an absolute path); none when it cannot be found
// or read. Read at no more pixels than it takes to cover `cover` (pixels; none: whole), as a
// screen needs no more. Holds at most two, each at the largest size asked for since it was read.
std::optional<Painting> painting(const std::string& resource, std::optional<Size> cover = std::nullopt);
// The same read now and not kept.
std::optional<Painting> readPainting(const std::string& resource, std::optional<Size> cover = std::nullopt);
// The size a painting is laid out at, from its file's header; none when there is no such picture.
std::optional<Size> paintingSize(const std::string& resource);
// The file of a resource: an absolute path as given, a shipped name in the paintings folder.
std::optional<std::filesystem::path> location(const std::string& resource);
// A picture of at most 420 pixels on its long side for the settings; kept for the process's life.
std::optional<QImage> thumbnail(const std::string& resource);
// Whether a file reads as a picture (within the reader's size limit).
bool readable(const std::filesystem::path& file);
// The resources whose paintings are loaded now.
std::vector<std::string> loadedPaintings();

// The wind at a time in seconds: a mean of 0.12 between -0.81 and 1.05, positive to the right.
double wind(double seconds);
GrassUniforms makeGrassShader();
// GLSL ES 1.0-compatible source of the painting's shader (uniforms above, plus u_texture and u_time).
const char* grassShaderSource();

// Where the shipped paintings are: share/PELMORA/wallpapers beside the program's bin folder,
// unless set (tests). Setting it empties the caches.
std::filesystem::path folder();
void setFolder(std::filesystem::path folder);

} // namespace SakuraArt

} // namespace pelmora
