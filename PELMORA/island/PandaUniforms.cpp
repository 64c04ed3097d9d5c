// SPDX-License-Identifier: MIT
#include "island/PandaUniforms.h"

#include "island/PandaTimeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {

constexpr double kUniformsPi = std::numbers::pi;
constexpr double kDesignPerModel = 28;

double rad(double degrees) { return degrees * kUniformsPi / 180; }

struct V3 {
    double x, y, z;
};

V3 normalize(V3 v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// The arm direction the kernel uses: rotX(−forward) · rotZ(s × raise) · normalize(0.3 s, −1, 0.3).
V3 armDirection(double raiseDeg, double forwardDeg, int side) {
    const V3 d = normalize({0.3 * side, -1, 0.3});
    const double z = rad(side * raiseDeg), x = rad(-forwardDeg);
    const V3 r{d.x * std::cos(z) - d.y * std::sin(z), d.x * std::sin(z) + d.y * std::cos(z), d.z};
    return {r.x, r.y * std::cos(x) - r.z * std::sin(x), r.y * std::sin(x) + r.z * std::cos(x)};
}

// The blink as a smooth close and open over the last part of each period.
double blink(double t, double period, double from) {
    const double x = std::fmod(t, period);
    return x > from ? std::sin(kUniformsPi * (x - from) / (period - from)) : 0.0;
}

double raise(double armAngle) {
    const double r = (std::abs(armAngle) - 36) * 1.2 + 3;
    return r < -8 ? -8 : r;
}

} // namespace

std::optional<PandaUniforms::Slot> PandaUniforms::slot(int raw) {
    if (raw < 0 || raw >= kSlots)
        return std::nullopt;
    return Slot(raw);
}

QColor PandaUniforms::defaultTint() {
    return QColor::fromRgbF(0.85f, 0.47f, 0.34f, 1.0f);
}

