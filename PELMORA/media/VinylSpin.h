// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <QColor>
#include <QImage>

#include <optional>

class QPainter;
class QRectF;

namespace pelmora {

// The turning record's angle and speed, advanced frame by frame: it eases up to 33⅓ turns a
// minute (200°/s, time constant 0.9 s) while turning and coasts down (0.45 s) otherwise. A frame
// never advances more than 0.1 s, so a long gap between frames makes no jump.
class VinylSpin {
public:
    static constexpr double kFullSpeed = 200; // degrees per second
    static constexpr double kRiseSeconds = 0.9;
    static constexpr double kFallSeconds = 0.45;
    static constexpr double kLongestStep = 0.1;
    // How long frames keep coming after the record stopped turning.
    static constexpr double kCoastSeconds = 1.6;

    // The angle in degrees, 0 ≤ angle < 360, to draw the disc at for a frame at `at`.
    double advance(base::WallTime at, bool turning);
    double angle() const { return m_angle; }
    double speed() const { return m_speed; }

private:
    double m_angle = 0;
    double m_speed = 0;
    std::optional<base::WallTime> m_last;
};

// The record itself, flattened once into a picture: the dark gradient disc, 77 grooves in five
// repeating shades, four track gaps, the rim, the label (the cover, or the tint's gradient) and
// the spindle hole.
struct StageDisc {
    static QImage render(const QImage& artwork, const QColor& tint, double diameter, double dpr = 1);
    // The still highlights over the grooved band, lightening what lies below.
    static void paintSheen(QPainter& p, const QRectF& square, const QColor& tint);
    // The radius of groove i as a fraction of the disc's radius; none past the last (77 grooves).
    static std::optional<double> groove(int i);
    static double grooveOpacity(int i) { return 0.03 + 0.0075 * ((7 * i) % 5); }
};

} // namespace pelmora
