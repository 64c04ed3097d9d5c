// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaMood.h"

#include <QColor>

#include <array>
#include <optional>

namespace pelmora {

// The 48 numbers that pose the 3D mascot for one frame: 44 named slots (angles radians,
// lengths model units), then four zeros. 28 design units of the timeline make one model unit.
struct PandaUniforms {
    enum Slot : int {
        w, h, time, yaw, pitch, dist, focal, targetY, runX, lift, roll, squash, headRoll, headYaw,
        headPitch, earL, earR, armL, armR, armFL, armFR, legL, legR, eyeOpen, happy, sleepy, lookX,
        lookY, mouth, sad, blush, aa, bodyYaw, targetX, tired, pop, ox, oy, band, work, tintR, tintG,
        tintB, armLen
    };
    static constexpr int kSlots = 44;
    static constexpr int kFloats = 48;
    using Values = std::array<float, kFloats>;

    // The slot of a raw value, or nothing outside 0…43.
    static std::optional<Slot> slot(int raw);

    // The tint the mascot falls back to: opaque sRGB (0.85, 0.47, 0.34).
    static QColor defaultTint();
    // The tint in sRGB, or the default when sRGB cannot hold it.
    static QColor srgbTint(const QColor& tint);
    // The tint as linear sRGB; a colour that sRGB cannot hold gives the default's.
    static std::array<float, 3> linearTint(const QColor& tint);

    // A typing aim: the arm raise and forward swing, degrees, that points a paw at the keys.
    struct Aim {
        double raise = 0;
        double forward = 0;
    };
    // Searched once over the kernel's own arm model.
    static Aim aim(double tx, double ty, int side);
    static const Aim& leftAim();
    static const Aim& rightAim();

    // The values for a frame: the base values, then the talk, working or mood case.
    // A level outside 0…1 is clamped, one that is not a number counts as 0.
    static Values make(PandaMood mood, double t, int pixels, const QColor& tint,
                       std::optional<PandaTalk> talk, double level);
};

} // namespace pelmora