QColor PandaUniforms::srgbTint(const QColor& tint) {
    if (!tint.isValid())
        return defaultTint();
    // Extended colours reach outside sRGB, and converting them would only clamp.
    const QColor rgb = tint.spec() == QColor::ExtendedRgb ? tint : tint.toRgb();
    for (float v : {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()})
        if (!std::isfinite(v) || v < 0 || v > 1)
            return defaultTint();
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

std::array<float, 3> PandaUniforms::linearTint(const QColor& tint) {
    const QColor c = srgbTint(tint);
    const float comp[3] = {c.redF(), c.greenF(), c.blueF()};
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double v = comp[i];
        out[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return out;
}

PandaUniforms::Aim PandaUniforms::aim(double tx, double ty, int side) {
    const V3 target = normalize({tx, ty, 0.7});
    Aim best;
    double bestDistance = INFINITY;
    for (int r = 0; r <= 240; ++r) {
        const double raiseDeg = -60 + 0.5 * r;
        for (int f = 0; f <= 300; ++f) {
            const double forwardDeg = -30 + 0.5 * f;
            const V3 d = armDirection(raiseDeg, forwardDeg, side);
            const double dx = d.x - target.x, dy = d.y - target.y, dz = d.z - target.z;
            const double distance = dx * dx + dy * dy + dz * dz;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {raiseDeg, forwardDeg};
            }
        }
    }
    return best;
}

const PandaUniforms::Aim& PandaUniforms::leftAim() {
    static const Aim a = aim(0.2, -0.21, -1);
    return a;
}

const PandaUniforms::Aim& PandaUniforms::rightAim() {
    static const Aim a = aim(-0.2, -0.21, +1);
    return a;
}

PandaUniforms::Values PandaUniforms::make(PandaMood mood, double t, int pixels, const QColor& tint,
                                          std::optional<PandaTalk> talk, double level) {
    t = PandaTimeline::clean(t);
    level = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    std::array<double, kFloats> u{};
    u[w] = pixels;
    u[h] = pixels;
    u[focal] = 3.6;
    u[eyeOpen] = 1;
    u[blush] = 1;
    u[aa] = pixels < 72 ? 4 : 3;
    u[pop] = 1;
    const auto linear = linearTint(tint);
    u[tintR] = linear[0];
    u[tintG] = linear[1];
    u[tintB] = linear[2];

    if (talk) {
        u[pitch] = 0.1;
        u[dist] = 6.9;
        u[targetY] = 1.85;
        u[pop] = PandaTimeline::popScale(t);
        u[squash] = -0.018 * std::sin(2.6 * t);
        u[eyeOpen] = 1 - blink(t, 3.6, 3.47);
        if (*talk == PandaTalk::speaking) {
            u[mouth] = level < 0.06 ? 0.0 : level > 1 ? 1.0 : 0.2 + 0.8 * level;
            u[headPitch] = rad(5 * level * std::sin(6.5 * t) - 2);
            u[headRoll] = rad(4 * std::sin(2.2 * t));
            u[headYaw] = rad(6 * std::sin(1.4 * t));
            u[armL] = rad(std::max(-8.0, 3 + 36 * level * (1 + std::sin(3.1 * t))));
            u[armR] = rad(3);
            u[lift] = 2.2 * level / kDesignPerModel;
            u[roll] = rad(2 * std::sin(2.2 * t));
            u[earL] = u[earR] = rad(1.5 * std::sin(1.3 * t));
        } else {
            u[headRoll] = rad(-(9 + 2 * std::sin(1.6 * t) + 5 * level));
            u[headYaw] = rad(8);
            u[headPitch] = rad(4 + 4 * level);
            u[lookX] = 0.25;
            u[lookY] = 0.1;
            u[earL] = rad(1.5 * std::sin(1.3 * t) + 6 * level * std::sin(11 * t));
            u[earR] = rad(12 * level * std::sin(11 * t));
            u[roll] = rad(-(2 + 3 * level));
            u[armL] = u[armR] = rad(3);
            u[lift] = 1.5 * level / kDesignPerModel;
        }
    } else if (mood == PandaMood::working) {
        u[yaw] = 0.35;
        u[pitch] = 0.32;
        u[dist] = 6.2;
        u[targetY] = 1.55;
        u[work] = 1;
        u[lift] = -0.25;
        u[legL] = u[legR] = rad(82);
        u[armLen] = 0.72;
        const Aim& left = leftAim();
        const Aim& right = rightAim();
        u[armL] = rad(left.raise);
        u[armR] = rad(right.raise);
        u[armFL] = rad(left.forward + 9 * std::max(0.0, std::sin(15 * t)));
        u[armFR] = rad(right.forward + 9 * std::max(0.0, -std::sin(15 * t)));
        u[headPitch] = rad(12 + 2 * std::sin(4 * t));
        u[lookY] = -0.6;
        u[earL] = u[earR] = rad(1.5 * std::sin(t));
        u[eyeOpen] = 1 - blink(t, 4, 3.86);
    } else {
        const PandaPose pose = PandaTimeline::at(mood, t);
        u[pitch] = 0.12;
        u[dist] = 7.5;
        u[targetY] = 1.75;
        u[runX] = pose.offset / kDesignPerModel;
        u[lift] = pose.lift / kDesignPerModel;
        u[roll] = rad(-pose.lean);
        u[squash] = 1 - pose.breathing;
        u[pop] = pose.pop;
        if (pose.runIn)
            u[bodyYaw] = rad(t <= 0.55 ? 70.0 : std::max(0.0, 70 * (1 - (t - 0.55) / 0.3)));
        u[legL] = rad(pose.legSwing);
        u[legR] = rad(-pose.legSwing);
        if (pose.running) {
            u[armFL] = rad(pose.legSwing);
            u[armFR] = rad(-pose.legSwing);
        }
        u[armL] = rad(raise(pose.armLeft));
        u[armR] = rad(raise(pose.armRight));
        u[headRoll] = rad(-pose.headTilt);
        u[headYaw] = rad(pose.lookAside ? 10 : 0);
        u[earL] = u[earR] = rad(pose.earWiggle);
        u[eyeOpen] = 1 - blink(t, 3.6, 3.47);
        u[happy] = pose.happyEyes ? 1 : 0;
        u[sleepy] = pose.sleepyEyes ? 1 : 0;
        u[tired] = u[sad] = pose.tired ? 1 : 0;
        u[lookX] = pose.lookAside ? 0.35 : 0;
        u[mouth] = pose.cheering ? 1 : 0;
    }
    Values out{};
    for (int i = 0; i < kSlots; ++i)
        out[std::size_t(i)] = float(u[std::size_t(i)]);
    return out;
}

} // namespace pelmora
